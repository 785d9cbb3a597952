/*
 * Puts the device, the trace data and the ELF wrapper into a known state around each test, so that
 * trace windows can be driven without hardware. A test picks a state with SetState, lets a window
 * queue its jobs, then calls Settle to run them and deliver their events. What reached the
 * scripted probe can then be counted with Reads. The buffers, counts and probe calls are shared by
 * the whole process, so they are cleared both before and after a test. InstrTraceFixture adds a
 * shown window and function addresses on top.
 */
#pragma once

// The code profile and instruction trace windows on a device whose state the test sets, with the
// demo program open and the trace calls of the probe scripted.
#include "../../elf/ICacheTestUtil.h"
#include "TraceSupport.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/Profile.h"

#include <QMutexLocker>
#include <QTest>

#include <memory>
#include <vector>

class CCodeProfileWindowTestAccess
{
public:
    static void SetRunTime(CCodeProfileWindow* window, U64 ms) { window->m_runTime = ms; }
};

class TraceWindowTest : public DeviceTest
{
protected:
    using STATE = CDeviceTestAccess::TRACE_STATE;

    void SetUp() override
    {
        DeviceTest::SetUp();
        CFakeTraceProbe::Reset();
        CDevice::SetTraceProbeCalls(CFakeTraceProbe::Calls());
        Profile::ResetCounts();
        CInstTraceBuffer::GetInstance()->Clear();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
        m_icache = std::make_unique<CICacheScope>();
        SetState(false);
    }
    void TearDown() override
    {
        // Jobs end and their events are delivered while the scripted probe calls and the ELF are
        // still in place; the steps below take both away.
        device->CancelJobs(JT_ANY, 4);
        WaitIdle();
        Drain();
        STATE idle;
        idle.connected = idle.halted = idle.traceEnabled = false;
        idle.ramStart = 0;
        CDeviceTestAccess::SetTraceState(idle);
        CDevice::SetTraceProbeCalls(nullptr);
        m_icache.reset();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        CInstTraceBuffer::GetInstance()->Clear();
        Profile::ResetCounts();
        DeviceTest::TearDown();
    }
    // Connected and halted with the trace started; streaming decides the profile's read.
    void SetState(bool streaming, bool halted = true)
    {
        // Starts from a fresh STATE, so nothing carries over: SetState(true) after SetState(false,
        // false) is halted again.
        STATE s;
        s.halted = halted;
        s.traceStarted = true;
        s.traceStartedOnce = true;
        s.streamingCapable = streaming;
        CDeviceTestAccess::SetTraceState(s);
    }
    // Runs the queued jobs and delivers their events.
    void Settle()
    {
        WaitIdle();
        Drain();
    }
    static U32 SymAddr(const char* name)
    {
        // Held over both lookups, so the symbol found by name belongs to the same ELF its address
        // is read from.
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }
    static U32 Reads()
    {
        // rfind with position 0 matches a prefix only: "Read(8)" counts, "StartRead(8)" does not.
        return U32(std::count_if(CFakeTraceProbe::calls.begin(), CFakeTraceProbe::calls.end(),
                                 [](const std::string& c) { return c.rfind("Read(", 0) == 0; }));
    }

    std::unique_ptr<CICacheScope> m_icache;
};

// The instruction trace window shown on its own, 400 x 300, with the demo's four functions.
class InstrTraceFixture : public TraceWindowTest
{
protected:
    void SetUp() override
    {
        TraceWindowTest::SetUp();
        window = std::make_unique<CInstrTraceWindow>();
        window->resize(400, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->Clear();
        for (const char* name : {"main", "Top", "Middle", "Leaf"}) {
            addresses.push_back(SymAddr(name));
            ASSERT_NE(addresses.back(), 0u) << name;
        }
    }
    void TearDown() override
    {
        // The window goes first, while the ELF and trace buffer it shows still exist.
        window.reset();
        TraceWindowTest::TearDown();
    }
    void Add(std::vector<U32> pcs) { window->AddSimpleInstTraceData1(U32(pcs.size()), pcs.data()); }
    // At(2, 4) is the address of Middle plus 4; function must be 0 to 3, as the index is not
    // checked.
    U32 At(int function, U32 offset = 0) const { return addresses[size_t(function)] + offset; }

    std::unique_ptr<CInstrTraceWindow> window;
    std::vector<U32> addresses; // main, Top, Middle, Leaf
};
