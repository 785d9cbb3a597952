#pragma once

// The terminal window in a dock of a shown host, on a device that is neither connected nor
// halted, and the channel jobs that an action queues.
#include "GuiTest.h"
#include "device/DeviceTestSupport.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "gui/runcontrol/TerminalWindow.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>

class CSemiHostTestAccess
{
public:
    static void SetPendingInput(I32 length) { CSemiHost::GetInstance()->m_pendingInputLength.store(length); }
};

// The channel jobs by short name.
inline const std::map<U32, std::string>& TerminalJobNames()
{
    static const std::map<U32, std::string> names = {
        {JT_START_SWO_TRACE, "StartSWO"},
        {JT_STOP_SWO_TRACE, "StopSWO"},
        {JT_READ_SWO_TRACE, "ReadSWO"},
        {JT_SWO_GET_COMPAT_SPEEDS, "GetSWOSpeeds"},
        {JT_START_KVT, "StartKVT"},
        {JT_STOP_KVT, "StopKVT"},
        {JT_FLUSH_KVT, "FlushKVT"},
        {JT_READ_KVT, "ReadKVT"},
        {JT_WRITE_KVT, "WriteKVT"},
        {JT_SET_SH_INPUT_TEXT, "SetInput"},
        {JT_MEASURE_CORE_SPEED, "MeasureCore"},
    };
    return names;
}

class TerminalTest : public DisconnectedDeviceTest
{
protected:
    void SetUp() override
    {
        DisconnectedDeviceTest::SetUp();
        CDeviceTestAccess::SetSWOCapable(true);
        host = std::make_unique<QMainWindow>();
        dock = new CDockWindow(host.get());
        dock->setObjectName(QStringLiteral("Terminal"));
        dock->setWindowTitle(QStringLiteral("Terminal"));
        terminal = new CTerminalWindow(dock);
        dock->setWidget(terminal);
        host->addDockWidget(Qt::BottomDockWidgetArea, dock);
        host->resize(640, 300);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        CSemiHostTestAccess::SetPendingInput(0);
        Settle();
        host.reset();
        if (ElfWrap::IsElfLoaded()) ElfWrap::Close();
        DisconnectedDeviceTest::TearDown();
    }

    // The jobs the action queues ("Name(arg0)" in ring order per type), held while it runs and
    // then cancelled, except those that carry user input, which run and report.
    std::vector<std::string> JobsOf(const std::function<void()>& action)
    {
        device->LockJobs();
        action();
        std::vector<std::string> jobs;
        for (const auto& [type, name] : TerminalJobNames())
            for (const DEVICE_JOB& job : CDeviceTestAccess::QueuedJobs(type))
                jobs.push_back(name + "(" + std::to_string(job.arg0) + ")");
        device->CancelJobs(JT_ANY, 4);
        device->UnlockJobs();
        Settle();
        return jobs;
    }
    // The device's answers only: Qt's events would let the real update timer tick between the
    // ticks a test makes itself.
    void Settle()
    {
        WaitIdle();
        Drain();
    }
    void OpenDemo()
    {
        device->LockJobs();
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        ASSERT_NE(ElfWrap::GetKvtControlBlockSym(), 0u);
    }
    // The text the call appends to the pane.
    QString Added(const std::function<void()>& action)
    {
        const QString before = terminal->GetText();
        action();
        const QString after = terminal->GetText();
        EXPECT_TRUE(after.startsWith(before));
        return after.mid(before.size());
    }
    static void SetVar(int id, U32 value) { SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false); }
    static U32 Var(int id)
    {
        U32 value = 0;
        SYSVAR_GetValue(SYSVAR_GetInfo(id), &value);
        return value;
    }

    std::unique_ptr<QMainWindow> host;
    CDockWindow* dock = nullptr;
    CTerminalWindow* terminal = nullptr;
};
