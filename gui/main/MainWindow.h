#pragma once

#include "app/Log.h"
#include "app/Types.h"

#include <QMainWindow>

class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static CMainWindow* GetInstance();
    static bool Exists();
    static void DeleteInstance();

    // The log writer, callable from any thread.
    static int LogMessage(const char* text, U32 flags) { return App::LogMessage(text, flags); }

    // Device and probe log lines delivered on the GUI thread.
    void OnDeviceLogMsg(const char* text, U32 flags);

private:
    CMainWindow();
    ~CMainWindow() override;

    static CMainWindow* s_instance;
};
