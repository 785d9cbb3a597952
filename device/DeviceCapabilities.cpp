// What the connected probe and target can do besides run control, and the last-error texts of the
// trace channels.
#include "device/Device.h"

#include "app/UTIL.h"
#include "probe/TarvoApi.h"

namespace {

// The first library version that answers the streaming-trace query.
constexpr int kStreamingTraceMinVersion = 61000;

const CDevice::CAPABILITY_QUERIES kProbeCapabilityQueries = {&TARVOARM_EMU_HasCapEx,
                                                             &TARVOARM_RAWTRACE_Control};
std::atomic<const CDevice::CAPABILITY_QUERIES*> g_capabilityQueries{&kProbeCapabilityQueries};

} // namespace

// Replaces the two probe queries, and null brings the real ones back. Just the pointer is kept, so
// the table passed in must outlive its use.
void CDevice::SetCapabilityQueries(const CAPABILITY_QUERIES* queries)
{
    g_capabilityQueries.store(queries ? queries : &kProbeCapabilityQueries);
}

void CDevice::SetErrorMsg(int id, const char* text)
{
    // The id indexes the text array directly, so anything outside it is dropped. An empty text
    // clears the message without a log line, which the capability checks use before they start.
    if (id < 0 || id >= ERR_MSG_COUNT) return;
    const char* t = text ? text : "";
    {
        std::lock_guard<std::mutex> lock(m_errorMsgMutex);
        UTIL_strncpy(m_errorMsgs[id], t, sizeof(m_errorMsgs[id]));
    }
    if (t[0]) LogWarnMsg("%s", t);
}

QByteArray CDevice::GetErrorMsg(int id) const
{
    if (id < 0 || id >= ERR_MSG_COUNT) return {};
    std::lock_guard<std::mutex> lock(m_errorMsgMutex);
    return QByteArray(m_errorMsgs[id]);
}

void CDevice::UpdateHWCapabilityFlags()
{
    // Without a connection the flags keep their last values. ConnectSimple therefore marks the
    // device connected before it calls this.
    if (!IsConnected()) return;
    m_canAccessMemWhileRunning.store(false);
    m_swoCapable.store(false);
    m_streamingTraceCapable.store(false);
    m_simpleTraceCapable.store(false);
    void* bgMemAccess = m_pfBgMemAccess.load();
    // A library that offers no such query counts as able to access memory while the target runs.
    m_canAccessMemWhileRunning.store(!bgMemAccess ||
                                     reinterpret_cast<TARVO_PF_BG_MEM_ACCESS>(bgMemAccess)() != 0);
    m_swoCapable.store(ReadSWOTraceCapability());
    m_streamingTraceCapable.store(ReadStreamingTraceCapability());
    m_simpleTraceCapable.store(true);
}

// Answers true while nothing is connected, so SWO is ruled out only by an actual probe and target.
// The checks run from target to interface to probe, and the first failing one decides.
bool CDevice::ReadSWOTraceCapability()
{
    SetErrorMsg(ERR_MSG_SWO, "");
    if (!IsConnected()) return true;
    if (!IsCortexM()) {
        SetErrorMsg(ERR_MSG_SWO, "ReadSWOTraceCapability: not a Cortex-M target device");
        return false;
    }
    if (GetConfigParam(DCP_TARGET_IF) != TARVO_TIF_SWD) {
        LogDebugMsg("ReadSWOTraceCapability: target interface not set to SWD");
        return false;
    }
    if (g_capabilityQueries.load()->hasCapability(TARVO_CAP_SWO) != 0) return true;
    SetErrorMsg(ERR_MSG_SWO, "Tarvo emulator does not support SWO.");
    return false;
}

bool CDevice::ReadStreamingTraceCapability()
{
    SetErrorMsg(ERR_MSG_STREAMING_TRACE, "");
    if (!IsConnected()) return true;
    if (GetTarvoDLLVersion() < kStreamingTraceMinVersion) return false;
    // Preset to 0 because the result of the call is not looked at: if the query leaves it
    // unwritten, streaming trace reads as unsupported.
    U32 caps = 0;
    g_capabilityQueries.load()->rawTraceControl(TARVO_RAWTRACE_CMD_GET_CAPS, &caps);
    return (caps & TARVO_RAWTRACE_CAP_STREAMING) != 0;
}
