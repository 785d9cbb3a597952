// The Elf commands: facts of the open program file, and the expression report in the console on
// the demo halted at the head of its loop, against golden texts.
#include "MainWindowSupport.h"

#include "device/RunHaltSupport.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "gui/main/SessionText.h"
#include "gui/source/SourceWindow.h"

#include <QFile>

using namespace Action;

namespace {

class MainWindowElfTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ElfWrap::Close();
    }
    void Open(const QString& name)
    {
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + name);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0) << name.toStdString();
    }
    // The command's result after a run without error.
    I64 Result(int id)
    {
        EXPECT_EQ(RunCommand(id), "") << GetCommandName(id).toStdString();
        return GetResult(id);
    }
    static U32 SymAddr(const char* name)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }
};

TEST_F(MainWindowElfTest, FactsOfTheProgramFile)
{
    EXPECT_EQ(Result(CMD_ElfGetBaseAddr), -1);
    EXPECT_EQ(Result(CMD_ElfGetEntryPointPC), -1);
    EXPECT_EQ(Result(CMD_ElfGetEntryFuncPC), -1);
    EXPECT_EQ(Result(CMD_ElfGetEndianess), 0);

    Open("demo_cm3.elf");
    EXPECT_EQ(Result(CMD_ElfGetBaseAddr), 0);
    EXPECT_EQ(Result(CMD_ElfGetEntryPointPC), SymAddr("Reset_Handler"));
    EXPECT_EQ(Result(CMD_ElfGetEntryFuncPC), SymAddr("main") & ~1u);
    EXPECT_EQ(Result(CMD_ElfGetEndianess), 0);
    EXPECT_EQ(RunCommand(CMD_ElfGetEndianess, {"1"}), "wrong parameter count");

    const struct
    {
        const char* file;
        I64 endianness;
    } files[] = {{"cr4_be8.elf", 1}, {"arm7_be32.elf", 1}, {"cr4_le.elf", 0}};
    for (const auto& f : files) {
        Open(f.file);
        EXPECT_EQ(Result(CMD_ElfGetEndianess), f.endianness) << f.file;
    }
    // No main function recorded.
    Open("stripped_all.elf");
    EXPECT_EQ(Result(CMD_ElfGetEntryFuncPC), -1);
}

TEST_F(MainWindowElfTest, ExpressionReportsOnTheHaltedDemo)
{
    ConnectHalted();
    Open("demo_cm3.elf");
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted() && !device->IsRunning(); }));
    // The source window opens the halt's file (and logs its lookup) from a later event: let it
    // finish before the console is taken, so no line of it lands in a report.
    ASSERT_TRUE(WaitUntil([&] { return window->GetSourceWindow()->GetFileCount() > 0; }));
    TakeConsoleLines(window->GetConsoleWindow());

    const struct
    {
        const char* expression;
        const char* golden; // under tests/gui/main/data; null: no report
        QString error;
    } cases[] = {
        {"g_counter", "expr_g_counter.txt", ""},
        // An array stands for its address.
        {"_HALVIK_KVT.signature", "expr_kvt_signature.txt", ""},
        {"*(int *) 0x60000000", "expr_unreadable.txt", ""},
        // A member of an element of a member; the structure it belongs to is too big to read whole.
        {"_HALVIK_KVT.channel[0].up.size", "expr_kvt_up_size.txt", ""},
        {"_HALVIK_KVT.channel[0].up", "expr_kvt_up.txt", ""},
        {"1 +", nullptr, "Error parsing expression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const QString error = RunCommand(CMD_ElfGetExprValue, {c.expression});
        QStringList report;
        for (const auto& [text, colour] : TakeConsoleLines(window->GetConsoleWindow()))
            report << text;
        if (c.golden == nullptr) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(report.isEmpty());
            continue;
        }
        QFile golden(QStringLiteral(ZELVO_GUI_MAIN_DATA_DIR "/") + c.golden);
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList expected = QString::fromUtf8(golden.readAll()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(report, expected) << report.join('\n').toStdString();
        if (QString(c.expression) == "g_counter") {
            EXPECT_EQ(error, "");
            CExpression counter(QStringLiteral("g_counter"));
            ASSERT_GT(counter.Evaluate(), 0);
            EXPECT_EQ(GetResult(CMD_ElfGetExprValue), I64(counter.GetResultSymbol().GetValueAsU64()));
        }
        if (QString(c.expression).startsWith('*')) {
            EXPECT_EQ(error, "Error evaluating expression. data readout error");
        }
        if (QString(c.expression).endsWith(".up")) {
            EXPECT_EQ(error, "Error evaluating expression. invalid data buffer size");
        }
    }

    // The console as the user sees a report.
    CConsoleWindow* console = window->GetConsoleWindow();
    RunCommand(CMD_ElfGetExprValue, {"_HALVIK_KVT.signature"});
    for (int drained = 0; drained < 10; ++drained)
        console->OnUpdateTimerTimeout();
    console->resize(960, 320);
    EXPECT_FALSE(SaveWidgetPng(console, QStringLiteral("ConsoleExpressionReport")).isEmpty());
}

} // namespace
