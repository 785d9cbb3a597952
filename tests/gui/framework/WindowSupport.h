#pragma once

// The test host with its two demo windows on a device whose state the test sets.
#include "TestHost.h"
#include "device/DeviceTestSupport.h"

#include <QApplication>
#include <QDockWidget>
#include <QTest>

#include <memory>

class WindowTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        host = std::make_unique<CTestMainWindow>();
        host->CreateDemoWindows();
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        host.reset();
        DeviceTest::TearDown();
    }

    // The device as the windows read it.
    static void SetTarget(bool connected, bool halted, I64 pc)
    {
        CDeviceTestAccess::SetConnected(connected);
        CDeviceTestAccess::SetHalted(halted);
        CDeviceTestAccess::SetPC(pc);
    }

    // The watched window's dock behind the call stack's, in one tab group.
    void CoverWatched()
    {
        host->tabifyDockWidget(host->callStack->GetDock(), host->watched->GetDock());
        host->callStack->GetDock()->raise();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CTestMainWindow> host;
};
