// The main-road steps on the demo over the GDB backend to QEMU.
#include "StepSupport.h"

namespace {

class StepGdb : public StepTest
{
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        Drain();
    }
    void TearDown() override
    {
        StepTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(StepGdb, IntoOverACallAndOut)
{
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    // demo.c line 55 calls Top (0x6C); the call returns to 0xE8 and line 53 follows at 0xEA.
    RunToAddr(listener, 0xE2);
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", 0xEA)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("Stepping out"));

    RunToAddr(listener, 0xE2);
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", 0x6C)) << Dump(listener);

    DoStep(listener, JT_STEP_OUT);
    EXPECT_EQ(listener.Outcomes(), Done("StepOut", 0xE8)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 55);
}

TEST_F(StepGdb, OutFromPrologueAndEpilogueInstructionsReturnsToTheCaller)
{
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOutOfProloguesAndEpilogues(listener);
}

TEST_F(StepGdb, OutFromAUserBreakpointAtAFunctionsEntryReturnsToTheCaller)
{
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOutFromAUserBreakpointAtEntry(listener);
}

TEST_F(StepGdb, OverTheLinesThatStartSysTickEndOnEachNextLine)
{
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOverTheLinesThatStartSysTick(listener);
}

TEST_F(StepGdb, OverTheSemihostingLineServesTheCallOnce)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOverTheSemihostingLine(listener, service);
}

// The simulated core behind a GDB stub, taking interrupts on single steps: the exception's return
// is found through the registers and the stack as the GDB backend reads them.
class StepSimStub : public StepTest
{
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        std::string why;
        m_server = StartSimStub(&why);
        ASSERT_TRUE(m_server) << why;
        device->LockJobs();
        device->SetConfigParam(DCP_HOST_IF, 2);
        device->SetConfigParam(DCP_HOST_NAME, ("127.0.0.1:" + std::to_string(m_server->Port())).c_str());
        device->UnlockJobs();
    }
    void TearDown() override
    {
        StepTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(StepSimStub, SourceStepsEndOnTheNextLineWhileInterruptsAreTaken)
{
    CStepListener listener;
    ConnectAndStartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    RunToAddr(listener, 0xDC);
    ASSERT_EQ(m_server->SimCommand("Test.StepTakesInterrupts 1"), 0);
    StepWhileInterruptsAreTaken(listener);
}

} // namespace
