// Local items of the demo program halted on the simulated target: each resolves in its own call
// frame and reads its value through the target data cache.
#include "device/UnwindSupport.h"

#include "SymbolTestSupport.h"
#include "device/CallStack.h"
#include "device/DeviceDataProvider.h"

namespace {

constexpr U32 kMiddleSecondCall = 0x64; // bl Leaf with R0 = v + 1

class SymbolOnTarget : public UnwindTest
{
protected:
    void SetUp() override
    {
        UnwindTest::SetUp();
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    }
    void TearDown() override
    {
        CloseUnwoundProgram();
        UnwindTest::TearDown();
    }

    // The parameter of the function of a frame, as the locals window creates it.
    static CSymbol Parameter(int frame)
    {
        const CCallFrame& f = *CCallStack::GetFrame(frame);
        QSymHandles locals;
        ElfWrap::FillLocalVarList(locals, f.function);
        EXPECT_EQ(locals.size(), 1) << frame;
        return CSymbol(locals.value(0), U32(f.regs[CCallFrame::kRegPC]), 0);
    }
};

TEST_F(SymbolOnTarget, ParametersResolveInTheirOwnFrames)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleRunTo(kMiddleSecondCall));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x64,3)"); })) << Dump(listener);
    Run(device->ScheduleRunTo(kDemoLeaf));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
    WaitIdle();
    Drain();
    Unwind();
    ASSERT_GE(CCallStack::GetInstance()->GetFrameCount(), 2);

    // Leaf(v + 1) of Middle(v), with v the first count of the main loop.
    CSymbol leaf = Parameter(0);
    CSymbol middle = Parameter(1);
    EXPECT_EQ(leaf.GetFrameIndex(), 0);
    EXPECT_EQ(middle.GetFrameIndex(), 1);
    EXPECT_EQ(leaf.GetLocationText(), QLatin1String("R0"));
    EXPECT_EQ(middle.GetLocationText(), QLatin1String("R5"));
    EXPECT_EQ(leaf.GetKindChar(), 'l');
    const CMemImage none;
    ASSERT_EQ(leaf.ReadValue(-1, 4, none), 0);
    ASSERT_EQ(middle.ReadValue(-1, 4, none), 0);
    EXPECT_EQ(leaf.GetValueAsU64(), middle.GetValueAsU64() + 1);
    EXPECT_GE(middle.GetValueAsU64(), 1u);
    EXPECT_EQ(leaf.GetValueTextInRadix(10, false), QString::number(middle.GetValueAsU64() + 1));

    // A selected frame of another function leaves the item in its own.
    CCallStack::GetInstance()->selectedFrame = 1;
    EXPECT_EQ(leaf.GetFrameIndex(), 0);
    EXPECT_EQ(middle.GetFrameIndex(), 1);

    // Memory that the target cannot read gives no value.
    CSymbol unmapped = PlainItem("u", "int", 4, MakeSymLoc(ELF_LOC_MEM, 0x30000010));
    EXPECT_EQ(unmapped.ReadValue(-1, 4, none), -4);
    EXPECT_TRUE(unmapped.GetValueData().isEmpty());
    // A global through the data cache.
    CSymbol counter = GlobalItem("g_counter");
    ASSERT_EQ(counter.ReadValue(-1, 4, none), 0);
    EXPECT_EQ(counter.GetValueAsU64(), middle.GetValueAsU64());
}

} // namespace
