#pragma once

#include <QStatusBar>
#include <QTimer>

class QFrame;
class QLabel;
class QProgressBar;

// The main window's status bar, one per process: the status text (or a running progress with its
// text and bar), the active window's status and the connection text. Setters only store and mark
// the bar dirty; a 200 ms tick copies what changed into the labels. Qt's status tips are shown in
// the status label, so the other fields stay visible. GUI thread only.
class CStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    // Milliseconds since the epoch; tests replace it, null restores the real one.
    using Clock = qint64 (*)();
    static void SetClock(Clock clock);

    QTimer& Timer() { return m_timer; }
    bool IsDirty() const { return m_dirty; }
    bool IsProgressRunning() const { return m_progressRunning; }

    QFrame* frameStatus = nullptr;
    QLabel* labelStatus = nullptr;
    QFrame* frameProgressBar = nullptr;
    QProgressBar* progressBar = nullptr;
    QFrame* frameCursorInfo = nullptr;
    QLabel* labelWindowStatus = nullptr;
    QFrame* frameConnectionInfo = nullptr;
    QLabel* labelConnectionInfo = nullptr;

public slots:
    static CStatusBar* _GetSingleton(QWidget* parent);
    static CStatusBar* _GetSingleton();
    void SetProgressValue(int value);
    int GetProgressValue();
    int GetWindowActionTextWidth();
    void StartProgress(int minimum, int maximum);
    void EndProgress();
    bool WasCanceled();
    void SetStatusMessage(QString text);
    void SetProgressMessage(QString text);
    void SetConnectionInfo(QString text);
    void SetActiveWindowStatus(QString text);
    void SetFont(QFont font);
    void OnTempStatusMsgChanged(QString text);
    void OnButtonCancelClicked();
    void OnTimerTimeout();

private:
    explicit CStatusBar(QWidget* parent);
    void BuildForm();
    // Keeps the text for the next tick.
    void Store(QString& field, const QString& text);

    QTimer m_timer;
    QWidget* m_content = nullptr;
    int m_progressValue = 0;
    int m_progressMaximum = 0;
    int m_progressMinimum = 0;
    qint64 m_progressEndTime = 0;
    QString m_statusMessage = QStringLiteral("Ready");
    QString m_progressMessage;
    QString m_temporaryMessage;
    QString m_connectionInfo = QStringLiteral("Disconnected");
    QString m_windowStatus = QStringLiteral("Ln 0  Ch 0");
    bool m_cancelled = false;
    bool m_progressRunning = false;
    bool m_dirty = true;
    bool m_ending = false;
};
