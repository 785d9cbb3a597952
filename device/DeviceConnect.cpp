// Opening and closing the probe session, resetting the target and running probe commands.
#include "device/Device.h"

#include "app/UTIL.h"
#include "device/DeviceEvents.h"
#include "device/SemiHostService.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr U32 kMaxCommandLength = 5000;
constexpr U32 kConfigErrorSize = 2049;
constexpr U32 kScriptErrorSize = 5001;
constexpr U32 kCommandAnswerSize = 513;
constexpr U32 kResetHaltTimeoutMs = 2000;

bool IsConnectedToTarget()
{
    return TARVOARM_Connect() == 0 && TARVOARM_IsConnected() != 0;
}

int ClampToInt(U32 size)
{
    return int(std::min<U32>(size, INT_MAX));
}

// A job of the type with a mode as its only argument.
int ScheduleModeJob(CDevice* device, U32 type, int mode)
{
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = U64(I64(mode));
    return device->ScheduleJob(&job);
}

} // namespace

// ---- Connect and disconnect ---------------------------------------------------------------------

int CDevice::ConnectSimple()
{
    ResetState();
    m_hostCallsClosed.store(false); // a new session
    const DEVICE_CONFIG config = GetConfig();
    switch (config.params[DCP_HOST_IF]) {
    case 2:
        if (TARVOARM_SelectIP(config.hostName, 0) != 0) {
            LogWarnMsg("Connect: error during configuration of IP interface");
            return -1;
        }
        break;
    case 1: {
        const int serialNo = config.params[DCP_USB_SERIAL_NO];
        const int r = serialNo <= 0 ? TARVOARM_SelectUSB(0) : TARVOARM_EMU_SelectByUSBSN(U32(serialNo));
        if (r < 0) {
            LogWarnMsg("Connect: serial number not nound on usb");
            return -1;
        }
        break;
    }
    default:
        LogWarnMsg("Connect: unknown host interface");
        return -1;
    }

    TARVOARM_EnableLog(&CDevice::TarvoLogHandler);
    TARVOARM_SetErrorOutHandler(&CDevice::TarvoErrorHandler);
    TARVOARM_SetWarnOutHandler(&CDevice::TarvoWarnHandler);

    LogDebugMsg("Opening connection to Tarvo...");
    if (const char* error = TARVOARM_Open()) {
        LogWarnMsg("Open: TARVO API call failed with error message: %s", error);
        return -1;
    }
    UpdateSerialNumber();
    UpdateFirmwareString();
    UpdateNumDevices();
    UpdateTarvoFuncPtrs();

    // A failing probe script is reported but does not stop the connection.
    if (config.scriptFile[0]) ExecTarvoScript(config.scriptFile);

    LogDebugMsg("Configuring hardware...");
    if (!ConfigureProbe(config)) {
        LogWarnMsg("Connect: could not configure Tarvo");
        TARVOARM_Close();
        return -1;
    }
    // The core family, register layout and memory facts come from the device the probe now has,
    // its default one too when the configuration names none.
    UpdateDeviceInfo();

    bool connected = IsConnectedToTarget();
    if (!connected) {
        LogDebugMsg("Connecting to target...");
        connected = IsConnectedToTarget();
    }
    if (!connected) {
        LogWarnMsg("Connect: TARVO API call failed");
        TARVOARM_Close();
        return -1;
    }
    m_connected.store(true);
    UpdateTIFSpeed();
    UpdateHWCapabilityFlags();
    UpdateEndianess();
    // Watch for the first halt.
    m_running.store(true);
    return 0;
}

bool CDevice::ConfigureProbe(const DEVICE_CONFIG& config)
{
    char command[DEVICE_CONFIG::kNameMax + 16];
    UTIL_snprintf(command, sizeof(command), "device = %s", config.deviceName);
    char error[kConfigErrorSize] = {};
    const int r = TARVOARM_ExecCommand(command, error, sizeof(error));
    if (error[0] || r < 0) {
        LogDebugMsg("Connect: %s", error[0] ? error : "device selection failed");
        return false;
    }
    const I32* p = config.params;
    TARVOARM_SetEndian(p[DCP_ENDIAN]);
    TARVOARM_SetCoreIndex(p[DCP_CORE_INDEX]);
    TARVOARM_TIF_Select(p[DCP_TARGET_IF]);
    if (p[DCP_MULTIPLE_TARGETS]) TARVOARM_ConfigJTAG(p[DCP_IR_PRE], p[DCP_DR_PRE]);
    U32 kHz = U32(p[DCP_SPEED]) / 1000;
    if (p[DCP_USE_MAX_SPEED]) {
        kHz = TARVO_SPEED_AUTO;
    } else if (p[DCP_USE_ADAPTIVE_SPEED]) {
        kHz = TARVO_SPEED_ADAPTIVE;
    }
    TARVOARM_SetSpeed(kHz);
    return true;
}

int CDevice::FinishConnect(CONNECT_MODES mode)
{
    m_connected.store(false);
    m_connectionLost.store(false);
    m_programEnded.store(false);
    m_stepInProgress.store(false);
    if (!TARVOARM_IsOpen()) return 0;
    m_connected.store(TARVOARM_IsConnected() != 0);
    if (mode == CM_ATTACH || mode == CM_ATTACH_HALT) {
        m_programStarted.store(true);
    } else if (mode == CM_DOWNLOAD_RESET) {
        m_programStarted.store(false);
    }
    TARVOARM_EnableSoftBPs(1);
    RestoreTargetBreakpoints();
    return 0;
}

// The halt, attach or download the mode asks for is the main window's business once it hears of it.
int CDevice::Connect(CONNECT_MODES mode)
{
    if (mode == CM_PROBE_ONLY) return ConnectSimple();
    Disconnect();
    const int result = ConnectSimple();
    if (result < 0) return result;
    FinishConnect(mode);
    return 0;
}

int CDevice::Disconnect()
{
    if (!IsConnected()) return 0;
    CloseHostCallsWhileRunning();
    StopKVT();
    StopHSS();
    StopSWOTrace(TARVO_HANDLE_ALL);
    StopSimpleInstTrace();
    // A lost probe session cannot be asked to clean up.
    if (!IsConnectionLost()) {
        TARVOARM_ClrBPEx(TARVO_HANDLE_ALL);
        TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL);
    }
    ForgetRunTo();
    Continue();
    ResetState();
    TARVOARM_Close();
    return 0;
}

int CDevice::ScheduleConnect(CONNECT_MODES mode)
{
    return ScheduleModeJob(this, JT_CONNECT, mode);
}

// ---- Reset --------------------------------------------------------------------------------------

int CDevice::ResetHardware()
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    const int endian = GetConfigParam(DCP_ENDIAN);
    TARVOARM_SetResetType(0);
    TARVOARM_SetResetDelay(0);
    TARVOARM_SetInitRegsOnReset(1);
    TARVOARM_Halt();
    TARVOARM_SetEndian(endian);
    const int result = TARVOARM_Reset();
    TARVOARM_Halt();
    ApplyDataEndianess(ARM_ENDIAN(endian));
    if (result != 0) {
        LogWarnMsg("Reset: TARVO API call failed");
        return -1;
    }
    // The program starts again: an exit it had come to is behind it.
    m_programEnded.store(false);
    if (ISemiHostService* service = GetSemiHostService()) service->OnTargetReset();
    return 0;
}

int CDevice::Reset(RESET_MODES mode)
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    if (mode == RM_HARDWARE_ONLY) return ResetHardware();
    m_lastResetMode.store(mode);
    m_resetComplete.store(false);
    LogDebugMsg("Resetting target...");
    if (ResetHardware() < 0) return -1;
    if (ClearAllBreakpoints(BP_STATE_ON_HIDDEN) < 0) LogWarnMsg("Reset: could not clear hidden breakpoints");
    return FinishReset(mode);
}

// The device only resets and halts; running on to the break-at-symbol address or freely is decided
// by whoever hears of the reset.
int CDevice::FinishReset(RESET_MODES mode)
{
    // Also after a reset a project script carried out its own way.
    m_programEnded.store(false);
    m_resetComplete.store(mode == RM_RESET_HALT);
    if (WaitForHaltedOrTimeout(kResetHaltTimeoutMs) != 0) {
        LogErrorMsg("Target did not halt following reset");
        return -1;
    }
    // The halt was seen here: no halt sequence may take it later for a halt of a run that starts
    // after the reset (a run to the break-at-symbol address).
    m_running.store(false);
    m_haltConfirmed.store(true);
    SetTargetExecState(0, nullptr);
    return 0;
}

int CDevice::ScheduleReset(RESET_MODES mode)
{
    return ScheduleModeJob(this, JT_RESET, mode);
}

// ---- Probe commands and scripts -----------------------------------------------------------------

// Any error text the probe writes is a failure, whatever number it returns with it.
int CDevice::ExecTarvoCmd(const char* command, U32 answerSize, char* answer)
{
    if (!command || !answer || answerSize == 0) return -1;
    memset(answer, 0, answerSize);
    char text[kMaxCommandLength + 1];
    UTIL_strncpy(text, command, sizeof(text));
    const int result = TARVOARM_ExecCommand(text, answer, ClampToInt(answerSize));
    answer[answerSize - 1] = 0;
    if (answer[0] || result < 0) {
        // An error line in the console, whatever the log settings: a refused or failing command
        // is the user's to see (a refused test command too).
        LogErrorMsg("Error executing Tarvo command: \"%s\"", answer);
        return -1;
    }
    LogInfoMsg("Executed Tarvo command \"%s\"", text);
    return 0;
}

int CDevice::ExecTarvoScript(const char* path)
{
    if (!path) return -1;
    static const char kPrefix[] = "ScriptFile = ";
    char command[kMaxCommandLength];
    UTIL_snprintf(command, sizeof(command), "%s%s", kPrefix, path);
    LogDebugMsg("Executing Tarvo Script");
    char error[kScriptErrorSize] = {};
    const int result = TARVOARM_ExecCommand(command, error, sizeof(error));
    if (error[0] || result < 0) {
        LogErrorMsg("Error executing Tarvo script: %s", error);
        return -1;
    }
    LogInfoMsg("Executed Tarvo Script: %s", path);
    return 0;
}

int CDevice::ScheduleExecTarvoCmd(const char* command)
{
    DEVICE_JOB job{};
    job.type = JT_EXEC_TARVO_CMD;
    const size_t len = command ? strlen(command) : 0;
    if (len >= 1 && len <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, U32(len), command);
    SetJobBuffer(&job, 1, kCommandAnswerSize, nullptr);
    return ScheduleJob(&job);
}
