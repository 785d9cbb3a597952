#include "gui/framework/ConsoleWindow.h"
#include "ui_ConsoleWindow.h"

#include "app/App.h"
#include "app/ConsoleLines.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<CConsoleWindow*> g_console{nullptr};

// The colour table is the GUI thread's; another thread takes the stored word as it is (the
// console's colours are never palette markers).
QColor ConsoleColor(int id)
{
    if (App::IsGuiThread()) return Gui::GetColor(id);
    return QColor::fromRgba(Gui::GetColorValue(id));
}

void PrintDisabled(const QString& name)
{
    if (CConsoleWindow* console = CConsoleWindow::GetInstance()) console->PrintCommandDisabled(name);
}

void JudgeActionsAgain()
{
    if (CConsoleWindow* console = CConsoleWindow::GetInstance()) console->UpdateListenerActions();
}

} // namespace

// ---- Any thread ------------------------------------------------------------------------------

CConsoleWindow* CConsoleWindow::GetInstance(QWidget* parent)
{
    CConsoleWindow* console = g_console.load(std::memory_order_acquire);
    if (!console && App::IsGuiThread()) {
        console = new CConsoleWindow(parent);
        g_console.store(console, std::memory_order_release);
        // Set last: from now on the log writer posts its lines.
        CConsoleLines::SetWindowConstructed(true);
    }
    return console;
}

void CConsoleWindow::Print(const QString& text, QColor colour, bool fixedPitch)
{
    // A transparent colour travels as it is; the drain gives it the palette's text colour on the
    // GUI thread, where the palette may be read.
    PostLine(text, colour, fixedPitch);
}

void CConsoleWindow::Print(const QString& text)
{
    PostLine(text, ConsoleColor(Gui::COLOR_LOGGING_ERROR), false);
}

void CConsoleWindow::Print(const QStringList& lines, QColor colour)
{
    for (const QString& line : lines)
        PostLine(line, colour, true);
}

void CConsoleWindow::PostLine(const QString& text, QColor colour, bool fixedPitch)
{
    if (text.isEmpty()) return;
    // Only the GUI thread creates the console; a line from another thread waits in the ring.
    GetInstance();
    CConsoleLines::Print(text, colour.rgba(), fixedPitch);
}

// ---- Construction --------------------------------------------------------------------------------

CConsoleWindow::CConsoleWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("ConsoleWindow")), ui(std::make_unique<Ui::ConsoleWindow>())
{
    m_contentsModifiable = true;
    // Lines printed before the console existed stay in the ring and show with the first tick.
    Init();
    ConnectSignals();
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    AddCommandListener(this);
    Action::SetDisabledPrinter(PrintDisabled);
    Action::SetEnableJudge(JudgeActionsAgain);
    m_updateTimer->start();
}

CConsoleWindow::~CConsoleWindow()
{
    CConsoleLines::SetWindowConstructed(false);
    Action::SetDisabledPrinter(nullptr);
    Action::SetEnableJudge(nullptr);
    CConsoleWindow* self = this;
    g_console.compare_exchange_strong(self, nullptr);
}

void CConsoleWindow::Init()
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    setWindowTitle(QString());
    setWindowFlags(Qt::Widget);
    setFocusProxy(ui->textEditor);
    setContextMenuPolicy(Qt::CustomContextMenu);
    ui->frame->setBackgroundRole(QPalette::Base);
    // The prompt's picture comes from the image cache, not from the form: the form would read it
    // through an image reader that loads and asks every image plugin first.
    ui->labelArrow->setPixmap(Gui::GetPixmap(QStringLiteral("control-000-small.png"), true));
    // The form gives the output no font of its own: it would lay out the empty text in a face
    // that is replaced here before it is drawn.
    ApplyOutputFont(false);
    addAction(actionWinClear);
    addAction(ui->actionConsoleHelp);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(false);
    m_updateTimer->setInterval(kTickMs);
}

void CConsoleWindow::ConnectSignals()
{
    Connect(m_updateTimer, SIGNAL(timeout()), this, SLOT(OnUpdateTimerTimeout()));
    Connect(ui->actionConsoleHelp, SIGNAL(triggered()), this, SLOT(OnActionHelpTriggered()));
    // Key presses of the input line reach eventFilter before the line edit sees them.
    ui->lineEdit->installEventFilter(this);
}

bool CConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lineEdit && event->type() == QEvent::KeyPress)
        OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event));
    return false;
}

// ---- Output ----------------------------------------------------------------------------------------

void CConsoleWindow::PrintCommand(const QString& commandText)
{
    PostLine(commandText, Gui::GetColor(Gui::COLOR_LOGGING_USER), false);
}

void CConsoleWindow::PrintCommandError(const QString& commandText, const QString& message)
{
    QString line = commandText;
    if (!line.isEmpty()) line = line.remove(QLatin1Char(';')) + QLatin1Char(':');
    if (!message.isEmpty())
        line += QLatin1Char(' ') + message;
    else
        line += QStringLiteral(" unknown command. Type ? or help for a list of available commands.");
    PostLine(line, Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
}

void CConsoleWindow::PrintCommandHelp()
{
    Print(Action::PrintCommandTable(), Gui::GetColor(Gui::COLOR_LOGGING_USER));
}

void CConsoleWindow::PrintCommandDisabled(QString commandLine)
{
    PostLine(Action::ParseName(commandLine) + QStringLiteral(": Command disabled"),
             Gui::GetColor(Gui::COLOR_LOGGING_USER), false);
}

void CConsoleWindow::ApplyOutputFont(bool fixedPitch)
{
    m_fixedPitchMode = fixedPitch;
    const QFont& console = Gui::GetFont(Gui::FONT_CONSOLE);
    const QFont font = fixedPitch ? Gui::ToFixedPitchFont(console) : console;
    if (!fixedPitch) ui->textEditor->setFont(console);
    // The lines carry the font in their format: the text edit's own format would also go to any
    // text the user has selected.
    m_outputFormat.setFontFamilies(QStringList{font.family()});
    m_outputFormat.setFontPointSize(font.pointSizeF());
    m_outputFormat.setFontWeight(font.weight());
}

void CConsoleWindow::AppendLines(const QList<CConsoleLines::Line>& lines)
{
    if (lines.isEmpty()) return;
    // One edit for the whole batch: the output is laid out and its scroll range set once, not
    // for every line.
    QTextDocument* document = ui->textEditor->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const CConsoleLines::Line& line : lines) {
        if (line.flag != m_fixedPitchMode) ApplyOutputFont(line.flag);
        const QColor colour = QColor::fromRgba(line.colour);
        m_outputFormat.setForeground(colour.alpha() == 0 ? Gui::GetTextColor() : colour);
        if (!document->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), m_outputFormat);
        else
            cursor.setBlockCharFormat(m_outputFormat);
        cursor.setCharFormat(m_outputFormat);
        // As a text edit's appended paragraph: what reads as markup is shown as such.
        if (Qt::mightBeRichText(line.text))
            cursor.insertHtml(line.text);
        else
            cursor.insertText(line.text, m_outputFormat);
    }
    cursor.endEditBlock();
}

void CConsoleWindow::RunWaitingCommands()
{
    // A command that pumps events comes back here: the first run goes on with the list.
    if (m_runningWaiting) return;
    m_runningWaiting = true;
    // A command that starts another open leaves the rest waiting for that one.
    while (!m_waitingCommands.isEmpty() && !CProject::Instance()->IsProgramOpening())
        RunCommand(m_waitingCommands.takeFirst());
    m_runningWaiting = false;
}

void CConsoleWindow::OnUpdateTimerTimeout()
{
    RunWaitingCommands();
    QList<CConsoleLines::Line> lines = CConsoleLines::Take(kLinesPerTick);
    // With room to spare the ring is empty: the lines a full ring turned away are reported.
    if (lines.size() < kLinesPerTick) {
        if (const U32 dropped = CConsoleLines::TakeDropped())
            lines.append({QStringLiteral("%1 console lines dropped").arg(dropped),
                          Gui::GetColor(Gui::COLOR_LOGGING_ERROR).rgba(), false});
    }
    if (lines.isEmpty()) return;
    AppendLines(lines);
    QScrollBar* vertical = ui->textEditor->verticalScrollBar();
    vertical->setValue(vertical->maximum());
    QScrollBar* horizontal = ui->textEditor->horizontalScrollBar();
    horizontal->setValue(horizontal->minimum());
}

// ---- Slots ---------------------------------------------------------------------------------------

void CConsoleWindow::Clear()
{
    ui->lineEdit->clear();
    ui->textEditor->clear();
}

void CConsoleWindow::SetFont(int id, QFont&)
{
    if (id != Gui::FONT_APP && id != Gui::FONT_CONSOLE) return;
    ApplyOutputFont(false);
}

int CConsoleWindow::ExecuteCommand(QString text)
{
    if (text == QLatin1String("?") || text.toLower() == QLatin1String("help")) {
        Action::Trigger(Action::CMD_ConsoleHelp);
        return 1;
    }
    if (text.trimmed().isEmpty()) {
        PrintCommandError(text, QString());
        return 0;
    }
    bool ok = false;
    Action::ParseCommandLine(text, &ok);
    if (!ok) {
        PrintCommandError(text, QString());
        return 0;
    }
    // While a program file opens a typed command waits for it, as a script's commands do after
    // its File.Open: it runs, judged then, once the program is in the windows. Those typed
    // meanwhile follow in their order.
    if (CProject::Instance()->IsProgramOpening() || !m_waitingCommands.isEmpty()) {
        m_waitingCommands.append(text);
        return 3;
    }
    return RunCommand(text);
}

int CConsoleWindow::RunCommand(const QString& text)
{
    bool ok = false;
    const ACTION_INFO info = Action::ParseCommandLine(text, &ok);
    if (!ok) {
        PrintCommandError(text, QString());
        return 0;
    }
    // A window the command reaches is built before the command is judged.
    Action::PrepareCommand(info.id);
    // A command enabled by carrying an argument (Watch.Add) was last judged without the typed
    // one: the windows judge it again with it, and again once the run has used it up.
    const bool judgeAgain = !Action::IsEnabled(info.id) && info.action && info.action->data().isValid();
    if (judgeAgain) UpdateListenerActions();
    if (Action::IsEnabled(info.id)) {
        Action::Trigger(info.id);
        if (judgeAgain) UpdateListenerActions();
        return 1;
    }
    // The typed arguments must not reach a later menu trigger of the command.
    Action::ClearArgs(info.id);
    PrintCommandDisabled(text);
    return 2;
}

void CConsoleWindow::UpdateListenerActions()
{
    for (CWindow* window : m_commandListeners)
        if (window != this) window->UpdateActions();
}

void CConsoleWindow::AddCommandListener(CWindow* window)
{
    if (!window || m_commandListeners.contains(window)) return;
    m_commandListeners.append(window);
    connect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
    connect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
}

void CConsoleWindow::RemoveCommandListener(CWindow* window)
{
    if (!m_commandListeners.removeOne(window)) return;
    disconnect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
    disconnect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
}

void CConsoleWindow::OnInputFieldKeyPressed(QKeyEvent* event)
{
    const int count = int(m_history.size());
    switch (event->key()) {
    case Qt::Key_Up:
        if (count == 0) return;
        m_historyPosition =
            (m_historyPosition >= 0 && m_historyPosition <= count - 2) ? m_historyPosition + 1 : 0;
        ui->lineEdit->setText(m_history.at(m_historyPosition));
        break;
    case Qt::Key_Down:
        if (count == 0) return;
        m_historyPosition =
            (m_historyPosition < 1 || m_historyPosition > count) ? count - 1 : m_historyPosition - 1;
        ui->lineEdit->setText(m_history.at(m_historyPosition));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCommandEntered(ui->lineEdit->text());
        break;
    default:
        break;
    }
}

void CConsoleWindow::OnCommandEntered(QString text)
{
    m_historyPosition = -1;
    if (!m_history.contains(text)) m_history.prepend(text);
    ui->lineEdit->clear();
    if (!text.isEmpty()) ExecuteCommand(text);
}

void CConsoleWindow::ShowContextMenu(QPoint point)
{
    OnContextMenuRequested(ui->textEditor->viewport()->mapFrom(this, point));
}

void CConsoleWindow::OnContextMenuRequested(QPoint point)
{
    const QWidget* viewport = ui->textEditor->viewport();
    if (viewport && !viewport->rect().contains(point)) return;
    const QPoint global = QCursor::pos();
    CPopupMenu* menu = new CPopupMenu(global);
    QMenu* standard = ui->textEditor->createStandardContextMenu();
    QList<QAction*> actions;
    for (QAction* action : standard->actions()) {
        // The read-only output offers copy and select all; its separators are left out.
        if (!action->isSeparator()) actions.append(action);
    }
    actions.append(actionWinClear);
    menu->AddActions(actions);
    menu->addSeparator();
    menu->addAction(ui->actionConsoleHelp);
    Prompt::ExecMenu(menu, global);
    delete menu;
    delete standard;
}

void CConsoleWindow::OnActionHelpTriggered()
{
    Action::Trigger(Action::CMD_HelpCommands);
}

void CConsoleWindow::OnActionTriggered(QAction* action)
{
    const int id = Action::GetIdByQAction(action);
    if (!action || id < 0 || id >= Action::CMD_END) return;
    const ACTION_INFO info = Action::GetRecord(id);
    if (info.echoAfterPerform) return;
    // A command that takes arguments but was given none (File.Open from the menu) learns them in
    // its slot, from a dialog: it is echoed with them once it has run.
    if (Action::GetParamCount(id) > 0 && !action->data().isValid()) {
        m_echoAfterRun.insert(id);
        return;
    }
    const QString text = Action::FormatCommandText(info);
    if (text.isEmpty()) {
        Action::ClearArgs(id);
        return;
    }
    if (info.echo) PrintCommand(text);
}

void CConsoleWindow::OnActionPerformed(QAction* action)
{
    const int id = Action::GetIdByQAction(action);
    if (!action || id < 0 || id >= Action::CMD_END) return;
    const bool echoNow = m_echoAfterRun.remove(id);
    if (Action::IsSilent(id)) {
        Action::ClearArgs(id);
        return;
    }
    const ACTION_INFO info = Action::GetRecord(id);
    const QString text = Action::FormatCommandText(info);
    if (!text.isEmpty()) {
        if ((info.echoAfterPerform || echoNow) && info.echo) PrintCommand(text);
        const QString error = Action::GetError(id);
        if (!error.isEmpty()) PrintCommandError(text, error);
    }
    Action::ClearArgs(id);
}
