// The real-time terminal: starting and stopping the probe's terminal, flushing it, and moving the
// bytes of channel 0 in and out while the target runs.
#include "device/Device.h"

#include "app/SysVar.h"
#include "app/UTIL.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "probe/TarvoApi.h"

#include <cstring>

namespace {

// Both ends of the range are accepted: ReadKVT and WriteKVT refuse 0 and 1000000 before the probe
// is called.
constexpr U32 kMaxKvtTransfer = 999999;
// ScheduleReadKVT uses this both as the requested size and as the size of the job's buffer, so the
// two must stay equal.
constexpr U32 kKvtReadSize = 4000;

// The terminal window's capture switch; read without a lock (a stale value lets one transfer
// through or refuses one).
bool IsKVTCaptureOn()
{
    // Starts at 0 and needs a successful lookup as well, so a setting that cannot be read counts
    // as off.
    U32 value = 0;
    return SYSVAR_GetValue(SYSVAR_GetInfo(VAR_KVT_ENABLED), &value) == 0 && value != 0;
}

} // namespace

// Passes on the control block's address if the program has one, then starts the terminal. The
// started flag is set only once the probe has accepted the start, because ReadKVT and WriteKVT
// rely on it.
int CDevice::StartKVT()
{
    if (!IsConnected()) {
        LogDebugMsg("StartKVT: Not connected");
        return -1;
    }
    char error[200] = {};
    // The program names its control block: the probe need not search for it.
    if (const ELF_SYM_HANDLE block = ElfWrap::GetKvtControlBlockSym()) {
        // The location is worked out for the current PC. An address of 0x20000400 gives the
        // command "SetKVTAddr 0x20000400", which has to reach the probe before the start command
        // below.
        const ELF_SYM_LOC loc = ElfWrap::GetSymLoc(block, GetCurrentPC());
        char command[64];
        UTIL_snprintf(command, sizeof(command), "%s 0x%x", "SetKVTAddr", loc.address);
        TARVOARM_ExecCommand(command, error, int(sizeof(error)));
    }
    LogDebugMsg("Starting KVT");
    if (TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr) != 0) {
        LogWarnMsg("StartKVT: TARVO API call failed: %s", error);
        return -1;
    }
    m_kvtStarted.store(true);
    return 0;
}

// The started flag is cleared even if the probe refuses the stop, so transfers end either way; the
// refusal is only logged. Without a connection the flag is left as it was and the answer is -1.
int CDevice::StopKVT()
{
    if (!IsConnected()) {
        LogDebugMsg("StopKVT: Not connected");
        return -1;
    }
    LogDebugMsg("Stopping KVT");
    const int result = TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_STOP, nullptr);
    m_kvtStarted.store(false);
    if (result != 0) LogWarnMsg("StopKVT: TARVO API call failed");
    return 0;
}

// Flushes by stopping and restarting. The flag must be read before StopKVT clears it; a terminal
// that was not started stays stopped, and the answer is then 0.
int CDevice::JobFlushKVT()
{
    const bool wasStarted = IsKVTStarted();
    StopKVT();
    return wasStarted ? StartKVT() : 0;
}

// Returns the probe's own count, and 0 is a valid answer rather than a failure. Every refusal is
// -1 and leaves the buffer untouched, since all checks come before the probe call.
int CDevice::ReadKVT(U32 channel, U32 size, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadKVT: invalid data buffer");
        return -1;
    }
    if (size < 1 || size > kMaxKvtTransfer) {
        LogWarnMsg("ReadKVT: invalid transfer size: %d", int(size));
        return -1;
    }
    if (!IsKVTCaptureOn()) {
        LogDebugMsg("ReadKVT: not enabled");
        return -1;
    }
    if (!IsKVTStarted()) {
        LogDebugMsg("ReadKVT: not started");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadKVT: not connected");
        return -1;
    }
    const int result = TARVO_KVTERMINAL_Read(channel, data, size);
    if (result < 0) {
        LogWarnMsg("ReadKVT: TARVO API call failed");
        return -1;
    }
    return result;
}

int CDevice::WriteKVT(U32 channel, U32 size, U8* data)
{
    if (!data) {
        LogWarnMsg("WriteKVT: invalid data buffer");
        return -1;
    }
    if (size < 1 || size > kMaxKvtTransfer) {
        LogWarnMsg("WriteKVT: invalid transfer size");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("WriteKVT: Not connected");
        return -1;
    }
    if (!IsKVTCaptureOn()) {
        LogDebugMsg("WriteKVT: not enabled");
        return -1;
    }
    if (!IsKVTStarted()) {
        LogDebugMsg("WriteReadKVT: not started");
        return -1;
    }
    const int result = TARVO_KVTERMINAL_Write(channel, data, size);
    if (result < 0) {
        LogWarnMsg("WriteKVT: TARVO API call failed");
        return -1;
    }
    return result;
}

// ---- Builders -------------------------------------------------------------------------------------

int CDevice::ScheduleReadKVT()
{
    DEVICE_JOB job{};
    job.type = JT_READ_KVT;
    job.arg0 = 0;
    job.arg1 = kKvtReadSize;
    SetJobBuffer(&job, 0, kKvtReadSize, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleWriteKVT(U32 size, const U8* data)
{
    DEVICE_JOB job{};
    job.type = JT_WRITE_KVT;
    job.arg0 = 0;
    job.arg1 = size;
    // A size of 0 or above the job limit attaches no buffer, but the job is still handed to
    // ScheduleJob with that size in arg1.
    if (size != 0 && size <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, size, data);
    return ScheduleJob(&job);
}
