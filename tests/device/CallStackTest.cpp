/*
 * Exercises the call stack's own arithmetic and lookups with no target attached, by writing
 * hand-made frames straight into its live lists. The fixture builds two frames in list 0, an
 * ordinary callee and its caller, and the tests then ask the static and singleton methods what
 * they make of them. A caller's registers are resolved through the save rules of the frame below
 * it, so the rules set on frame 0 decide the answers for frame 1. The frame lists and the warning
 * list are global state, which is why SetUp rebuilds them and TearDown empties and republishes the
 * frames.
 */
#include "device/CallStack.h"

#include "elf/ElfWrap.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <thread>

// Places frames in the main stack without a target.
class CCallStackTestAccess
{
public:
    // Hands out the live list by reference, so GetFrame sees an edit at once. Pointers obtained
    // from GetFrame point into the same list and may dangle once it grows.
    static QList<CCallFrame>& Frames(int selector) { return CCallStack::GetFrameList(selector); }
};

namespace {

QStringList g_warnings;

void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Messages of other types are swallowed while this handler is installed.
    if (type == QtWarningMsg) g_warnings << text;
}

ELF_SYM_LOC Loc(U32 kind, U32 address, U32 reg, I32 offset)
{
    return MakeSymLoc(kind, address, reg, offset);
}

ELF_SYM_LOC Inner(U32 kind, U32 innerKind, U32 innerReg, I32 innerOffset)
{
    return MakeInnerSymLoc(kind, innerKind, innerReg, innerOffset);
}

bool Same(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b)
{
    // Only the outer fields are compared; the inner kind, register and offset need checks of their
    // own, as in ExceptionFrameLayout.
    return a.kind == b.kind && a.address == b.address && a.reg == b.reg && a.offset == b.offset;
}

class CallStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_warnings.clear();
        m_previous = qInstallMessageHandler(CollectWarning);
        QList<CCallFrame>& frames = CCallStackTestAccess::Frames(0);
        frames.clear();
        // Frame 0: an ordinary callee at SP 0x1000 whose rules save R4 at CFA - 8, R5 undefined,
        // R6 same value, and give the caller's SP as the CFA.
        CCallFrame callee;
        callee.owner = 0;
        callee.index = 0;
        // SP, frame base and CFA are 0x1000, 0x2000 and 0x3000, far enough apart that a result
        // computed from the wrong base shows in its address.
        callee.regs[CCallFrame::kRegSP] = 0x1000;
        callee.regs[CCallFrame::kRegPC] = 0x400;
        callee.frameBase = 0x2000;
        callee.cfa = 0x3000;
        // Puts the caller's R4 at 0x3000 - 8 = 0x2FF8, the address the saved-register cases
        // expect.
        callee.saveLocs[4] = Loc(ELF_LOC_MEM_CFA_OFFSET, 0, 0, -8);
        callee.saveLocs[5] = Loc(ELF_LOC_REG, 0, ELF_REG_UNDEFINED, 0);
        callee.saveLocs[6] = Loc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0);
        callee.saveLocs[CCallFrame::kRegSP] = Loc(ELF_LOC_CFA_OFFSET, 0, 0, 0);
        frames.append(callee);
        CCallFrame caller;
        caller.owner = 0;
        caller.index = 1;
        caller.regs[CCallFrame::kRegSP] = 0x3000;
        caller.regs[CCallFrame::kRegPC] = 0x500;
        frames.append(caller);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        CCallStackTestAccess::Frames(0).clear();
        // Replaces the copy that other threads read; clearing the live list alone would leave this
        // test's frames published.
        CCallStack::GetInstance()->PublishFrames();
    }
    QtMessageHandler m_previous = nullptr;
};

TEST_F(CallStack, EvalDataLocationResolvesEveryKind)
{
    const CCallFrame& f0 = *CCallStack::GetFrame(0);
    const CCallFrame& f1 = *CCallStack::GetFrame(1);
    struct CASE
    {
        const char* what;
        const CCallFrame* frame;
        ELF_SYM_LOC in;
        ELF_SYM_LOC out;
        int warnings;
    };
    // Expected where the callee's rules lose the caller's value.
    const ELF_SYM_LOC none{};
    // A register asked of f1 goes through f0's save rules: R4 lies in memory at 0x2FF8, and an
    // extra offset of 6 stays in the offset field. The caller's SP is a computed value instead, so
    // its offset is folded in: 0x3000 + 4 = 0x3004. A value on entry to f0 is the same register
    // seen from f0's caller, hence 0x2FF8 again for R4; f1 has no frame above it, so there the
    // answer is unavailable.
    const CASE cases[] = {
        {"constant", &f0, Loc(1, 7, 0, 0), Loc(1, 7, 0, 0), 0},
        {"memory", &f0, Loc(3, 0x100, 0, 4), Loc(3, 0x100, 0, 4), 0},
        {"SP + off", &f0, Loc(7, 0, 0, 8), Loc(1, 0x1008, 0, 8), 0},
        {"FB + off", &f0, Loc(8, 0, 0, -4), Loc(1, 0x1FFC, 0, -4), 0},
        {"CFA + off", &f0, Loc(9, 0, 0, 4), Loc(1, 0x3004, 0, 4), 0},
        {"[SP + off]", &f0, Loc(10, 0, 0, 8), Loc(2, 0x1008, 0, 0), 0},
        {"[FB + off]", &f0, Loc(11, 0, 0, -4), Loc(2, 0x1FFC, 0, 0), 0},
        {"[CFA + off]", &f0, Loc(12, 0, 0, 4), Loc(2, 0x3004, 0, 0), 0},
        {"register of frame 0 is the CPU's", &f0, Loc(4, 0, 4, 0), Loc(4, 0, 4, 0), 0},
        {"saved register", &f1, Loc(4, 0, 4, 0), Loc(2, 0x2FF8, 0, 0), 0},
        {"saved register + off", &f1, Loc(5, 0, 4, 6), Loc(3, 0x2FF8, 0, 6), 0},
        {"caller SP is the CFA", &f1, Loc(4, 0, 13, 0), Loc(1, 0x3000, 0, 0), 0},
        {"caller SP + off", &f1, Loc(5, 0, 13, 4), Loc(1, 0x3004, 0, 0), 0},
        {"undefined (1034)", &f1, Loc(4, 0, 5, 0), none, 0},
        {"same value (1035)", &f1, Loc(5, 0, 6, 2), Loc(5, 0, 6, 2), 0},
        {"no rule counts as same value", &f1, Loc(4, 0, 7, 0), Loc(4, 0, 7, 0), 0},
        {"caller LR of an ordinary callee", &f1, Loc(4, 0, 14, 0), none, 0},
        {"value on entry", &f0, Inner(15, 4, 4, 0), Loc(2, 0x2FF8, 0, 0), 0},
        {"value on entry without caller", &f1, Inner(15, 4, 4, 0), Loc(16, 0, 0, 0), 0},
        // Only registers a callee keeps have their value on entry again in the caller.
        {"value on entry of SP", &f0, Inner(15, 4, 13, 0), Loc(1, 0x3000, 0, 0), 0},
        {"value on entry of a register calls change", &f0, Inner(15, 4, 0, 0), Loc(16, 0, 0, 0), 0},
        {"value on entry of LR", &f0, Inner(15, 4, 14, 0), Loc(16, 0, 0, 0), 0},
        {"unreadable inner memory", &f0, Inner(6, 2, 0, 0), Inner(6, 2, 0, 0), 0},
        {"unresolvable", &f0, Loc(13, 0, 0, 0), Loc(13, 0, 0, 0), 0},
    };
    for (const CASE& c : cases) {
        // Cleared for each row so that the count below belongs to that row alone.
        g_warnings.clear();
        const ELF_SYM_LOC r = CCallStack::EvalDataLocation(*c.frame, c.in);
        EXPECT_TRUE(Same(r, c.out)) << c.what << ": kind " << r.kind << " address " << std::hex << r.address
                                    << " reg " << std::dec << r.reg << " offset " << r.offset;
        EXPECT_EQ(g_warnings.size(), c.warnings) << c.what;
    }
    // Unknown frame values leave the location as it was.
    CCallFrame unknown;
    EXPECT_TRUE(Same(CCallStack::EvalDataLocation(unknown, Loc(10, 0, 0, 8)), Loc(10, 0, 0, 8)));
}

TEST_F(CallStack, LostCallerLRThroughSeveralFramesIsQuiet)
{
    CCallFrame f2;
    f2.owner = 0;
    f2.index = 2;
    f2.regs[CCallFrame::kRegSP] = 0x4000;
    f2.regs[CCallFrame::kRegPC] = 0x600;
    // Appended before a frame pointer is taken, since growing the list can move its elements.
    CCallStackTestAccess::Frames(0).append(f2);
    // Frame 1 saved R8 in its LR, which its ordinary callee (frame 0) cannot give back.
    CCallStack::GetFrame(1)->saveLocs[8] = Loc(ELF_LOC_REG, 0, 14, 0);
    // R8 of frame 2 leads to frame 1's LR, and that to frame 0's rules, where the chain ends
    // without a value. The loss has to travel back through both steps as a location of kind none.
    const ELF_SYM_LOC r = CCallStack::EvalDataLocation(*CCallStack::GetFrame(2), Loc(ELF_LOC_REG, 0, 8, 0));
    EXPECT_EQ(r.kind, U32(ELF_LOC_NONE));
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("|").toStdString();
}

TEST_F(CallStack, FrameSizeFromTheCFA)
{
    struct CASE
    {
        I64 sp, v, cfa;
        U32 size;
    };
    // The size is CFA minus SP, accepted from 0 to 100000 inclusive and otherwise 0. A CFA of -1
    // falls back to SP, giving an empty frame, while -2 is stored as it is and only its size is
    // rejected.
    const CASE cases[] = {
        {0x1000, 0x1008, 0x1008, 8},
        {0x1000, 0x1000 + 100000, 0x1000 + 100000, 100000},
        {0x1000, 0x1000 + 100001, 0x1000 + 100001, 0},
        {0x1000, 0xFF0, 0xFF0, 0},
        {0x1000, -2, -2, 0},
        {0x1000, -1, 0x1000, 0},
    };
    for (const CASE& c : cases) {
        CCallFrame f;
        f.regs[CCallFrame::kRegSP] = c.sp;
        // A leftover value that SetCFA must overwrite, so that an expected 0 proves the size was
        // written.
        f.frameSize = 77;
        f.SetCFA(c.v);
        EXPECT_EQ(f.cfa, c.cfa) << c.v;
        EXPECT_EQ(f.frameSize, c.size) << c.v;
    }
}

TEST_F(CallStack, ExceptionFrameLayout)
{
    struct CASE
    {
        I64 lr;
        I64 stackedPSR;
        bool exception;
        int words;
        U32 stackReg;
    };
    // In the exception-return code, bit 4 clear means the extended frame of 26 words instead of 8,
    // and bit 2 set means the process stack. 0xFFFFFFED has both, and a stacked xPSR with bit 9
    // set adds the alignment word: 26 + 1 = 27. An unknown xPSR of -1 also has bit 9 set as a
    // number, yet must not count as padded. An LR that is no such code gives 17.
    const CASE cases[] = {
        {-1, -1, false, 17, 0},
        {0xFFFFFFFF, -1, false, 17, 0},
        {0x0800'0123, -1, false, 17, 0},
        {0xFFFFFFF9, -1, true, 8, CCallFrame::kRegMSP},
        {0xFFFFFFF1, 0x01000000, true, 8, CCallFrame::kRegMSP},
        // Bit 8 belongs to the exception number, bit 9 says the core padded.
        {0xFFFFFFF9, 0x01000100, true, 8, CCallFrame::kRegMSP},
        {0xFFFFFFF9, 0x01000200, true, 9, CCallFrame::kRegMSP},
        {0xFFFFFFFD, -1, true, 8, CCallFrame::kRegPSP},
        {0xFFFFFFE1, -1, true, 26, CCallFrame::kRegMSP},
        {0xFFFFFFE9, 0x01000200, true, 27, CCallFrame::kRegMSP},
        {0xFFFFFFED, -1, true, 26, CCallFrame::kRegPSP},
        {0xFFFFFFED, 0x01000200, true, 27, CCallFrame::kRegPSP},
        // Compared on the low 32 bits.
        {0x1'FFFFFFF9, -1, true, 8, CCallFrame::kRegMSP},
    };
    for (const CASE& c : cases) {
        CCallFrame f;
        f.regs[CCallFrame::kRegLR] = c.lr;
        f.stackedPSR = c.stackedPSR;
        EXPECT_EQ(f.IsExceptionFrame(), c.exception) << std::hex << c.lr;
        EXPECT_EQ(f.GetExcFrameWords(), c.words) << std::hex << c.lr;
        if (!c.exception) continue;
        ELF_SYM_LOC locs[CCallFrame::kNumRegs];
        f.GetExcSaveLocations(locs);
        const I32 offsets[] = {0, 4, 8, 12};
        for (int r = 0; r < 4; ++r) {
            // The core stacks R0-R3 lowest, one word each from the stack pointer; R12, LR, PC and
            // xPSR follow at 16 to 28.
            EXPECT_TRUE(Same(locs[r], Inner(6, 5, c.stackReg, offsets[r])));
            EXPECT_EQ(locs[r].innerKind, U32(ELF_LOC_REG_OFFSET));
            EXPECT_EQ(locs[r].innerReg, c.stackReg);
            EXPECT_EQ(locs[r].innerOffset, offsets[r]);
        }
        EXPECT_EQ(locs[12].innerOffset, 16);
        EXPECT_EQ(locs[14].innerOffset, 20);
        EXPECT_EQ(locs[15].innerOffset, 24);
        EXPECT_EQ(locs[16].innerOffset, 28);
        // The core does not stack R4-R11, so the handler's rule for them is that they are
        // unchanged.
        EXPECT_TRUE(Same(locs[4], Loc(4, 0, ELF_REG_SAME_VALUE, 0)));
        EXPECT_TRUE(Same(locs[11], Loc(4, 0, ELF_REG_SAME_VALUE, 0)));
        // The interrupted SP lies past the whole frame, padding included: 27 words put it 108
        // bytes up.
        EXPECT_TRUE(Same(locs[13], Loc(5, 0, c.stackReg, 4 * c.words)));
        EXPECT_EQ(locs[17].kind, U32(ELF_LOC_NONE));
    }
}

TEST_F(CallStack, CallerOfAnExceptionFrameReadsTheStackedWords)
{
    // Frame 0 a handler entered from MSP; frame 1 the interrupted code. With MSP known in frame 0,
    // the interrupted code's registers resolve to the stacked words (read through memory, which
    // has no target here, so the inner location comes back as it was).
    CCallFrame& f0 = *CCallStack::GetFrame(0);
    // Must be set before GetExcSaveLocations, which takes the stack register and the frame's word
    // count from this LR.
    f0.regs[CCallFrame::kRegLR] = 0xFFFFFFF9;
    f0.regs[CCallFrame::kRegMSP] = 0x20001000;
    f0.GetExcSaveLocations(f0.saveLocs);
    const CCallFrame& f1 = *CCallStack::GetFrame(1);
    // 8 words make 32 bytes. The answer stays relative to MSP and is not folded into 0x20001020,
    // because a register of frame 0 is the CPU's own.
    EXPECT_TRUE(Same(CCallStack::EvalDataLocation(f1, Loc(4, 0, 13, 0)), Loc(5, 0, CCallFrame::kRegMSP, 32)));
    // The caller's LR is the stacked one, not lost as for an ordinary callee.
    EXPECT_EQ(CCallStack::EvalDataLocation(f1, Loc(4, 0, 14, 0)).kind, U32(ELF_LOC_MEM_INNER));
    EXPECT_TRUE(Same(CCallStack::EvalDataLocation(f1, Loc(4, 0, 7, 0)), Loc(4, 0, 7, 0)));
}

TEST_F(CallStack, InitWithTooManyValuesOnlyWarns)
{
    const U64 values[31] = {};
    CCallStack* stack = CCallStack::GetInstance();
    // Taken beforehand so that the check does not depend on what list 1 already holds.
    const int before = CCallStackTestAccess::Frames(1).size();
    stack->Init(31, values);
    // The whole text is compared, so a change to the message has to be made here too.
    EXPECT_EQ(g_warnings, QStringList{"CCallStack::Init: to many registers input"});
    EXPECT_EQ(CCallStackTestAccess::Frames(1).size(), before);
}

TEST_F(CallStack, LookupsAndSearches)
{
    CCallStack* stack = CCallStack::GetInstance();
    // An index out of range yields the shared empty frame and not null, at both ends of the list.
    EXPECT_EQ(CCallStack::GetFrame(-1, 0), CCallFrame::Empty());
    EXPECT_EQ(CCallStack::GetFrame(2, 0), CCallFrame::Empty());
    // Selector -1 reaches the main list here, the same as selector 0.
    EXPECT_EQ(CCallStack::GetFrame(1, -1), &CCallStackTestAccess::Frames(0)[1]);
    const CCallFrame& empty = *CCallFrame::Empty();
    EXPECT_EQ(empty.owner, -1);
    EXPECT_EQ(empty.index, -1);
    EXPECT_EQ(empty.cfa, -1);
    EXPECT_EQ(empty.regs[29], -1);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(QMetaType::fromName("CCallFrame").isValid());

    // An exception frame at 0x500 is skipped by every search.
    CCallFrame handler = CCallStackTestAccess::Frames(0)[1];
    // The copy keeps PC 0x500, so frames 1 and 2 differ to a search only in that frame 2 is an
    // exception frame.
    handler.index = 2;
    handler.regs[CCallFrame::kRegLR] = 0xFFFFFFF9;
    handler.function = 9;
    CCallStackTestAccess::Frames(0).append(handler);
    CCallStackTestAccess::Frames(0)[1].function = 9;
    EXPECT_EQ(stack->FindFrameByPC(0x400), 0);
    EXPECT_EQ(stack->FindFrameByPC(0x500), 1);
    // PCs match exactly; an address one instruction further on finds nothing.
    EXPECT_EQ(stack->FindFrameByPC(0x504), -1);
    EXPECT_EQ(stack->FindFrameByFunction(9), 1);
    // 0x400 is the PC of frame 0, which is the innermost frame and nobody's caller.
    EXPECT_FALSE(stack->IsPCInCallers(0x400));
    EXPECT_TRUE(stack->IsPCInCallers(0x500));
    // Now both frames at 0x500 are exception frames, so no caller with that PC is left.
    CCallStackTestAccess::Frames(0)[1].regs[CCallFrame::kRegLR] = 0xFFFFFFFD;
    EXPECT_FALSE(stack->IsPCInCallers(0x500));
}

TEST_F(CallStack, OtherThreadsEvaluateInAPublishedCopy)
{
    CCallStack* stack = CCallStack::GetInstance();
    ELF_SYM_LOC r{};
    // Nothing published yet: not available.
    CCallStackTestAccess::Frames(0).clear();
    stack->PublishFrames();
    int answer = 0;
    // Joining before the check makes the thread's writes to answer and r visible here.
    std::thread([&] { answer = CCallStack::EvalInInnermostFrame(Loc(10, 0, 0, 8), &r); }).join();
    EXPECT_EQ(answer, -1);

    SetUp();
    // The copy is taken with SP at 0x1000, so the thread below gets 0x1000 + 8 = 0x1008 although
    // the live SP has moved to 0x7000.
    stack->PublishFrames();
    // A later change of the live frames is not seen until it is published again.
    CCallStack::GetFrame(0)->regs[CCallFrame::kRegSP] = 0x7000;
    std::thread([&] { answer = CCallStack::EvalInInnermostFrame(Loc(10, 0, 0, 8), &r); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(Same(r, Loc(2, 0x1008, 0, 0)));
    // On the GUI thread the live frame answers.
    EXPECT_EQ(CCallStack::EvalInInnermostFrame(Loc(10, 0, 0, 8), &r), 0);
    EXPECT_TRUE(Same(r, Loc(2, 0x7008, 0, 0)));
}

} // namespace
