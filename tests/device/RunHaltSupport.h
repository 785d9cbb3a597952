#pragma once

// Run, halt and the halt sequence: a listener that writes down the run-control calls and plays the
// main window's and the breakpoint window's part, and a fake semihosting service.
#include "BreakpointSupport.h"

#include "device/SemiHostService.h"

#include <functional>
#include <memory>

// Addresses in demo_cm3.elf (arm-none-eabi-objdump -d).
constexpr U32 kDemoLeaf = 0x50;
constexpr U32 kDemoMain = 0x80;
constexpr U32 kDemoTrap = 0x9C; // bkpt 0xab with R0 = 4 (SYS_WRITE0)
constexpr U32 kDemoLoopHead = 0xDC;
constexpr U32 kDemoCounterStore = 0xE0;
constexpr U32 kDemoCounter = 0x20000004;

class CRunListener : public CBreakpointListener
{
public:
    // Plays the main window: a reset in break-at-symbol mode runs to this address.
    U32 breakAt = 0;
    // Plays the breakpoint window: true keeps the target halted, false lets it run on.
    std::function<bool(U32)> condition;
    int evaluations = 0;

    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override
    {
        CBreakpointListener::OnDeviceResetDone(pc, mode);
        if (mode == RM_BREAK_AT_SYMBOL && breakAt) CDevice::GetInstance()->ScheduleRunTo(breakAt);
    }
    void OnDeviceRunToSymbolDone(U32 pc) override { Add("RunToSymbolDone(" + Hex(pc) + ")"); }
    void OnDeviceEvalBPCondition(U32 address) override
    {
        ++evaluations;
        Add("EvalBPCondition(" + Hex(address) + ")");
        CDevice* device = CDevice::GetInstance();
        if (!condition || condition(address)) {
            device->OnHalted();
        } else {
            device->Continue();
        }
    }
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    bool Has(const std::string& call) const { return Count(call) > 0; }
};

// Records the calls it serves and answers as told.
class CFakeSemiHost : public ISemiHostService
{
public:
    std::atomic<bool> enabled{true};
    std::atomic<int> answer{0};
    std::atomic<bool> autoResume{false};
    std::atomic<int> calls{0};
    std::atomic<U32> lastPC{0};
    std::atomic<U32> lastR0{0};
    // Written to R0 as the call's answer when not negative.
    std::atomic<I64> result{-1};
    // Runs on the device thread inside the call, before it is answered.
    std::function<void()> onCall;
    std::mutex inputMutex;
    std::string input; // under inputMutex

    bool IsEnabled() override { return enabled.load(); }
    void SetAutoResume(bool on) override { autoResume.store(on); }
    bool IsAutoResuming() override { return autoResume.load(); }
    char HandleInterrupt(U32 pc) override
    {
        lastPC.store(pc);
        lastR0.store(TARVOARM_ReadReg(0));
        calls.fetch_add(1);
        if (onCall) onCall();
        if (result.load() >= 0) TARVOARM_WriteReg(0, U32(result.load()));
        return char(answer.load());
    }
    void SetInputText(const char* text) override
    {
        std::lock_guard<std::mutex> lock(inputMutex);
        input = text;
    }
};

class RunHaltTest : public BreakpointTest
{
protected:
    void TearDown() override
    {
        BreakpointTest::TearDown();
        // The session is over: the device lets go of the service before it goes.
        CDevice::SetSemiHostService(nullptr);
        m_fakeSemiHost.reset();
    }

    // A fake service the device serves its calls to for the rest of the test: the fixture owns it,
    // so it outlives the session that the teardown ends.
    CFakeSemiHost& UseFakeSemiHost()
    {
        m_fakeSemiHost = std::make_unique<CFakeSemiHost>();
        CDevice::SetSemiHostService(m_fakeSemiHost.get());
        return *m_fakeSemiHost;
    }

    // Delivers events until the condition holds; false after a generous limit.
    template <typename Pred> bool WaitFor(Pred pred, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Drain();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void SetBreakAtSymbol(U32 address)
    {
        OnDevice([&] { return device->SetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR, int(address)); });
    }

    // Connected, the demo downloaded, reset and run to main: the program has started there.
    void StartAtMain(CRunListener& listener)
    {
        ConnectAndDownload();
        SetBreakAtSymbol(kDemoMain);
        listener.breakAt = kDemoMain;
        Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x80,3)"); })) << Dump(listener);
        listener.breakAt = 0;
        listener.Clear();
    }

    // Over the GDB backend: the emulator takes a moment before it listens; it holds the demo
    // already.
    void ConnectAndStartAtMain(CRunListener& listener)
    {
        ConnectOverGdb(listener);
        if (!device->IsConnected()) return;
        SetBreakAtSymbol(kDemoMain);
        listener.breakAt = kDemoMain;
        Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x80,3)"); })) << Dump(listener);
        EXPECT_EQ(listener.Count("RunToSymbolDone(0x80)"), 1);
        EXPECT_TRUE(device->IsProgramStarted());
        listener.breakAt = 0;
        listener.Clear();
    }

    // Over the GDB backend: connects once the emulator listens.
    void ConnectOverGdb(const CRunListener& listener)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            ASSERT_EQ(device->ScheduleConnect(CM_DOWNLOAD_RESET), 0);
            WaitIdle();
            Drain();
            if (!device->IsConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (!device->IsConnected() && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(device->IsConnected()) << testing::PrintToString(listener.logTexts);
    }

    // With the jobs locked, the target stopped at main: runs it on to the demo's trap, where the
    // core stops before the device has looked.
    void RunToTheTrapUnseen()
    {
        ASSERT_EQ(device->Continue(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (TARVOARM_IsHalted() != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(TARVOARM_ReadReg(15) & ~1u, kDemoTrap);
    }

    static std::string Dump(const CRunListener& listener) { return testing::PrintToString(listener.calls); }

private:
    std::unique_ptr<CFakeSemiHost> m_fakeSemiHost;
};
