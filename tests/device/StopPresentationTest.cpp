// Stops where inlined calls begin, on the simulated target and over the GDB backend to QEMU,
// against gdb-multiarch on the same program (tests/firmware/make_gdb_refs.sh): after a breakpoint
// on a function whose first instruction is code inlined two levels deep, on the inlined callee by
// name, on the callee's line and on the entry address, the frames shown are gdb's, and each step,
// next and finish that follows lands where gdb's did, showing gdb's function and line
// (inline_entry_cpp.gdb.txt); a run to the example's loop line stops where gdb's advance did
// (demo_cm3.runto.gdb.txt).
#include "StepSupport.h"

#include "../elf/GdbAnswers.h"

#include <set>

namespace {

struct NAMED_CASE
{
    const char* name;
    // Commands whose landing place is not gdb's yet (index into the places, 1 the first command).
    std::set<size_t> notYet = {};
};

const NAMED_CASE kInlinedEntryCases[] = {
    // break ie::Feed: Feed at the call site of Add; each step shows one inlined call more without
    // running, the third runs; then next from inside Add's body stops at the start of Add's second
    // range (0x54) shown at its call site, and finish.
    {"feed_function"},
    // next from the stop steps over the hidden inlined calls; finish returns from Feed.
    {"feed_next"},
    {"feed_finish"},
    // break ie::Gauge::Add: Add at the call site of Scaled; next from inside Scaled's body ends
    // in Add where Scaled's code enters again (0x48), shown at its call site.
    {"add_callee"},
    // The callee's line and the entry address: Scaled, nothing hidden.
    {"scaled_line"},
    {"entry_address"},
};

class StopsMatchGdb : public StepTest
{
protected:
    void TearDown() override
    {
        CCallStack::GetInstance()->ClearFrames();
        StepTest::TearDown();
    }

    // The function name and line the innermost frame shows, as the windows show them.
    static QString Shown()
    {
        const CCallFrame* frame = CCallStack::GetFrame(0);
        return QStringLiteral("%1:%2")
            .arg(frame ? ElfWrap::GetSymScopedName(frame->function) : QString())
            .arg(frame ? frame->GetSrcLoc().line : 0);
    }

    // Plants the breakpoints of the location text as the Break commands do (a number as an
    // address, a line at its places, a function's name with the function each place names) and
    // continues until its hits-th stop.
    void StopAt(CStepListener& listener, const GdbAnswers::CNamedStop& stop)
    {
        const QString text = stop.location.startsWith(u'*') ? stop.location.mid(1) : stop.location;
        QSymHandles functions;
        const QList<U32> addrs = ElfWrap::ResolveTextToBreakAddrs(text, &functions);
        ASSERT_FALSE(addrs.isEmpty()) << text.toStdString();
        device->SetBreakLocationFuncs(U32(addrs.size()), addrs.constData(), functions.constData());
        Run(device->ScheduleSetBreakpoints(U32(addrs.size()), addrs.constData(), BP_STATE_ON, BP_TYPE_ANY));
        for (int hit = 0; hit < stop.hits; ++hit) {
            listener.Clear();
            Run(device->ScheduleContinue(GO_USER));
            ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty() && !device->IsRunning(); }))
                << Dump(listener);
            WaitIdle();
            Drain();
        }
        Run(device->ScheduleClearBreakpoints(U32(addrs.size()), addrs.constData()));
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
    }

    void RunCase(const char* fixture, const char* refs, const NAMED_CASE& c, U32 start)
    {
        SCOPED_TRACE(c.name);
        const GdbAnswers::CNamedStop stop = GdbAnswers::ReadNamedStop(refs, QLatin1String(c.name));
        ASSERT_FALSE(stop.places.empty());
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, fixture, start));
        ASSERT_NO_FATAL_FAILURE(StopAt(listener, stop));
        // The frames of gdb's backtrace, each at gdb's line.
        const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop(refs, QLatin1String(c.name));
        ASSERT_FALSE(gdb.frames.empty());
        for (size_t k = 0; k < gdb.frames.size(); ++k) {
            const CCallFrame* frame = CCallStack::GetFrame(I32(k));
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(QStringLiteral("%1:%2")
                          .arg(ElfWrap::GetSymScopedName(frame->function))
                          .arg(frame->GetSrcLoc().line)
                          .toStdString(),
                      QStringLiteral("%1:%2").arg(gdb.frames[k].name).arg(gdb.frames[k].line).toStdString())
                << "frame " << k;
        }
        for (size_t k = 0; k < stop.places.size(); ++k) {
            const GdbAnswers::CPlace& place = stop.places[k];
            SCOPED_TRACE(std::to_string(k) + " " + place.command.toStdString());
            if (k > 0) {
                const U32 type = place.command == QLatin1String("step")   ? JT_STEP_INTO
                                 : place.command == QLatin1String("next") ? JT_STEP_OVER
                                                                          : JT_STEP_OUT;
                ASSERT_NO_FATAL_FAILURE(DoStep(listener, type));
                UnwindFromDevice([this](auto done) { return WaitFor(done); });
            }
            if (c.notYet.count(k)) break;
            EXPECT_EQ(CRecordingListener::Hex(device->GetCurrentPC()), CRecordingListener::Hex(place.pc))
                << Dump(listener);
            EXPECT_EQ(Shown().toStdString(),
                      QStringLiteral("%1:%2").arg(place.function).arg(place.line).toStdString());
            EXPECT_EQ(device->GetPCLine(), int(place.line));
        }
    }
};

// main's loop head, before its first call of Feed.
constexpr U32 kInlineEntryLoop = 0x78;

TEST_F(StopsMatchGdb, InlinedEntryOnTheSimulatedTarget)
{
    for (const NAMED_CASE& c : kInlinedEntryCases) {
        ASSERT_NO_FATAL_FAILURE(
            RunCase("inline_entry_cpp.elf", "inline_entry_cpp.gdb.txt", c, kInlineEntryLoop));
        TearDown();
        SetUp();
    }
}

TEST_F(StopsMatchGdb, InlinedEntryOverTheGdbBackend)
{
    for (const NAMED_CASE& c : kInlinedEntryCases) {
        std::string why;
        std::unique_ptr<CGdbTestServer> server =
            SelectQemu(device, &why, "inline_entry_cpp.elf", "mps2-an386", "cortex-m4");
        if (!server) GTEST_SKIP() << why;
        Drain();
        ASSERT_NO_FATAL_FAILURE(
            RunCase("inline_entry_cpp.elf", "inline_entry_cpp.gdb.txt", c, kInlineEntryLoop));
        TearDown();
        server.reset();
        SetUp();
    }
}

// A halt with no breakpoint or run-to there (the Halt command, a data breakpoint) at Feed's entry
// hides every inlined call beginning at the PC: Feed at the call site of Add, as after break
// ie::Feed; then F11 shows Add, as gdb's step did.
TEST_F(StopsMatchGdb, AHaltHidesEveryInlinedCallBeginningAtThePC)
{
    const GdbAnswers::CNamedStop gdb =
        GdbAnswers::ReadNamedStop("inline_entry_cpp.gdb.txt", QStringLiteral("feed_function"));
    ASSERT_GE(gdb.places.size(), 2u);
    CStepListener listener;
    ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, "inline_entry_cpp.elf", kInlineEntryLoop));
    Run(device->ScheduleWriteReg(15, gdb.places[0].pc));
    OnDevice([&] {
        device->UpdateTargetExecState();
        device->OnHalted();
        return 0;
    });
    UnwindFromDevice([this](auto done) { return WaitFor(done); });
    EXPECT_EQ(Shown().toStdString(),
              QStringLiteral("%1:%2").arg(gdb.places[0].function).arg(gdb.places[0].line).toStdString());
    ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_INTO));
    UnwindFromDevice([this](auto done) { return WaitFor(done); });
    EXPECT_EQ(CRecordingListener::Hex(device->GetCurrentPC()), CRecordingListener::Hex(gdb.places[1].pc));
    EXPECT_EQ(Shown().toStdString(),
              QStringLiteral("%1:%2").arg(gdb.places[1].function).arg(gdb.places[1].line).toStdString());
}

// A run to the example's loop line from inside the loop stops at the line's place in the loop, as
// gdb's advance does, not at its first row, which runs once before the loop.
TEST_F(StopsMatchGdb, RunToTheLoopLineStopsInTheLoop)
{
    const GdbAnswers::CNamedStop stop =
        GdbAnswers::ReadNamedStop("demo_cm3.runto.gdb.txt", QStringLiteral("loop_advance"));
    ASSERT_EQ(stop.places.size(), 2u);
    CStepListener listener;
    ASSERT_NO_FATAL_FAILURE(StartDemoAt(listener, stop.places[0].pc));
    QSymHandles functions;
    const QList<U32> addrs = ElfWrap::ResolveTextToBreakAddrs(QStringLiteral("demo.c:54"), &functions);
    ASSERT_FALSE(addrs.isEmpty());
    listener.Clear();
    Run(device->ScheduleRunTo(U32(addrs.size()), addrs.constData(), functions.constData()));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty() && !device->IsRunning(); }))
        << Dump(listener);
    EXPECT_EQ(CRecordingListener::Hex(device->GetCurrentPC()), CRecordingListener::Hex(stop.places[1].pc));
    EXPECT_EQ(device->GetPCLine(), int(stop.places[1].line));
}

} // namespace
