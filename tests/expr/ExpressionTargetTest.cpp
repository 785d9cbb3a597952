// Expressions evaluated on the demo program halted on the simulated target: values come through
// the target data cache, locals from the halted function's frame.
#include "device/UnwindSupport.h"

#include "SymbolTestSupport.h"
#include "device/CallStack.h"
#include "expr/Expression.h"

namespace {

class ExpressionOnTarget : public UnwindTest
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

    // Halted at the entry of Leaf with the call stack unwound and the scope set from the PC.
    void HaltInLeaf(CRunListener& listener)
    {
        listener.Clear();
        Run(device->ScheduleRunTo(kDemoLeaf));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
        WaitIdle();
        Drain();
        Unwind();
        ElfWrap::SetScopePC(kDemoLeaf);
    }

    // The value as an unsigned number; -100 and the failure when evaluation fails.
    static I64 Value(const QString& text, CExpression* kept = nullptr)
    {
        CExpression expression(text);
        const int result = expression.Evaluate();
        if (kept) *kept = expression;
        EXPECT_GT(result, 0) << text.toStdString() << ": " << expression.GetErrorText().toStdString();
        if (result <= 0) return -100;
        return I64(expression.GetResultSymbol().GetValueAsU64());
    }
};

TEST_F(ExpressionOnTarget, ValuesThroughTheDataCache)
{
    CRunListener listener;
    StartAtMain(listener);
    HaltInLeaf(listener);

    const I64 v = Value(QStringLiteral("v"));
    ASSERT_GE(v, 1);
    EXPECT_EQ(Value(QStringLiteral("v * 3 + 1")), v * 3 + 1);
    const I64 counter = Value(QStringLiteral("g_counter"));
    EXPECT_GE(counter, 1);

    // The terminal control block as a plug-in reads it.
    CExpression size;
    EXPECT_EQ(Value(QStringLiteral("_HALVIK_KVT.channel[0].up.size"), &size), 1024);
    const CSymbol& sizeItem = size.GetResultSymbol();
    EXPECT_EQ(sizeItem.GetExpression(), QLatin1String("_HALVIK_KVT.channel[0].up.size"));
    ASSERT_EQ(size.GetReadRanges().size(), 1);
    EXPECT_EQ(I64(size.GetReadRanges().at(0).start), sizeItem.GetAddress());
    EXPECT_EQ(size.GetReadRanges().at(0).size, 4u);
    EXPECT_NE(Value(QStringLiteral("_HALVIK_KVT.signature[0]")), 0);
    const ELF_SYM_HANDLE kvt =
        ElfWrap::FindSymbolByName(QStringLiteral("_HALVIK_KVT"), true, false, false, false);
    EXPECT_EQ(Value(QStringLiteral("sizeof(_HALVIK_KVT)")), ElfWrap::GetSymSize(kvt));

    // An operand read inside an operator is listed before the result's own read.
    CExpression sum(QStringLiteral("g_counter + 1"));
    ASSERT_EQ(sum.Evaluate(), 8);
    const I64 counterAddress = GlobalItem("g_counter").GetAddress();
    ASSERT_EQ(sum.GetReadRanges().size(), 1);
    EXPECT_EQ(I64(sum.GetReadRanges().at(0).start), counterAddress);

    // A register variable has no address.
    CExpression address(QStringLiteral("&v"));
    EXPECT_EQ(address.Evaluate(), -3);
    EXPECT_TRUE(address.GetErrorText().startsWith(
        QLatin1String("Error evaluating operator @ : left operand has invalid value ")))
        << address.GetErrorText().toStdString();

    // Memory the target cannot read.
    CExpression whole(QStringLiteral("*(int *) 0x30000010"));
    EXPECT_EQ(whole.Evaluate(), -4);
    EXPECT_EQ(whole.GetErrorText(), QLatin1String("data readout error"));
    CExpression inside(QStringLiteral("*(int *) 0x30000010 + 1"));
    EXPECT_EQ(inside.Evaluate(), -4);
    EXPECT_EQ(inside.GetErrorText(),
              QLatin1String(
                  "Error evaluating operator + : left operand value could not be read from MCU hardware"));

    // A later hit sees the program's new count: Leaf runs a few times per count.
    I64 later = counter;
    for (int hit = 0; hit < 4 && later == counter; ++hit) {
        HaltInLeaf(listener);
        later = Value(QStringLiteral("g_counter"));
    }
    EXPECT_NE(later, counter);
}

} // namespace
