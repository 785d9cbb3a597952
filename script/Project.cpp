/*
 * Keeps the one project's state and moves it between a project script and the debugger's settings.
 * A new project starts empty and is marked so that Save generates its script from the device
 * settings, SVD files and program file; an opened or created script is saved as its text stands.
 * RequestOpen defers Open by polling a timer until no script function runs, and Open resets
 * everything through New before it loads the file. Path lookups, program file keys and the list of
 * missing files build on the same stored paths.
 */
#include "script/Project.h"

#include "app/ProjectPaths.h"
#include "app/ScriptConst.h"
#include "device/Device.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "script/Action.h"
#include "script/ProjectTrust.h"
#include "script/RegisterServices.h"
#include "script/TvScript.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {

// A text argument as the script reads it back: in double quotes, a backslash doubled. A text with
// a double quote or a line break cannot be a script string; null then.
QString ScriptString(const QString& text)
{
    // Null is the failure signal here; an empty text passes and comes back as two quotes, which is
    // not null.
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        return QString();
    QString escaped = text;
    // For example, C:\fw\a.elf is written as "C:\\fw\\a.elf".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The command's line; left out with a warning when an argument cannot be written.
void AppendCommand(QStringList& lines, int id, const QStringList& args)
{
    const QString line = CProject::FormatCommandLine(id, args);
    if (line.isNull()) {
        qWarning().noquote() << QStringLiteral(
                                    "Setting left out of the project file, it holds a double quote "
                                    "or a line break: ") +
                                    Action::GetCommandName(id) + QStringLiteral(" ") +
                                    args.join(QStringLiteral(", "));
        return;
    }
    lines << line;
}

// An unlisted value gives a null text, which ScriptString turns into an empty quoted argument, so
// the command is still written.
QString HostInterfaceText(int hostInterface)
{
    if (hostInterface == 1) return QStringLiteral("USB");
    if (hostInterface == 2) return QStringLiteral("IP");
    return QString();
}

QString TargetInterfaceText(int targetInterface)
{
    if (targetInterface == 0) return QStringLiteral("JTAG");
    if (targetInterface == 1) return QStringLiteral("SWD");
    return QString();
}

} // namespace

CProject* CProject::Instance()
{
    // Created at the first call and never deleted, so the pointer stays valid until the process
    // ends.
    static CProject* instance = new CProject;
    return instance;
}

CProject::CProject()
{
    m_openTimer = new QTimer(this);
    m_openTimer->setInterval(kOpenIntervalMs);
    connect(m_openTimer, &QTimer::timeout, this, &CProject::OnOpenTimeout);
}

void CProject::SetModified(bool modified)
{
    // With signals blocked the flag itself stays unchanged too, not just the notification.
    if (signalsBlocked()) return;
    m_modified = modified;
    emit ModifiedChanged(modified);
}

void CProject::New()
{
    TvScript::RequestClose();
    TvScript::SetFilePath(QString());
    App::SetProjectFilePath(QString());
    TvFile::ClearFileFinder();
    SetProgramFileTime(QString());
    ClearSvdFiles();
    SetModified(false);
    // Makes the next Save build the script from the current settings.
    m_generateOnSave = true;
    m_opened = true;
}

void CProject::Open(const QString& path)
{
    if (TvFile::IsFile(path)) {
        // Must come first: New clears the paths and sets m_generateOnSave, which the lines below
        // set for the opened file.
        New();
        TvScript::Open(path); // its error is shown by the main window
        m_generateOnSave = false;
        App::SetProjectFilePath(path);
        m_opened = true;
    } else {
        qWarning().noquote() << QStringLiteral("file not found");
        m_opened = false;
    }
    // Runs after loading, so changes flagged while the script was opened don't count as the
    // user's. Opened is emitted for a missing file as well; m_opened holds the outcome.
    SetModified(false);
    emit Opened(path);
}

void CProject::RequestOpen(const QString& path)
{
    // A second request before the timer succeeds replaces the path and restarts the interval, so
    // only the last one is opened.
    m_pendingPath = path;
    TvScript::RequestClose();
    m_openTimer->start();
}

bool CProject::IsOpenTimerActive() const
{
    return m_openTimer->isActive();
}

void CProject::OnOpenTimeout()
{
    // The timer repeats, so returning here simply tries again after the next interval.
    if (m_pendingPath.isEmpty() || TvScript::GetRunningFunction() != -1 || TvScript::GetCallLevel() != 0)
        return;
    m_openTimer->stop();
    const QString path = m_pendingPath;
    // Cleared before Open, so a request made from within Open keeps its own path and timer.
    m_pendingPath.clear();
    Open(path);
}

// The arguments USB and an empty text give the command name followed by ("USB", ""); and one
// unwritable argument makes the whole line null.
QString CProject::FormatCommandLine(int id, const QStringList& args)
{
    QStringList quoted;
    for (const QString& arg : args) {
        const QString text = ScriptString(arg);
        if (text.isNull()) return QString();
        quoted << text;
    }
    return Action::GetCommandName(id) + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(");");
}

int CProject::CreateScript(const QStringList& commandLines)
{
    // The load function runs only when the generated text parsed (0).
    const int parsed = TvScript::Parse(TvScript::BuildProjectFileText(commandLines));
    if (parsed == 0) TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad);
    m_generateOnSave = false;
    SetModified(true);
    return parsed == 0 ? 0 : -1;
}

int CProject::Save(const QString& path, QString* reason)
{
    // Generates only when there is no text or the project is new, so a hand-edited script isn't
    // overwritten by generated commands.
    if (TvScript::GetText().isEmpty() || m_generateOnSave) {
        if (TvScript::Parse(TvScript::BuildProjectFileText(BuildScriptCommands())) != 0) {
            if (reason != nullptr) *reason = TvScript::GetErrorText();
            return -1;
        }
    }
    // State changes only after the write succeeded: on failure the old path, the modified flag and
    // m_generateOnSave remain, and a new project is generated again at the next try.
    if (TvScript::SaveProjectFile(path, reason) != 0) return -1;
    // What the user saves is theirs: it opens again without the trust question (a probe script
    // beside it only as trusted before).
    ProjectTrust::TrustSaved(path);
    m_generateOnSave = false;
    App::SetProjectFilePath(path);
    SetModified(false);
    return 0;
}

QStringList CProject::BuildScriptCommands() const
{
    return BuildScriptCommands(CDevice::GetInstance()->GetConfig(), m_svdFiles, m_programFile);
}

QStringList CProject::BuildScriptCommands(const DEVICE_CONFIG& config, const QStringList& svdFiles,
                                          const QString& programFile)
{
    QStringList lines;
    AppendCommand(lines, Action::CMD_SetDevice, {QString::fromUtf8(config.deviceName)});
    AppendCommand(lines, Action::CMD_SetHostInterface,
                  {HostInterfaceText(config.params[DCP_HOST_IF]), QString()});
    AppendCommand(lines, Action::CMD_SetTargetInterface, {TargetInterfaceText(config.params[DCP_TARGET_IF])});
    AppendCommand(lines, Action::CMD_SetTIFSpeed,
                  {QString::fromLatin1(Util::SpeedToText(config.params[DCP_SPEED], true))});
    for (const QString& file : svdFiles)
        AppendCommand(lines, Action::CMD_ProjAddSvdFile, {file});
    // Comes last, after the device, interface, speed and SVD commands; no program file means no
    // line.
    if (!programFile.isEmpty()) AppendCommand(lines, Action::CMD_FileOpen, {programFile});
    return lines;
}

QString CProject::GetFilePath() const
{
    return TvScript::GetFilePath();
}

QString CProject::GetProjectDir()
{
    const QString path = GetFilePath();
    if (path.isEmpty()) return QString();
    // Remembered per project path, so a project saved under another path gets its own lookup.
    if (const auto it = m_projectDirs.constFind(path); it != m_projectDirs.cend()) return it.value();
    const QString dir = TvFile::GetCanonicalPath(path);
    // A project not yet on disk has no directory to remember.
    if (!dir.isEmpty()) m_projectDirs.insert(path, dir);
    return dir;
}

QString CProject::GetTarvoSettingsFile() const
{
    return GetTarvoSettingsFile(GetFilePath());
}

QString CProject::GetTarvoSettingsFile(const QString& path)
{
    if (path.isEmpty()) return QString();
    const QFileInfo info(path);
    QString name = info.fileName();
    // Only the file name is changed: /p/demo.tvdebug gives /p/demo.tarvo, while a folder with
    // tvdebug in its name stays as it is.
    name.replace(QStringLiteral("tvdebug"), QStringLiteral("tarvo"));
    const QString candidate = path.left(path.size() - info.fileName().size()) + name;
    return TvFile::IsFile(candidate) ? candidate : QString();
}

void CProject::SetProgramFileTime(const QString& path)
{
    // Stores the path along with its time; New passes an empty path to forget the program.
    m_programFile = path;
    m_programFileTime = TvFile::GetModifiedTime(path);
    App::SetProgramFilePath(path);
}

U32 CProject::GetProgramFileId() const
{
    return GetProgramPathKey(m_programFile);
}

U32 CProject::GetProgramPathKey(const QString& path)
{
    // Paths that differ only in case share a key. Different paths can also collide, as the hash is
    // cut to 32 bits.
    return U32(qHash(path.toLower()));
}

void CProject::AddSvdFile(const QString& path)
{
    if (path.isEmpty()) return;
    // Duplicates are kept, and each gets its own command in a generated script.
    m_svdFiles.append(path);
    IRegisterServices::Get()->Init();
}

void CProject::ClearSvdFiles()
{
    m_svdFiles.clear();
    // New calls this, so the register services are initialised again for every new or opened
    // project.
    IRegisterServices::Get()->Init();
}

QStringList CProject::GetFileErrors() const
{
    QStringList errors;
    IRegisterServices* registers = IRegisterServices::Get();
    if (!registers->HasCpuSvdFile(QString()) && registers->GetDefaultCpuSvdFile().isEmpty())
        errors << QStringLiteral("CPU register set description file not found (specify with "
                                 "'Project.AddSvdFile') - debugging w/o core registers.");
    for (const QString& file : m_svdFiles) {
        if (file.isEmpty()) continue;
        // SVD paths are resolved before the test, but the message shows the text as it was added.
        // The program file below is tested as stored.
        const QString resolved = TvFile::ResolvePath(file);
        if (resolved.isEmpty() || !TvFile::IsFile(resolved))
            errors << QStringLiteral("file not found") + QStringLiteral(": ") + file;
    }
    if (!m_programFile.isEmpty() && !TvFile::IsFile(m_programFile))
        errors << QStringLiteral("file not found") + QStringLiteral(":") + m_programFile;
    return errors;
}
