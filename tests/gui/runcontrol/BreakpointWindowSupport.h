#pragma once
// The breakpoint window on the simulated target running the demo: a recorder of the finished jobs
// and of the hit questions (answered by the window, not by the recorder), and a window whose
// derived addresses a test may replace.
#include "BreakCommandRecorder.h"
#include "device/RunHaltSupport.h"
#include "elf/ElfWrap.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "script/Action.h"

#include <QAction>
#include <QHash>

#include <memory>
#include <optional>

class CJobRecorder : public CBreakpointListener
{
public:
    std::vector<U32> jobTypes;
    int evaluations = 0;
    void OnJobEvent(DEVICE_JOB* job) override
    {
        jobTypes.push_back(job->type);
        CBreakpointListener::OnJobEvent(job);
    }
    void OnDeviceEvalBPCondition(U32) override { ++evaluations; }
    int JobCount(U32 type) const { return int(std::count(jobTypes.begin(), jobTypes.end(), type)); }
    bool Has(const std::string& call) const { return std::count(calls.begin(), calls.end(), call) > 0; }
    std::string Dump() const { return testing::PrintToString(calls); }
};

// Derived addresses and the probe's placements as the test sets them; the line table's and the
// probe's otherwise.
class CSeamedBreakpointWindow : public CBreakpointWindow
{
public:
    QList<U32> GetSrcLocAddrs(const CSrcLoc& location) override
    {
        const bool overridden =
            derived &&
            (!derivedLine || (derivedLine->file == location.file && derivedLine->line == location.line));
        return overridden ? *derived : CBreakpointWindow::GetSrcLocAddrs(location);
    }
    U32 GetProbeImplFlags(U32 address) override
    {
        return implFlags ? implFlags->value(address) : CBreakpointWindow::GetProbeImplFlags(address);
    }
    std::optional<QList<U32>> derived;
    std::optional<CSrcLoc> derivedLine; // the one line derived stands for; every line without
    std::optional<QHash<U32, U32>> implFlags;
};

class BreakpointWindowTest : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        device->LockJobs();
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        {
            CRunListener start;
            StartAtMain(start);
        }
        window = std::make_unique<CSeamedBreakpointWindow>();
    }
    void TearDown() override
    {
        window.reset();
        RunHaltTest::TearDown();
    }

    // Every job the window scheduled has run and its events reached the window.
    void Settle()
    {
        WaitIdle();
        Drain();
        WaitIdle();
        Drain();
    }
    static CSrcLoc DemoLine(U32 line)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), line);
    }
    // The line's rows as its derived addresses: demo.c:54 has two (0xDA and 0xDC), where a line
    // breakpoint plants one, at its statement.
    QList<U32> UseEveryRow(const CSrcLoc& line)
    {
        QMutexLocker lock(&ElfWrapMutex());
        window->derived = ElfWrap::GetSrcLineAddrs(line);
        window->derivedLine = line;
        return *window->derived;
    }
    // A line of main with exactly one derived address.
    static CSrcLoc OneAddressLine()
    {
        for (U32 line = 45; line < 57; ++line)
            if (CBreakpointWindow::GetDerivedAddrs(DemoLine(line)).size() == 1) return DemoLine(line);
        return CSrcLoc();
    }
    CBreakpointsDataModel* Model() const { return window->GetBreakpointsModel(); }

    std::unique_ptr<CSeamedBreakpointWindow> window;
};
