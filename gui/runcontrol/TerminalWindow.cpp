#include "gui/runcontrol/TerminalWindow.h"
#include "ui_TerminalWindow.h"

#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "gui/framework/ActionRows.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "script/Action.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int kTerminalPollMs = 20;
// Idle ticks in a row while halted before polling stops.
constexpr int kTerminalIdleTicks = 5;
constexpr U32 kDropNextKvtRead = 0xFFFFFFFFu;
// The vertical scroll bar is brought in before an insert only when the lines after it are more
// than this many times the lines the view shows: the bar is then sure to stay.
constexpr int kScrollBarLeadFactor = 2;

U32 TerminalVar(int id)
{
    U32 value = 0;
    return SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) == 0 ? value : 0;
}

void SetTerminalVar(int id, bool on)
{
    SYSVAR_SetValue(SYSVAR_GetInfo(id), on ? 1 : 0, false);
}

bool HasKvtControlBlock()
{
    return ElfWrap::GetKvtControlBlockSym() != 0;
}

QString OnOffText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString SpeedText(U32 hz)
{
    return QString::fromLatin1(Util::SpeedToText(int(hz), true));
}

} // namespace

CTerminalWindow::CTerminalWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("TerminalWindow"), flags)
{
    resize(450, 212);
    setFocusPolicy(Qt::WheelFocus);
    setWindowTitle(QString());
    setWindowFlags(Qt::Widget);
    m_contentsModifiable = true;
    const ActionInfo infos[] = {
        {"actionTerminalEnableSWO", "Capture S&WO", "Capture Output via SWO", nullptr, nullptr, true, true,
         "Capture Output via SWO"},
        {"actionTerminalEnableSemi", "Capture &Semihosting IO", "Handle Semihosting IO Requests", nullptr,
         nullptr, true, true, "Handle Semihosting IO Requests"},
        {"actionTerminalEnableKVT", "Capture &Kivet IO", "Capture Output via Kivet Terminal IO", nullptr,
         nullptr, true, false, "Capture Output via Kivet Terminal IO"},
        {"actionTerminalConfigure", "&Configure...", nullptr, ":/Resources/Icons/gear--pencil.png", nullptr},
    };
    QAction** const targets[] = {&actionTerminalEnableSWO, &actionTerminalEnableSemi,
                                 &actionTerminalEnableKVT, &actionTerminalConfigure};
    Gui::MakeActionRows(infos, targets, [this](const ActionInfo& info) { return MakeAction(info); });
    Action::LinkWindowActions(this);
    addAction(actionWinClear);
    addActions({actionTerminalEnableSWO, actionTerminalEnableKVT, actionTerminalEnableSemi,
                actionTerminalConfigure});
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A window made hidden builds its output pane and input line on its first show.
    if (!DeferForm()) {
        BuildForm();
        if (parentWidget()) parentWidget()->setFocusProxy(ui->lineEdit);
    }

    m_updateTimer = new QTimer();
    m_updateTimer->setInterval(kTerminalPollMs);
    m_suppressControlChars = int(TerminalVar(PREF_TERMINAL_NO_CONTROL_CHARS));
    CreateConnections();
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    UpdateActions();
}

void CTerminalWindow::BuildForm()
{
    ui = std::make_unique<Ui::TerminalWindow>();
    ui->setupUi(this);
    ui->textEditor->setFont(Gui::GetFont(Gui::FONT_APP_MONO));
    ui->frame->setBackgroundRole(QPalette::Base);
    setFocusProxy(ui->textEditor);
}

void CTerminalWindow::BuildDeferredForm()
{
    BuildForm();
    // What arrived while the window was hidden, as it would have been shown.
    if (!m_pendingText.isEmpty()) FlushText();
}

CTerminalWindow::~CTerminalWindow()
{
    qApp->removeEventFilter(this);
    delete m_updateTimer;
    // Without the main window as parent the dialog has no other owner.
    if (m_settings && !m_settings->parent()) delete m_settings.data();
}

CTerminalWindow* CTerminalWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CTerminalWindow>(parent);
}

void CTerminalWindow::CreateConnections()
{
    connect(actionTerminalEnableSemi, &QAction::triggered, this,
            &CTerminalWindow::OnActionEnableSemihostingTriggered);
    connect(actionTerminalEnableSWO, &QAction::triggered, this, &CTerminalWindow::OnActionEnableSWOTriggered);
    connect(actionTerminalEnableKVT, &QAction::triggered, this, &CTerminalWindow::OnActionEnableKVTTriggered);
    connect(actionTerminalConfigure, &QAction::triggered, this, &CTerminalWindow::OnActionConfigureTriggered);
    connect(m_updateTimer, &QTimer::timeout, this, &CTerminalWindow::OnUpdateTimerTimeout);
    connect(this, &CTerminalWindow::TextEntered, this, &CTerminalWindow::OnTextEntered);
    qApp->installEventFilter(this);
}

CTerminalSettingsDialog* CTerminalWindow::GetSettingsDialog() const
{
    // Built when first asked for: a hidden terminal costs no dialog at start.
    if (!m_settings && !m_settingsMade) {
        m_settingsMade = true;
        m_settings = new CTerminalSettingsDialog(Gui::GetMainWindow());
        QFont font = Gui::GetFont(Gui::FONT_APP);
        m_settings->SetFont(font);
    }
    return m_settings.data();
}

QLineEdit* CTerminalWindow::GetInputField() const
{
    return ui ? ui->lineEdit : nullptr;
}

QPlainTextEdit* CTerminalWindow::GetOutputPane()
{
    if (ui && !m_pendingText.isEmpty()) FlushText();
    return ui ? ui->textEditor : nullptr;
}

QString CTerminalWindow::GetText()
{
    // The text of this turn as the pane holds it (the pane reads CR LF and a lone CR as line ends).
    QPlainTextEdit* pane = GetOutputPane();
    return pane ? pane->toPlainText() : m_pendingText;
}

void CTerminalWindow::showEvent(QShowEvent* event)
{
    // The base builds a deferred form, which takes in what waited for it.
    CWindow::showEvent(event);
    if (ui && !m_pendingText.isEmpty()) FlushText();
}

bool CTerminalWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && ui && watched == ui->lineEdit)
        OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event));
    // Installed on the application: the base's painting of the empty text is for the widgets a
    // window filters itself, not for every widget of the process.
    return false;
}

// ---- Output -------------------------------------------------------------------------------------

void CTerminalWindow::AddText(QString text)
{
    // Without the pane (a window not shown yet) the text waits for it. With the pane, the texts of
    // one event-loop turn go in as one insert followed by one scroll: a program printing a line
    // per call would otherwise lay out, scroll and blit the pane once per line. The queued call
    // runs before the pane's next paint, whose update request is posted at low priority.
    AppendShownText(m_pendingText, text, TerminalVar(PREF_TERMINAL_NO_CONTROL_CHARS) != 0);
    if (!ui || m_flushQueued) return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &CTerminalWindow::FlushText, Qt::QueuedConnection);
}

void CTerminalWindow::AppendShownText(QString& shown, QStringView text, bool suppressControlChars)
{
    // One pass and no copy of the text: a printing program hands over one short line per call.
    // Suppression keeps what survives the conversion to 8 bits (a character beyond it becomes
    // '?') within 32 to 126, TAB, LF and CR. The pane takes CR LF and a lone CR as one line end
    // each: as LF they stay what they are in their own text when texts are joined (a CR ending one
    // text and an LF starting the next are two line ends, as when each goes in by itself).
    const qsizetype start = shown.size();
    shown.resize(start + text.size());
    QChar* out = shown.data() + start;
    bool afterCr = false;
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (suppressControlChars) {
            if (u > 0xFF) u = u'?';
            if ((u < 32 || u > 126) && u != u'\t' && u != u'\n' && u != u'\r') continue;
        }
        if (u == u'\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = u == u'\r';
        *out++ = afterCr ? QLatin1Char('\n') : QChar(u);
    }
    shown.truncate(out - shown.constData());
}

void CTerminalWindow::FlushText()
{
    m_flushQueued = false;
    if (!ui) return;
    QPlainTextEdit* pane = ui->textEditor;
    if (!m_pendingText.isEmpty()) {
        BringInVerticalScrollBarEarly();
        pane->moveCursor(QTextCursor::End);
        pane->insertPlainText(m_pendingText);
        m_pendingText.clear();
        // A paint lays out the lines it shows and may find one wider than the pane, which brings
        // in the horizontal scroll bar and raises the bottom of the view by a line: lay out the
        // last screenful now, so that the scroll below holds at the paint.
        const int lines = pane->viewport()->height() / std::max(1, pane->fontMetrics().lineSpacing()) + 1;
        QAbstractTextDocumentLayout* layout = pane->document()->documentLayout();
        QTextBlock block = pane->document()->lastBlock();
        for (int i = 0; i <= lines && block.isValid(); ++i, block = block.previous())
            layout->blockBoundingRect(block);
        // The pane sizes its scroll bars when told of a new document size, and places them and
        // its viewport at a layout request.
        emit layout->documentSizeChanged(layout->documentSize());
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(pane, &request);
    }
    // Every append brings the newest text into view, also for a user who scrolled away.
    pane->verticalScrollBar()->setValue(INT_MAX);
    pane->horizontalScrollBar()->setValue(INT_MIN);
}

void CTerminalWindow::BringInVerticalScrollBarEarly()
{
    // The pane lays out every block again when its width changes, as when the vertical scroll bar
    // comes in. When the text to go in brings that many more lines than the view shows that the
    // bar will come in, it comes in before, while the document is still small. The insert then
    // sets the bar's true range, as it would have.
    QPlainTextEdit* pane = ui->textEditor;
    QScrollBar* vertical = pane->verticalScrollBar();
    if (!pane->isVisible() || pane->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded ||
        vertical->minimum() != vertical->maximum())
        return;
    const int shown = pane->viewport()->height() / std::max(1, pane->fontMetrics().lineSpacing()) + 1;
    const qsizetype lines = pane->document()->blockCount() + m_pendingText.count(QLatin1Char('\n'));
    if (lines <= qsizetype(kScrollBarLeadFactor) * shown) return;
    vertical->setRange(0, 1);
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(pane, &request);
}

void CTerminalWindow::AddText(const char* text)
{
    AddText(QString::fromLatin1(text ? text : ""));
}

void CTerminalWindow::Clear()
{
    m_pendingText.clear();
    if (!ui) return;
    ui->lineEdit->clear();
    ui->textEditor->clear();
}

void CTerminalWindow::ClearSelection()
{
    if (!ui) return;
    QTextCursor cursor = ui->textEditor->textCursor();
    cursor.clearSelection();
    ui->textEditor->setTextCursor(cursor);
}

bool CTerminalWindow::IsEmpty()
{
    return m_pendingText.isEmpty() && (!ui || ui->textEditor->document()->isEmpty());
}

void CTerminalWindow::SetInputBoxFocus()
{
    if (ui) ui->lineEdit->setFocus();
}

void CTerminalWindow::SetPreference(int id, int value)
{
    if (id != PREF_TERMINAL_NO_CONTROL_CHARS) return;
    // The main window hands every preference to every window at start: only a change is news.
    if (value == m_suppressControlChars) return;
    m_suppressControlChars = value;
    AddText(value != 0 ? QStringLiteral(">> Disabled output of control characters\n")
                       : QStringLiteral(">> Enabled output of control characters\n"));
    UpdateActions();
}

void CTerminalWindow::SetSuppressControlCharacters(bool on)
{
    Action::SetArgs(Action::CMD_EditPreference, QStringLiteral("PREF_TERMINAL_NO_CONTROL_CHARS"),
                    OnOffText(on));
    Action::Trigger(Action::CMD_EditPreference);
    UpdateActions();
}

void CTerminalWindow::SetFont(int id, QFont& font)
{
    if (id == Gui::FONT_APP_MONO && ui)
        ui->textEditor->setFont(font);
    else if (id == Gui::FONT_APP && m_settings)
        m_settings->SetFont(font); // else the dialog takes it when it is made
}

// ---- Switches -----------------------------------------------------------------------------------

bool CTerminalWindow::IsCapturingSWO()
{
    return actionTerminalEnableSWO->isEnabled() && actionTerminalEnableSWO->isChecked();
}

bool CTerminalWindow::IsCapturingKVT()
{
    return actionTerminalEnableKVT->isEnabled() && actionTerminalEnableKVT->isChecked();
}

bool CTerminalWindow::IsSemihostingEnabled()
{
    return actionTerminalEnableSemi->isEnabled() && actionTerminalEnableSemi->isChecked();
}

void CTerminalWindow::UpdateActions()
{
    actionTerminalEnableSWO->setChecked(TerminalVar(VAR_SWO_ENABLED) != 0);
    actionTerminalEnableKVT->setChecked(TerminalVar(VAR_KVT_ENABLED) != 0);
    actionTerminalEnableSemi->setChecked(TerminalVar(VAR_SEMIHOSTING_ENABLED) != 0);
    for (QAction* action : {actionTerminalEnableSWO, actionTerminalEnableKVT, actionTerminalEnableSemi}) {
        Action::SetEnabled(action, true);
        action->setVisible(true);
    }
}

void CTerminalWindow::SetCaptureSWO(bool on)
{
    if (!m_stateChangeNotice) m_stateChangeNotice = (TerminalVar(VAR_SWO_ENABLED) != 0) != on;
    SetTerminalVar(VAR_SWO_ENABLED, on);
    if (CDevice::GetInstance()->IsConnected()) {
        if (on)
            StartSWO();
        else
            StopSWO();
    } else if (on) {
        OnDeviceStartSWOTraceDone(0, 0, 0);
    } else {
        OnDeviceStopSWOTraceDone(0);
    }
    UpdateActions();
}

void CTerminalWindow::SetCaptureKVT(bool on)
{
    const bool present = HasKvtControlBlock();
    if (on && !present) {
        AddText(QStringLiteral(">> ") +
                QStringLiteral("Failed to activate Kivet Transfer. Please verify that the target application "
                               "uses Halvik's KVT library.") +
                QLatin1Char('\n'));
        on = false;
    }
    m_stateChangeNotice = (TerminalVar(VAR_KVT_ENABLED) != 0) != on;
    if (m_stateChangeNotice)
        AddText(on ? QStringLiteral(">> Kivet IO active\n") : QStringLiteral(">> Kivet IO inactive\n"));
    SetTerminalVar(VAR_KVT_ENABLED, on);
    FlushKVT();
    if (present && CDevice::GetInstance()->IsConnected()) {
        if (on)
            StartKVT();
        else
            StopKVT();
    }
    UpdateActions();
}

void CTerminalWindow::SetSemihostingEnabled(bool on)
{
    AddText(on ? QStringLiteral(">> Semihosting IO active\n")
               : QStringLiteral(">> Semihosting IO inactive\n"));
    SetTerminalVar(VAR_SEMIHOSTING_ENABLED, on);
    emit EnableSemihosting(on);
    UpdateActions();
}

void CTerminalWindow::OnActionEnableSWOTriggered()
{
    const bool on = actionTerminalEnableSWO->isChecked();
    CDevice* device = CDevice::GetInstance();
    if (on && device->IsConnected() && TerminalVar(VAR_SWO_CPU_SPEED) == 0)
        device->ScheduleMeasureCoreSpeed();
    Action::Execute(Action::CMD_SetSWO, OnOffText(on), SpeedText(TerminalVar(VAR_SWO_SPEED)),
                    SpeedText(TerminalVar(VAR_SWO_CPU_SPEED)));
    UpdateActions();
}

void CTerminalWindow::OnActionEnableKVTTriggered()
{
    Action::Execute(Action::CMD_SetKVT, OnOffText(actionTerminalEnableKVT->isChecked()));
    UpdateActions();
}

void CTerminalWindow::OnActionEnableSemihostingTriggered()
{
    Action::Execute(Action::CMD_SetSemihosting, OnOffText(actionTerminalEnableSemi->isChecked()));
    UpdateActions();
}

void CTerminalWindow::OnActionConfigureTriggered()
{
    Action::Trigger(Action::CMD_EditTerminalSettings);
}

void CTerminalWindow::SetCompatibleSWOSpeeds(U32 cpuSpeed, QList<U32> speeds)
{
    if (CTerminalSettingsDialog* dialog = GetSettingsDialog())
        dialog->SetCompatibleSWOSpeeds(cpuSpeed, speeds);
}

// ---- Channel jobs -------------------------------------------------------------------------------

void CTerminalWindow::StartSWO()
{
    if (!IsOpen()) return;
    CDevice* device = CDevice::GetInstance();
    const std::array<U32, 4> settings{TerminalVar(VAR_SWO_CPU_SPEED), TerminalVar(VAR_SWO_SPEED),
                                      GetSettingsDialog() ? GetSettingsDialog()->GetSWOPortMask() : 1u,
                                      device->GetMeasuredCoreSpeed()};
    // A start discards what the target wrote and nobody read yet: a capture already running
    // with the same settings (the clock is measured again after each reset) goes on as it is.
    if (device->IsSWOStarted() && settings == m_startedSWO) return;
    m_startedSWO = settings;
    device->ScheduleStartSWOTrace(settings[0], settings[1], settings[2]);
}

void CTerminalWindow::StopSWO()
{
    if (!IsOpen()) return;
    CDevice* device = CDevice::GetInstance();
    if (!device->IsSWOCapable()) return;
    DEVICE_JOB job{};
    job.type = JT_STOP_SWO_TRACE;
    job.arg0 = 0xFFFFFFFFu;
    device->ScheduleJob(&job);
}

void CTerminalWindow::StartKVT()
{
    if (!IsOpen() || !HasKvtControlBlock() || CDevice::GetInstance()->IsKVTStarted()) return;
    DEVICE_JOB job{};
    job.type = JT_START_KVT;
    CDevice::GetInstance()->ScheduleJob(&job);
}

void CTerminalWindow::StopKVT()
{
    if (!IsOpen() || !HasKvtControlBlock()) return;
    DEVICE_JOB job{};
    job.type = JT_STOP_KVT;
    CDevice::GetInstance()->ScheduleJob(&job);
}

void CTerminalWindow::FlushKVT()
{
    if (!IsOpen()) return;
    m_lastKVTCount = kDropNextKvtRead;
    DEVICE_JOB job{};
    job.type = JT_FLUSH_KVT;
    CDevice::GetInstance()->ScheduleJob(&job);
}

// ---- Polling ------------------------------------------------------------------------------------

void CTerminalWindow::OnUpdateTimerTimeout()
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsHalted()) {
        if (I32(m_lastSWOCount) <= 0 && I32(m_lastKVTCount) <= 0) {
            if (++m_idleTicks >= kTerminalIdleTicks) {
                m_updateTimer->stop();
                m_idleTicks = 0;
            }
        } else {
            m_idleTicks = 0;
        }
    }
    if (!m_updateTimer->isActive()) return;
    m_lastSWOCount = 0;
    m_lastKVTCount = 0;
    if (!IsOpen()) return;
    if (actionTerminalEnableSWO->isChecked() && device->IsSWOCapable()) device->ScheduleReadSWOTrace();
    if (actionTerminalEnableKVT->isChecked() && HasKvtControlBlock()) device->ScheduleReadKVT();
}

void CTerminalWindow::RestartPolling()
{
    m_lastSWOCount = 1;
    m_idleTicks = 0;
    m_updateTimer->start();
}

void CTerminalWindow::OnDeviceReadSWOTraceDone(U32, U32 size, U32 count, U8* data)
{
    const U32 n = std::min(count, size);
    if (CDevice::GetInstance()->IsHalted()) m_lastSWOCount = n;
    if (n != 0 && data) AddText(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(n)));
}

void CTerminalWindow::OnDeviceReadKVTDone(U32, U32 size, U32 count, U8* data)
{
    const U32 n = std::min(count, size);
    if (m_lastKVTCount == kDropNextKvtRead) {
        m_lastKVTCount = n;
        return;
    }
    if (CDevice::GetInstance()->IsHalted()) m_lastKVTCount = n;
    if (n == 0 || !data) return;
    // The text ends at its first zero byte; the job's buffer is read no further than n bytes.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(n));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    AddText(QString::fromLatin1(bytes));
}

// ---- Device events ------------------------------------------------------------------------------

void CTerminalWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    SetCaptureKVT(TerminalVar(VAR_KVT_ENABLED) != 0);
}

void CTerminalWindow::OnDeviceDisconnectDone()
{
    CWindow::OnDeviceDisconnectDone();
    m_updateTimer->stop();
    UpdateActions();
}

void CTerminalWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    RestartPolling();
}

void CTerminalWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    CWindow::OnDeviceHaltDone(pc, reason);
    RestartPolling();
}

void CTerminalWindow::OnDeviceStepped(U32 pc)
{
    CWindow::OnDeviceStepped(pc);
    RestartPolling();
}

void CTerminalWindow::MeasureCoreSpeedIfNeeded()
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && TerminalVar(VAR_SWO_ENABLED) != 0 && TerminalVar(VAR_SWO_CPU_SPEED) == 0)
        device->ScheduleMeasureCoreSpeed();
}

void CTerminalWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    CWindow::OnDeviceResetDone(pc, mode);
    UpdateActions();
    if (mode != RM_BREAK_AT_SYMBOL) MeasureCoreSpeedIfNeeded();
}

void CTerminalWindow::OnDeviceRunToSymbolDone(U32)
{
    UpdateActions();
    MeasureCoreSpeedIfNeeded();
}

void CTerminalWindow::OnDeviceStartSWOTraceDone(U32, U32, U32)
{
    if (!m_stateChangeNotice) return;
    m_stateChangeNotice = false;
    AddText(QStringLiteral(">> Output via SWO active\n"));
}

void CTerminalWindow::OnDeviceStopSWOTraceDone(U32)
{
    if (!m_stateChangeNotice) return;
    m_stateChangeNotice = false;
    AddText(QStringLiteral(">> Output via SWO inactive\n"));
}

void CTerminalWindow::OnDeviceStartSWOTraceFailed(U32, U32, U32)
{
    CDevice* device = CDevice::GetInstance();
    AddText(QStringLiteral(">> failed to activate SWO data capture: ") +
            QString::fromLatin1(device->GetErrorMsg(ERR_MSG_SWO)) + QLatin1Char('\n'));
    if (!m_stateChangeNotice && TerminalVar(VAR_SWO_ENABLED) != 0) m_stateChangeNotice = true;
    SetTerminalVar(VAR_SWO_ENABLED, false);
    if (device->IsConnected())
        StopSWO();
    else
        OnDeviceStopSWOTraceDone(0xFFFFFFFFu);
    UpdateActions();
}

void CTerminalWindow::OnDeviceSWOGetCompatSpeedsDone(U32 cpuSpeed, U32 count, U32* speeds)
{
    QList<U32> list;
    const U32 n = speeds ? std::min(count, CDevice::kMaxSWOSpeeds) : 0;
    for (U32 i = 0; i < n; ++i)
        list.append(speeds[i]);
    SetCompatibleSWOSpeeds(cpuSpeed, list);
}

void CTerminalWindow::OnDeviceSWOGetCompatSpeedsFailed(U32 cpuSpeed, U32, U32*)
{
    qWarning("%s", qPrintable(QStringLiteral("Could not determine compatible SWO speeds for CPU frequency ") +
                              SpeedText(cpuSpeed)));
}

void CTerminalWindow::OnDeviceMeasureCoreSpeedDone(U32 speed)
{
    if (TerminalVar(VAR_SWO_CPU_SPEED) != 0) return;
    if (CTerminalSettingsDialog* dialog = GetSettingsDialog()) dialog->SetCpuSpeed(speed);
    SetCaptureSWO(TerminalVar(VAR_SWO_ENABLED) != 0);
}

void CTerminalWindow::OnDeviceMeasureCoreSpeedFailed()
{
    qCritical("%s", CDevice::GetInstance()->GetErrorMsg(ERR_MSG_SWO).constData());
}

void CTerminalWindow::OnDeviceWriteKVTFailed(U32, U32 size, U8* data)
{
    const QString text =
        data ? QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)) : QString();
    AddText(QStringLiteral("Error writing ") + Util::Quote(text) +
            QStringLiteral(" to target's Kivet terminal buffer.\n"));
}

// ---- Input line ---------------------------------------------------------------------------------

void CTerminalWindow::OnInputFieldKeyPressed(QKeyEvent* event)
{
    QLineEdit* line = ui->lineEdit;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString text = line->text();
        RememberLine(text);
        emit TextEntered(text);
        line->clear();
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_history.isEmpty()) break;
        if (event->key() == Qt::Key_Down)
            m_historyIndex = m_historyIndex + 1 >= int(m_history.size()) ? 0 : m_historyIndex + 1;
        else
            m_historyIndex = m_historyIndex - 1 < 0 ? int(m_history.size()) - 1 : m_historyIndex - 1;
        line->setText(m_history.at(m_historyIndex));
        break;
    default:
        break;
    }
}

void CTerminalWindow::RememberLine(const QString& text)
{
    if (!text.isEmpty() && (m_history.isEmpty() || m_history.last() != text)) {
        m_history.append(text);
        while (m_history.size() > kMaxHistory)
            m_history.removeFirst();
    }
    // Past the newest: Up shows it.
    m_historyIndex = int(m_history.size());
}

void CTerminalWindow::OnTextEntered(const QString& text)
{
    CDevice* device = CDevice::GetInstance();
    if (CSemiHost::GetInstance()->IsInputInProgress()) {
        // An empty line has nothing for the waiting read: the read goes on waiting.
        if (text.isEmpty()) return;
        device->ScheduleSetSemihostingInputText(text.toLatin1().constData());
        return;
    }
    const QByteArray bytes = text.toLatin1();
    device->ScheduleWriteKVT(U32(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()));
}

// ---- Window framework ---------------------------------------------------------------------------

void CTerminalWindow::OnVisibilityChanged(bool visible)
{
    if (!visible) return;
    CDevice* device = CDevice::GetInstance();
    // Unconnected, a start fails and would turn the switch off; the connection brings the
    // device in line itself.
    if (!device->IsConnected()) return;
    const bool kvt = TerminalVar(VAR_KVT_ENABLED) != 0;
    if (device->IsKVTStarted() != kvt) {
        if (kvt)
            StartKVT();
        else
            StopKVT();
    }
    const bool swo = TerminalVar(VAR_SWO_ENABLED) != 0;
    if (device->IsSWOStarted() != swo) {
        if (swo)
            StartSWO();
        else
            StopSWO();
    }
}

void CTerminalWindow::OnFocusChanged(bool focused)
{
    ClearSelection();
    if (CDockWindow* dock = FindParentDockWindow(this)) dock->UpdateStyleSheet(focused);
}

void CTerminalWindow::OnContextMenuRequested(QPoint point)
{
    if (!ui) return;
    QWidget* viewport = ui->textEditor->viewport();
    if (!viewport->rect().contains(viewport->mapFrom(this, point))) return;
    const QPoint global = QCursor::pos();
    auto* menu = new CPopupMenu(global);
    QMenu* standard = ui->textEditor->createStandardContextMenu();
    menu->AddActions(standard->actions());
    menu->addAction(actionWinClear);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionTerminalEnableSWO);
    menu->addAction(actionTerminalEnableKVT);
    menu->addAction(actionTerminalEnableSemi);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionTerminalConfigure);
    Prompt::ExecMenu(menu, global);
    delete menu;
    delete standard;
}
