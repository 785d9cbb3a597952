// The File, Exec and Help commands: short checks and error texts around the file flows, the
// project save and the probe's own connect, reset, download and command routines.

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"

#include "app/App.h"
#include "app/NumberText.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/dialogs/ProjectWizard.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/Prompter.h"
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"
#include "gui/source/SrcFile.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QUrl>

#include <memory>

using namespace Action;

namespace {

constexpr const char* kFileNotFound = "file not found";
constexpr const char* kNoProgramFile = "not a program file";
constexpr const char* kNotConnected = "not connected";
constexpr const char* kUserGuide = "Zelvo_UserGuide.pdf";

bool OpenWithDesktop(const QString& path)
{
    // Goes through fromLocalFile so that the path stays a path: read as a plain URL, a drive
    // letter would pass for a scheme and a # would start a fragment.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Shared by the whole process and never null: it starts with the default, and SetDesktopOpener
// swaps null for that default, so the manual command calls it unchecked.
CMainWindow::DesktopOpener g_desktopOpener = &OpenWithDesktop;

// A number in the C convention ("0x" hexadecimal, leading "0" octal, else decimal); -1 when the
// text is missing or no number.
I64 ParseAddress(const QString& text)
{
    bool ok = false;
    const I64 value = Util::TextToInteger<I64>(text, &ok);
    // Zero is a valid address, so failure has to be a negative number: "0" gives 0, while "abc"
    // and "-4" both give -1. Callers test for less than 0.
    return ok && value >= 0 ? value : -1;
}

bool HasBinExtension(const QString& path)
{
    return TvFile::GetExtension(TvFile::GetFileName(path))
               .compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
}

// A file that File.Open would take as the program but that holds none: an ELF name without the
// ELF identification, or no extension and no ELF header. Raw binaries and record files are
// checked when they are downloaded.
bool IsNoProgramFile(const QString& path)
{
    const QString name = TvFile::GetFileName(path);
    const bool asProgram = TvFile::IsDataFile(name) || TvFile::GetExtension(name).isEmpty();
    // False here means not refused, which is not the same as being a program: a raw binary or
    // record file leaves by this line without being read.
    if (!asProgram || TvFile::IsBinFile(name) || TvFile::IsTextDataFile(name)) return false;
    // Both the IsElfFile test and the first four bytes must fit. The octal \177 ends after three
    // digits; written as \x7F, the escape would run on and swallow the E of ELF as a further
    // hexadecimal digit. Fewer than four bytes read cannot match.
    return !TvFile::IsElfFile(path) || !TvFile::ReadBinaryFile(path, 4).startsWith("\177ELF");
}

} // namespace

void CMainWindow::SetDesktopOpener(DesktopOpener opener)
{
    g_desktopOpener = opener != nullptr ? opener : &OpenWithDesktop;
}

// Never reports a failure itself: a path that cannot be resolved comes back as it was given, so
// callers must test the result with isFile, as File.Open, File.Load and the download command do.
QString CMainWindow::ResolveFileArgument(const QString& path)
{
    if (path.isEmpty()) return path;
    // An existing file at the given path wins, a relative one being taken from the process's
    // current directory; ResolvePath is tried only after that.
    const QString resolved = QFileInfo(path).isFile() ? path : TvFile::ResolvePath(path);
    if (resolved.isEmpty()) return path;
    // The full path, so that the console echo and the recent projects show where the file is.
    return QFileInfo(resolved).isFile() ? QDir::cleanPath(QFileInfo(resolved).absoluteFilePath()) : resolved;
}

// ---- Projects ---------------------------------------------------------------------------------------

void CMainWindow::OnActionFileNewProjectTriggered()
{
    if (!CheckParamCount(CMD_FileNewProject, -1)) return;
    // Whatever can call the command off comes before New: the save question, asked just for a
    // modified project, and then the end of the session. Past these checks the old project is
    // given up.
    if (CProject::Instance()->IsModified() && QuerySaveProject() == 2) return;
    if (!StopSessionForNewProject()) return;
    CProject::Instance()->New();
    OpenDataFile(QString());
    LoadDebugPerspective();
    UpdateWindowTitle();
    UpdateActions();
}

void CMainWindow::OnActionFileNewProjectWizardTriggered()
{
    if (!CheckParamCount(CMD_FileNewProjectWizard, -1)) return;
    auto wizard = std::make_unique<CProjectWizard>(this);
    // Connected before the dialog runs, since the wizard is destroyed when this function ends.
    // Although the window is its parent, unique_ptr may delete it: a QObject deleted early takes
    // itself off its parent's list.
    connect(wizard.get(), &CProjectWizard::Finished, this, &CMainWindow::OnProjectWizardFinished);
    Prompt::ExecDialog(wizard.get());
}

void CMainWindow::OnProjectWizardFinished(QStringList& lines)
{
    // If the session is not stopped, the wizard's lines are dropped and the current project stays
    // as it is.
    if (!StopSessionForNewProject()) return;
    CProject::Instance()->New();
    OpenDataFile(QString());
    // The wizard writes only lines the scanner reads back; a script that fails anyway is reported.
    if (CProject::Instance()->CreateScript(lines) != 0) ReportProjectError();
}

void CMainWindow::ShowOpenProjectDialog()
{
    const QString path = Prompt::GetOpenFileName(this, QStringLiteral("Open File"), m_defaultDirOpen,
                                                 QStringLiteral("*.tvdebug"));
    if (path.isEmpty()) return;
    // The path is stored first so that the File.Open handler finds it and skips its own file
    // dialog.
    SetArgs(CMD_FileOpen, path);
    Trigger(CMD_FileOpen);
}

void CMainWindow::OnActionFileOpenRecentTriggered()
{
    // Triggered from the menu, sender() is the entry, which carries its path as data. Called
    // without a signal, sender() is null and nothing happens.
    const QAction* entry = qobject_cast<QAction*>(sender());
    if (entry != nullptr) Execute(CMD_FileOpen, entry->data().toString());
}

int CMainWindow::SaveProject(const QString& path, QString* reason)
{
    // Read before the save, because AddRecentProject takes the path the project had until now as
    // well as the new one.
    const QString oldPath = CProject::Instance()->GetFilePath();
    if (CProject::Instance()->Save(path, reason) != 0) return -1;
    AddRecentProject(oldPath, path);
    UpdateWindowTitle();
    return 0;
}

void CMainWindow::OnActionFileSaveProjAsTriggered()
{
    const int id = CMD_FileSaveProjAs;
    if (!CheckParamCount(id, 0)) return;
    QString name = GetArgs(id).value(0);
    if (name.isEmpty()) {
        const QString current = CProject::Instance()->GetFilePath();
        const QString start = current.isEmpty() ? QDir::homePath() : current;
        name = Prompt::GetSaveFileName(this, QStringLiteral("Save Project as..."), start,
                                       TvFile::GetProjectFileFilter());
        // Cancelling gives result 2, as a failure does, but is silent and sets no error text.
        if (name.isEmpty()) {
            SetResult(id, 2);
            SetSilent(id);
            return;
        }
    }
    // Only the file name is looked at, so a dot in a folder name does not count: /v1.2/demo
    // becomes /v1.2/demo.tvdebug. A name such as demo.txt keeps its extension and is refused by
    // the pattern test below.
    if (TvFile::GetExtension(TvFile::GetFileName(name)).isEmpty()) name += QStringLiteral(".tvdebug");
    if (!TvFile::MatchesPatterns(name, QStringLiteral("*.tvdebug")) || !TvFile::CanWriteFile(name)) {
        SetResult(id, 2);
        SetError(id, QStringLiteral("invalid project filename"), Util::QuoteIfNeeded(name));
        return;
    }
    m_defaultDirSave = QFileInfo(name).absolutePath();
    SetArgs(id, name);
    QString reason;
    if (SaveProject(name, &reason) != 0) {
        SetResult(id, 2);
        SetError(id, reason);
        return;
    }
    SetResult(id, 1);
}

void CMainWindow::OnActionFileSaveAllTriggered()
{
    if (!CheckParamCount(CMD_FileSaveAll, -1)) return;
    const QString path = CProject::Instance()->GetFilePath();
    // A project without a path and one whose file no longer exists both go through Save As.
    if (path.isEmpty() || !TvFile::IsFile(path)) {
        OnActionFileSaveProjAsTriggered();
        return;
    }
    QString reason;
    if (SaveProject(path, &reason) != 0) SetError(CMD_FileSaveAll, reason);
}

// ---- Opening and loading files ----------------------------------------------------------------------

void CMainWindow::OnActionFileOpenTriggered()
{
    const int id = CMD_FileOpen;
    SetResult(id, 0);
    if (!CheckParamCount(id, 0)) return;
    QString path = GetArgs(id).value(0);
    // Noted now because path is filled in below: the message box further down is for a file picked
    // in the dialog, while a path given as an argument gets just the error text.
    const bool chosen = path.isEmpty();
    if (chosen) {
        path = Prompt::GetOpenFileName(this, QStringLiteral("Open File"), m_defaultDirOpen,
                                       TvFile::GetOpenFileFilter());
        if (path.isEmpty()) {
            SetSilent(id);
            return;
        }
        m_defaultDirOpen = QFileInfo(path).absolutePath();
        SetArgs(id, path);
    }
    const QString resolved = ResolveFileArgument(path);
    if (!QFileInfo(resolved).isFile()) {
        SetError(id, QLatin1String(kFileNotFound), Util::QuoteIfNeeded(path));
        return;
    }
    // Refused before anything closes: the program open so far stays.
    if (!CSrcFile::IsProgramSource(resolved) && IsNoProgramFile(resolved)) {
        SetArgs(id, resolved);
        SetResult(id, -1);
        SetError(id, QLatin1String(kNoProgramFile));
        if (chosen)
            MsgBox::Show(QStringLiteral("Open File"),
                         resolved.toHtmlEscaped() + QStringLiteral(" is not a program file."), 0, QString(),
                         QDialogButtonBox::Ok);
        return;
    }
    OpenFile(resolved);
    // The outcome of OpenFile is read from the command's error text; only without an error is the
    // argument replaced by the full path.
    if (GetError(id).isEmpty()) SetArgs(id, resolved);
}

void CMainWindow::OnActionFileLoadTriggered()
{
    const int id = CMD_FileLoad;
    // A copy, so the address in the second argument is still at hand after the SetArgs below
    // changes the stored list.
    const QStringList args = GetArgs(id);
    QString path = args.value(0);
    if (path.isEmpty()) {
        path = Prompt::GetOpenFileName(this, QStringLiteral("Load File"), m_defaultDirOpen,
                                       TvFile::GetLoadFileFilter());
        if (path.isEmpty()) {
            SetSilent(id);
            return;
        }
        m_defaultDirOpen = QFileInfo(path).absolutePath();
        SetArgs(id, path, args.value(1));
    }
    const QString resolved = ResolveFileArgument(path);
    if (!QFileInfo(resolved).isFile()) {
        SetError(id, QLatin1String(kFileNotFound), Util::QuoteIfNeeded(path));
        return;
    }
    const I64 address = ParseAddress(args.value(1));
    const bool bin = HasBinExtension(resolved);
    // A raw binary carries no addresses of its own, so app.bin without a second argument ends here
    // with address -1. Other files may go on with -1.
    if (bin && address < 0) {
        SetError(id, QStringLiteral("Invalid Address Parameter"));
        return;
    }
    // A binary file needs the target; its failure belongs to this command, not to File.Open.
    if (bin && !CDevice::GetInstance()->IsConnected()) {
        SetError(id, QLatin1String(kNotConnected));
        return;
    }
    // Both members are set before the call because OpenDataFile is handed only the path.
    m_downloadKind = 1;
    m_dataFileAddress = address;
    OpenDataFile(resolved);
    if (GetError(id).isEmpty()) SetArgs(id, resolved, args.value(1));
}

// ---- Source files -------------------------------------------------------------------------------------

void CMainWindow::OnActionFileCloseTriggered()
{
    const int id = CMD_FileClose;
    if (!CheckParamCount(id, 0)) return;
    QString path = GetArgs(id).value(0);
    if (path.isEmpty() && m_sourceWindow) path = m_sourceWindow->GetActiveFile().path;
    if (m_sourceWindow && m_sourceWindow->GetTabIndex(path) != -1) {
        CloseFile(path);
        SetArgs(id, Util::QuoteIfNeeded(path));
        return;
    }
    SetError(id, QStringLiteral("file is not open"),
             Util::QuoteIfNeeded(path.isEmpty() ? QStringLiteral(" ") : path));
}

void CMainWindow::OnActionFileCloseAllTriggered()
{
    if (CheckParamCount(CMD_FileCloseAll, -1) && m_sourceWindow != nullptr) m_sourceWindow->CloseAll();
}

void CMainWindow::OnActionFileCloseAllButThisTriggered()
{
    if (CheckParamCount(CMD_FileCloseAllButThis, -1) && m_sourceWindow != nullptr)
        m_sourceWindow->CloseAllButThis();
}

void CMainWindow::OnActionFileFindTriggered()
{
    const int id = CMD_FileFind;
    if (!CheckParamCount(id, 0)) return;
    ShowFindDialog(GetFindText(id), CFindReplaceDialog::LOOK_IN_PROJECT);
}

void CMainWindow::OnActionFileExitTriggered()
{
    // Each window gets a close event and can refuse it, which stops the closing of the remaining
    // windows and keeps the program running.
    QApplication::closeAllWindows();
}

// ---- The probe's own routines -------------------------------------------------------------------------

void CMainWindow::OnActionExecConnectTriggered()
{
    const int id = CMD_ExecConnect;
    if (!CheckParamCount(id, -1)) return;
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) {
        SetError(id, QStringLiteral("already connected"));
        return;
    }
    if (!ConfirmProbeScriptTrust()) {
        SetError(id, QStringLiteral("the probe script beside the project is not trusted"));
        return;
    }
    device->ScheduleConnect(CONNECT_MODES(3));
}

void CMainWindow::OnActionExecResetTriggered()
{
    const int id = CMD_ExecReset;
    if (!CheckParamCount(id, -1)) return;
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) {
        SetError(id, QLatin1String(kNotConnected));
        return;
    }
    device->ScheduleReset(RM_HARDWARE_ONLY);
}

void CMainWindow::OnActionExecDownloadTriggered()
{
    const int id = CMD_ExecDownload;
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) {
        SetError(id, QLatin1String(kNotConnected));
        return;
    }
    if (device->IsRunning()) {
        SetError(id, QStringLiteral("program is running"));
        return;
    }
    // A missing argument needs no check of its own: the empty path comes back empty from
    // ResolveFileArgument, is no file and ends as "file not found".
    const QString path = GetArgs(id).value(0);
    const QString resolved = ResolveFileArgument(path);
    if (!QFileInfo(resolved).isFile()) {
        SetError(id, QLatin1String(kFileNotFound), Util::QuoteIfNeeded(path));
        return;
    }
    // A memory image: the file's own addresses, no download event functions.
    Download(resolved, 2, 0);
    SetArgs(id, resolved);
}

void CMainWindow::OnActionExecCmdTriggered()
{
    const int id = CMD_DebugExec;
    if (!CheckParamCount(id, -1)) return;
    // The UTF-8 bytes are a temporary that dies at the end of this statement, so the pointer is
    // good only for the duration of the call.
    CDevice::GetInstance()->ScheduleExecTarvoCmd(
        TvFile::ExpandMacros(GetArgs(id).value(0)).toUtf8().constData());
}

// ---- Help -------------------------------------------------------------------------------------------------

void CMainWindow::OnActionHelpManualTriggered()
{
    const int id = CMD_HelpManual;
    if (!CheckParamCount(id, -1)) return;
    const QString path = TvFile::ResolvePath(QLatin1String(kUserGuide));
    if (!path.isEmpty() && TvFile::IsFile(path))
        g_desktopOpener(path);
    else // where the guide belongs, so that the user can tell what is missing
        SetError(id, QStringLiteral("file not found: ") + App::GetDocDir() + QLatin1String(kUserGuide));
}

void CMainWindow::OnActionHelpCommandsTriggered()
{
    if (m_consoleWindow == nullptr) return;
    if (QDockWidget* dock = m_consoleWindow->GetDock()) {
        dock->show();
        dock->raise();
    }
    // Comes after show(), as a widget in a hidden dock cannot take the focus yet. A console
    // without a dock skips the block above and still gets the focus and prints the help.
    m_consoleWindow->setFocus();
    m_consoleWindow->PrintCommandHelp();
}
