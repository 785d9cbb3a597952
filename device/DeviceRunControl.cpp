// Letting the target run, waiting for it to halt, the requests other code leaves for the device
// thread and the handling of a lost connection.
#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "probe/TarvoApi.h"

#include <chrono>
#include <thread>

int CDevice::Continue()
{
    if (!IsConnected()) {
        LogDebugMsg("Continue: not connected");
        return -1;
    }
    if (IsConnectionLost()) {
        LogDebugMsg("Continue: connection lost");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("Continue: not halted");
        return 0;
    }
    LogDebugMsg("Resuming target...");
    if (GetCurrentPC() == 0) TARVOARM_Step();
    TARVOARM_GoEx(0, 1);
    m_running.store(true);
    m_halted.store(false);
    m_haltConfirmed.store(false);
    m_haltRequested.store(false);
    if (m_lastResetMode.load() == RM_RESET_AND_RUN) m_resetComplete.store(true);
    return 0;
}

int CDevice::WaitForHaltedOrTimeout(U64 ms)
{
    const U64 start = NowMs();
    for (;;) {
        if (!IsConnected()) {
            // Nothing can connect while this thread waits: no halt will come.
            m_halted.store(false);
            return -1;
        }
        const bool halted = IsHalted() || (NowMs() - m_lastHaltQueryMs.load() > 50 && QueryHaltStatus() >= 1);
        m_halted.store(halted);
        if (halted) return 0;
        if (NowMs() - start >= ms) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CDevice::CheckHandleNotifications()
{
    const int connectMode = m_pendingConnectMode.exchange(-1);
    if (connectMode >= 0) {
        FinishConnect(CONNECT_MODES(connectMode));
        PostInternalJob(JT_CONNECT, IsConnected() ? JOB_STATUS_DONE : JOB_STATUS_FAILED, U64(connectMode),
                        GetCurrentPC(), 0);
    }
    const int resetMode = m_pendingResetMode.exchange(-1);
    if (resetMode >= 0) {
        FinishReset(RESET_MODES(resetMode));
        PostInternalJob(JT_RESET, JOB_STATUS_DONE, U64(resetMode), GetCurrentPC(), 0);
    }
    if (m_pendingInitSPandPC.exchange(false)) {
        InitTargetSPandPC();
        PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, GetCurrentPC(), HALT_REASON_PC_SET);
    }
}

void CDevice::OnInvalidHaltStatus()
{
    if (!IsConnected()) return;
    LogWarnMsg("Invalid connection status received");
    if (m_connectionLost.exchange(true)) return;
    m_haltConfirmed.store(false);
    CancelJobs(JT_ANY, 4);
    CDeviceConnectionLostCallback();
}
