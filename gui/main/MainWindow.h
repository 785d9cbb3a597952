#pragma once

#include "app/Log.h"
#include "app/Types.h"
#include "device/DeviceEventListener.h"

#include <QMainWindow>

class CDeviceEventWorker;

class CMainWindow : public QMainWindow, public CDeviceEventListener
{
    Q_OBJECT

public:
    static CMainWindow* GetInstance();
    static bool Exists();
    static void DeleteInstance();

    // The log writer, callable from any thread.
    static int LogMessage(const char* text, U32 flags) { return App::LogMessage(text, flags); }

    // Device and probe log lines delivered on the GUI thread.
    void OnDeviceLogMsg(const char* text, U32 flags) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CMainWindow();
    ~CMainWindow() override;

    void Init();
    // Cancels every job, stops the device thread and waits for it while events keep flowing.
    void StopDevice();

    static CMainWindow* s_instance;
    CDeviceEventWorker* m_eventWorker = nullptr;
    bool m_closed = false;
};
