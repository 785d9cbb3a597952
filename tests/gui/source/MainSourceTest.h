/*
 * Empties the shared source window and opens main.c as its single tab before each test, keeps the
 * file's path and number for the test body, and closes the tabs and resets the device flags
 * afterwards.
 */
#pragma once

#include "ProgramScope.h"
#include "device/DeviceTestSupport.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QSize>
#include <QTabWidget>

#include <gtest/gtest.h>

// The source window shown with main.c of the -O0 fixture program open, on a device that is
// neither connected nor halted.
class MainSourceTest : public DisconnectedDeviceTest
{
protected:
    explicit MainSourceTest(QSize size = QSize(700, 400)) : m_size(size) {}
    void SetUp() override
    {
        DisconnectedDeviceTest::SetUp();
        ASSERT_TRUE(program.opened);
        window = CSourceWindow::GetInstance();
        window->CloseAll();
        window->resize(m_size);
        window->show();
        path = CProgramScope::PathOf("main.c");
        window->Open(path);
        ASSERT_EQ(window->GetTabWidget()->count(), 1);
        fileNo = U32(window->GetCurrentFileNo());
    }
    void TearDown() override
    {
        // Runs while the program is still open: members are destroyed after TearDown, so the tabs
        // close before the debug information goes.
        window->CloseAll();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        DisconnectedDeviceTest::TearDown();
    }
    CSourceEditor* Editor() { return window->GetTextEditor(); }

    CProgramScope program;
    CSourceWindow* window = nullptr;
    QString path;
    U32 fileNo = 0;

private:
    QSize m_size;
};
