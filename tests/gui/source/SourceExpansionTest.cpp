// Inline disassembly in the source editor: blocks, the request protocol, expand and collapse with
// their cursor moves, and the per-file history, on main.c of the -O0 fixture program.
#include "gui/source/SourceEditor.h"

#include "ExpandedRows.h"
#include "GuiTest.h"
#include "ProgramScope.h"
#include "ScopedPreference.h"
#include "app/SysVar.h"
#include "device/DeviceTestSupport.h"
#include "gui/framework/Colors.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Drives a CSourceEditor showing main.c through the expansion protocol: a request collects
// instruction addresses and emits LineExpansionRequested, and rows appear once
// PerformPendingExpansions runs. The fixture sets the connected and halted flags directly, and the
// tests find suitable lines in the debug information instead of fixing line numbers. Expanding
// shifts the rows below while line numbers stay, so line and row are kept apart and converted with
// GetRowOfLine. Two tests without the fixture check the static block and text helpers.
class SourceExpansionTest : public DisconnectedDeviceTest
{
protected:
    void SetUp() override
    {
        DisconnectedDeviceTest::SetUp();
        // The program member opens in its constructor, before SetUp, so a failure first shows
        // here. A fatal failure in SetUp makes GoogleTest skip the test body but still run
        // TearDown.
        ASSERT_TRUE(program.opened);
        auto* layout = new QGridLayout(&host);
        editor = new CSourceEditor(&host);
        vertical = new QScrollBar(Qt::Vertical, &host);
        layout->addWidget(editor, 0, 0);
        layout->addWidget(vertical, 0, 1);
        editor->SetScrollBars(vertical, nullptr);
        host.resize(500, 400);
        mainPath = CProgramScope::PathOf("main.c");
        editor->OpenFile(mainPath);
        ASSERT_GT(editor->GetRowCount(), 60);
        fileIndex = editor->GetDocument().GetFileIndex();
        // The flags are set last, after the file is open, so opening main.c itself happens before
        // the device counts as connected.
        CDeviceTestAccess::SetConnected(true);
        CDeviceTestAccess::SetHalted(true);
    }
    void TearDown() override
    {
        // These are static setters, so the state would outlast the fixture object if it were not
        // reset here.
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        DeviceTest::TearDown();
    }

    // The first line of main.c after the given one whose code is at least count instructions.
    int LineWithInstructions(int count, int after = 0) const
    {
        // The row count serves as the upper bound for line numbers. It equals the line count while
        // nothing is expanded and grows with inserted rows, so the scan may run past the last line
        // but does not stop short of it.
        for (int line = after + 1; line <= editor->GetRowCount(); ++line)
            if (ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(fileIndex, U32(line), 0)).size() >= count) return line;
        // Lines count from 1, so 0 can stand for "no such line".
        return 0;
    }
    // Requests the line's expansion and performs it as the owner would after decoding.
    void Expand(int line)
    {
        // The row is looked up on each call because an expansion higher up would have moved it.
        editor->RequestExpandLine(editor->GetRowOfLine(line));
        editor->PerformPendingExpansions();
        editor->ClearPendingExpansions();
    }

    // Members are destroyed in reverse order, so host and its child widgets go before the program
    // scope does.
    CProgramScope program;
    QWidget host;
    // Owned by host through the Qt parent, like the scroll bar; neither may be deleted here.
    CSourceEditor* editor = nullptr;
    QScrollBar* vertical = nullptr;
    QString mainPath;
    U32 fileIndex = 0;
};

TEST(SourceExpansionBlocks, NewBlockWhereAddressesJumpByMoreThanFour)
{
    const struct
    {
        QList<U32> addresses;
        // One block number per address, from 0. The distance counts in both directions: 0x200 to
        // 0x100 starts a new block, while 0x104 back to 0x100 is exactly 4 and stays in block 0.
        QList<int> blocks;
    } cases[] = {
        {{0x100, 0x102, 0x104, 0x200}, {0, 0, 0, 1}},
        {{0x100, 0x104, 0x108}, {0, 0, 0}},
        {{0x200, 0x100, 0x102, 0x300}, {0, 1, 1, 2}},
        {{0x104, 0x100}, {0, 0}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSourceEditor::GetExpansionBlocks(c.addresses), c.blocks) << c.addresses.size();
}

TEST_F(SourceExpansionTest, OddBlocksTakeTheAlternateBackground)
{
    const int row = editor->GetRowOfLine(LineWithInstructions(1));
    const QList<U32> addresses = {0x100, 0x102, 0x104, 0x200};
    ExpandWithInstructionRows(editor->GetDocument(), row, editor->GetLine(row).lineNumber, addresses);
    const QList<int> blocks = CSourceEditor::GetExpansionBlocks(addresses);
    // The block numbers are assigned by hand to the made-up rows: 0, 0, 0 for the first three and
    // 1 for 0x200.
    for (int i = 0; i < 4; ++i)
        editor->GetDocument().Rows()[row + 1 + i].block = blocks[i];
    const QRgb normal = Gui::GetColor(Gui::COLOR_INLINE_ASM_BACKG).rgba();
    const QRgb alternate = Gui::GetColor(Gui::COLOR_INLINE_ASM_BACKG_ALTERNATE).rgba();
    // With equal colours the two checks below could not tell the blocks apart.
    ASSERT_NE(normal, alternate);
    // The text row is at row, so row + 3 is the third instruction (0x104, block 0) and row + 4 is
    // 0x200 in block 1.
    EXPECT_EQ(editor->GetRowBackground(row + 3), normal);
    EXPECT_EQ(editor->GetRowBackground(row + 4), alternate);
}

TEST_F(SourceExpansionTest, RequestThenPerformInsertsOneRowPerInstruction)
{
    const int line = LineWithInstructions(4);
    ASSERT_GT(line, 0);
    const CSrcLoc loc(fileIndex, U32(line), 0);
    const QList<U32> addresses = ElfWrap::GetSrcLineInstrAddrs(loc);
    const int rows = editor->GetRowCount();
    const int row = editor->GetRowOfLine(line);
    QSignalSpy requested(editor, &CSourceEditor::LineExpansionRequested);
    QSignalSpy toggled(editor, &CSourceEditor::LineExpansionStateToggled);

    editor->RequestExpandLine(row);
    EXPECT_EQ(requested.count(), 1);
    // Pending addresses come back ascending, whereas the text row's instrAddrs and the child rows
    // keep the order of the debug information, so only this comparison uses a sorted copy.
    QList<U32> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(editor->GetPendingExpansionAddrs(), sorted);
    EXPECT_EQ(editor->GetRowCount(), rows) << "nothing changes before the owner performs the request";

    editor->PerformPendingExpansions();
    editor->ClearPendingExpansions();
    ASSERT_EQ(editor->GetRowCount(), rows + addresses.size());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), line);
    const SourceLine& text = editor->GetLine(row);
    EXPECT_TRUE(text.isExpanded);
    EXPECT_EQ(text.childCount, addresses.size());
    EXPECT_EQ(text.instrAddrs, addresses);
    EXPECT_EQ(U32(text.lastAddress), addresses.last());
    const QList<int> blocks = CSourceEditor::GetExpansionBlocks(addresses);
    for (int i = 0; i < addresses.size(); ++i) {
        const SourceLine& child = editor->GetLine(row + 1 + i);
        EXPECT_FALSE(child.isText);
        EXPECT_EQ(child.address, addresses[i]);
        // Child indexes start at 1.
        EXPECT_EQ(child.childIndex, i + 1);
        EXPECT_EQ(child.lineNumber, line);
        EXPECT_EQ(child.block, blocks[i]);
        // Only the text row carries the last address of the expansion; instruction rows hold -1.
        EXPECT_EQ(child.lastAddress, -1);
        EXPECT_EQ(child.text.View().toString(), CSourceEditor::FormatExpansionText(addresses[i], child.opcodeSize == 2));
    }
    // The next source line still follows the rows.
    EXPECT_EQ(editor->GetLine(row + 1 + addresses.size()).lineNumber, line + 1);
    // The line-to-row mapping has to count the inserted rows as well, not just the stored line
    // number.
    EXPECT_EQ(editor->GetRowOfLine(line + 1), row + 1 + addresses.size());

    // A second expansion of the same line neither repeats rows nor history entries.
    Expand(line);
    EXPECT_EQ(editor->GetRowCount(), rows + addresses.size());
    EXPECT_EQ(editor->GetLineExpansionHistory(fileIndex), QList<CSrcLoc>{loc});
}

TEST_F(SourceExpansionTest, CollapseMovesTheCursorUpButNotAboveTheLine)
{
    const int line = LineWithInstructions(4);
    const int row = editor->GetRowOfLine(line);
    const int n = int(ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(fileIndex, U32(line), 0)).size());
    const struct
    {
        const char* what;
        int cursorBefore; // rows below the text row, after expanding
        // With n = 4 a cursor 7 rows below moves up 4 to 3. From 2 the same move would end at -2,
        // so it stops on the text row at 0.
        int cursorAfter;
    } cases[] = {
        {"three rows below the expansion", n + 3, 3},
        {"on a removed row", 2, 0},
        {"on the text row", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expands anew, since the previous one collapsed the line. The cursor is placed
        // afterwards because expanding moves it too.
        Expand(line);
        editor->SetCursorPos(2, row + c.cursorBefore);
        // Created after the expansion, so it counts only the signal of the collapse.
        QSignalSpy toggled(editor, &CSourceEditor::LineExpansionStateToggled);
        editor->CollapseLine(row);
        EXPECT_EQ(editor->GetCursorPos().y(), row + c.cursorAfter);
        EXPECT_FALSE(editor->GetLine(row).isExpanded);
        EXPECT_EQ(editor->GetLine(row + 1).lineNumber, line + 1);
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_EQ(toggled.at(0).at(0).toInt(), line);
        EXPECT_TRUE(editor->GetLineExpansionHistory(fileIndex).isEmpty()) << "a collapsed line is forgotten";
    }

    // Expanding moves a cursor below the line down by the inserted rows.
    editor->SetCursorPos(1, row + 5);
    Expand(line);
    // With n = 4 the cursor goes from row + 5 to row + 9 and so stays on the same source line.
    EXPECT_EQ(editor->GetCursorPos().y(), row + 5 + n);
}

TEST_F(SourceExpansionTest, RequestsWithoutAnExpandableLineSendNothing)
{
    QSignalSpy requested(editor, &CSourceEditor::LineExpansionRequested);
    editor->RequestLineExpansions({});
    // Two locations without code to show: the first line, and a line number far beyond the end of
    // the file.
    editor->RequestLineExpansions({CSrcLoc(fileIndex, 1, 0), CSrcLoc(fileIndex, 100000, 0)});
    editor->RequestExpandLine(editor->GetRowOfLine(1));
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(editor->GetPendingExpansionAddrs().isEmpty());
}

TEST_F(SourceExpansionTest, HistoryOutlivesDocumentsUntilForgotten)
{
    const int first = LineWithInstructions(4);
    // The search resumes at first + 1, so the two lines differ and second lies below first.
    const int second = LineWithInstructions(1, first);
    Expand(first);
    Expand(second);
    ASSERT_EQ(editor->GetLineExpansionHistory(fileIndex).size(), 2);

    // Another file and back, with a PC known: the lines are requested again in line order.
    editor->SetPcAddr(0x100);
    QSignalSpy requested(editor, &CSourceEditor::LineExpansionRequested);
    editor->OpenFile(CProgramScope::PathOf("util.c"));
    editor->OpenFile(mainPath);
    // One signal covers both remembered lines, and opening util.c adds none.
    ASSERT_EQ(requested.count(), 1);
    const QList<CSrcLoc> pending = editor->GetPendingExpansionLocs();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_LT(pending[0].line, pending[1].line);
    // Reopening the file only requests the rows; they return when the request is performed, as
    // with a first expansion.
    editor->PerformPendingExpansions();
    editor->ClearPendingExpansions();
    EXPECT_TRUE(editor->GetLine(editor->GetRowOfLine(first)).isExpanded);
    EXPECT_TRUE(editor->GetLine(editor->GetRowOfLine(second)).isExpanded);
    EXPECT_FALSE(editor->IsAllCollapsed());

    // Collapsing without forgetting keeps the history; with forgetting empties it.
    editor->CollapseAll(false);
    EXPECT_TRUE(editor->IsAllCollapsed());
    EXPECT_EQ(editor->GetLineExpansionHistory(fileIndex).size(), 2);
    // Restoring turns the kept history into pending requests, so it needs a perform call before
    // there is anything to collapse.
    editor->RestoreLineExpansionState();
    editor->PerformPendingExpansions();
    editor->OnActionCollapseAllTriggered();
    EXPECT_TRUE(editor->GetLineExpansionHistory(fileIndex).isEmpty());
}

TEST_F(SourceExpansionTest, DisconnectedNothingCountsAsExpanded)
{
    const int line = LineWithInstructions(4);
    const int row = editor->GetRowOfLine(line);
    Expand(line);
    const int rows = editor->GetRowCount();
    CDeviceTestAccess::SetConnected(false);
    QSignalSpy requested(editor, &CSourceEditor::LineExpansionRequested);
    // The rows inserted while connected are still in the document, but without a connection the
    // collapse leaves them alone.
    editor->CollapseLine(row);
    EXPECT_EQ(editor->GetRowCount(), rows);
    editor->ToggleLineExpansion(row);
    EXPECT_EQ(requested.count(), 1) << "a toggle asks for the expansion again";
    EXPECT_FALSE(editor->IsAllExpanded());
    // The answer follows the connection, not the rows: the inserted rows are still there, yet
    // everything counts as collapsed.
    EXPECT_TRUE(editor->IsAllCollapsed());
}

TEST_F(SourceExpansionTest, WithoutIndentingRowsKeepTheWideOpcodeColumn)
{
    // Set before expanding, because the preference has to be in force when the rows are built.
    ScopedPreference indent(PREF_INDENT_INLINE_ASSEMBLY, 0);
    const int line = LineWithInstructions(1);
    Expand(line);
    const SourceLine& child = editor->GetLine(editor->GetRowOfLine(line) + 1);
    // Size 4 stands for the wide column, hence false for the narrow flag in the expected text.
    EXPECT_EQ(child.opcodeSize, 4);
    EXPECT_EQ(child.text.View().toString(), CSourceEditor::FormatExpansionText(U32(child.address), false));
}

TEST(SourceExpansionText, NarrowingTakesFourBlanksAfterAShortOpcode)
{
    // The seven blanks after B580 shrink to three. The eight-digit opcode below fills the wide
    // column, so its two blanks stay.
    EXPECT_EQ(CSourceEditor::NarrowExpansionText(QStringLiteral("00000100   B580       push {r7, lr}")),
              QStringLiteral("00000100   B580   push {r7, lr}"));
    EXPECT_EQ(CSourceEditor::NarrowExpansionText(QStringLiteral("00000104   F000 F802  bl 0x10C")),
              QStringLiteral("00000104   F000 F802  bl 0x10C"));
}

} // namespace
