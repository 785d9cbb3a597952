// Source steps (into, over, out) on the fixtures, on the simulated target and over the GDB backend
// to QEMU, against where gdb-multiarch's step, next and finish landed from the same start
// (<fixture>.steps.gdb.txt, recorded by tests/firmware/make_gdb_steps.sh).
#include "StepSupport.h"

#include "../elf/GdbAnswers.h"

#include <QFile>
#include <QTextStream>

#include <map>
#include <set>

namespace {

// One command of a recorded sequence and where gdb left the target.
struct GDB_STEP
{
    std::string command; // "step", "next" or "finish"
    U32 pc = 0;
    std::string function;
    U32 line = 0;
};

struct SEQUENCE
{
    const char* fixture;
    const char* name;
    // Where our step ends by design where gdb's does not (command index, our PC): a step into a
    // function at -O0 stops at its entry, on its first line, where gdb skips the prologue.
    std::map<size_t, U32> ours = {};
    // Commands whose difference is not mended yet: the target is run to gdb's place instead.
    std::set<size_t> notYet = {};
};

const SEQUENCE kSequences[] = {
    // C -O0: steps into Apply, Add, Factorial and Chain stop at their entries.
    {"cm4_o0_dw4.elf", "main_loop", {{4, 0xA4}, {5, 0x70}, {10, 0xC2}, {15, 0xEE}}},
    {"opt_c.elf", "main_filter"},
    {"opt_c.elf", "inlined_loop"},
    // Around the inlined CountCalls, whose code is spread over main's: next stops at its call site
    // and at line 42 of its body shown in main; step from there enters it; finish from FillBuffer
    // ends at its call site; from the loop's end to its head.
    {"cm4_o2_dw4.elf", "main_loop"},
    // From CountCalls' first instruction: next leaves its code and stops where it enters again, at
    // its call site; step enters it there; finish ends at main's next statement, a row of line 42
    // of CountCalls' body shown in main.
    {"cm4_o2_dw4.elf", "count_calls"},
    // Not yet: gdb names libgcc's __fixdfsi by its alias __aeabi_d2iz.
    {"cm4_o2_dw4.elf", "mix_it_blocks", {}, {2}},
    {"cm4_o2_dw4.elf", "mix_inlined"},
    {"cm4_o2_dw4.elf", "mix_conversion"},
    {"inline_cpp.elf", "main_run"},
    // next inside Ring::Put inlined in Fill's loop stops where Scaled's code enters it again, and
    // finish out of Put stops at its next call site in Fill.
    {"inline_cpp.elf", "fill"},
    // From Scaled's first instruction: finish out of Scaled ends in Put, finish out of Put at its
    // next call site in Fill, and finish out of Scaled entered there where Put's code enters again.
    {"inline_cpp.elf", "scaled_finish"},
    // C++ -O0: steps into the constructor, Sum, Measure, Process and Sum stop at their entries.
    {"cpp_o0.elf", "main_all", {{1, 0x160}, {6, 0x272}, {10, 0x40}, {15, 0x90}, {19, 0x2B4}}},
};

// The sequence's start (address and arrival) and its commands from <fixture>.steps.gdb.txt.
bool ReadSequence(const SEQUENCE& sequence, U32* address, int* hits, std::vector<GDB_STEP>* steps)
{
    std::string file = sequence.fixture;
    file = file.substr(0, file.rfind('.')) + ".steps.gdb.txt";
    QFile in(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream text(&in);
    bool inside = false;
    while (!text.atEnd()) {
        const QStringList words = text.readLine().split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 4 && words[0] == QLatin1String("===")) {
            inside = words[1] == QLatin1String(sequence.name);
            if (inside) {
                *address = words[2].toUInt(nullptr, 16);
                *hits = words[3].toInt();
            }
            continue;
        }
        if (!inside || words.size() < 4) continue;
        GDB_STEP step{words[0].toStdString(), words[1].toUInt(nullptr, 16),
                      words.mid(3).join(u' ').toStdString(), words[2].toUInt()};
        steps->push_back(step);
    }
    return !steps->empty();
}

class StepsMatchGdb : public StepTest
{
protected:
    void TearDown() override
    {
        // Frames of this program must not outlive it.
        CCallStack::GetInstance()->ClearFrames();
        StepTest::TearDown();
    }

    // Runs the sequence's commands as source steps from its start; each must land where gdb's did,
    // in the same function at the same line.
    void RunSequence(const SEQUENCE& sequence)
    {
        SCOPED_TRACE(sequence.name);
        U32 address = 0;
        int hits = 0;
        std::vector<GDB_STEP> steps;
        ASSERT_TRUE(ReadSequence(sequence, &address, &hits, &steps));
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, sequence.fixture, address));
        for (int hit = 1; hit < hits; ++hit)
            ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, address));
        // As the call stack window does at every halt: a step out takes the return address it found.
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
        for (size_t k = 1; k < steps.size(); ++k) {
            const GDB_STEP& step = steps[k];
            SCOPED_TRACE(std::to_string(k) + " " + step.command + " to " + CRecordingListener::Hex(step.pc));
            const U32 type = step.command == "step"   ? JT_STEP_INTO
                             : step.command == "next" ? JT_STEP_OVER
                                                      : JT_STEP_OUT;
            if (!sequence.notYet.count(k)) {
                ASSERT_NO_FATAL_FAILURE(DoStep(listener, type));
                UnwindFromDevice([this](auto done) { return WaitFor(done); });
                const auto ours = sequence.ours.find(k);
                if (ours != sequence.ours.end()) {
                    EXPECT_EQ(CRecordingListener::Hex(device->GetCurrentPC()),
                              CRecordingListener::Hex(ours->second))
                        << Dump(listener);
                } else {
                    const CCallFrame* frame = CCallStack::GetFrame(0);
                    const QString function = frame ? ElfWrap::GetSymScopedName(frame->function) : QString();
                    EXPECT_EQ(CRecordingListener::Hex(device->GetCurrentPC()),
                              CRecordingListener::Hex(step.pc))
                        << Dump(listener);
                    EXPECT_EQ(function.toStdString(), QString::fromStdString(step.function).toStdString());
                    EXPECT_EQ(device->GetPCLine(), int(step.line));
                }
            }
            if (device->GetCurrentPC() != step.pc) {
                // Go on from gdb's place, so one difference shows once.
                ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, step.pc));
                UnwindFromDevice([this](auto done) { return WaitFor(done); });
            }
        }
    }
};

TEST_F(StepsMatchGdb, OnTheSimulatedTarget)
{
    for (const SEQUENCE& sequence : kSequences) {
        ASSERT_NO_FATAL_FAILURE(RunSequence(sequence));
        TearDown();
        SetUp();
    }
}

TEST_F(StepsMatchGdb, OverTheGdbBackend)
{
    for (const SEQUENCE& sequence : kSequences) {
        std::string why;
        std::unique_ptr<CGdbTestServer> server =
            SelectQemu(device, &why, sequence.fixture, "mps2-an386", "cortex-m4");
        if (!server) GTEST_SKIP() << why;
        Drain();
        ASSERT_NO_FATAL_FAILURE(RunSequence(sequence));
        TearDown();
        server.reset();
        SetUp();
    }
}

} // namespace
