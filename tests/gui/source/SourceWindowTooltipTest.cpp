// Symbol values under the pointer while programs halt on the simulated target: a global of the
// demo, a selected array element, and a member inside a member function, found through the object.
#include "device/CallStackSupport.h"
#include "device/StepSupport.h"

#include "CallStackReset.h"
#include "expr/Expression.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QCursor>
#include <QScrollBar>

namespace {

class SourceWindowTooltip : public StepTest
{
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        window = CSourceWindow::GetInstance();
        window->CloseAll();
        window->resize(900, 500);
        window->show();
        ResetTip();
    }
    void TearDown() override
    {
        window->CloseAll();
        ResetTip();
        CCallStackTestAccess::Clear();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        StepTest::TearDown();
    }
    static void ResetTip()
    {
        CToolTip* tip = CToolTip::GetInstance();
        tip->Clear();
        tip->OnTimerTimeout();
    }
    // Halted where the listener left the target: the frames and the scope the evaluator reads.
    void TakeHalt()
    {
        ElfWrap::SetScopePC(Reg(15));
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
    }
    // The source file open with the line on screen; its row.
    int ShowLine(const char* name, int line)
    {
        // By the path found on disk, so that closing the window leaves no text behind under another name.
        window->Open(
            TvFile::ResolvePath(ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QLatin1String(name)))));
        const int row = Editor()->GetRowOfLine(line);
        window->ui->verticalScrollBar->setValue(std::max(0, row - 3));
        return row;
    }
    CSourceEditor* Editor() { return window->GetTextEditor(); }
    // The pointer over the middle of a column; the tip the tool-tip timer asks for there.
    QString TipAt(int row, int column)
    {
        const int height = Editor()->GetLineHeight();
        const QPoint point(Editor()->GetTextLeft() + column * Editor()->GetCharWidth() +
                               Editor()->GetCharWidth() / 2,
                           Editor()->GetVisibleIndexOfRow(row) * height + height / 2);
        QCursor::setPos(Editor()->GetCanvas()->mapToGlobal(point));
        ResetTip();
        window->OnTooltipRequested(QPoint());
        CToolTip::GetInstance()->OnTimerTimeout();
        return CToolTip::GetInstance()->GetShownText();
    }
    static QString Expected(const QString& text)
    {
        CExpression expression(text);
        EXPECT_GT(expression.Evaluate(), 0) << text.toStdString();
        return expression.GetResultSymbol().GetToolTipText(true);
    }
    int ColumnOf(int row, const char* text)
    {
        return int(Editor()->GetLineText(row).indexOf(QLatin1String(text)));
    }

    CSourceWindow* window = nullptr;
};

TEST_F(SourceWindowTooltip, GlobalHoveredInTheHaltedDemo)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);
    TakeHalt();
    const int row = ShowLine("demo.c", 54); // g_counter++;
    const int column = ColumnOf(row, "g_counter");
    ASSERT_GE(column, 0);
    const QString tip = TipAt(row, column + 3);
    EXPECT_EQ(tip, Expected(QStringLiteral("g_counter")));
    EXPECT_TRUE(tip.startsWith(QLatin1String("g_counter"))) << tip.toStdString();
    // Past the end of the text: nothing.
    const QString beyond = TipAt(row, int(Editor()->GetLineText(row).size()) + 8);
    EXPECT_TRUE(beyond.isEmpty()) << beyond.toStdString();
}

TEST_F(SourceWindowTooltip, SelectedArrayElementShowsThatElement)
{
    CStepListener listener;
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf")), 0);
    const U32 file = ElfWrap::GetFileIndexByName(QStringLiteral("main.c"));
    const QList<U32> line = ElfWrap::GetSrcLineAddrs(CSrcLoc(file, 49, 0)); // int total = 0; in main
    ElfWrap::Close();
    ASSERT_FALSE(line.isEmpty());
    StartFixtureAt(listener, "cm4_o0_dw4.elf", line.first());
    TakeHalt();
    const int row = ShowLine("types.c", 23); // g_matrix[2][3] += g_origin.x;
    const int column = ColumnOf(row, "g_matrix[2][3]");
    ASSERT_GE(column, 0);
    Editor()->SelectText(QPoint(column, row), 14);
    const QString tip = TipAt(row, column + 10);
    EXPECT_EQ(tip, Expected(QStringLiteral("g_matrix[2][3]")));
    EXPECT_TRUE(tip.contains(QLatin1String(" Dec:   12 "))) << tip.toStdString();
    // Outside the selection's area no tip shows.
    EXPECT_TRUE(TipAt(row + 3, column + 10).isEmpty());
}

TEST_F(SourceWindowTooltip, MemberInsideAMemberFunctionThroughThis)
{
    CStepListener listener;
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cpp_dw4_types.elf")), 0);
    const U32 file = ElfWrap::GetFileIndexByName(QStringLiteral("classes.cpp"));
    const QList<U32> line = ElfWrap::GetSrcLineAddrs(CSrcLoc(file, 65, 0)); // m_h *= factor;
    ElfWrap::Close();
    ASSERT_FALSE(line.isEmpty());
    StartFixtureAt(listener, "cpp_dw4_types.elf", line.first());
    TakeHalt();
    const int row = ShowLine("classes.cpp", 65);
    const QString tip = TipAt(row, ColumnOf(row, "m_h") + 1);
    EXPECT_EQ(tip, Expected(QStringLiteral("this->m_h")));
    EXPECT_TRUE(tip.startsWith(QLatin1String("this->m_h"))) << tip.toStdString();
    EXPECT_TRUE(window->ResolveTooltipSymbol(QStringLiteral("no_such_member")).GetExpression().isEmpty());
}

} // namespace
