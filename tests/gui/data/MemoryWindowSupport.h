#pragma once

#include "device/DeviceDataProvider.h"
#include "device/DeviceTestSupport.h"
#include "gui/data/EditOverlay.h"
#include "gui/data/MemoryWindow.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Sizes the canvas to whole text columns and rows of the measured font cell, so the layout
// follows the font and never pixel constants. rows: the fully shown rows (one more is cut off).
inline void SizeCanvas(CMemoryWindow* window, int columns, int rows)
{
    QTextEdit* canvas = window->GetCanvas();
    const int width = columns * window->GetCharWidth();
    const int height = rows * window->GetLineHeight();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        window->resize(window->width() + width - canvas->width(),
                       window->height() + height - canvas->height());
        QCoreApplication::processEvents();
        if (canvas->width() == width && canvas->height() == height) return;
    }
}

// The memory windows keep their settings from window to window: each test starts without them.
inline void ForgetMemoryWindowSettings()
{
    QSettings settings;
    for (int i = 0; i < 4; ++i)
        settings.remove(QStringLiteral("AppData/MemoryWindow") + QString::number(i));
}

// A memory window shown and exposed, its content read once and its canvas 80 columns by 16 rows.
inline std::unique_ptr<CMemoryWindow> ShowMemoryWindow()
{
    ForgetMemoryWindowSettings();
    auto window = std::make_unique<CMemoryWindow>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->OnContentChanged();
    SizeCanvas(window.get(), 80, 16);
    return window;
}

// An answer of the data cache for the window: bytes and one state for all of them.
inline void Feed(CMemoryWindow* window, U32 address, std::vector<U8> bytes, U8 state = 0)
{
    std::vector<U8> states(bytes.size(), state);
    window->OnDeviceReadMemDone(address, U32(bytes.size()), bytes.data(), states.data());
}

// The whole view answered with bytes counting up from first.
inline void FeedView(CMemoryWindow* window, U8 first = 0)
{
    const CMemBuffer& buffer = window->GetBuffer();
    std::vector<U8> bytes(buffer.size);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = U8(first + i);
    Feed(window, buffer.address, bytes);
}

// A shown memory window while the device only looks connected and halted: its read and write
// jobs stay queued, and the tests feed the answers themselves.
class MemoryWindowOffline : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceTestAccess::SetConnected(true);
        CDeviceTestAccess::SetHalted(true);
        CDeviceTestAccess::SetProgramStarted(true);
        device->LockJobs();
        window = ShowMemoryWindow();
    }
    void TearDown() override
    {
        window.reset();
        ForgetMemoryWindowSettings();
        CDeviceDataProvider::GetInstance()->Reset();
        device->CancelJobs(JT_ANY, 4);
        device->UnlockJobs();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        CDeviceTestAccess::SetProgramStarted(false);
        DeviceTest::TearDown();
    }

    std::unique_ptr<CMemoryWindow> window;
};

// As at start-up, the data provider hears of halts, steps and resets before any window: its reset
// must not drop the reads that the windows ask for in their own handling of the same event.
class CDataProviderFirst : public testing::Environment
{
public:
    void SetUp() override { CDeviceDataProvider::GetInstance(); }
};
