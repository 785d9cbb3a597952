// The Project commands: the session's probe configuration (sent to the device thread as
// configuration jobs in the order the project script gives them), the terminal's capture
// channels, the file finder's rules, the RTOS plugin, the breakpoint type and symbol relocation.

#include "gui/main/MainWindow.h"
#include "gui/main/SessionText.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/dialogs/DeviceSelectionDialog.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "script/Project.h"

#include <limits>

using namespace Action;

namespace {

// Compared with the number that ConstToInt gives for the interface word: the match decides whether
// the command's second argument is read as a serial number or as a host name.
constexpr int kHostUsb = 1;
constexpr int kHostIp = 2;
// Both special values share one int with real speeds in Hz, so they have to be tested before any
// arithmetic on the speed.
constexpr int kSpeedAuto = 0;
constexpr int kSpeedAdaptive = 65535;

CDevice* Device()
{
    return CDevice::GetInstance();
}

// A boolean word of the command's argument; false with "invalid parameter" left when it is none.
bool ReadOnOff(int id, const QString& text, bool* on)
{
    // The output is assigned even when the text is no boolean, so callers must go by the return
    // value and not by what they find in it.
    bool isBoolean = false;
    *on = Util::TextToBool(text, &isBoolean);
    if (!isBoolean) SetError(id, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(text));
    return isBoolean;
}

// An interface speed in Hz: a bare number counts as kHz, any other text is a frequency; whole
// kHz from 1 kHz up, with 0 (automatic) and 65535 (adaptive) kept. -1 for an invalid text.
int ReadInterfaceSpeed(const QString& text)
{
    // The limit of INT_MAX / 1000 = 2147483 kHz keeps the product below within an int. Thus 4000
    // gives 4000000 Hz, and a bare 65535 gives 65535000 Hz, not the adaptive value. A bare number
    // above the limit is handed to TextToSpeed like any other text.
    U64 kHz = 0;
    int hz = -1;
    if (Util::ReadUnsigned(text, std::numeric_limits<int>::max() / 1000, &kHz))
        hz = int(kHz * 1000);
    else
        hz = Util::TextToSpeed(text.toUtf8().constData());
    // Must come before the rounding, which would turn 65535 into 66000 and raise 0 to 1000.
    if (hz < 0 || hz == kSpeedAuto || hz == kSpeedAdaptive) return hz;
    if (hz < 1000) return 1000;
    // Rounds to the nearest kHz with the exact half going down: 1500 gives 1000, 1501 gives 2000.
    const int rest = hz % 1000;
    return rest <= 500 ? hz - rest : hz - rest + 1000;
}

} // namespace

// A name in the argument goes straight to the device; without one the selection dialog supplies
// it. Leaving the dialog without a device ends the command with the configured device unchanged
// and no error set.
void CMainWindow::OnActionSetDeviceTriggered()
{
    const int id = CMD_SetDevice;
    if (!CheckParamCount(id, 0)) return;
    QString name = GetArgs(id).value(0);
    if (name.isEmpty()) {
        QString selection;
        // The dialog opens with the byte order the configuration holds now; 1 is big endian, as
        // OnDataFileOpened stores it for a loaded program.
        const bool bigEndian = Device()->GetConfigParam(DCP_ENDIAN) == 1;
        name = ShowDeviceSelectionDialog(selection, bigEndian, QString()).deviceName;
        if (name.isEmpty()) return;
    }
    Device()->ScheduleSetConfigParamStr(DCP_DEVICE_NAME, name.toUtf8().constData());
}

// OpenProject schedules this same parameter, with the script found beside the project, before it
// requests the project's open. A path given while the project loads is therefore scheduled later
// and replaces that one.
void CMainWindow::OnActionSetTarvoScriptTriggered()
{
    const int id = CMD_SetTarvoScript;
    if (!CheckParamCount(id, 0)) return;
    const QString path = TvFile::ResolvePath(GetArgs(id).value(0));
    // Returning here leaves the script configured earlier in force, since nothing has been
    // scheduled yet.
    if (!TvFile::IsFile(path)) {
        SetError(id, QStringLiteral("file not found ") + path);
        return;
    }
    Device()->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, path.toUtf8().constData());
}

void CMainWindow::OnActionSetTarvoLogFileTriggered()
{
    const int id = CMD_SetTarvoLogFile;
    if (!CheckParamCount(id, 0)) return;
    const QString path = TvFile::ExpandMacros(GetArgs(id).value(0));
    // The error does not end the command: the path is scheduled below in either case.
    if (path.isEmpty() || !TvFile::CanWriteFile(path))
        SetError(id, QStringLiteral("invalid filename ") + path);
    // The probe library reports a log it cannot open itself.
    Device()->ScheduleSetConfigParamStr(DCP_LOG_FILE, path.toUtf8().constData());
}

// CheckRegisterSetFile triggers this command too, with the default file for the core as a quoted
// argument, so a change here also affects projects that name no register description.
void CMainWindow::OnActionProjectAddSvdFileTriggered()
{
    const int id = CMD_ProjAddSvdFile;
    if (!CheckParamCount(id, -1)) return;
    const QString path = TvFile::ResolvePath(GetArgs(id).value(0));
    if (path.isEmpty()) {
        SetError(id, QStringLiteral("invalid filename"));
        return;
    }
    // The name is lowered first, so that CORE.SVD matches the lower-case patterns as well.
    if (!TvFile::MatchesPatterns(TvFile::GetFileName(path).toLower(), QStringLiteral("*.svd *.xml"))) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    CProject::Instance()->AddSvdFile(path);
}

// The interface is scheduled before its identifier. Without an identifier the serial number and
// host name parameters are not touched, so values from an earlier command stay configured.
void CMainWindow::OnActionSetHostIFTriggered()
{
    const int id = CMD_SetHostInterface;
    if (!CheckParamCount(id, 1)) return;
    const QStringList args = GetArgs(id);
    const QString interfaceText = args.value(0);
    QString ident = args.value(1);
    const int hostIf = Script::ConstToInt(interfaceText);
    if (hostIf == -1) {
        SetError(id, QStringLiteral("unknown host interface"), interfaceText);
        return;
    }
    CDevice* device = Device();
    device->ScheduleSetConfigParam(DCP_HOST_IF, hostIf);
    if (!ident.isEmpty() && hostIf == kHostUsb) {
        U64 serial = 0;
        const bool isNumber = Util::ReadUnsigned(ident, std::numeric_limits<U32>::max(), &serial);
        // The parameter is an int, so a serial number above 2147483647 travels as its bit pattern:
        // 4294967295 is passed as -1. An identifier that is no number clears both the number and
        // its use flag, so an older serial number does not stay selected.
        device->ScheduleSetConfigParam(DCP_USB_SERIAL_NO, isNumber ? int(U32(serial)) : 0);
        device->ScheduleSetConfigParam(DCP_USE_SERIAL_NO, isNumber ? 1 : 0);
        if (!isNumber) {
            ident = Util::QuoteIfNeeded(ident);
            SetError(id, QStringLiteral("invalid parameter"), ident);
        }
    } else if (!ident.isEmpty() && hostIf == kHostIp) {
        device->ScheduleSetConfigParamStr(DCP_HOST_NAME, ident.toUtf8().constData());
    }
    // Stores the arguments as they were used; an identifier refused above is kept in its quoted
    // form.
    SetArgs(id, interfaceText, ident);
}

void CMainWindow::OnActionSetTargetIFTriggered()
{
    const int id = CMD_SetTargetInterface;
    if (!CheckParamCount(id, -1)) return;
    const int targetIf = Script::ConstToInt(GetArgs(id).value(0));
    if (targetIf == -1) {
        SetError(id, QStringLiteral("unknown target interface"));
        return;
    }
    Device()->ScheduleSetConfigParam(DCP_TARGET_IF, targetIf);
}

void CMainWindow::OnActionSetTIFSpeedTriggered()
{
    const int id = CMD_SetTIFSpeed;
    if (!CheckParamCount(id, -1)) return;
    // Zero and the adaptive value pass the test below: only a negative result means that the text
    // could not be read.
    const int hz = ReadInterfaceSpeed(GetArgs(id).value(0).trimmed());
    if (hz < 0) {
        SetError(id, QStringLiteral("invalid number"));
        return;
    }
    Device()->ScheduleSetConfigParam(DCP_SPEED, hz);
}

// Each of the two arguments is stored in its session variable and then sent to the device. They
// are handled independently: a bad position is reported, and the length is still applied.
void CMainWindow::OnActionSetTIFScanChainTriggered()
{
    const int id = CMD_SetTIFScanChain;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    const struct
    {
        int variable;
        DEV_CONFIG_PARAMS param;
    } halves[] = {{VAR_TIF_SCAN_CHAIN_POS, DCP_DR_PRE}, {VAR_TIF_SCAN_CHAIN_LEN, DCP_IR_PRE}};
    for (int i = 0; i < 2; ++i) {
        const QString text = args.value(i);
        if (SYSVAR_SetText(SYSVAR_GetInfo(halves[i].variable), text.toUtf8().constData(), 0) < 0) {
            SetError(id, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(text));
            continue;
        }
        // The number is read back from the variable, so the session and the device get the same
        // parsed value.
        Device()->ScheduleSetConfigParam(halves[i].param, int(Session::SysVarValue(halves[i].variable)));
    }
}

void CMainWindow::OnActionSetSWOTriggered()
{
    const int id = CMD_SetSWO;
    if (!CheckParamCount(id, 1)) return;
    const QStringList args = GetArgs(id);
    bool on = false;
    if (!ReadOnOff(id, args.value(0), &on)) return;
    const int variables[] = {VAR_SWO_SPEED, VAR_SWO_CPU_SPEED};
    // Arguments 1 and 2 are the two speeds, kept in Hz without the kHz rounding of the interface
    // speed. A text that yields a negative speed leaves its variable as it was and sets no error.
    for (int i = 0; i < 2; ++i) {
        const int hz = Util::TextToSpeed(args.value(i + 1).toUtf8().constData());
        if (hz >= 0) SYSVAR_SetValue(SYSVAR_GetInfo(variables[i]), U32(hz), false);
    }
    CDevice* device = Device();
    // A missing capability is reported, but the capture switch below is still set as asked.
    if (on && !device->IsSWOCapable()) SetError(id, QString::fromLatin1(device->GetErrorMsg(ERR_MSG_SWO)));
    if (m_terminalWindow != nullptr) m_terminalWindow->SetCaptureSWO(on);
    SetArgs(id, args.value(0), args.value(1), args.value(2));
}

void CMainWindow::OnActionSetSemihostingTriggered()
{
    const int id = CMD_SetSemihosting;
    if (!CheckParamCount(id, -1)) return;
    bool on = false;
    if (!ReadOnOff(id, GetArgs(id).value(0), &on)) return;
    if (m_terminalWindow != nullptr) m_terminalWindow->SetSemihostingEnabled(on);
}

// Capture may be switched on before a program with the control block is open: the error is set,
// yet the switch is kept, and FinishDataFileOpened can start capture again once a program has been
// opened.
void CMainWindow::OnActionSetKVTTriggered()
{
    const int id = CMD_SetKVT;
    if (!CheckParamCount(id, -1)) return;
    bool on = false;
    if (!ReadOnOff(id, GetArgs(id).value(0), &on)) return;
    if (on && ElfWrap::GetKvtControlBlockSym() == 0) SetError(id, Session::KvtMissingText());
    if (m_terminalWindow != nullptr) m_terminalWindow->SetCaptureKVT(on);
}

// Called after a finder rule has changed, because a loaded program was read with the old rules.
// With no program loaded or opening there is nothing to read again. Empty paths mean that no
// single file was located, and OnFileLocated then adds no alias.
void CMainWindow::ReopenProgramFile(const QString& oldPath, const QString& newPath)
{
    // During an open the file's path is not asked for (the open holds it): the reopen follows.
    if (IsProgramFileBusy() || !ElfWrap::GetElfFilePath().isEmpty()) OnFileLocated(oldPath, newPath);
}

void CMainWindow::OnActionProjectAddRootPathTriggered()
{
    const int id = CMD_ProjAddRootPath;
    if (!CheckParamCount(id, -1)) return;
    TvFile::AddRootPath(GetArgs(id).value(0));
    ReopenProgramFile(QString(), QString());
}

void CMainWindow::OnActionProjectAddSearchPathTriggered()
{
    const int id = CMD_ProjAddSearchPath;
    if (!CheckParamCount(id, -1)) return;
    TvFile::AddSearchPath(TvFile::CleanPath(TvFile::ExpandMacros(GetArgs(id).value(0))));
    ReopenProgramFile(QString(), QString());
}

void CMainWindow::OnActionProjectAddFileAliasTriggered()
{
    const int id = CMD_ProjAddFileAlias;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    // Added here rather than left to OnFileLocated, which is not reached when no program is loaded
    // or opening.
    TvFile::AddFileAlias(args.value(0), args.value(1));
    ReopenProgramFile(args.value(0), args.value(1));
}

void CMainWindow::OnActionProjectAddPathSubstituteTriggered()
{
    const int id = CMD_ProjAddPathSubstitute;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    TvFile::AddPathSubstitute(args.value(0), args.value(1));
}

void CMainWindow::OnActionProjectSetOSPluginTriggered()
{
    const int id = CMD_ProjSetOSPlugin;
    if (!CheckParamCount(id, -1)) return;
    // Only the application's plugin folder is searched: a project names a plugin, never a
    // library of its own.
    const QString path = Plugin::ResolveFile(GetArgs(id).value(0));
    if (!Plugin::Load(path)) {
        SetError(id, Plugin::GetLastError());
        return;
    }
    const QString line = QStringLiteral("Plugin Loaded: ") + path;
    LogMessage(line.toUtf8().constData(), MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);
    if (m_consoleWindow != nullptr) Session::PrintLine(line, Session::DefaultColour());
    // Reached only after a successful load, since the windows are set up for the plugin just
    // loaded.
    InitPluginWindows();
}

void CMainWindow::OnActionProjectSetBPTypeTriggered()
{
    const int id = CMD_ProjSetBPType;
    if (!CheckParamCount(id, -1)) return;
    const int type = Script::ConstToInt(GetArgs(id).value(0));
    if (type < 0) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    // The variable is set before the change handler is called directly, so a handler that reads it
    // finds the new type.
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_BREAKPOINT_TYPE), U32(type), false);
    OnSysVarChanged(VAR_BREAKPOINT_TYPE, type);
}

void CMainWindow::OnActionProjectRelocateSymbolsTriggered()
{
    const int id = CMD_ProjRelocateSymbols;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    I64 offset = 0;
    // The range check makes the narrowing to I32 below lossless: -2147483648 is accepted,
    // 2147483648 is refused. It runs before the symbol tables are touched, so a bad offset adds no
    // relocation.
    if (!Util::ReadSigned(args.value(1), std::numeric_limits<I32>::min(), std::numeric_limits<I32>::max(),
                          &offset)) {
        SetError(id, QStringLiteral("invalid parameter \"%1\"").arg(args.value(1)));
        return;
    }
    int added = -1;
    {
        // The same mutex guards the lookup of main after a program open. The inner block releases
        // it before any error is set.
        QMutexLocker lock(&ElfWrapMutex());
        added = ELF_AddRelocation(args.value(0).toUtf8().constData(), I32(offset));
    }
    if (added < 0) SetError(id, QStringLiteral("invalid parameter \"%1\"").arg(args.value(0)));
}
