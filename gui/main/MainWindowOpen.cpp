// Opening files: every file the user or a project opens is sorted by its extension into the
// project flow (two halves around the project's open timer), the source window, or the program
// and data file flow, which loads the symbol tables under the device job mutex, re-initialises
// the windows and, while connected, resets the target so that the program is downloaded.

#include "gui/main/ElfOpener.h"
#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/SessionText.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/GenericMemoryDialog.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/Prompter.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/CallGraphWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "gui/source/FunctionsWindow.h"
#include "gui/source/SourceFilesWindow.h"
#include "gui/source/SourceWindow.h"
#include "gui/source/SrcFile.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/ProjectTrust.h"
#include "script/TvScript.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

using namespace Session;

namespace {

constexpr const char* kProjectPatterns = "*.tvdebug";
constexpr const char* kSourcePatterns = "*.h *.c *.hpp *.cpp *.s";
constexpr const char* kProgramPatterns = "*.bin *.mot *.srec *.hex *.elf *.out *.axf";
// Restores everything a view state holds.
constexpr int kRestoreAll = 0;
// How long a window-filling step may keep the event loop waiting after a background open.
constexpr int kFillSliceMs = 10;

void SaveAndClear(CModelViewWindow* window, int key)
{
    if (window == nullptr) return;
    window->SaveViewState(key);
    window->Clear();
}

void Restore(CModelViewWindow* window, int key)
{
    if (window != nullptr) window->RestoreViewState(key, kRestoreAll);
}

// Re-fits the columns and restores the view state.
void FitAndRestore(CModelViewWindow* window, int key)
{
    if (window == nullptr) return;
    window->AutoSizeColumns(true);
    window->RestoreViewState(key, kRestoreAll);
}

bool IsShownAndEnabled(CWindow* window)
{
    return window != nullptr && window->IsVisible() && window->IsEnabled();
}

I64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

void CMainWindow::OpenFile(QString path)
{
    if (path.isEmpty() || !TvFile::IsFile(path)) return;
    m_fileOpenStartMs = NowMs();
    if (TvFile::MatchesPatterns(path, QLatin1String(kProjectPatterns))) {
        OpenProject(path);
    } else if (TvFile::MatchesPatterns(path, QLatin1String(kSourcePatterns)) ||
               CSrcFile::IsProgramSource(path)) {
        if (m_sourceWindow != nullptr) m_sourceWindow->Open(path);
    } else if (TvFile::MatchesPatterns(path, QLatin1String(kProgramPatterns)) ||
               TvFile::GetExtension(TvFile::GetFileName(path)).isEmpty()) {
        OpenDataFile(path);
    } else if (m_sourceWindow != nullptr) {
        m_sourceWindow->Open(path); // shown as text
    }
}

void CMainWindow::CloseFile(QString path)
{
    if (m_sourceWindow != nullptr) m_sourceWindow->Close(path);
}

// ---- Projects ---------------------------------------------------------------------------------------

bool CMainWindow::StopSessionForNewProject()
{
    if (!CDevice::GetInstance()->IsConnected()) return true;
    if (MsgBox::StopDebugging() != 1) return false;
    if (!CDevice::GetInstance()->IsConnected()) return true;
    OnActionDebugStopTriggered();
    return true;
}

bool CMainWindow::ConfirmProjectTrust(const QString& path)
{
    const ProjectTrust::State state = ProjectTrust::Check(path);
    if (state == ProjectTrust::State::Trusted) return true;
    const QString probeScript =
        state == ProjectTrust::State::ProbeScriptChanged ? CProject::GetTarvoSettingsFile(path) : QString();
    if (MsgBox::TrustProject(path, state == ProjectTrust::State::Changed, probeScript) != 1) return false;
    return ProjectTrust::Trust(path) == 0;
}

// The device reads the probe script beside the project at each connect, long after the project's
// trust was asked: one new or changed since asks again there, and a refusal leaves the connection
// unmade.
bool CMainWindow::ConfirmProbeScriptTrust()
{
    const CProject* project = CProject::Instance();
    if (!project->IsOpened()) return true;
    const QString path = project->GetFilePath();
    const QString probeScript = CProject::GetTarvoSettingsFile(path);
    if (probeScript.isEmpty() || ProjectTrust::IsProbeScriptTrusted(path)) return true;
    if (MsgBox::TrustProject(path, false, probeScript) != 1) return false;
    return ProjectTrust::TrustProbeScript(path) == 0;
}

void CMainWindow::OpenProject(QString path)
{
    if (!TvFile::IsFile(path)) return;
    // A project opens as the file it is: reached through a link, its folder and the probe script
    // beside it are the target's, the ones its trust covers.
    path = QFileInfo(path).canonicalFilePath();
    // Refused before its bytes are read or hashed, and before the trust question.
    if (TvScript::IsProjectFileTooLarge(path)) {
        CConsoleWindow::Print(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") +
                              QLatin1String(TvScript::kProjectFileTooLarge));
        return;
    }
    // Asked before anything of the current project or session changes: a refusal leaves both.
    if (!ConfirmProjectTrust(path)) return;
    if (CProject::Instance()->IsModified() && QuerySaveProject() == 2) return;
    if (!StopSessionForNewProject()) return;
    // A project with no probe script beside it connects with none, not with the previous project's.
    const QString probeScript = CProject::GetTarvoSettingsFile(path);
    CDevice::GetInstance()->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, probeScript.toUtf8().constData());
    OpenDataFile(QString());
    // A project usually opens a program file, whose open needs the decoder: its library loads
    // while the project is read.
    GetElfOpener()->PreloadDecoder();
    // The old script runs no event function from here until the new one is loaded.
    CProject::Instance()->RequestOpen(path);
}

void CMainWindow::OnProjectFileOpened(QString path)
{
    if (CProject::Instance()->IsOpened()) AddRecentProject(QString(), path);
    LoadDebugPerspective();
    UpdateActions();
    UpdateWindowTitle();
    if (TvScript::HasError()) {
        qWarning().noquote() << QStringLiteral("Project file is not valid");
        Action::SetError(Action::CMD_FileOpen, TvScript::GetErrorText());
        ReportProjectError();
        return;
    }
    SYSVAR_SetText(SYSVAR_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "main", 0);
    m_projectLoading = 1;
    ExecScriptFunction(TvScript::kOnProjectLoad);
    m_projectLoading = 0;
    CheckRegisterSetFile();
}

void CMainWindow::CheckRegisterSetFile()
{
    if (m_registerWindow == nullptr || m_registerWindow->HasCpuSvdFile(QString())) return;
    const QString file =
        m_registerWindow->GetSVDFilePathForCore(QString::fromLatin1(CDevice::GetInstance()->GetCoreName()));
    if (file.isEmpty()) {
        PrintLine(QStringLiteral("Project Warning: no CPU register set description file specified and could "
                                 "not determine default."),
                  DefaultColour());
        return;
    }
    PrintLine(QStringLiteral("No CPU register set description file specified, loading default: ") +
                  TvFile::GetFileName(file),
              DefaultColour());
    Action::SetArgs(Action::CMD_ProjAddSvdFile, QLatin1Char('"') + file + QLatin1Char('"'));
    Action::Trigger(Action::CMD_ProjAddSvdFile);
}

// ---- Program and data files ---------------------------------------------------------------------

void CMainWindow::OpenDataFile(QString path)
{
    StopFilling();
    // The file opened next (or none) is read with the finder's rules as they stand.
    m_reopenPending = false;
    if (m_elfOpener != nullptr && m_elfOpener->IsRunning()) {
        // The open under way stops at its next step; this file follows once it has.
        m_pendingDataFile = path;
        m_hasPendingDataFile = true;
        m_elfOpener->Cancel();
        return;
    }
    const int oldKey = int(CProject::GetProgramPathKey(m_programFilePath));
    if (m_breakpointWindow != nullptr) m_breakpointWindow->SaveViewState(oldKey);
    if (m_watchpointWindow != nullptr) m_watchpointWindow->SaveViewState(oldKey);

    // Letter case does not count here, as in every other file check.
    if (TvFile::GetExtension(TvFile::GetFileName(path)).compare(QLatin1String("bin"), Qt::CaseInsensitive) ==
        0) {
        OpenBinDataFile(path);
    } else {
        CProject::Instance()->SetProgramFileTime(path);
        if (TvFile::IsElfFile(path)) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            SetStatusMessage(QStringLiteral("Opening File..."));
            // Off until UpdateActions runs again, once the windows know the new file.
            if (QAction* action = ui->actionDebugDownloadReset) Action::SetEnabled(action, false);
            OpenElfDataFile(path);
        } else {
            NotifyWindowsOfProgramFile();
            CDevice* device = CDevice::GetInstance();
            device->LockJobs();
            ICACHE_Clear();
            ElfWrap::Close();
            ICACHE_Init();
            device->UnlockJobs();
            device->ScheduleResetTargetExecState();
            emit DataFileOpened(path);
        }
    }
    UpdateWindowTitle();
}

void CMainWindow::OpenBinDataFile(QString path)
{
    if (!CDevice::GetInstance()->IsConnected()) {
        Action::SetError(Action::CMD_FileOpen, QStringLiteral("not connected"));
        return;
    }
    QString file = path;
    I64 address = m_dataFileAddress & 0xFFFFFFFF;
    if (m_dataFileAddress <= 0) {
        // The load address is asked for; the dialog may also pick another file.
        auto* dialog = new CGenericMemoryDialog(this);
        dialog->mode = CGenericMemoryDialog::MODE_LOAD;
        dialog->SetFileName(path);
        dialog->SetStartAddr(0);
        dialog->setWindowModality(Qt::WindowModal);
        Prompt::ExecDialog(dialog);
        const bool accepted = dialog->GetResult() == 1;
        address = dialog->GetStartAddr();
        file = dialog->GetFileName();
        delete dialog;
        if (!accepted) return;
    }
    CProject* project = CProject::Instance();
    project->SetProgramFileTime(file);
    project->SetBinLoadAddress(address);
    Download(file, m_downloadKind, -1);
}

void CMainWindow::OpenElfDataFile(QString path)
{
    CDevice* device = CDevice::GetInstance();
    CDeviceDataProvider::GetInstance()->Reset();
    device->ScheduleResetTargetExecState();
    NotifyWindowsOfProgramFile();
    StartElfOpener(path, false);
}

CElfOpener* CMainWindow::GetElfOpener()
{
    if (m_elfOpener == nullptr) {
        m_elfOpener = new CElfOpener(this);
        connect(m_elfOpener, &CElfOpener::Finished, this, &CMainWindow::OnElfOpenFinished);
    }
    return m_elfOpener;
}

void CMainWindow::StartElfOpener(const QString& path, bool reopen)
{
    // The tables are built on the opener's thread, which holds the job lock meanwhile: no job
    // reads them while they are rebuilt.
    m_reopening = reopen;
    CProject::Instance()->SetProgramOpening(true);
    GetElfOpener()->Start(path);
}

void CMainWindow::OnElfOpenFinished(QString path, int result, bool cancelled)
{
    const bool reopened = m_reopening;
    m_reopening = false;
    if (cancelled) {
        ICACHE_Init();
        // Nothing of the stopped open stays: the file asked for meanwhile opens now.
        if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
        CProject::Instance()->SetProgramOpening(false);
        const QString next = m_pendingDataFile;
        const bool pending = m_hasPendingDataFile;
        m_hasPendingDataFile = false;
        m_pendingDataFile.clear();
        if (pending) OpenDataFile(next);
        return;
    }
    if (result != 0) qWarning().noquote() << QStringLiteral("Could not read the program file ") + path;
    if (reopened) {
        InitWindowsForProgramFile(true);
        return;
    }
    // The functions' pre-decoding is the first fill step, in parts.
    ICACHE_BeginInit();
    m_fillInSlices = true;
    OnElfInitComplete(path);
    m_fillInSlices = false;
}

void CMainWindow::OnElfInitComplete(QString path)
{
    emit DataFileOpened(path);
}

void CMainWindow::OnElfInitFailed(QString)
{
    if (m_consoleWindow != nullptr)
        PrintLine(QStringLiteral("Could not open ELF data file"), DefaultColour());
    emit DataFileOpened(QString());
}

void CMainWindow::NotifyWindowsOfProgramFile()
{
    const int key = int(CProject::GetProgramPathKey(m_programFilePath));
    SaveAndClear(m_breakpointWindow, key);
    if (m_callStackWindow != nullptr) m_callStackWindow->Clear();
    SaveAndClear(m_codeProfileWindow, key);
    SaveAndClear(m_callGraphWindow, key);
    SaveAndClear(m_functionsWindow, key);
    SaveAndClear(m_globalsWindow, key);
    SaveAndClear(m_localsWindow, key);
    for (CWindow* window :
         {static_cast<CWindow*>(m_instrTraceWindow), static_cast<CWindow*>(m_sourceFilesWindow),
          static_cast<CWindow*>(m_watchpointWindow)}) {
        if (window != nullptr) window->Clear();
    }
    SaveAndClear(m_watchWindow, key);
    if (m_sourceWindow != nullptr) {
        m_sourceWindow->SaveState();
        m_sourceWindow->Clear();
    }
}

void CMainWindow::OnDataFileOpened(QString path)
{
    CDevice* device = CDevice::GetInstance();
    const int key = int(CProject::GetProgramPathKey(path));
    // Each window fills in a step of its own; after a background open the steps run one per turn
    // of the event loop, a long one in parts, so that the window answers between them. Windows
    // that cannot be seen fill when they first show.
    std::deque<std::function<bool()>> steps;
    // The instruction cache first: the functions' instruction counts read it.
    steps.push_back([this] { return ICACHE_ContinueInit(m_fillBudgetMs); });
    steps.push_back([this, path, device] {
        if (!path.isEmpty()) {
            device->ScheduleSetConfigParam(DCP_ENDIAN, ElfWrap::IsBigEndian() ? 1 : 0);
            SetSrcLanguage(ELF_SRC_LANG(ElfWrap::GetSourceLanguage()));
        }
        return true;
    });
    AddFunctionsFillSteps(steps, key);
    steps.push_back([this, key] {
        FillCodeProfileWhenShown(key);
        Restore(m_dataGraphWindow, key);
        return true;
    });
    steps.push_back([this, key] {
        if (m_callGraphWindow != nullptr) m_callGraphWindow->Update();
        Restore(m_callGraphWindow, key);
        FillWhenShown(kTimelineIndex, [this] { m_timelineWindow->Init(); });
        return true;
    });
    steps.push_back([this, key] {
        if (IsShownAndEnabled(m_sourceFilesWindow)) {
            m_sourceFilesWindow->Init();
            FitAndRestore(m_sourceFilesWindow, key);
        }
        return true;
    });
    steps.push_back([this, key] {
        FillGlobalsWhenShown(key);
        return true;
    });
    AddFinishSteps(steps, path, device, key);
    RunFillSteps(std::move(steps), m_fillInSlices);
}

void CMainWindow::AddFunctionsFillSteps(std::deque<std::function<bool()>>& steps, int key)
{
    steps.push_back([this, key] {
        if (m_functionsWindow != nullptr && !m_functionsWindow->IsVisible()) {
            FillWhenShown(m_functionsWindow, [this, key] {
                m_functionsWindow->Init();
                FitAndRestore(m_functionsWindow, key);
            });
            m_functionsListing = false;
        } else {
            m_functionsListing = m_functionsWindow != nullptr && m_functionsWindow->BeginInit();
        }
        return true;
    });
    steps.push_back([this] {
        return !m_functionsListing || m_functionsWindow == nullptr ||
               m_functionsWindow->ContinueInit(m_fillBudgetMs);
    });
    steps.push_back([this, key] {
        // A list just built has had its columns fitted when the window took it.
        if (m_functionsListing)
            Restore(m_functionsWindow, key);
        else if (!m_deferredFills.contains(m_functionsWindow))
            FitAndRestore(m_functionsWindow, key);
        return true;
    });
}

void CMainWindow::FillCodeProfileWhenShown(int key)
{
    FillWhenShown(m_codeProfileWindow, [this, key] {
        m_codeProfileWindow->Init();
        Restore(m_codeProfileWindow, key);
    });
}

void CMainWindow::FillGlobalsWhenShown(int key)
{
    FillWhenShown(kGlobalsIndex, [this, key] {
        m_globalsWindow->Init();
        FitAndRestore(m_globalsWindow, key);
    });
}

void CMainWindow::RunFillSteps(std::deque<std::function<bool()>> steps, bool sliced)
{
    m_fillSteps = std::move(steps);
    const unsigned generation = ++m_fillGeneration;
    if (sliced) {
        ScheduleFillStep();
        return;
    }
    while (generation == m_fillGeneration && !m_fillSteps.empty())
        RunFillStep(generation, false);
}

void CMainWindow::ScheduleFillStep()
{
    // A zero timer rather than a posted call: the event loop runs the paints and the timers that
    // are due before it, whereas a chain of posted calls keeps every timer waiting to its end.
    if (m_fillTimer == nullptr) {
        m_fillTimer = new QTimer(this);
        m_fillTimer->setSingleShot(true);
        m_fillTimer->setInterval(0);
        connect(m_fillTimer, &QTimer::timeout, this, [this] { RunFillStep(m_fillGeneration, true); });
    }
    m_fillTimer->start();
}

void CMainWindow::RunFillStep(unsigned generation, bool sliced)
{
    // A newer file (or none) replaced the one these steps fill in.
    if (generation != m_fillGeneration || m_fillSteps.empty()) return;
    // Sliced, steps follow one another in this turn of the event loop while the slice lasts: a
    // turn for each short step would only repaint the window between them.
    QElapsedTimer slice;
    slice.start();
    do {
        m_fillBudgetMs = sliced ? std::max(1, kFillSliceMs - int(slice.elapsed())) : -1;
        const bool done = m_fillSteps.front()();
        m_fillBudgetMs = -1;
        // The step may have started another file, which replaced the steps.
        if (generation != m_fillGeneration) return;
        if (!done) break;
        m_fillSteps.pop_front();
        // A step that cannot be cut may follow only while half of the slice is left.
    } while (sliced && !m_fillSteps.empty() && slice.elapsed() < kFillSliceMs / 2);
    if (sliced && !m_fillSteps.empty()) ScheduleFillStep();
}

void CMainWindow::FillWhenShown(CWindow* window, std::function<void()> fill)
{
    if (window == nullptr) return;
    if (window->IsVisible()) {
        m_deferredFills.remove(window);
        fill();
        return;
    }
    m_deferredFills.insert(window, std::move(fill));
}

void CMainWindow::RunDeferredFill(CWindow* window)
{
    const auto found = m_deferredFills.find(window);
    if (found == m_deferredFills.end()) return;
    const std::function<void()> fill = std::move(*found);
    m_deferredFills.erase(found);
    fill();
}

void CMainWindow::StopFilling()
{
    m_deferredFills.clear();
    if (m_fillSteps.empty()) return;
    m_fillSteps.clear();
    ++m_fillGeneration;
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    CProject::Instance()->SetProgramOpening(false);
}

void CMainWindow::AddFinishSteps(std::deque<std::function<bool()>>& steps, const QString& path,
                                 CDevice* device, int key)
{
    steps.push_back([this, path, device, key] {
        if (m_sourceWindow != nullptr) {
            m_sourceWindow->ClearPC();
            m_sourceWindow->setFocus();
        }
        // The watch list follows its program file: each file gets back the list it had.
        if (m_watchWindow != nullptr) {
            Restore(m_watchWindow, key);
            m_watchWindow->Update(device->GetCurrentPC());
        }
        if (path.compare(m_programFilePath) != 0) {
            device->ScheduleClearAllBreakpoints();
            device->ScheduleClearAllWatchpoints();
        } else {
            Restore(m_breakpointWindow, key);
            Restore(m_watchpointWindow, key);
            if (m_sourceWindow != nullptr) m_sourceWindow->RestoreState();
        }
        return true;
    });
    // main's source in a step of its own: the file is read and its tab made.
    steps.push_back([this, path] {
        if (!path.isEmpty() && ElfWrap::IsElfLoaded() && m_sourceWindow != nullptr) {
            CSrcLoc main;
            {
                QMutexLocker lock(&ElfWrapMutex());
                main = ElfWrap::GetSymDeclLoc(ElfWrap::FindSymbolByName("main", true, false, false, true));
            }
            if (!main.IsNull()) m_sourceWindow->SelectTextIn(main.GetFilePath(), int(main.line), 0, 0);
        }
        return true;
    });
    steps.push_back([this, path, device] {
        FinishDataFileOpened(path, device);
        return true;
    });
}

void CMainWindow::FinishDataFileOpened(const QString& path, CDevice* device)
{
    // Capture restarts with a program only: closing one (the empty path of a project load, a new
    // project) leaves the switch as it is, which the next program then finds.
    if (!path.isEmpty() && m_terminalWindow != nullptr && m_terminalWindow->IsCapturingKVT()) {
        const SYSVAR_INFO* kvt = SYSVAR_GetInfo(VAR_KVT_ENABLED);
        if (SysVarValue(VAR_KVT_ENABLED) != 0 || !SYSVAR_IsModified(kvt))
            m_terminalWindow->SetCaptureKVT(true);
    }
    SetBreakSymbolAddress(SysVarText(VAR_BREAK_AT_THIS_SYMBOL));
    UpdateActions();
    UpdateWindowTitle();

    if (!device->IsConnected() || path.isEmpty())
        SetStatusMessage(QStringLiteral("Ready"));
    else if (m_downloadKind == 1)
        Download(path, 1, m_dataFileAddress);
    else
        Reset(RM_BEFORE_DOWNLOAD);

    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    m_programFilePath = path;
    if (!path.isEmpty()) LogFileOpenTime();
    EndProgramOpening();
}

void CMainWindow::LogFileOpenTime()
{
    const QString line = QStringLiteral("File.Open: completed in ") +
                         QString::number(NowMs() - m_fileOpenStartMs) + QStringLiteral(" ms");
    if (m_consoleWindow != nullptr) PrintLine(line, DefaultColour());
    qDebug().noquote() << line;
}

// ---- Source paths and files changed by others ------------------------------------------------------

void CMainWindow::OnFileLocated(QString oldPath, QString newPath)
{
    if (!oldPath.isEmpty() && !newPath.isEmpty()) TvFile::AddFileAlias(oldPath, newPath);
    // An open or a fill under way took the finder's rules before this one: the file opens again
    // once it has ended.
    if (IsProgramFileBusy()) {
        m_reopenPending = true;
        return;
    }
    ReopenElfFile();
}

bool CMainWindow::IsProgramFileBusy() const
{
    return (m_elfOpener != nullptr && m_elfOpener->IsRunning()) || !m_fillSteps.empty();
}

void CMainWindow::ReopenElfFile()
{
    m_reopenPending = false;
    const QString path = ElfWrap::GetElfFilePath();
    if (path.isEmpty()) {
        CProject::Instance()->SetProgramOpening(false);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDevice::GetInstance()->ScheduleResetTargetExecState();
    NotifyWindowsOfProgramFile();
    StartElfOpener(path, true);
}

void CMainWindow::EndProgramOpening()
{
    if (!m_reopenPending) {
        CProject::Instance()->SetProgramOpening(false);
        return;
    }
    // The reopen asked for meanwhile follows in a turn of its own (the fill step that ends here is
    // still the current one); the program counts as opening until it has been read again.
    QTimer::singleShot(0, this, [this] {
        // A newer open ends the opening itself.
        if (IsProgramFileBusy()) return;
        if (m_reopenPending)
            ReopenElfFile();
        else
            CProject::Instance()->SetProgramOpening(false);
    });
}

void CMainWindow::InitWindowsForProgramFile(bool sliced)
{
    const int key = int(CProject::GetProgramPathKey(CProject::Instance()->GetProgramFile()));
    const I64 reg = CDevice::GetInstance()->GetRegCache(CDevice::kRegPC);
    const U32 pc = reg < 0 ? 0 : U32(reg);
    // As after a File.Open: a step per window, the Functions list in parts, hidden windows when
    // their docks first show.
    std::deque<std::function<bool()>> steps;
    steps.push_back([this, key, pc] {
        if (m_watchWindow != nullptr) {
            Restore(m_watchWindow, key);
            m_watchWindow->Update(pc);
        }
        FillGlobalsWhenShown(key);
        return true;
    });
    steps.push_back([this, key, pc] {
        if (m_localsWindow != nullptr) {
            m_localsWindow->Update(pc);
            FitAndRestore(m_localsWindow, key);
        }
        return true;
    });
    AddFunctionsFillSteps(steps, key);
    steps.push_back([this, key] {
        FillCodeProfileWhenShown(key);
        if (IsShownAndEnabled(m_instrTraceWindow)) {
            m_instrTraceWindow->AddFirstDataChunk();
            emit m_instrTraceWindow->ContentChanged();
        }
        return true;
    });
    steps.push_back([this, key] {
        if (m_callGraphWindow != nullptr) m_callGraphWindow->Update();
        Restore(m_callGraphWindow, key);
        return true;
    });
    steps.push_back([this, key, pc] {
        if (IsShownAndEnabled(m_sourceFilesWindow)) {
            m_sourceFilesWindow->Init();
            FitAndRestore(m_sourceFilesWindow, key);
            static_cast<CWindow*>(m_sourceFilesWindow)->Update(pc);
        }
        return true;
    });
    steps.push_back([this, pc] {
        if (m_sourceWindow != nullptr) {
            m_sourceWindow->Update(pc);
            m_sourceWindow->RestoreState();
        }
        CDevice::GetInstance()->ScheduleSetTargetExecState(0, nullptr);
        if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
        EndProgramOpening();
        return true;
    });
    RunFillSteps(std::move(steps), sliced);
}

void CMainWindow::ReloadChangedProject()
{
    if (!TvScript::HasFileChanged()) return;
    const QString path = TvScript::GetFilePath();
    const QString text = path + QLatin1Char('\n') + QString::fromLatin1(ProjectTrust::FileHash(path));
    if (text == m_refusedProjectText) return;
    if (!ConfirmProjectTrust(path)) {
        m_refusedProjectText = text;
        return;
    }
    if (TvScript::LoadProjectFile() == 1) ReportProjectError();
}

int CMainWindow::CheckProgramFileModified()
{
    CProject* project = CProject::Instance();
    const QString path = project->GetProgramFile();
    if (path.isEmpty()) return -1;
    if (TvFile::GetModifiedTime(path) == project->GetProgramFileTime()) return -1;
    // The new time is stored first, so the question comes once per change.
    project->SetProgramFileTime(QString());
    project->SetProgramFileTime(path);
    const int answer = MsgBox::ReloadProgramFile();
    if (answer == 1) {
        Action::SetArgs(Action::CMD_FileOpen, Util::QuoteIfNeeded(path));
        Action::Trigger(Action::CMD_FileOpen);
    }
    return answer;
}
