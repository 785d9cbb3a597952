// The call graph window over the static call graph of cm4_o0_dw4.elf: recursion and
// function-pointer rows, grouped call sites, paths unfolded by name and by stack use, the source
// commands, building on demand, and a top-level walk that reaches the engine's step limit.
#include "gui/runcontrol/CallGraphWindow.h"
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "elf/CallGraph.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "script/Action.h"

#include <QCoreApplication>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Grouping is a static setting of the model, shared by all its instances. The fixture therefore
// turns it on before and after each test, so that a test which switches it off cannot affect the
// next one.
class CallGraphWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf")), 0);
        CCallGraphDataModel::SetGroupCallees(true);
    }
    void TearDown() override
    {
        // The window is released while the ELF file its graph was built from is still open.
        window.reset();
        CCallGraphDataModel::SetGroupCallees(true);
        ElfWrap::Close();
    }
    void Show()
    {
        window = std::make_unique<CCallGraphWindow>();
        window->resize(700, 400);
        window->show();
        // The window has to be visible before Update, because a hidden one builds nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->Update();
    }
    CCallGraphDataModel* Model() const { return window->GetCallGraphModel(); }
    // The row of that name below the parent (a source index), invalid when none.
    QModelIndex Row(const QString& name, const QModelIndex& parent = QModelIndex()) const
    {
        // Matching is by the exact text of the first column, and the first hit wins. With grouping
        // off, a callee called twice has two rows of the same name and this returns the upper one.
        for (int row = 0; row < Model()->rowCount(parent); ++row) {
            const QModelIndex index = Model()->index(row, 0, parent);
            if (index.data().toString() == name) return index;
        }
        return QModelIndex();
    }
    QStringList Cells(const QModelIndex& index) const
    {
        QStringList cells;
        for (int column = 0; column < CCallGraphDataModel::kColumnCount; ++column)
            cells << index.siblingAtColumn(column).data().toString();
        return cells;
    }
    // The view shows a mapped model, while the tests work with indexes of the source model, so
    // each index is translated on its way to the view.
    void Expand(const QModelIndex& index) { window->ExpandItem(window->MapFromSource(index)); }
    bool IsExpanded(const QModelIndex& index) const
    {
        return qobject_cast<QTreeView*>(window->GetView())->isExpanded(window->MapFromSource(index));
    }
    // main's row, its own callees built by expanding the top-level row above it.
    QModelIndex Main()
    {
        // The lookup is repeated on each call and the row expanded only if it is closed. Tests can
        // therefore call this again after the graph was rebuilt instead of keeping an old index.
        const QModelIndex reset = Row("Reset_Handler");
        if (!IsExpanded(reset)) Expand(reset);
        return Row("main", reset);
    }

    std::unique_ptr<CCallGraphWindow> window;
};

TEST_F(CallGraphWindowTest, RecursionAndFunctionPointerRows)
{
    Show();
    CModelCheck check(Model());
    const QModelIndex main = Main();
    ASSERT_TRUE(main.isValid());
    Expand(main);
    const QModelIndex factorial = Row("Factorial", main);
    ASSERT_TRUE(factorial.isValid());
    Expand(factorial);
    // The repeated call gets a row of its own without children, which ends the unfolding of a
    // function that calls itself.
    const QModelIndex recursion = Row("Factorial <recursion>", factorial);
    ASSERT_TRUE(recursion.isValid());
    const QStringList cells = Cells(recursion);
    EXPECT_EQ(cells[1], "16+");
    EXPECT_EQ(cells[2], "N/A");
    EXPECT_EQ(cells[3], "0");
    EXPECT_FALSE(Model()->hasChildren(recursion));
    EXPECT_EQ(Cells(factorial)[3], "1 + R");

    const QModelIndex apply = Row("Apply", main);
    ASSERT_TRUE(apply.isValid());
    // Recursion and calls through a pointer are marked alike: a plus behind the figure in column
    // 1, and R or FP added to the depth in column 3.
    EXPECT_EQ(Cells(apply)[3], "1 + FP");
    EXPECT_EQ(Cells(apply)[1], "24+");
    Expand(apply);
    const QModelIndex fp = Row("<fp-call>", apply);
    ASSERT_TRUE(fp.isValid());
    // The target of a pointer call is unknown, so its row has no stack figures and a depth of 0.
    EXPECT_EQ(Cells(fp).mid(1, 3), (QStringList{"N/A", "N/A", "0"}));
    // A frame of 632 bytes groups nothing; the sort keys are numbers.
    EXPECT_EQ(Row("FillBuffer", main).siblingAtColumn(2).data(CCallGraphDataModel::kSortRole).toInt(), 632);
}

TEST_F(CallGraphWindowTest, GroupCalleesJoinsSitesAndKeepsExpansion)
{
    Show();
    CModelCheck check(Model());
    ASSERT_TRUE(Main().isValid());
    Expand(Main());
    Expand(Row("Factorial", Main()));
    const QModelIndex apply = Row("Apply", Main());
    ASSERT_TRUE(apply.isValid());
    // Columns 4 and 5 have one entry per call site. main calls Apply twice, so the grouped row
    // holds two entries with one comma between them.
    EXPECT_EQ(Cells(apply)[5].split(", ").size(), 2);
    EXPECT_EQ(Cells(apply)[4].count(", "), 1);

    // The action flips the static setting and rebuilds the rows, which is why the indexes below
    // are looked up afresh.
    window->actionCallGraphGroupCallees->trigger();
    EXPECT_FALSE(CCallGraphDataModel::IsGroupCallees());
    int applies = 0;
    for (int row = 0; row < Model()->rowCount(Main()); ++row)
        applies += Model()->index(row, 0, Main()).data().toString() == "Apply";
    EXPECT_EQ(applies, 2);
    // Expansion has to be carried over to the new rows, at main as well as one level deeper at
    // Factorial.
    EXPECT_TRUE(IsExpanded(Main()));
    EXPECT_TRUE(IsExpanded(Row("Factorial", Main())));

    window->actionCallGraphGroupCallees->trigger();
    EXPECT_EQ(Cells(Row("Apply", Main()))[5].split(", ").size(), 2);
    EXPECT_TRUE(IsExpanded(Row("Factorial", Main())));
}

TEST_F(CallGraphWindowTest, ShowFunctionAndMaxStackPathSelectTheirRows)
{
    Show();
    CModelCheck check(Model());
    window->ShowFunction("Factorial");
    // GetCurrentIndex returns an index of the view, which is mapped back before its parents are
    // followed. The chain shows that the path was unfolded from the top-level function down.
    QModelIndex current = window->MapToSource(window->GetCurrentIndex(0));
    EXPECT_EQ(current.data().toString(), "Factorial");
    EXPECT_EQ(current.parent().data().toString(), "main");
    EXPECT_EQ(current.parent().parent().data().toString(), "Reset_Handler");

    // A top-level function selects its own row.
    window->ShowFunction("Reset_Handler");
    current = window->MapToSource(window->GetCurrentIndex(0));
    EXPECT_EQ(current.data().toString(), "Reset_Handler");
    EXPECT_FALSE(current.parent().isValid());

    // From the top: main, then the callee of largest total stack (FillBuffer's 632 bytes).
    window->actionCallGraphShowMaxPath->trigger();
    current = window->MapToSource(window->GetCurrentIndex(0));
    EXPECT_EQ(current.data().toString(), "FillBuffer");
    EXPECT_EQ(current.parent().data().toString(), "main");
}

TEST_F(CallGraphWindowTest, SourceCommandsTakeTheRowsLocations)
{
    Show();
    const QModelIndex reset = Row("Reset_Handler");
    ASSERT_TRUE(reset.isValid());
    window->SetCurrentIndex(window->MapFromSource(reset));
    window->UpdateActions();
    // A top-level row has no caller in the tree, so there is no call site to show.
    EXPECT_FALSE(window->actionCallGraphViewCallSite->isEnabled());

    Expand(Main());
    const QModelIndex factorial = Row("Factorial", Main());
    window->SetCurrentIndex(window->MapFromSource(factorial));
    window->UpdateActions();
    EXPECT_TRUE(window->actionCallGraphViewCallSite->isEnabled());
    EXPECT_TRUE(window->actionCallGraphViewImpl->isEnabled());
    const CCallGraphNode* node = CCallGraphDataModel::NodeOf(factorial);
    // The command is not linked here: its arguments are kept and it reports itself disabled.
    window->actionCallGraphViewCallSite->trigger();
    EXPECT_EQ(Action::GetError(Action::CMD_ViewSource), QString());
    // The display text has the form "main.c:line"; the part before the colon is compared, so the
    // test does not depend on the line of the call.
    EXPECT_EQ(node->callSiteLocs.value(0).GetDisplayText().section(':', 0, 0), "main.c");
    // The function's first address belongs to the line of its opening brace.
    EXPECT_EQ(node->funcLoc.line, 18u);
}

TEST_F(CallGraphWindowTest, ClosedWindowStaysEmptyUntilShown)
{
    window = std::make_unique<CCallGraphWindow>();
    // Update on a window that was never shown leaves it empty. The graph is built once the window
    // is visible and has been told so, which the test does itself by calling OnVisibilityChanged.
    window->Update();
    EXPECT_TRUE(window->IsEmpty());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->OnVisibilityChanged(true);
    EXPECT_FALSE(window->IsEmpty());
    EXPECT_TRUE(Row("Reset_Handler").isValid());
}

// A layered graph, every function calling each of the next layer: a walk from the top passes
// the engine's step limit.
TEST(CallGraphLimit, DenseGraphMarksTheDepthCellAndLogsOnce)
{
    // Function 1 is the top, and layer n holds functions 2 + 8n to 9 + 8n, 65 in all. Each layer
    // multiplies the paths by eight, so 8 layers give 8^8, or 16,777,216, paths from the top,
    // although the graph has only 456 edges.
    constexpr U32 kLayers = 8;
    constexpr U32 kWidth = 8;
    constexpr U32 kFuncs = kLayers * kWidth + 1;
    std::vector<U32> syms(kFuncs);
    std::vector<I32> stacks(kFuncs, 8);
    for (U32 i = 0; i < kFuncs; ++i)
        syms[i] = i + 1;
    // Function numbers start at 1, as the edges below use them, so the table needs one record more
    // than there are functions.
    ASSERT_EQ(_CgCreateRecords(kFuncs + 1, kFuncs, syms.data(), stacks.data()), 0);
    for (U32 w = 0; w < kWidth; ++w)
        ASSERT_EQ(CG_AddEdge(1, 2 + w, 0x100 + w), 0);
    for (U32 layer = 0; layer + 1 < kLayers; ++layer)
        for (U32 from = 0; from < kWidth; ++from)
            for (U32 to = 0; to < kWidth; ++to)
                ASSERT_EQ(CG_AddEdge(2 + layer * kWidth + from, 2 + (layer + 1) * kWidth + to, 0x200), 0);
    // Roots can be determined only once the edges are in. Function 1 is the only one without a
    // caller, hence the single top-level row.
    CG_FindRoots();

    CCallGraphWindow window;
    QStringList debug;
    // A message handler is a plain function pointer, so the lambda cannot capture the local list.
    // It reaches the list through this static pointer.
    static QStringList* sink = nullptr;
    sink = &debug;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg && text.startsWith("Call Graph")) sink->append(text);
        });
    window.GetCallGraphModel()->Build();
    // The old handler is back before anything is checked, so messages no longer go to the sink,
    // which points at a local list.
    qInstallMessageHandler(previous);
    CCallGraphDataModel* model = window.GetCallGraphModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex depth = model->index(0, CCallGraphDataModel::kColumnDepth);
    EXPECT_FALSE(depth.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(depth.data(Qt::ToolTipRole).toString(),
              "Stack usage analysis for this function exceeded the computation limit and was aborted "
              "prematurely");
    EXPECT_EQ(debug,
              QStringList{"Call Graph analysis of 1 function(s) was aborted prematurely at computation "
                          "limit."});
    // Rows below carry no step count.
    EXPECT_EQ(model->index(0, CCallGraphDataModel::kColumnDepth, model->index(0, 0)).data(Qt::ToolTipRole),
              QString());
    // The graph records are global, so the artificial graph is dropped for the tests that follow.
    CG_Reset();
}

} // namespace

namespace {

// The demo's call of KVT_Write (0xD2) carries a zero-length row of line 31 before the row of its
// own line 52: the call site is line 52, as gdb places the address.
TEST(CallGraphDemoTest, CallSitesTakeTheLineOfTheirAddress)
{
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    {
        // The inner scope destroys the window before the ELF file is closed.
        auto window = std::make_unique<CCallGraphWindow>();
        window->resize(700, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->Update();
        CCallGraphDataModel* model = window->GetCallGraphModel();
        const auto row = [model](const QString& name, const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                if (model->index(r, 0, parent).data().toString() == name) return model->index(r, 0, parent);
            }
            return QModelIndex();
        };
        const QModelIndex reset = row("Reset_Handler", QModelIndex());
        // Callee rows are built on expansion, so the path has to be opened level by level: main
        // can be found only after this, and KVT_Write only after main is expanded.
        window->ExpandItem(window->MapFromSource(reset));
        const QModelIndex main = row("main", reset);
        window->ExpandItem(window->MapFromSource(main));
        const QModelIndex write = row("KVT_Write", main);
        ASSERT_TRUE(write.isValid());
        const CCallGraphNode* node = CCallGraphDataModel::NodeOf(write);
        ASSERT_EQ(node->callSiteLocs.size(), 1);
        EXPECT_EQ(node->callSiteLocs.value(0).GetDisplayText(), "demo.c:52");
    }
    ElfWrap::Close();
    // The root path added above is global too and would otherwise remain for later tests.
    TvFile::ClearFileFinder();
}

} // namespace
