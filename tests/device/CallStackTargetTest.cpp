// Unwinds the simulated target's halted demo program.
#include "UnwindSupport.h"

#include "device/CallStack.h"
#include "elf/ElfWrap.h"

#include <QStringList>

namespace {

class CallStackTarget : public UnwindTest
{
protected:
    void SetUp() override
    {
        UnwindTest::SetUp();
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    }
    void TearDown() override
    {
        ElfWrap::Close();
        UnwindTest::TearDown();
    }

    static QStringList FrameFunctions()
    {
        QStringList names;
        for (int i = 0; i < CCallStack::GetInstance()->GetFrameCount(); ++i) {
            names << ElfWrap::GetSymQualifiedName(CCallStack::GetFrame(i)->function, false);
        }
        return names;
    }
};

TEST_F(CallStackTarget, DemoHaltedInLeafUnwindsToTheResetHandler)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleRunTo(kDemoLeaf));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
    WaitIdle();
    Drain();

    Unwind();
    EXPECT_EQ(FrameFunctions(), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
    const int n = CCallStack::GetInstance()->GetFrameCount();
    for (int i = 1; i < n; ++i) {
        const CCallFrame& callee = *CCallStack::GetFrame(i - 1);
        const CCallFrame& caller = *CCallStack::GetFrame(i);
        // The caller sits on its call instruction, just before the callee's return address, with
        // the callee's CFA as its SP.
        EXPECT_EQ(caller.regs[CCallFrame::kRegSP], callee.cfa) << i;
        EXPECT_EQ(callee.frameSize, U32(callee.cfa - callee.regs[CCallFrame::kRegSP])) << i;
        EXPECT_LT(caller.regs[CCallFrame::kRegPC], callee.returnAddress) << i;
        EXPECT_GE(caller.regs[CCallFrame::kRegPC] + 4, callee.returnAddress) << i;
        EXPECT_EQ(caller.owner, 0);
        EXPECT_EQ(caller.index, i);
    }
    // Frame 0's return address is the one step out runs to.
    EXPECT_EQ(device->GetStepValue(), CCallStack::GetFrame(0)->returnAddress);
    EXPECT_EQ(CCallStack::GetInstance()->GetCallerPCs().size(), n - 1);
    EXPECT_EQ(CCallStack::GetInstance()->FindFrameByFunction(CCallStack::GetFrame(2)->function), 2);

    // The registers of a caller are read through one job; its LR cannot be known.
    int evaluated = -1;
    const QMetaObject::Connection c = QObject::connect(CCallStack::GetInstance(), &CCallStack::EvalFrameDone,
                                                       [&evaluated](int index) { evaluated = index; });
    CCallStack::GetInstance()->EvalFrame(1);
    EXPECT_TRUE(WaitFor([&] { return evaluated == 1; }));
    QObject::disconnect(c);
    const CCallFrame& middle = *CCallStack::GetFrame(1);
    EXPECT_EQ(middle.regs[CCallFrame::kRegLR], -1);
    EXPECT_GE(middle.regs[4], 0);
}

} // namespace
