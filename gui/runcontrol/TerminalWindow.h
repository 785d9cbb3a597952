#pragma once

#include "gui/framework/Window.h"

class CTerminalSettingsDialog;
class QLineEdit;
class QPlainTextEdit;

// The Terminal window: the target's text output (SWO, semihosting, KVT) and an input field. It
// shows the text handed to it and records the channel switches.
class CTerminalWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CTerminalWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CTerminalWindow* GetInstance(QWidget* parent = nullptr);

    QAction* actionTerminalEnableSWO = nullptr;
    QAction* actionTerminalEnableKVT = nullptr;
    QAction* actionTerminalEnableSemi = nullptr;
    QAction* actionTerminalConfigure = nullptr;

    CTerminalSettingsDialog* GetSettingsDialog() const { return m_settings; }
    QLineEdit* GetInputField() const { return m_input; }
    QString GetText() const;
    // Whether SWO capture is to be started again after the capture stopped.
    bool IsRememberedSWO() const { return m_rememberedSWO; }
    void SetRememberedSWO(bool on) { m_rememberedSWO = on; }

signals:
    void TextEntered(QString text);
    void EnableSemihosting(bool on);

public slots:
    void Clear() override;
    virtual void StartSWO();
    virtual void StopSWO();
    virtual void AddText(QString text);
    virtual void SetInputBoxFocus();
    virtual void SetCaptureSWO(bool on);
    virtual void SetCaptureKVT(bool on);
    // Records the switch, turns the semihosting service on or off, shows it in the terminal and
    // passes it on with EnableSemihosting.
    virtual void SetSemihostingEnabled(bool on);
    bool IsEmpty() override;
    virtual bool IsCapturingSWO();
    virtual bool IsCapturingKVT();
    virtual bool IsSemihostingEnabled();
    void UpdateActions() override;

private:
    QAction* AddSwitch(const char* name, const char* text);

    QPlainTextEdit* m_output = nullptr;
    QLineEdit* m_input = nullptr;
    CTerminalSettingsDialog* m_settings = nullptr;
    bool m_captureSWO = false;
    bool m_captureKVT = false;
    bool m_semihosting = false;
    bool m_rememberedSWO = false;
};
