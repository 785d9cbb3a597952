#pragma once

#include "app/Watchpoint.h"
#include "gui/framework/ModelViewWindow.h"

// The Data Breakpoints window: the data breakpoints with their access conditions.
class CWatchpointWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CWatchpointWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CWatchpointWindow* GetInstance(QWidget* parent = nullptr);

    // The window's data breakpoints equal in every field the arguments give.
    virtual QWatchpoints FindMatchingWatchpoints(const QStringList& args);
    // One job that sets or clears the data breakpoints (at most 256) on the device; the result of
    // scheduling it, -1 when nothing was scheduled.
    virtual int SetWatchpointsOnDevice(const QWatchpoints& watchpoints);
    virtual int ClearWatchpointsOnDevice(const QWatchpoints& watchpoints);

public slots:
    virtual void OnActionWpOpenDialogTriggered();
    // The dialog for a data breakpoint on the expression at the address, over the parent; edit
    // opens the breakpoint set there. Opens nothing yet: it writes the request down.
    virtual void OnActionWpOpenDialogTriggered(QWidget* parent, QString text, I64 address, bool edit);

public:
    struct DIALOG_REQUEST
    {
        QString text;
        I64 address;
        bool edit;
    };
    QList<DIALOG_REQUEST> dialogRequests;
};
