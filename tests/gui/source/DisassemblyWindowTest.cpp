// The disassembly window: row texts, the fetch protocol fed by hand, and the window on the
// simulated target halted in the demo program.
#include "gui/source/DisassemblyWindow.h"
#include "GuiTest.h"
#include "ScopedFileTextQuery.h"
#include "ScriptedPrompter.h"
#include "app/SysVar.h"
#include "device/ICACHE.h"
#include "device/StepSupport.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "gui/framework/Colors.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "script/Action.h"
#include "script/ActionTable.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// GotoAddress asks for rows from 20 bytes above its target, here 0x126 - 0x14 = 0x112. If that
// were the middle of an instruction, the decoding could run out of step and pass over 0x126
// without giving it a row.
constexpr U32 kMiddleFive = 0x126; // an instruction 20 bytes above an instruction start

// The arguments of one FormatInstructionRow call and the row expected from it. An opcode of -1
// stands for memory that could not be read, and a size of 0 for an instruction that could not be
// decoded.
struct ROW_CASE
{
    const char* what;
    U32 address;
    // Wider than an instruction, so that -1 differs from every 32-bit opcode, 0xFFFFFFFF included.
    I64 opcode;
    U32 size;
    U32 mode;
    const char* inst;
    const char* row;
};

// A command the main window would carry, answered by the test for as long as the object lives.
class CCommandStub
{
public:
    // The callback may capture a test's locals by reference, provided the stub is declared after
    // them and so destroyed before them.
    CCommandStub(const char* name, int id, std::function<void()> run)
    {
        auto* action = new QAction(&m_holder);
        action->setObjectName(QLatin1String(name));
        Action::LinkAction(action, id);
        Action::SetEnabled(action, true);
        QObject::connect(action, &QAction::triggered, std::move(run));
    }
    // The link is removed in the destructor's body, while the action still exists. m_holder
    // deletes the action afterwards.
    ~CCommandStub() { Action::UnlinkWindowActions(&m_holder); }

private:
    QObject m_holder;
};

} // namespace

TEST(DisassemblyRows, FormatInstructionColumns)
{
    // Size and mode choose the opcode's shape: four digits for 2 bytes, two halfwords for 4 bytes
    // in mode 2 (0xF000F86D becomes F000 F86D), and one word in mode 1. Unreadable memory gives
    // two dashes a byte and drops the instruction text. Size 0 gives eight dashes whatever the
    // opcode and keeps the text, with three blanks standing in for an empty one.
    const ROW_CASE cases[] = {
        {"16-bit Thumb", 0x80, 0xB508, 2, 2, "push    {r3, lr}", "00000080   B508       push    {r3, lr}"},
        {"32-bit Thumb", 0x82, 0xF000F86D, 4, 2, "bl      KVT_Init",
         "00000082   F000 F86D  bl      KVT_Init"},
        {"ARM word", 0x0, 0xE92D4010, 4, 1, "stmdb   sp!, {r4, lr}",
         "00000000   E92D4010   stmdb   sp!, {r4, lr}"},
        {"unreadable 2 bytes", 0x20040000, -1, 2, 2, "movs", "20040000   ----"},
        {"unreadable 4 bytes", 0x2003FFFE, -1, 4, 2, "bl", "2003FFFE   --------"},
        {"undecodable", 0x100, 0x1234, 0, 2, "udf", "00000100   --------   udf"},
        {"undecodable without text", 0x100, -1, 0, 2, "", "00000100   --------      "},
        {"no text", 0xABCDEF02, 0xbf00, 2, 2, "", "ABCDEF02   BF00          "},
    };
    for (const ROW_CASE& c : cases) {
        EXPECT_EQ(CDisassemblyWindow::FormatInstructionRow(c.address, c.opcode, c.size, c.mode,
                                                           QString::fromLatin1(c.inst)),
                  QString::fromLatin1(c.row))
            << c.what;
    }
    // A negative address, which the window uses for no address, gives an empty text.
    EXPECT_EQ(CDisassemblyWindow::FormatInstruction(-1), QString());
}

TEST(DisassemblyRows, MergeKeepsAddressOrder)
{
    // Builds a range whose rows carry little but their addresses. The last row counts as two bytes
    // long, so {0x10, 0x12, 0x14} from 0x10 has size 0x14 + 2 - 0x10 = 6.
    auto range = [](U32 start, std::initializer_list<U32> addresses) {
        CAsmRange r;
        r.start = start;
        for (U32 a : addresses)
            r.lines.append(CAsmLine{QString::number(a), 0, 0, a});
        r.size = r.lines.isEmpty() ? 0 : r.lines.last().address + 2 - start;
        return r;
    };
    const CAsmRange a = range(0x10, {0x10, 0x12, 0x14});
    const CAsmRange b = range(0x16, {0x16, 0x1A});
    const CAsmRange merged = CAsmRange::Merge(a, b);
    EXPECT_EQ(merged.start, 0x10u);
    // The merged size runs from the start of a to the end of b, whose last row at 0x1A ends at
    // 0x1C.
    EXPECT_EQ(merged.size, 0x1Cu - 0x10u);
    ASSERT_EQ(merged.lines.size(), 5);
    EXPECT_EQ(merged.lines[3].address, 0x16u);
    // An empty range on either side leaves the other one's rows as they are.
    EXPECT_EQ(CAsmRange::Merge(CAsmRange(), b).lines.size(), 2);
    EXPECT_EQ(CAsmRange::Merge(a, CAsmRange()).lines.size(), 3);
    // Rows of a at or past b's last address give way.
    const CAsmRange overlap = CAsmRange::Merge(range(0x10, {0x10, 0x1A, 0x1C}), b);
    // The last address of b is 0x1A, so a loses 0x1A and 0x1C and keeps 0x10. The two rows of b
    // follow, and 0x1A appears once.
    ASSERT_EQ(overlap.lines.size(), 3);
    EXPECT_EQ(overlap.lines[0].address, 0x10u);
    EXPECT_EQ(overlap.lines[2].address, 0x1Au);
    // The size stops at the top of the address space.
    CAsmRange high = range(0xFFFFFFF0u, {0xFFFFFFF0u});
    // With this size the range would end at 0x100000010, past what 32 bits hold. The merged end is
    // held at 0xFFFFFFFF, and 0xFFFFFFFF - 0xFFFFFF00 = 0xFF.
    high.size = 0x20;
    EXPECT_EQ(CAsmRange::Merge(range(0xFFFFFF00u, {0xFFFFFF00u}), high).size, 0xFFu);
}

TEST(DisassemblyRows, ArmWordFromTheProgramImage)
{
    // Without a core the cache decodes the image in the ARM state.
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cr4_le.elf")), 0);
    // The cache is set up after the program is opened, since the image is what it decodes here.
    ASSERT_EQ(ICACHE_Init(), 0);
    const QString text = ICACHE_GetInstText(0);
    // The expected text comes from the cache itself, so the test fixes the address and opcode
    // columns and not the disassembler's wording. An empty text is shown as three blanks.
    EXPECT_EQ(CDisassemblyWindow::FormatInstruction(0),
              QStringLiteral("00000000   E59FF018   ") + (text.isEmpty() ? QStringLiteral("   ") : text));
    ElfWrap::Close();
    ICACHE_Clear();
}

TEST(DisassemblyRows, ScrollMarginFollowsVisibleRows)
{
    CDisassemblyWindow window;
    const int lineHeight = window.GetLineHeight();
    ASSERT_GT(lineHeight, 0);
    // The margins fit a quarter of the rows, held between 4 and 10: 40 gives 10, 12 gives 3 and is
    // raised to 4, and 100 gives 25 and is cut to 10.
    for (auto [rows, margin] : {std::pair{40, 10}, {12, 4}, {100, 10}, {8, 4}}) {
        // The window counts one row more than the whole lines its height holds, so 39 line heights
        // make 40 rows.
        window.resize(447, (rows - 1) * lineHeight);
        EXPECT_EQ(window.GetVisibleRows(), rows);
        EXPECT_EQ(window.GetScrollMargin(), margin) << rows;
    }
}

// ---- On the simulated target -----------------------------------------------------------------------

class DisassemblyOnTarget : public StepTest
{
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        // The file finder is shared by all tests. It is emptied and pointed at the source tree, so
        // that the demo's source lines are found there and not through a path left by an earlier
        // test.
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        // The store answers the source rows' line texts, as in the program.
        CSourceTextStore::GetInstance();
        // The preferences outlive a test, and one of the tests below switches source rows off.
        // Each test therefore starts by setting both.
        SetPref(PREF_ASM_SHOW_SOURCE, 1);
        SetPref(PREF_ASM_SHOW_LABELS, 1);
    }
    void TearDown() override
    {
        // The window is destroyed while the device and the program are still there. The event is
        // unmuted whether or not the test fed by hand.
        window.reset();
        device->SetJobEventMuted(JT_DISASS_INSTRS_EX, false);
        StepTest::TearDown();
        TvFile::ClearFileFinder();
    }

    // Changes the stored preference alone. A window that already exists has to be told through
    // SetPreference as well.
    static void SetPref(int id, U32 value) { SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false); }

    // The demo halted at main with its program open and the window built (not yet loaded).
    void StartAtMainWithWindow(int rows)
    {
        StartAtMain(listener);
        OpenProgram("demo_cm3.elf");
        MakeWindow(rows);
    }

    void MakeWindow(int rows)
    {
        // The line height comes from the window itself, so the window has to exist before its size
        // can be worked out.
        window = std::make_unique<CDisassemblyWindow>();
        window->resize(447, (rows - 1) * window->GetLineHeight());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->GetVisibleRows(), rows);
    }

    // The feeding tests answer the requests themselves: the device's own answers stay away.
    void FeedByHand(bool showHeaders = false)
    {
        // With the timer stopped, new rows are requested when a test makes a call and not on their
        // own. With headers off, each row is one instruction, so row numbers can be used as
        // instruction counts.
        window->UpdateTimer().stop();
        device->SetJobEventMuted(JT_DISASS_INSTRS_EX, true);
        window->actionAsmShowSource->setChecked(showHeaders);
        window->actionAsmShowLabels->setChecked(showHeaders);
    }

    // What the device answers for the request.
    std::vector<U32> Addresses(U32 address, U32 count, U32 before)
    {
        // A request asks for rows from the address on (count) or for rows above it (before), with
        // the other one 0, so the larger is the length needed. Entries that the device does not
        // fill stay 0.
        std::vector<U32> out(std::max(count, before), 0);
        const int result = OnDevice(
            [&] { return device->DisassInsts(address, count, before, U32(out.size()), out.data()); });
        // An ASSERT cannot be used in a function that returns a value, so a failure is noted here
        // and the addresses are returned all the same.
        EXPECT_EQ(result, 0);
        return out;
    }
    void Feed(const CAsmRequest& r) { Feed(r, Addresses(r.address, r.count, r.before)); }
    // The window compares the three request values with what it has pending. Passing values it did
    // not ask for, or addresses other than the device's, is how the tests make stale and short
    // answers.
    void Feed(const CAsmRequest& r, const std::vector<U32>& addresses)
    {
        window->ApplyInstructions(r.address, r.count, r.before, addresses.data());
    }
    // A full load from the address, answered.
    void FullLoad(U32 address)
    {
        // Call this after FeedByHand, or the device's own answer would compete with the one fed
        // here. It leaves nothing pending, which the tests rely on when they look at the next
        // request.
        window->LoadInstructions(address, 0);
        ASSERT_EQ(window->GetPendingRequests().size(), 1);
        Feed(window->GetPendingRequests().last());
        ASSERT_TRUE(window->GetPendingRequests().isEmpty());
    }

    // Lets the window fetch until the rows on screen exist and nothing is pending.
    void Settle()
    {
        // Each round lets the window send requests, waits for the device, delivers the answers,
        // and lets the window react, which may lead to further requests.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            QCoreApplication::processEvents();
            WaitIdle();
            Drain();
            QCoreApplication::processEvents();
            const int rows = int(window->GetRange().lines.size());
            // A negative top means that rows above the first cached one are still wanted. Rows
            // missing below the last one count as unsettled too, even with nothing pending, since
            // the window has yet to ask for them.
            if (window->GetPendingRequests().isEmpty() && rows > 0 && window->GetTop() >= 0 &&
                window->GetTop() + window->GetVisibleRows() <= rows)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the rows did not arrive";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The window settles after every key, so each key acts on a screen whose rows have all
    // arrived.
    void Press(int key, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(window->GetCanvas(), Qt::Key(key));
            Settle();
        }
    }

    // The instruction rows' addresses.
    std::vector<U32> InstructionAddresses() const
    {
        std::vector<U32> out;
        for (int i = 0; i < window->GetRange().lines.size(); ++i) {
            // Label and source rows carry the address of the instruction below them and would show
            // up as duplicates.
            if (!window->IsHeaderLine(i)) out.push_back(window->GetRange().lines[i].address);
        }
        return out;
    }
    QStringList VisibleTexts() const
    {
        QStringList texts;
        for (int r = 0; r < window->GetVisibleRows(); ++r) {
            // The top can lie above the cached rows, and the screen can reach past the last one,
            // while rows are being fetched. Such positions are left out.
            const int index = window->GetTop() + r;
            if (index >= 0 && index < window->GetRange().lines.size())
                texts << window->GetRange().lines[index].text;
        }
        return texts;
    }
    // The instruction is the last of the rows that share its address, below its label and source
    // rows. The result counts from the top of the screen and is meaningful for a cached address in
    // view.
    int RowOf(U32 address) const { return window->GetLastIndex(address) - window->GetTop(); }

    CStepListener listener;
    // Held by pointer so that a test can destroy the window and build another, as a restart would.
    std::unique_ptr<CDisassemblyWindow> window;
};

TEST_F(DisassemblyOnTarget, InstructionRowsOfTheDemoAndOfAMemoryHole)
{
    StartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    std::vector<U32> walked(2);
    ASSERT_EQ(OnDevice([&] { return device->DisassInsts(kDemoMain, 2, 0, 2, walked.data()); }), 0);
    const struct
    {
        U32 address;
        const char* prefix;
        const char* mnemonic;
    } rows[] = {{0x80, "00000080   B508       ", "PUSH"}, {0x82, "00000082   F000 F86D  ", "BL"}};
    for (const auto& r : rows) {
        const QString text = ICACHE_GetInstText(r.address);
        // Mnemonics are compared without regard to case, and the rest of the text is taken from
        // the cache.
        EXPECT_TRUE(text.startsWith(QLatin1String(r.mnemonic), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(CDisassemblyWindow::FormatInstruction(r.address), QLatin1String(r.prefix) + text);
    }
    // RAM ends at 0x20040000: a 32-bit first halfword in its last halfword has no second one.
    const U8 prefix[2] = {0x00, 0xF0};
    // The bytes read as 0xF000, little-endian, the first half of a 32-bit instruction. The row
    // must therefore show four unreadable bytes, while the address just past RAM, with no first
    // halfword to judge by, shows two.
    ASSERT_EQ(OnDevice([&] { return TARVOARM_WriteMem(0x2003FFFE, 2, prefix); }), 0);
    EXPECT_EQ(CDisassemblyWindow::FormatInstruction(0x2003FFFE), "2003FFFE   --------");
    EXPECT_EQ(CDisassemblyWindow::FormatInstruction(0x20040000), "20040000   ----");
}

TEST_F(DisassemblyOnTarget, StaleAndSupersededResultsAreDropped)
{
    StartAtMainWithWindow(40);
    FeedByHand();
    window->LoadInstructions(0x80, 0);
    const CAsmRequest first = window->GetPendingRequests().last();
    // A full load asks for as many instructions as there are rows on screen, starting at the
    // address, and none above it.
    EXPECT_EQ(first, (CAsmRequest{0x80, 40, 0}));
    Feed(CAsmRequest{0x82, 40, 0});
    EXPECT_TRUE(window->GetRange().lines.isEmpty()) << "a result nobody asked for";

    // A second full load takes the place of the first, so an answer to the first must not fill the
    // window.
    window->LoadInstructions(0x90, 0);
    Feed(first);
    EXPECT_TRUE(window->GetRange().lines.isEmpty()) << "a superseded result";
    Feed(window->GetPendingRequests().last());
    ASSERT_EQ(window->GetRange().lines.size(), 40);
    EXPECT_EQ(window->GetFirstAddress(), 0x90);
    EXPECT_EQ(window->GetTop(), 0);

    // A halt forgets the request; its result arrives too late.
    window->LoadInstructions(0xA0, 0);
    const CAsmRequest late = window->GetPendingRequests().last();
    window->OnDeviceHaltDone(0x98, HALT_REASONS(3));
    // The halt may itself ask for rows around its PC, so the check is that the old request is gone
    // and not that none is pending.
    EXPECT_FALSE(window->GetPendingRequests().contains(late));
    Feed(late);
    EXPECT_EQ(window->GetFirstAddress(), 0x90);

    // Unfilled entries end the answer; an answer without a usable entry changes no row.
    FullLoad(0x80);
    window->LoadInstructions(0x90, 0);
    // Entries that are all 0 use up the request but leave the rows from 0x80 in place, so a failed
    // fetch does not blank the window.
    Feed(window->GetPendingRequests().last(), std::vector<U32>(40, 0));
    EXPECT_TRUE(window->GetPendingRequests().isEmpty());
    EXPECT_EQ(window->GetFirstAddress(), 0x80);
    window->LoadInstructions(0x90, 0);
    std::vector<U32> partial = Addresses(0x90, 40, 0);
    // Five usable addresses followed by zeros make five rows. The zeros mark the end and are not
    // shown as address 0.
    std::fill(partial.begin() + 5, partial.end(), 0u);
    Feed(window->GetPendingRequests().last(), partial);
    EXPECT_EQ(window->GetRange().lines.size(), 5);
    EXPECT_EQ(window->GetFirstAddress(), 0x90);
}

TEST_F(DisassemblyOnTarget, RowsAboveTheCacheShiftTopAndSelection)
{
    StartAtMainWithWindow(40);
    FeedByHand();
    FullLoad(0x90);
    window->SelectLine(3, false);
    const QString selectedText = window->GetRange().lines[3].text;
    // Row numbers count from the first cached row, so a top of -5 means five rows above it that
    // have yet to be fetched.
    window->ScrollTo(-5, false);
    EXPECT_EQ(window->GetTop(), -5);
    // The timer is stopped, so its handler is called directly. It turns the negative top into a
    // request for five instructions before 0x90.
    window->OnUpdateTimerTimeout();
    ASSERT_EQ(window->GetPendingRequests().size(), 1);
    EXPECT_EQ(window->GetPendingRequests().last(), (CAsmRequest{0x90, 0, 5}));
    Feed(window->GetPendingRequests().last());
    // Five rows come in above the old ones, and every row number moves by five: top -5 + 5 = 0,
    // selection 3 + 5 = 8, and 40 + 5 = 45 rows. The view stays on the same instructions.
    EXPECT_EQ(window->GetTop(), 0);
    EXPECT_EQ(window->GetSelected(), 8);
    EXPECT_EQ(window->GetRange().lines[8].text, selectedText);
    EXPECT_EQ(window->GetRange().lines.size(), 45);
    // The seam: every row starts where the one before it ends.
    const std::vector<U32> rows = InstructionAddresses();
    // A wrong join would show here as a gap or a repeated instruction where the new rows meet the
    // old.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], rows[i - 1] + ICACHE_GetInstSize(rows[i - 1])) << i;
    EXPECT_EQ(window->GetRange().start, rows.front());

    // At address 0 nothing lies above.
    FullLoad(0);
    EXPECT_EQ(window->GetFirstAddress(), 0);
    window->ScrollTo(-3, false);
    // With row 0 at address 0 the scroll stops at the top, and the timer finds nothing to ask for.
    EXPECT_EQ(window->GetTop(), 0);
    window->OnUpdateTimerTimeout();
    EXPECT_TRUE(window->GetPendingRequests().isEmpty());
}

TEST_F(DisassemblyOnTarget, FollowingThePCReloadsOnlyNearTheEdges)
{
    StartAtMainWithWindow(30);
    FeedByHand();
    FullLoad(0x80);
    // With 30 rows the scroll margin is 7. Row 10 lies clear of both edges, so the view does not
    // move and nothing is fetched.
    window->FollowPC(U32(window->GetLineAddress(10)));
    EXPECT_TRUE(window->GetPendingRequests().isEmpty()) << "row 10 of 30 stays";
    // Following the PC does not select a row. -100 is what GetSelected gives here, before any row
    // has been selected.
    EXPECT_EQ(window->GetSelected(), -100);

    const U32 third = U32(window->GetLineAddress(2));
    // Row 2 lies within the margin of 7 rows at the top, so the rows are loaded anew around the
    // PC.
    window->FollowPC(third);
    ASSERT_EQ(window->GetPendingRequests().size(), 1);
    // Mode 1: two scroll margins (7 rows of 30) of bytes below.
    EXPECT_EQ(window->GetPendingRequests().last(), (CAsmRequest{third - 14, 30, 0}));
    // The PC is taken over at once, before the requested rows have arrived.
    EXPECT_EQ(window->GetPCAddress(), third);
}

TEST_F(DisassemblyOnTarget, GotoAnUncachedAddressSelectsItOnArrival)
{
    StartAtMainWithWindow(40);
    FeedByHand();
    FullLoad(0x80);
    // Makes sure the target is not cached. Forty instructions of at most 4 bytes from 0x80 end by
    // 0x120, short of 0x126.
    ASSERT_LT(window->GetFirstIndex(kMiddleFive), 0);
    // The odd address carries the Thumb bit. It is dropped, so the row looked for is the one at
    // 0x126.
    window->GotoAddress(kMiddleFive + 1, true, true);
    EXPECT_EQ(window->GetPendingSelectAddress(), kMiddleFive);
    ASSERT_EQ(window->GetPendingRequests().size(), 1);
    // Two scroll margins of 10 make 20 bytes, so the load starts at 0x112 and the target has rows
    // above it.
    EXPECT_EQ(window->GetPendingRequests().last(), (CAsmRequest{kMiddleFive - 20, 40, 0}));
    Feed(window->GetPendingRequests().last());
    // The selection could not be made earlier because the row did not exist. The address is kept
    // until the answer brings the row, and is then forgotten.
    EXPECT_EQ(window->GetLineAddress(window->GetSelected()), kMiddleFive);
    EXPECT_EQ(window->GetPendingSelectAddress(), -1);

    // A cached address scrolls it a margin below the top.
    window->GotoAddress(kMiddleFive + 0x10, true, false);
    // The row is already there, so the selection is made within the call and no answer has to be
    // fed.
    EXPECT_EQ(window->GetLineAddress(window->GetSelected()), kMiddleFive + 0x10);
}

TEST_F(DisassemblyOnTarget, ExecutionModeChangeFetchesFromTheTopAgain)
{
    StartAtMainWithWindow(40);
    FeedByHand();
    FullLoad(0x80);
    window->ScrollTo(5, false);
    // Read before the mode changes, since that discards the rows from which the address is taken.
    // Rows decoded in one mode say nothing about the other.
    const I64 top = window->GetTopAddress();
    window->OnDeviceExecModeChanged(EXEC_MODE_THUMB);
    EXPECT_TRUE(window->GetRange().lines.isEmpty());
    ASSERT_EQ(window->GetPendingRequests().size(), 1);
    EXPECT_EQ(window->GetPendingRequests().last(), (CAsmRequest{U32(top), 40, 0}));
}

// The export command offers the rows shown as the address range and the function of the selected
// row, through the prompter.
TEST_F(DisassemblyOnTarget, ExportOffersTheVisibleRangeAndTheSelectedFunction)
{
    StartAtMainWithWindow(24);
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    window->SelectLine(window->GetLastIndex(kDemoMain), false);
    // toUpper also turns the prefix into 0X, so it is put back to match the small x in the dialog.
    const QString top =
        QStringLiteral("0x%1").arg(window->GetTopAddress(), 0, 16).toUpper().replace("0X", "0x");
    QString start;
    QString function;
    // The answers are queued before the command runs, as the dialog opens and closes within it.
    // The fields are found by object name, so those names must match the dialog's.
    ScriptedPrompts().ExpectDialog("Export Disassembly Data",
                                   {Answer::Inspect([&](QDialog* dialog) {
                                        start = dialog->findChild<QLineEdit*>("editBoxStartAddr")->text();
                                        function =
                                            dialog->findChild<QComboBox*>("comboBoxFunction")->currentText();
                                    }),
                                    Answer::Press(QDialogButtonBox::Cancel)});
    window->OnActionExportTriggered();
    EXPECT_EQ(start, top);
    EXPECT_EQ(function, "main");
}

TEST_F(DisassemblyOnTarget, HaltedAtMainShowsLabelSourceAndPC)
{
    StartAtMainWithWindow(24);
    // The breakpoint is set before the rows are loaded and the side bar is drawn.
    Run(device->ScheduleSetBreakpoint(0x8E, BP_STATE_ON, BP_TYPE_ANY));
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    const int pcRow = window->GetLastIndex(kDemoMain);
    const int first = window->GetFirstIndex(kDemoMain);
    ASSERT_GE(first, 0);
    // The label and the source line come above the instruction and share its address, so first and
    // last index are at least two apart.
    ASSERT_GE(pcRow - first, 2) << "a label and a source row above the instruction";
    EXPECT_EQ(window->GetRange().lines[first].text, "main");
    EXPECT_TRUE(window->IsHeaderLine(first + 1));
    EXPECT_EQ(window->GetRange().lines[first + 1].text, "{") << "line 45 of demo.c, trimmed";
    // Without the line's text the row names the file and the line.
    QList<CAsmLine> bare;
    {
        // For this block no source text can be had. The rows are built afresh by MakeLines, so
        // those already in the window keep their text.
        const ScopedFileTextQuery none(nullptr);
        bare = window->MakeLines(kDemoMain);
    }
    ASSERT_EQ(bare.size(), 3);
    EXPECT_EQ(bare[1].text, "demo.c , Line 45");
    EXPECT_EQ(window->GetRange().lines[pcRow].text, CDisassemblyWindow::FormatInstruction(kDemoMain));

    // The side bar: the PC arrow on the PC row, the breakpoint beside 0x8E.
    window->UpdateSidebar();
    // The side bar numbers its lines from the top of the screen, hence RowOf and not the index in
    // the cached rows.
    EXPECT_EQ(window->GetSideBar()->GetLineState(RowOf(kDemoMain)), CSideBar::STATE_PC);
    EXPECT_EQ(window->GetSideBar()->GetLineState(RowOf(0x8E)), CSideBar::STATE_BP);

    window->Repaint();
    const QImage image = window->GetCanvas()->viewport()->grab().toImage();
    // The point sampled is near the left edge, one pixel below the top of the PC row. One line
    // height higher is the row above, which must not have the PC colour.
    const int y = RowOf(kDemoMain) * window->GetLineHeight() + 1;
    EXPECT_EQ(image.pixelColor(3, y).rgb(), Gui::GetColor(Gui::COLOR_PC_INACTIVE).rgb());
    EXPECT_NE(image.pixelColor(3, y - window->GetLineHeight()).rgb(),
              Gui::GetColor(Gui::COLOR_PC_INACTIVE).rgb());
    EXPECT_FALSE(SaveWidgetPng(window.get(), "DisassemblyWindow").isEmpty());
}

TEST_F(DisassemblyOnTarget, PagingDownAndBackKeepsEveryInstructionOnce)
{
    StartAtMainWithWindow(30);
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    const QStringList start = VisibleTexts();
    const I64 startTop = window->GetTopAddress();

    Press(Qt::Key_PageDown, 30);
    // Rows passed on the way stay cached, so paging down adds to the range and paging back finds
    // the same rows again.
    EXPECT_GE(window->GetRange().lines.size(), 300);
    Press(Qt::Key_PageUp, 30);
    EXPECT_EQ(VisibleTexts(), start);
    // Above the first cached row: rows arrive from above and the view stays where it is.
    Press(Qt::Key_PageUp, 5);
    // Five pages up go beyond the first row shown at the start, so rows have to be added above.
    // Five pages down must then land on the same address although every row number has changed.
    EXPECT_LT(window->GetFirstAddress(), startTop);
    Press(Qt::Key_PageDown, 5);
    EXPECT_EQ(window->GetTopAddress(), startTop);
    EXPECT_EQ(VisibleTexts(), start);

    const std::vector<U32> rows = InstructionAddresses();
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], rows[i - 1] + ICACHE_GetInstSize(rows[i - 1])) << "row " << i;
    // The rows were fetched in many pieces in both directions. One walk by the device from the
    // first address must give the same list.
    EXPECT_EQ(Addresses(rows.front(), U32(rows.size()), 0), rows) << "the device's own walk";

    // The arrows move the selection from the PC row one row at a time, scrolling at the edges.
    Press(Qt::Key_Down, 25);
    EXPECT_GT(window->GetLineAddress(window->GetSelected()), I64(kDemoMain));
    Press(Qt::Key_Up, 25);
    EXPECT_EQ(window->GetSelected(), window->GetLastIndex(kDemoMain));
}

TEST_F(DisassemblyOnTarget, GotoAddressRemembersItsInputAcrossARestart)
{
    // A first run: nothing remembered yet.
    QSettings().remove(QStringLiteral("AppData/DisassemblyWindow"));
    StartAtMainWithWindow(30);
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    // The command that turns the text into an address, as the main window runs it.
    const CCommandStub viewDisassembly("actionViewDisassembly", Action::CMD_ViewDisassembly, [&] {
        // Resolving needs somewhere to put the kind of match, but the test has no use for it.
        int kind = 0;
        window->GotoAddress(
            ElfWrap::ResolveTextToAddr(Action::GetSingleArg(Action::CMD_ViewDisassembly), &kind), true, true);
    });

    QString offered;
    CScriptedPrompter::Get().ExpectDialog(
        "Goto Address", {Answer::Inspect([&](QDialog* d) { offered = d->findChild<QLineEdit*>()->text(); }),
                         Answer::Type("Leaf"), Answer::Press(QDialogButtonBox::Ok)});
    // The dialog runs the View Disassembly command with the text typed, and the stub resolves it
    // and moves the window. "Leaf" thus takes the same way as an address would.
    window->actionAsmViewAddress->trigger();
    Settle();
    EXPECT_EQ(offered, "0");
    EXPECT_EQ(window->GetLineAddress(window->GetSelected()), kDemoLeaf);

    // A new window knows nothing of the old one's members, so the text it offers must come from
    // the stored settings.
    window.reset();
    MakeWindow(30);
    CScriptedPrompter::Get().ExpectDialog(
        "Goto Address", {Answer::Inspect([&](QDialog* d) { offered = d->findChild<QLineEdit*>()->text(); }),
                         Answer::Press(QDialogButtonBox::Cancel)});
    window->actionAsmViewAddress->trigger();
    EXPECT_EQ(offered, "Leaf");
    EXPECT_EQ(Action::GetArgs(Action::CMD_AsmViewAddress), QStringList{"0"});
}

TEST_F(DisassemblyOnTarget, SideBarClicksSetAndClearBreakpoints)
{
    StartAtMainWithWindow(30);
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    // The breakpoint window's set and clear, as the device sees them.
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
    // Breakpoint windows of earlier tests linked the commands to their own actions.
    Action::LinkWindowActions(breakpoints);
    // The commands that ran, in order, so that a click that runs none can be told from one that
    // runs the wrong one.
    std::vector<int> commands;
    auto hook = [&](QAction* action, int id, BP_STATES state) {
        Action::SetEnabled(action, true);
        return QObject::connect(action, &QAction::triggered, [&, id, state] {
            commands.push_back(id);
            // Base 0 lets the prefix decide, so an address written with 0x is read as hexadecimal.
            const U32 address = Action::GetSingleArg(id).toUInt(nullptr, 0);
            if (state == BP_STATE_OFF) {
                device->ScheduleClearBreakpoint(address);
            } else {
                device->ScheduleSetBreakpoint(address, state, BP_TYPE_ANY);
            }
        });
    };
    // As the main window wires them: the clicked address becomes the breakpoint window's current
    // row, whose state enables its actions.
    const QList<QMetaObject::Connection> links = {
        hook(breakpoints->actionBpSet, Action::CMD_BpSet, BP_STATE_ON),
        hook(breakpoints->actionBpClear, Action::CMD_BpClear, BP_STATE_OFF),
        QObject::connect(window.get(), &CWindow::InstrSelected, breakpoints, &CWindow::OnInstrSelected)};
    const int row = RowOf(0x8E);
    // The middle of the row, so that rounding at a row's edge does not matter. The same point
    // serves for the canvas later, as both draw a row at the same height.
    const QPoint point(5, row * window->GetLineHeight() + window->GetLineHeight() / 2);
    auto click = [&](Qt::MouseButton button) {
        QTest::mouseClick(window->GetSideBar(), button, {}, point);
        // The click schedules a job. The device has to finish and its events have to be delivered
        // before the state is read.
        WaitIdle();
        Drain();
    };
    click(Qt::LeftButton);
    EXPECT_EQ(device->GetBreakpoint(0x8E).state, BP_STATE_ON);
    EXPECT_EQ(window->GetSideBar()->GetLineState(row), CSideBar::STATE_BP);
    // The right button must leave the breakpoint as it is, and the list of commands below shows
    // that it runs neither of the two.
    click(Qt::RightButton);
    EXPECT_EQ(device->GetBreakpoint(0x8E).state, BP_STATE_ON);
    click(Qt::LeftButton);
    EXPECT_EQ(device->GetBreakpoint(0x8E).state, BP_STATE_OFF);
    EXPECT_EQ(commands, (std::vector<int>{Action::CMD_BpSet, Action::CMD_BpClear}));
    // A double click on the row does the same.
    QTest::mouseDClick(window->GetCanvas()->viewport(), Qt::LeftButton, {}, point);
    WaitIdle();
    Drain();
    EXPECT_EQ(device->GetBreakpoint(0x8E).state, BP_STATE_ON);
    // The hooks refer to locals of this test, while the breakpoint window and its actions are not
    // destroyed with it. Left connected, a later trigger would use variables that no longer exist.
    for (const QMetaObject::Connection& link : links)
        QObject::disconnect(link);
}

TEST_F(DisassemblyOnTarget, StepOverRunsPastACallAndStepsElsewhere)
{
    StartDemoAt(listener, 0x82);
    MakeWindow(30);
    ASSERT_TRUE(ICACHE_IsCall(0x82));
    auto stepOver = [&](U32 expected) {
        listener.Clear();
        ASSERT_EQ(window->StepOverInstAsync(), 0);
        // The PC alone is not enough, since it can be read while the step is still being carried
        // out. The next step may start once the target has halted and the step is over.
        ASSERT_TRUE(WaitFor([&] {
            return device->GetCurrentPC() == expected && !device->IsRunning() && !device->IsStepInProgress();
        })) << Dump(listener);
        WaitIdle();
        Drain();
    };
    // The call at 0x82 is four bytes long, so stepping over it ends at 0x86 and not inside the
    // function called.
    stepOver(0x86);
    EXPECT_TRUE(listener.Has("HaltDone(0x86,3)")) << Dump(listener);
    stepOver(0x8A);
    ASSERT_EQ(window->StepIntoInstAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return device->GetCurrentPC() == 0x8E && !device->IsStepInProgress(); }));
}

TEST_F(DisassemblyOnTarget, TogglingSourceAndLabelsKeepsTheTopAddress)
{
    StartAtMainWithWindow(30);
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    // The top is put on the instruction row itself. A label or source row there would vanish when
    // its kind is switched off.
    window->ScrollTo(window->GetLastIndex(kDemoMain), false);
    const I64 top = window->GetTopAddress();
    for (int id : {PREF_ASM_SHOW_SOURCE, PREF_ASM_SHOW_LABELS}) {
        SetPref(id, 0);
        window->SetPreference(id, 0);
        // Switching a kind of header changes the number of rows for each address, so the rows are
        // loaded anew from the top address and not patched.
        EXPECT_EQ(window->GetPendingRequests().last(), (CAsmRequest{U32(top), 30, 0}));
        Settle();
        EXPECT_EQ(window->GetTopAddress(), top);
    }
    EXPECT_FALSE(window->actionAsmShowSource->isChecked());
    EXPECT_FALSE(window->actionAsmShowLabels->isChecked());
    for (int i = 0; i < window->GetRange().lines.size(); ++i)
        EXPECT_FALSE(window->IsHeaderLine(i)) << i;
    SetPref(PREF_ASM_SHOW_LABELS, 1);
    window->SetPreference(PREF_ASM_SHOW_LABELS, 1);
    Settle();
    // With labels back there are more rows above and between the instructions, yet the view still
    // begins at the same address.
    EXPECT_EQ(window->GetTopAddress(), top);
    EXPECT_EQ(window->GetRange().lines[window->GetFirstIndex(kDemoMain)].text, "main");
}

// A C++ program's labels are gdb's with demangled names (symbols.gdb.txt): a function's start
// row names it with its scope, template arguments and parameters, main as "main()", and a call's
// operand names the function called.
TEST_F(DisassemblyOnTarget, CppLabelsAreGdbsDemangledNames)
{
    StartFixtureAt(listener, "cpp_o0.elf", 0x10C);
    MakeWindow(24);
    window->OnDeviceHaltDone(0x10C, HALT_REASONS(3));
    Settle();
    const QString sum = QStringLiteral("sensor::Sum<short, 4u>(std::array<short, 4u> const&)");
    // value(0) gives an empty row if nothing was made for the address, so the comparison fails
    // instead of reading past the list.
    EXPECT_EQ(window->MakeLines(0xD4).value(0).text, QStringLiteral("main()"));
    EXPECT_EQ(window->MakeLines(0x272).value(0).text, sum);
    EXPECT_EQ(window->MakeLines(0x2EE).value(0).text,
              QStringLiteral("std::array<short, 4u>::operator[](unsigned int) const"));
    const QString call = window->GetRange().lines[window->GetLastIndex(0x10C)].text;
    // The operand names the target and then gives its address in hexadecimal, 272, the same
    // address whose label was checked above.
    EXPECT_TRUE(call.contains(QStringLiteral("<") + sum + QStringLiteral("> ;272"))) << call.toStdString();
    window->ScrollTo(window->GetFirstIndex(0x10C) - 6, false);
    Settle();
    EXPECT_FALSE(SaveWidgetPng(window.get(), "DisassemblyWindowCpp").isEmpty());
}

TEST_F(DisassemblyOnTarget, ActionsFollowTheTargetAndTheTraceCapability)
{
    StartAtMainWithWindow(30);
    window->UpdateActions();
    EXPECT_TRUE(window->actionAsmViewPC->isEnabled());
    EXPECT_TRUE(window->actionAsmRunToCursor->isEnabled());
    EXPECT_TRUE(window->actionAsmViewAddress->isEnabled());
    EXPECT_TRUE(window->actionAsmShowCodeProfile->isVisible());

    CDeviceTestAccess::TRACE_STATE state;
    state.traceCapable = false;
    CDeviceTestAccess::SetTraceState(state);
    window->UpdateActions();
    EXPECT_FALSE(window->actionAsmShowCodeProfile->isVisible());
    EXPECT_FALSE(window->actionAsmResetCodeProfile->isVisible());
    // The trace state is set through a static call and not on this window, so it is put back
    // before the test goes on.
    state.traceCapable = true;
    CDeviceTestAccess::SetTraceState(state);

    // Run To Cursor hands over the selected row's address as eight digits.
    window->OnDeviceHaltDone(kDemoMain, HALT_REASONS(3));
    Settle();
    QStringList handed;
    // The stub just notes the arguments and the target does not run. The row of 0x8E is handed
    // over without a prefix and padded to eight digits.
    const CCommandStub runTo("actionDebugRunTo", Action::CMD_DebugRunTo,
                             [&] { handed = Action::GetArgs(Action::CMD_DebugRunTo); });
    window->SelectLine(window->GetLastIndex(0x8E), false);
    window->actionAsmRunToCursor->trigger();
    EXPECT_EQ(handed, QStringList{"0000008E"});
}
