#pragma once

#include "app/ConsoleLines.h"
#include "gui/framework/Window.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QTextCharFormat>

#include <memory>

namespace Ui {
class ConsoleWindow;
}
class QKeyEvent;
class QTimer;

// The debug window "Console": the output area where log lines, command echoes and errors appear
// in colour, and the input line where any command is typed in its script form. One object per
// process. Output from any thread goes through the output ring (app/ConsoleLines.h), which a
// timer drains on the GUI thread; everything else here runs on the GUI thread.
class CConsoleWindow : public CWindow
{
    Q_OBJECT

public:
    // Lines the drain moves per tick, and the tick.
    static constexpr int kLinesPerTick = 100;
    static constexpr int kTickMs = 100;

    // The console, created with the parent on first use on the GUI thread; later calls ignore the
    // parent. Null when called from another thread before the console exists.
    static CConsoleWindow* GetInstance(QWidget* parent = nullptr);
    // Any thread. A transparent colour prints in the palette's text colour.
    static void Print(const QString& text, QColor colour, bool fixedPitch);
    // Any thread: a warning or error line in COLOR_LOGGING_ERROR.
    static void Print(const QString& text);
    // Any thread: every line in order, fixed pitch.
    static void Print(const QStringList& lines, QColor colour);
    // Any thread: the writer of the output ring.
    static void PostLine(const QString& text, QColor colour, bool fixedPitch);

    ~CConsoleWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void ConnectSignals() override;

    void PrintCommand(const QString& commandText);
    void PrintCommandError(const QString& commandText, const QString& message);

    const QStringList& GetHistory() const { return m_history; }
    int GetHistoryPosition() const { return m_historyPosition; }

    std::unique_ptr<Ui::ConsoleWindow> ui;

public slots:
    void Clear() override;
    void SetFont(int id, QFont& font) override;
    // 1 run or help shown, 2 command disabled, 0 no command found, 3 waits for the program file
    // being opened (run by the output timer once it is open).
    int ExecuteCommand(QString text);
    void AddCommandListener(CWindow* window);
    // Every listener but the console recomputes its actions' enabled state.
    void UpdateListenerActions();
    void RemoveCommandListener(CWindow* window);
    void PrintCommandHelp();
    void PrintCommandDisabled(QString commandLine);
    void OnInputFieldKeyPressed(QKeyEvent* event);
    void OnCommandEntered(QString text);
    // The main window routes every context menu here: the point in the window, mapped to the output.
    void ShowContextMenu(QPoint point) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnUpdateTimerTimeout();
    void OnActionHelpTriggered();
    void OnActionTriggered(QAction* action);
    void OnActionPerformed(QAction* action);

private:
    explicit CConsoleWindow(QWidget* parent);
    // Runs a command line as typed: 1, 2 or 0 as ExecuteCommand.
    int RunCommand(const QString& text);
    // Runs the commands typed while a program file opened, once none opens.
    void RunWaitingCommands();
    void Init();
    // Gives the output area the console font or its fixed-pitch form.
    void ApplyOutputFont(bool fixedPitch);
    // Adds the lines at the end of the output, each in its colour and font.
    void AppendLines(const QList<CConsoleLines::Line>& lines);

    QStringList m_history;
    int m_historyPosition = 0;
    // Typed while a program file opened, in their order.
    QStringList m_waitingCommands;
    bool m_runningWaiting = false;
    QList<CWindow*> m_commandListeners;
    // Commands triggered without their arguments: echoed once they have run, with what they ran.
    QSet<int> m_echoAfterRun;
    QTimer* m_updateTimer = nullptr;
    bool m_fixedPitchMode = false;
    // The character format of the next output line: the output font and the line's colour.
    QTextCharFormat m_outputFormat;
};
