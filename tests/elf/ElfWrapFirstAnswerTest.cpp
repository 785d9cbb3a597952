// Open on a thread of its own answers main's handle, declared line and its file's path to other
// threads as soon as it has found them ahead of the load, the same answers as the loaded state
// gives; other questions wait for the open to end, and a cancel or a close while the rest loads
// leaves nothing behind.
// The opener is held after the first answers through the open's own seam, not by timing.

#include "ElfWrapFixture.h"
#include "elf/ElfWrap.h"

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

} // namespace

class ElfWrapFirstAnswerTest : public ElfWrapFixture
{
};

TEST_F(ElfWrapFirstAnswerTest, MainIsAnsweredWhileTheRestLoadsAsTheLoadedStateAnswersIt)
{
    // Each kind of program the first answers must hold for: C and C++, -O0 to -O2, DWARF 4 and 5,
    // newlib, newlib-nano and picolibc, big-endian, code at 0 and in flash.
    const char* const fixtures[] = {"cm4_o0_dw4",    "cm4_o2_dw5",  "cm4_o2_dw5_line5", "cpp_dw4_types",
                                    "cpp_dw5_types", "inline_cpp",  "lines_cpp_o2_dw4", "lines_os_dw5",
                                    "newlib_o2_cm4", "sh_pico_cm3", "sh_nano_cm3",      "sh_cpp_cm3",
                                    "cr4_be8",       "arm7_be32",   "demo_cm3",         "clang_cm4",
                                    "cm4_gc_relocs", "frames_cm4f", "gc_cpp",           "entry_c"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        CHeldOpen open(FixturePath(fixture));
        ASSERT_TRUE(open.WaitForFirstAnswers());
        EXPECT_TRUE(open.Control().firstAnswers.load());
        // Asked on other threads while the opener is held: main at once, the function list only
        // once the open has ended.
        std::future<CMainAnswer> early = std::async(std::launch::async, &AskMain);
        std::future<QSymHandles> functions = std::async(std::launch::async, &ElfWrap::GetFunctionList);
        ASSERT_EQ(early.wait_for(kDeadlockLimit), std::future_status::ready);
        EXPECT_EQ(functions.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        ASSERT_EQ(open.Finish(), 0);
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
