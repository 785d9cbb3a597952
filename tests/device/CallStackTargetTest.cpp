// Unwinds programs halted on the simulated target: the demo in a call chain and in its SysTick
// handler, the Cortex-M4F frames fixture on both stacks with floating-point state and alignment
// words, inlined instances at -O2, a recursion deeper than the frame limit, and local addresses.
#include "CallStackSupport.h"
#include "StepSupport.h"

#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "probe/TarvoRegs.h"

#include <QStringList>

#include <thread>

namespace {

// demo_cm3.elf
constexpr U32 kDemoSysTick = 0x40;
// frames_cm4f.elf: the handler, and main's stack pointer at its call of a function (the vector
// table's 0x20010000 less Reset_Handler's push of two registers).
constexpr U32 kFramesSysTick = 0x78;
constexpr I64 kResetHandlerSP = 0x2000FFF8;
// OddStackSpin between its `sub sp, sp, #4` and its `add sp, sp, #4`: SP at 4 mod 8.
constexpr I64 kOddStretchStart = 0x108;
constexpr I64 kOddStretchEnd = 0x114;
// cm4_o0_dw4.elf: Chain's `return g_sink` (depth 0), and the call of itself.
constexpr U32 kChainBottom = 0xFC;
constexpr U32 kChainEntry = 0xEE;
constexpr I64 kChainCall = 0x108;
// cm4_o2_dw4.elf, Mix: the inlined Square inside the inlined SumSquares, inside line 16 of Mix;
// main calls Mix at 0x136.
constexpr U32 kInlinedSquare = 0x1C8;

constexpr U32 kExcReturnMspBasic = 0xFFFFFFF9;
constexpr U32 kExcReturnPspExtended = 0xFFFFFFED;

I64 FrameReg(const CCallFrame& f, int reg)
{
    return f.regs[reg];
}

class CallStackTarget : public StepTest
{
protected:
    void TearDown() override
    {
        ElfWrap::Close();
        StepTest::TearDown();
    }

    // Unwinds from the device's registers the way the call-stack window drives it.
    void Unwind()
    {
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
    }

    // Reads every register of a frame of the main stack through one job.
    void EvalFrame(int index)
    {
        int evaluated = -1;
        const QMetaObject::Connection c = QObject::connect(
            CCallStack::GetInstance(), &CCallStack::EvalFrameDone, [&evaluated](int i) { evaluated = i; });
        CCallStack::GetInstance()->EvalFrame(U32(index));
        EXPECT_TRUE(WaitFor([&] { return evaluated == index; }));
        QObject::disconnect(c);
    }

    static QStringList FrameFunctions()
    {
        QStringList names;
        for (int i = 0; i < CCallStack::GetInstance()->GetFrameCount(); ++i) {
            names << ElfWrap::GetSymQualifiedName(CCallStack::GetFrame(i)->function, false);
        }
        return names;
    }

    std::vector<U32> Words(U32 addr, U32 count)
    {
        const Bytes bytes = OnDevice([&] { return RawRead(addr, 4 * count); });
        std::vector<U32> words(count);
        for (U32 i = 0; i < count && 4 * i + 3 < bytes.size(); ++i) {
            words[i] = U32(bytes[4 * i]) | U32(bytes[4 * i + 1]) << 8 | U32(bytes[4 * i + 2]) << 16 |
                       U32(bytes[4 * i + 3]) << 24;
        }
        return words;
    }

    // Frame 0 is a handler entered from the code of frame 1: frame 1's SP lies past the stacked
    // words (and the alignment word when the stacked xPSR says the core inserted one), its PC is the
    // stacked PC and, once evaluated, R0-R3, R12, LR and xPSR are the stacked words.
    // The device caches R0-R15 and xPSR only; the stack pointers come from the core. Returns the
    // stacked words.
    std::vector<U32> CheckStackedWords(U32 excReturn, U32 stackReg, U32 basicWords)
    {
        const CCallFrame& handler = *CCallStack::GetFrame(0);
        EXPECT_TRUE(handler.IsExceptionFrame());
        EXPECT_EQ(FrameReg(handler, CCallFrame::kRegLR), I64(excReturn));
        const U32 x = Reg(int(stackReg));
        const std::vector<U32> w = Words(x, 8);
        const bool padded = (w[7] & 0x200) != 0;
        EXPECT_EQ(handler.stackedPSR, I64(w[7]));
        EXPECT_EQ(handler.GetExcFrameWords(), int(basicWords + (padded ? 1 : 0)));
        EvalFrame(1);
        const CCallFrame& interrupted = *CCallStack::GetFrame(1);
        EXPECT_EQ(FrameReg(interrupted, CCallFrame::kRegSP), I64(x + 4 * basicWords + (padded ? 4 : 0)));
        EXPECT_EQ(FrameReg(interrupted, CCallFrame::kRegPC), I64(w[6]));
        const int stacked[] = {0, 1, 2, 3, 12, CCallFrame::kRegLR, CCallFrame::kRegPC, CCallFrame::kRegPSR};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(FrameReg(interrupted, stacked[i]), I64(w[i])) << "stacked word " << i;
        }
        // Registers the core does not stack are the handler's.
        EXPECT_EQ(FrameReg(interrupted, 4), FrameReg(handler, 4));
        return w;
    }

    // The local of that name visible at the frame's PC.
    static ELF_SYM_HANDLE Local(const char* name, const CCallFrame& f)
    {
        ElfWrap::SetScopePC(U32(f.regs[CCallFrame::kRegPC]));
        const QSymHandles found = ElfWrap::FindLocalSymsByName(QString::fromLatin1(name));
        return found.isEmpty() ? 0 : found.first();
    }
};

TEST_F(CallStackTarget, DemoHaltedInLeafUnwindsToTheResetHandler)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);

    Unwind();
    EXPECT_EQ(FrameFunctions(), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
    const int n = CCallStack::GetInstance()->GetFrameCount();
    for (int i = 1; i < n; ++i) {
        const CCallFrame& callee = *CCallStack::GetFrame(i - 1);
        const CCallFrame& caller = *CCallStack::GetFrame(i);
        // The caller sits on its call instruction, just before the callee's return address, with
        // the callee's CFA as its SP.
        EXPECT_EQ(FrameReg(caller, CCallFrame::kRegSP), callee.cfa) << i;
        EXPECT_EQ(callee.frameSize, U32(callee.cfa - FrameReg(callee, CCallFrame::kRegSP))) << i;
        EXPECT_EQ(FrameReg(caller, CCallFrame::kRegPC) + 4, callee.returnAddress) << i;
        EXPECT_EQ(caller.owner, 0);
        EXPECT_EQ(caller.index, i);
    }
    // Leaf keeps LR; Middle pushes four registers, Top two. Reset_Handler's LR is 0xFFFFFFFF after
    // reset, which is no exception-return code: the unwind ends there.
    EXPECT_EQ(CCallStack::GetFrame(0)->frameSize, 0u);
    EXPECT_EQ(CCallStack::GetFrame(1)->frameSize, 16u);
    EXPECT_EQ(CCallStack::GetFrame(2)->frameSize, 8u);
    EXPECT_EQ(CCallStack::GetFrame(n - 1)->returnAddress, -1);
    // Frame 0's return address is the one step out runs to.
    EXPECT_EQ(device->GetStepValue(), CCallStack::GetFrame(0)->returnAddress);
    EXPECT_EQ(CCallStack::GetInstance()->GetCallerPCs().size(), n - 1);
    EXPECT_EQ(CCallStack::GetInstance()->FindFrameByFunction(CCallStack::GetFrame(2)->function), 2);

    // The registers of a caller are read through one job; its LR cannot be known.
    EvalFrame(1);
    const CCallFrame& middle = *CCallStack::GetFrame(1);
    EXPECT_EQ(FrameReg(middle, CCallFrame::kRegLR), -1);
    EXPECT_EQ(FrameReg(middle, 4), I64(Reg(4)));
    EXPECT_EQ(FrameReg(middle, CCallFrame::kRegSP), I64(Reg(13)));
}

TEST_F(CallStackTarget, DemoSysTickHandlerUnwindsThroughTheStackedWords)
{
    // A SysTick exception in the main loop, on the main stack. (The first one comes inside the
    // inlined SemihostWrite, where the unwind ends at the handler: the interrupted code is an
    // inlined instance.)
    CStepListener listener;
    StartDemoAt(listener, kDemoLoopHead);
    RunToAddr(listener, kDemoSysTick);

    Unwind();
    const QStringList functions = FrameFunctions();
    ASSERT_GE(functions.size(), 3) << functions.join(",").toStdString();
    EXPECT_EQ(functions.first(), "SysTick_Handler");
    EXPECT_EQ(functions.mid(functions.size() - 2), (QStringList{"main", "Reset_Handler"}));
    const std::vector<U32> w = CheckStackedWords(kExcReturnMspBasic, TARVO_CM_REG_MSP, 8);
    // The interrupted code continues at the stacked PC itself.
    EXPECT_EQ(CCallStack::GetFrame(0)->returnAddress, I64(w[6]));
    // Frame 2's callee is ordinary code: frame 2's LR is never shown.
    EvalFrame(2);
    EXPECT_EQ(FrameReg(*CCallStack::GetFrame(2), CCallFrame::kRegLR), -1);
    // Searches skip the handler's frame; the interrupted code's PC is the first caller PC.
    EXPECT_EQ(CCallStack::GetInstance()->FindFrameByFunction(CCallStack::GetFrame(0)->function), -1);
    EXPECT_EQ(CCallStack::GetInstance()->GetCallerPCs().first(), w[6]);
}

TEST_F(CallStackTarget, CortexM4FFramesOnBothStacksWithFloatingPointStateAndAlignmentWords)
{
    CStepListener listener;
    StartFixtureAt(listener, "frames_cm4f.elf", kFramesSysTick, "Cortex-M4F");
    const QStringList floatThread{"SysTick_Handler", "FloatThread", "RunOnProcessStack", "main",
                                  "Reset_Handler"};
    const QStringList oddOnPSP{"SysTick_Handler",   "OddStackSpin", "OddFloatSpin",
                               "RunOnProcessStack", "main",         "Reset_Handler"};
    const QStringList oddOnMSP{"SysTick_Handler", "OddStackSpin", "main", "Reset_Handler"};
    bool seenFloat = false, seenOddPSP = false, seenOddMSP = false;
    // Each stretch of the program sees at least two ticks; the halts in between (the first tick of
    // a stretch may come before its floating-point work or before SP is moved) are passed over.
    for (int halt = 0; halt < 20 && !(seenFloat && seenOddPSP && seenOddMSP); ++halt) {
        if (halt > 0) RunToAddr(listener, kFramesSysTick);
        if (HasFatalFailure()) break;
        Unwind();
        const QStringList functions = FrameFunctions();
        const CCallFrame& handler = *CCallStack::GetFrame(0);
        const I64 lr = FrameReg(handler, CCallFrame::kRegLR);
        const I64 interruptedPC = FrameReg(*CCallStack::GetFrame(1), CCallFrame::kRegPC);
        const bool oddStretch = interruptedPC >= kOddStretchStart && interruptedPC < kOddStretchEnd;
        SCOPED_TRACE(functions.join(",").toStdString());
        if (lr == kExcReturnPspExtended && functions == floatThread && !seenFloat) {
            // Extended frame on the process stack, which FloatThread leaves 8-aligned: 26 words.
            seenFloat = true;
            const std::vector<U32> w = CheckStackedWords(kExcReturnPspExtended, TARVO_CM_REG_PSP, 26);
            EXPECT_EQ(w[7] & 0x200, 0u);
            EXPECT_EQ(FrameReg(*CCallStack::GetFrame(1), CCallFrame::kRegSP),
                      I64(Reg(TARVO_CM_REG_PSP)) + 104);
        } else if (lr == kExcReturnPspExtended && functions == oddOnPSP && oddStretch && !seenOddPSP) {
            // The same at 4 mod 8: the alignment word makes it 27.
            seenOddPSP = true;
            const std::vector<U32> w = CheckStackedWords(kExcReturnPspExtended, TARVO_CM_REG_PSP, 26);
            EXPECT_NE(w[7] & 0x200, 0u);
            EXPECT_EQ(FrameReg(*CCallStack::GetFrame(1), CCallFrame::kRegSP),
                      I64(Reg(TARVO_CM_REG_PSP)) + 108);
        } else if (lr == kExcReturnMspBasic && functions == oddOnMSP && oddStretch && !seenOddMSP) {
            seenOddMSP = true;
            const std::vector<U32> w = CheckStackedWords(kExcReturnMspBasic, TARVO_CM_REG_MSP, 8);
            EXPECT_NE(w[7] & 0x200, 0u);
            EXPECT_EQ(FrameReg(*CCallStack::GetFrame(1), CCallFrame::kRegSP),
                      I64(Reg(TARVO_CM_REG_MSP)) + 36);
        } else {
            continue;
        }
        // The interrupted code stood at 4 mod 8 or at 0 mod 8 as the program made it, and every
        // frame above it lands where main's caller really is: a frame 4 bytes off would carry
        // that to the outermost frame.
        const I64 interruptedSP = FrameReg(*CCallStack::GetFrame(1), CCallFrame::kRegSP);
        EXPECT_EQ(interruptedSP % 8, functions == floatThread ? 0 : 4);
        const int n = CCallStack::GetInstance()->GetFrameCount();
        EXPECT_EQ(FrameReg(*CCallStack::GetFrame(n - 1), CCallFrame::kRegSP), kResetHandlerSP);
        EXPECT_EQ(FrameReg(*CCallStack::GetFrame(n - 2), CCallFrame::kRegSP), kResetHandlerSP - 8);
    }
    EXPECT_TRUE(seenFloat);
    EXPECT_TRUE(seenOddPSP);
    EXPECT_TRUE(seenOddMSP);
}

TEST_F(CallStackTarget, InlinedInstancesAtO2)
{
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o2_dw4.elf", kInlinedSquare);

    Unwind();
    EXPECT_EQ(FrameFunctions(), (QStringList{"Square", "SumSquares", "Mix", "main", "Reset_Handler"}));
    const CCallFrame& square = *CCallStack::GetFrame(0);
    const CCallFrame& sumSquares = *CCallStack::GetFrame(1);
    const CCallFrame& mix = *CCallStack::GetFrame(2);
    const CCallFrame& main = *CCallStack::GetFrame(3);
    EXPECT_EQ(square.inlined, 1u);
    EXPECT_EQ(sumSquares.inlined, 1u);
    EXPECT_EQ(mix.inlined, 0u);
    // Each caller of an inlined instance stands at the same PC on the same stack, in the enclosing
    // scope, on the instance's call line; an inlined instance "returns" at the end of its code.
    EXPECT_EQ(FrameReg(sumSquares, CCallFrame::kRegPC), I64(kInlinedSquare));
    EXPECT_EQ(FrameReg(mix, CCallFrame::kRegPC), I64(kInlinedSquare));
    EXPECT_EQ(sumSquares.function, ElfWrap::GetSymParentFunc(square.function));
    EXPECT_EQ(mix.function, ElfWrap::GetFuncAtAddr(kInlinedSquare, true));
    EXPECT_EQ(sumSquares.GetSrcLoc(), ElfWrap::GetSymCallLoc(square.function));
    EXPECT_EQ(mix.GetSrcLoc(), ElfWrap::GetSymCallLoc(sumSquares.function));
    EXPECT_EQ(mix.GetSrcLoc().line, 16u);
    EXPECT_EQ(square.returnAddress, 0x1CC);
    EXPECT_EQ(sumSquares.returnAddress, 0x1D4);
    EXPECT_EQ(FrameReg(sumSquares, CCallFrame::kRegSP), FrameReg(square, CCallFrame::kRegSP));
    EXPECT_EQ(FrameReg(mix, CCallFrame::kRegSP), FrameReg(square, CCallFrame::kRegSP));
    EXPECT_EQ(square.frameSize, 0u);
    EXPECT_STREQ(square.GetReturnAddressLocationText(), "<inline>");
    // Mix pushed eight registers.
    EXPECT_EQ(mix.frameSize, 32u);
    EXPECT_EQ(FrameReg(main, CCallFrame::kRegPC), 0x136);
    EXPECT_EQ(FrameReg(main, CCallFrame::kRegSP), FrameReg(square, CCallFrame::kRegSP) + 32);
    // Searches by function find the inlined instances too.
    EXPECT_EQ(CCallStack::GetInstance()->FindFrameByFunction(sumSquares.function), 1);
    // Frames that share the PC of an inlined callee are no callers of it.
    EXPECT_FALSE(CCallStack::GetInstance()->IsPCInCallers(kInlinedSquare));
    EXPECT_TRUE(CCallStack::GetInstance()->IsPCInCallers(0x136));
    EXPECT_EQ(CCallStack::GetInstance()->GetCallerPCs(),
              (QList<U32>{0x136, U32(FrameReg(*CCallStack::GetFrame(4), CCallFrame::kRegPC))}));
}

TEST_F(CallStackTarget, RecursionDeeperThanTheLimitShows51Frames)
{
    // main calls Chain(20); at its first entry the depth becomes 60, 61 nested calls.
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o0_dw4.elf", kChainEntry);
    Run(device->ScheduleWriteReg(0, 60));
    RunToAddr(listener, kChainBottom);
    ASSERT_EQ(Reg(0), 0u);

    Unwind();
    CCallStack* stack = CCallStack::GetInstance();
    ASSERT_EQ(stack->GetFrameCount(), CCallStack::kMaxFrames);
    EXPECT_EQ(FrameFunctions(), QStringList(CCallStack::kMaxFrames, QStringLiteral("Chain")));
    for (int i = 1; i < CCallStack::kMaxFrames; ++i) {
        EXPECT_EQ(FrameReg(*CCallStack::GetFrame(i), CCallFrame::kRegPC), kChainCall) << i;
        EXPECT_EQ(FrameReg(*CCallStack::GetFrame(i), CCallFrame::kRegSP),
                  FrameReg(*CCallStack::GetFrame(0), CCallFrame::kRegSP) + 16 * i);
    }
    // The last frame is the 51st: its own frame was never evaluated.
    EXPECT_EQ(CCallStack::GetFrame(CCallStack::kMaxFrames - 1)->cfa, -1);
    EXPECT_EQ(CCallStack::GetFrame(CCallStack::kMaxFrames), CCallFrame::Empty());
    EXPECT_EQ(stack->GetLargestFrameSize(), 16u);
    EXPECT_EQ(stack->GetCallerPCs(), QList<U32>(CCallStack::kMaxFrames - 1, U32(kChainCall)));
    EXPECT_FALSE(stack->IsPCInCallers(kChainBottom));
}

TEST_F(CallStackTarget, LocalAddressesOfFrameZeroAndOfACaller)
{
    // Chain(2) calls Chain(1) calls Chain(0): each `depth` lives at its own frame base.
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o0_dw4.elf", kChainEntry);
    Run(device->ScheduleWriteReg(0, 2));
    RunToAddr(listener, kChainBottom);
    Unwind();
    ASSERT_GE(CCallStack::GetInstance()->GetFrameCount(), 4);

    const CCallFrame& f0 = *CCallStack::GetFrame(0);
    const ELF_SYM_HANDLE depth0 = Local("depth", f0);
    ASSERT_NE(depth0, ELF_SYM_HANDLE(0));
    // At -O0 a local sits at an offset from the frame base (the CFA).
    const ELF_SYM_LOC declared = ElfWrap::GetSymLoc(depth0, U32(FrameReg(f0, CCallFrame::kRegPC)));
    ASSERT_EQ(declared.kind, U32(ELF_LOC_MEM_FB_OFFSET));
    EXPECT_EQ(f0.frameBase, f0.cfa);
    const I64 address0 = ElfWrap::GetSymAddress(depth0);
    EXPECT_EQ(address0, f0.frameBase + declared.offset);
    EXPECT_EQ(Words(U32(address0), 1)[0], 0u);
    // Another thread answers from the copy published after the unwind.
    I64 fromThread = -1;
    std::thread([&] { fromThread = ElfWrap::GetSymAddress(depth0); }).join();
    EXPECT_EQ(fromThread, address0);

    // The callers' `depth` through their own frames: frame base read from the register their callee
    // saved.
    for (int i = 1; i <= 2; ++i) {
        const CCallFrame& caller = *CCallStack::GetFrame(i);
        const ELF_SYM_HANDLE depth = Local("depth", caller);
        ASSERT_NE(depth, ELF_SYM_HANDLE(0));
        const ELF_SYM_LOC loc =
            CCallStack::EvalDataLocation(caller, ElfWrap::GetSymLoc(depth, U32(FrameReg(caller, 15))));
        ASSERT_EQ(loc.kind, U32(ELF_LOC_MEM)) << i;
        EXPECT_EQ(I64(loc.address), caller.frameBase + declared.offset) << i;
        EXPECT_EQ(I64(loc.address), address0 + 16 * i) << i;
        EXPECT_EQ(Words(loc.address, 1)[0], U32(i)) << i;
    }
}

} // namespace
