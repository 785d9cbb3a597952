// Open on a thread of its own answers main's handle, declared line, its file's path, its extent and
// the line lookup over main's unit to other threads as soon as it has found them ahead of the
// load, the same answers as the loaded state gives; other questions wait for the open to end, and
// a cancel or a close while the rest loads leaves nothing behind.
// The opener is held after the first answers through the open's own seam, not by timing.

#include "ElfWrapFixture.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Generous: only a lookup that waits for the held opener comes near it.
constexpr std::chrono::seconds kDeadlockLimit(60);

// An Open on its own thread that stops right after its first answers until Resume.
class CHeldOpen
{
public:
    explicit CHeldOpen(const QString& path)
    {
        m_control.afterFirstAnswers = [this] {
            m_reached.set_value();
            m_resume.get_future().wait();
        };
        m_thread = std::thread([this, path] {
            m_result = ElfWrap::Open(path, &m_control);
            m_ended = true;
        });
    }
    ~CHeldOpen() { Finish(); }

    ElfWrap::COpenControl& Control() { return m_control; }
    // Whether the opener reached its first answers; false when the open ended without them.
    bool WaitForFirstAnswers()
    {
        std::future<void> reached = m_reached.get_future();
        while (reached.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            if (m_ended) return false;
        }
        return true;
    }
    void Resume()
    {
        if (!m_resumed) m_resume.set_value();
        m_resumed = true;
    }
    int Finish()
    {
        Resume();
        if (m_thread.joinable()) m_thread.join();
        return m_result;
    }

private:
    ElfWrap::COpenControl m_control;
    std::promise<void> m_reached;
    std::promise<void> m_resume;
    bool m_resumed = false;
    std::atomic<int> m_result{-2};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

struct CMainAnswer
{
    ELF_SYM_HANDLE handle = 0;
    CSrcLoc declLoc;
    QString path;
};

CMainAnswer AskMain()
{
    CMainAnswer answer;
    answer.handle = ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true);
    answer.declLoc = ElfWrap::GetSymDeclLoc(answer.handle);
    answer.path = ElfWrap::GetFilePath(answer.declLoc.file);
    return answer;
}

// Main's line as `info line main` tells it: main's extent, the line at its entry and where the
// next line starts.
struct CMainLine
{
    CAddrRange range;
    CSrcLoc line;
    I64 next = -1;
    bool operator==(const CMainLine& o) const
    {
        return range.start == o.range.start && range.size == o.range.size && line == o.line && next == o.next;
    }
};

CMainLine AskMainLine()
{
    CMainLine answer;
    answer.range =
        ElfWrap::GetSymAddrRange(ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true));
    answer.line = ElfWrap::GetLastSrcLocAtAddr(answer.range.start);
    answer.next = ElfWrap::GetNextLineAddr(answer.range.start);
    return answer;
}

// Every line query of the address-to-line lookup at each even address of the pieces.
struct CLineAnswers
{
    std::vector<CSrcLoc> last;
    std::vector<QSrcLocs> locs;
    std::vector<int> flags; // HasSrcLocAtAddr, IsAddrMapped
    std::vector<I64> prevNext;
    bool operator==(const CLineAnswers& o) const
    {
        return last == o.last && locs == o.locs && flags == o.flags && prevNext == o.prevNext;
    }
};

CLineAnswers AskLines(const QAddrRanges& pieces)
{
    CLineAnswers answers;
    // The queries most likely answered ahead first: one that waits lets the rest wait too.
    for (const CAddrRange& piece : pieces) {
        for (U64 a = piece.start; a < piece.GetEnd(); a += 2) {
            answers.last.push_back(ElfWrap::GetLastSrcLocAtAddr(U32(a)));
            answers.locs.push_back(ElfWrap::GetSrcLocsAtAddr(U32(a)));
            answers.flags.push_back(int(ElfWrap::HasSrcLocAtAddr(U32(a))) << 1 |
                                    int(ElfWrap::IsAddrMapped(U32(a))));
        }
    }
    for (const CAddrRange& piece : pieces) {
        for (U64 a = piece.start; a < piece.GetEnd(); a += 2) {
            answers.prevNext.push_back(ElfWrap::GetNextLineAddr(U32(a)));
            answers.prevNext.push_back(ElfWrap::GetPrevLineAddr(U32(a)));
        }
    }
    return answers;
}

} // namespace

class ElfWrapFirstAnswerTest : public ElfWrapFixture
{
};

TEST_F(ElfWrapFirstAnswerTest, MainIsAnsweredWhileTheRestLoadsAsTheLoadedStateAnswersIt)
{
    // Each kind of program the first answers must hold for: C and C++, -O0 to -O2, DWARF 4 and 5,
    // newlib, newlib-nano and picolibc, big-endian, code at 0 and in flash; with whether main's
    // line is answered ahead too (not where the unit is missing from the address table), and the
    // entry point's (not where it lies at 0 outside any unit's kept code).
    const struct
    {
        const char* fixture;
        bool lineAhead;
        bool entryAhead;
    } cases[] = {
        {"cm4_o0_dw4", true, true},       {"cm4_o2_dw5", true, true},    {"cm4_o2_dw5_line5", true, true},
        {"cpp_dw4_types", true, true},    {"cpp_dw5_types", true, true}, {"inline_cpp", true, true},
        {"lines_cpp_o2_dw4", true, true}, {"lines_os_dw5", true, true},  {"newlib_o2_cm4", true, true},
        {"sh_pico_cm3", true, true},      {"sh_nano_cm3", true, true},   {"sh_cpp_cm3", true, true},
        {"cr4_be8", true, false},         {"arm7_be32", true, false},    {"demo_cm3", true, true},
        {"clang_cm4", false, false},      {"cm4_gc_relocs", true, true}, {"frames_cm4f", true, true},
        {"gc_cpp", true, true},           {"entry_c", true, true},       {"opt_c", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        CHeldOpen open(FixturePath(c.fixture));
        ASSERT_TRUE(open.WaitForFirstAnswers());
        EXPECT_TRUE(open.Control().firstAnswers.load());
        const QAddrRanges region = ElfWrap::FirstLineRegion();
        EXPECT_EQ(!region.isEmpty(), c.lineAhead);
        // Asked on other threads while the opener is held: main and its line at once, the line
        // lookup over the units read ahead as far as it is answered ahead, the function list only
        // once the open has ended.
        std::future<CMainAnswer> early = std::async(std::launch::async, &AskMain);
        std::future<CMainLine> earlyLine = std::async(std::launch::async, &AskMainLine);
        std::future<CLineAnswers> earlyLines = std::async(std::launch::async, &AskLines, region);
        std::future<QSymHandles> functions = std::async(std::launch::async, &ElfWrap::GetFunctionList);
        ASSERT_EQ(early.wait_for(kDeadlockLimit), std::future_status::ready);
        if (c.lineAhead) {
            ASSERT_EQ(earlyLine.wait_for(kDeadlockLimit), std::future_status::ready);
        }
        EXPECT_EQ(functions.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        ASSERT_EQ(open.Finish(), 0);
        const CMainLine line = AskMainLine();
        EXPECT_NE(line.range.size, 0u);
        EXPECT_FALSE(line.line.IsNull());
        EXPECT_TRUE(earlyLine.get() == line);
        EXPECT_TRUE(earlyLines.get() == AskLines(region));
        // The program's first line, where a reset stops, is answered ahead too.
        const I64 entry = ElfWrap::GetEntryPoint();
        bool entryAhead = false;
        for (const CAddrRange& piece : region)
            entryAhead = entryAhead || (entry >= I64(piece.start) && U64(entry) < piece.GetEnd());
        EXPECT_EQ(entryAhead, c.entryAhead);
        const CMainAnswer first = early.get();
        const CMainAnswer loaded = AskMain();
        EXPECT_NE(first.handle, 0u);
        EXPECT_EQ(first.handle, loaded.handle);
        EXPECT_FALSE(loaded.declLoc.IsNull());
        EXPECT_EQ(first.declLoc.file, loaded.declLoc.file)
            << ElfWrap::GetFilePath(loaded.declLoc.file).toStdString();
        EXPECT_EQ(first.declLoc.line, loaded.declLoc.line);
        EXPECT_FALSE(loaded.path.isEmpty());
        EXPECT_EQ(first.path, loaded.path);
        EXPECT_EQ(functions.get(), ElfWrap::GetFunctionList());
        ElfWrap::Close();
    }
}

TEST_F(ElfWrapFirstAnswerTest, OpenWithoutAMainDefinitionGivesNoFirstAnswers)
{
    for (const char* fixture : {"stripped_debug", "stripped_all"}) {
        SCOPED_TRACE(fixture);
        ElfWrap::COpenControl control;
        ASSERT_EQ(ElfWrap::Open(FixturePath(fixture), &control), 0);
        EXPECT_FALSE(control.firstAnswers.load());
    }
}

// A file whose debug sections the library refuses (one of them given twice) opens as it does
// without a look-ahead, which finds nothing.
TEST_F(ElfWrapFirstAnswerTest, RefusedDebugSectionsGiveNoFirstAnswersAndTheOpenGoesOn)
{
    const QString path = QStringLiteral(ZELVO_FIRMWARE_DIR "/../fuzz/corpus/elf/debug_section_twice.elf");
    const int plain = ElfWrap::Open(path);
    ElfWrap::Close();
    ElfWrap::COpenControl control;
    EXPECT_EQ(ElfWrap::Open(path, &control), plain);
    EXPECT_FALSE(control.firstAnswers.load());
}

TEST_F(ElfWrapFirstAnswerTest, CancelOrCloseWhileTheRestLoadsLeavesNothing)
{
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "close");
        CHeldOpen open(FixturePath("cpp_dw5_types"));
        ASSERT_TRUE(open.WaitForFirstAnswers());
        std::thread closer;
        if (cancel)
            open.Control().cancel = true;
        else
            // Waits for the open to end: the open holds the library until then.
            closer = std::thread([] { ElfWrap::Close(); });
        const int result = open.Finish();
        if (closer.joinable()) closer.join();
        EXPECT_EQ(result, cancel ? -1 : 0);
        EXPECT_FALSE(ElfWrap::IsElfLoaded());
        EXPECT_FALSE(ElfWrap::IsElfBusy());
        EXPECT_TRUE(ElfWrap::GetElfFilePath().isEmpty());
        // The answers found ahead went with the open.
        EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true), 0u);
        EXPECT_TRUE(ElfWrap::GetFunctionList().isEmpty());
    }
    // The library opens the next file as ever.
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    EXPECT_NE(ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true), 0u);
}
