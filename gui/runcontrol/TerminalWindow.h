#pragma once

#include "app/Types.h"
#include "gui/framework/Window.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>

class CTerminalSettingsDialog;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace Ui {
class TerminalWindow;
}

// The text console to the target program: what SWO, the Kivet terminal buffer and semihosting
// deliver, and lines typed for semihosting console reads or the Kivet down buffer. The three
// channel switches are system variables that the window keeps in step with the device; every
// channel operation is a device job whose result comes back through the listener overrides.
class CTerminalWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CTerminalWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CTerminalWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CTerminalWindow* GetInstance(QWidget* parent = nullptr);

    // The output pane and the input line: null until the form is made.
    std::unique_ptr<Ui::TerminalWindow> ui;
    QAction* actionTerminalEnableSWO = nullptr;
    QAction* actionTerminalEnableKVT = nullptr;
    QAction* actionTerminalEnableSemi = nullptr;
    QAction* actionTerminalConfigure = nullptr;

    CTerminalSettingsDialog* GetSettingsDialog() const;
    // Null until the form is made.
    QLineEdit* GetInputField() const;
    // The output pane holding every text given so far (what arrived in the current event-loop turn
    // is put in first).
    QPlainTextEdit* GetOutputPane();
    // The output pane's text, with what arrived in the current event-loop turn put in first.
    QString GetText();
    // The state-change notice: the next SWO start or stop result prints its status line.
    bool IsRememberedSWO() const { return m_stateChangeNotice; }
    void SetRememberedSWO(bool on) { m_stateChangeNotice = on; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void TextEntered(const QString& text);
    void EnableSemihosting(bool on);

public slots:
    void Clear() override;
    void ClearSelection();
    // Virtual: tests record the restarts that the main window asks for.
    virtual void StartSWO();
    virtual void StopSWO();
    void StartKVT();
    void StopKVT();
    void FlushKVT();
    void AddText(QString text);
    void AddText(const char* text);
    void SetSuppressControlCharacters(bool on);
    void SetInputBoxFocus();
    void SetCaptureSWO(bool on);
    void SetCaptureKVT(bool on);
    void SetSemihostingEnabled(bool on);
    void SetCompatibleSWOSpeeds(U32 cpuSpeed, QList<U32> speeds);
    void SetPreference(int id, int value) override;
    void SetFont(int id, QFont& font) override;
    bool IsEmpty() override;
    bool IsCapturingSWO();
    bool IsCapturingKVT();
    bool IsSemihostingEnabled();
    void UpdateActions() override;
    void OnContextMenuRequested(QPoint point) override;
    void OnInputFieldKeyPressed(QKeyEvent* event);
    void OnActionEnableSWOTriggered();
    void OnActionEnableKVTTriggered();
    void OnActionEnableSemihostingTriggered();
    void OnActionConfigureTriggered();
    void OnUpdateTimerTimeout();
    void OnVisibilityChanged(bool visible) override;
    void OnFocusChanged(bool focused) override;
    void OnTextEntered(const QString& text);

public:
    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U32 pc) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceStartSWOTraceDone(U32 cpuSpeed, U32 swoSpeed, U32 portMask) override;
    void OnDeviceStartSWOTraceFailed(U32 cpuSpeed, U32 swoSpeed, U32 portMask) override;
    void OnDeviceStopSWOTraceDone(U32 portMask) override;
    void OnDeviceReadSWOTraceDone(U32 port, U32 size, U32 count, U8* data) override;
    void OnDeviceSWOGetCompatSpeedsDone(U32 cpuSpeed, U32 count, U32* speeds) override;
    void OnDeviceSWOGetCompatSpeedsFailed(U32 cpuSpeed, U32 count, U32* speeds) override;
    void OnDeviceWriteKVTFailed(U32 channel, U32 size, U8* data) override;
    void OnDeviceReadKVTDone(U32 channel, U32 size, U32 count, U8* data) override;
    void OnDeviceMeasureCoreSpeedDone(U32 speed) override;
    void OnDeviceMeasureCoreSpeedFailed() override;

    // The sent lines, oldest first, and the position Up and Down walk from.
    const QList<QString>& GetHistory() const { return m_history; }
    int GetHistoryIndex() const { return m_historyIndex; }
    U32 GetLastSWOByteCount() const { return m_lastSWOCount; }
    U32 GetLastKVTByteCount() const { return m_lastKVTCount; }
    QTimer* GetUpdateTimer() const { return m_updateTimer; }

    // Appends text to shown as the pane is to show it: with the control characters suppressed when
    // asked, and CR LF and a lone CR as LF.
    static void AppendShownText(QString& shown, QStringView text, bool suppressControlChars);

    static constexpr int kMaxHistory = 100;
    static constexpr U32 kReadSize = 4000;

protected:
    void CreateConnections();
    void BuildDeferredForm() override;
    // A pane that comes into view shows every text given so far.
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    // Inserts the text gathered since the last call and scrolls to the newest text.
    void FlushText();
    // Shows the vertical scroll bar before an insert that is sure to bring it in.
    void BringInVerticalScrollBarEarly();
    // Starts the 20 ms polling after a resume, halt or step; the first tick never counts as idle.
    void RestartPolling();
    // Measures the core clock when SWO is on and its CPU clock is automatic.
    void MeasureCoreSpeedIfNeeded();
    void RememberLine(const QString& text);

    // Owned by the main window, which may go first.
    mutable QPointer<CTerminalSettingsDialog> m_settings;
    // Made once: a dialog its owner deleted is not made again.
    mutable bool m_settingsMade = false;
    QTimer* m_updateTimer = nullptr;
    bool m_stateChangeNotice = false;
    // The settings the capture was last started with: CPU clock, SWO clock, ports, measured clock.
    std::array<U32, 4> m_startedSWO{};
    QList<QString> m_history;
    int m_historyIndex = 0;
    U32 m_lastSWOCount = 0;
    U32 m_lastKVTCount = 0;
    // Idle ticks in a row while halted; a window of its own counts from zero.
    int m_idleTicks = 0;
    // The suppression preference last heard of: a notice prints only when it changes.
    int m_suppressControlChars = -1;
    // The text not in the output pane yet: all of it before the pane is made, afterwards what
    // arrived in the current event-loop turn; as the pane will show it.
    QString m_pendingText;
    // A call of FlushText is queued.
    bool m_flushQueued = false;
};
