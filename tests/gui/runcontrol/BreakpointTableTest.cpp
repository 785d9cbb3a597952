// The breakpoint window's rows on the simulated target running the demo: their texts, the
// combined values of a source row, the probe's placements, and the view kept across rebuilds.
#include "BreakpointWindowSupport.h"
#include "ScopedFileTextQuery.h"
#include "elf/ICacheTable.h"

#include <QFile>
#include <QScrollBar>
#include <QTreeView>

namespace {

// The demo's source as the source-text holder would give it.
QString DemoFileText(const QString& path, bool /*open*/)
{
    // Other paths, and a demo file that cannot be opened, give a null string, so only demo.c
    // supplies line text.
    if (!path.endsWith(QLatin1String("demo.c"))) return QString();
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/src/demo.c"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each value is given to both functions, which read it differently. As a type, -5 and -1 both read
// "<multiple>"; as an implementation only -1 does, and -5 gives nothing. In 0x13 the 0x10
// outweighs the low bits, which alone, as 3, would read "Soft (RAM)".
TEST(BreakpointTexts, TypeAndImplementationTexts)
{
    const struct
    {
        I64 value;
        const char* type;
        const char* impl;
    } cases[] = {
        {-5, "<multiple>", ""},     {-1, "<multiple>", "<multiple>"}, {0, "Any", ""},
        {1, "Hard", "Hard"},        {2, "Soft", "Soft (RAM)"},        {3, "", "Soft (RAM)"},
        {0x10, "", "Soft (Flash)"}, {0x13, "", "Soft (Flash)"},       {0x20, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBreakpointWindow::GetTypeText(c.value), QLatin1String(c.type)) << c.value;
        EXPECT_EQ(CBreakpointWindow::GetImplText(c.value), QLatin1String(c.impl)) << c.value;
    }
}

TEST_F(BreakpointWindowTest, SourceRowShowsItsLineAndItsChildrenTheirInstructions)
{
    // Installed before the breakpoint is set, because the source row's context "g_counter++;" is
    // taken from this text.
    const ScopedFileTextQuery text(&DemoFileText);
    const CSrcLoc line = DemoLine(54);
    const QList<U32> derived = UseEveryRow(line);
    // The line must map to exactly two addresses: the "(2)" in the location text and the child
    // indexes 0 and 1 rely on it.
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(Model()->GetRows().size(), 1);
    // Fetches the row anew at every use, since a rebuild replaces the row objects and a kept
    // pointer would show old values.
    const auto row = [&] { return Model()->GetRows().first(); };
    EXPECT_EQ(CBreakpointItem::GetLocationText(*row(), true, false), "demo.c:54 (2)");
    EXPECT_EQ(row()->context, "g_counter++;");
    EXPECT_EQ(row()->permittedImpl, "Any");
    for (int i = 0; i < 2; ++i) {
        const CBreakpointItem& child = *row()->children[i];
        EXPECT_FALSE(child.context.isEmpty());
        // A child shows the instruction at its own address, where the parent shows the source
        // line.
        EXPECT_EQ(child.context, ICACHE_GetInstText(derived[i]).trimmed());
        EXPECT_EQ(child.permittedImpl, "Any");
        // The simulated probe places breakpoints in flash with the comparators.
        EXPECT_EQ(child.actualImpl, "Hard") << i;
    }
    EXPECT_EQ(row()->actualImpl, "Hard");

    // A disabled child shows no placement; the line keeps its text when its file is closed.
    CSrcLoc::SetFileTextQuery(nullptr);
    window->SetAddrBP(derived[1], BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    EXPECT_EQ(row()->children[1]->actualImpl, "");
    EXPECT_EQ(row()->children[0]->actualImpl, "Hard");
    // The disabled child's empty placement is left out of the comparison; otherwise "Hard" and ""
    // would differ and the parent would read "<multiple>".
    EXPECT_EQ(row()->actualImpl, "Hard");
    EXPECT_EQ(row()->context, "g_counter++;");

    Run(Schedule(JT_DISCONNECT));
    Settle();
    ASSERT_FALSE(device->IsConnected());
    // Disconnecting leaves the breakpoint listed, so the row and its children remain and only
    // their placements go blank.
    window->RebuildTable();
    ASSERT_EQ(Model()->GetRows().size(), 1);
    EXPECT_EQ(row()->actualImpl, "");
    for (const CBreakpointItem::Ptr& child : row()->children)
        EXPECT_EQ(child->actualImpl, "");
}

TEST_F(BreakpointWindowTest, ChildrenCombineIntoOneSourceRow)
{
    const CSrcLoc line = DemoLine(54);
    QList<U32> addrs = UseEveryRow(line);
    ASSERT_EQ(addrs.size(), 2);
    addrs.append(kDemoLeaf);
    // Replaces the addresses the line maps to. With kDemoLeaf added the source row gets a third
    // child, so two can agree while one differs.
    window->derived = addrs;
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    CBreakpoint properties;
    properties.condition = QStringLiteral("g_counter > 2");
    properties.skipCount = 4;
    // Only two of the three children get the properties at first, so the parent shows "<multiple>"
    // and a skip count of -1. Once the third has them too, the common values appear.
    window->SetAddrBPProperties(addrs[0], properties);
    window->SetAddrBPProperties(addrs[1], properties);
    const auto row = [&] { return Model()->GetRows().first(); };
    ASSERT_EQ(row()->children.size(), 3);
    EXPECT_EQ(row()->condition, "<multiple>");
    EXPECT_EQ(row()->skipCount, -1);
    window->SetAddrBPProperties(addrs[2], properties);
    EXPECT_EQ(row()->condition, "g_counter > 2");
    EXPECT_EQ(row()->skipCount, 4);

    const struct
    {
        // One entry per child, in the order of addrs. A single different flag is enough for
        // "<multiple>", as in 0x1, 0x1, 0x10; three equal flags give the text of that flag, and
        // three zeros give none.
        U32 flags[3];
        const char* text;
    } cases[] = {
        {{0x1, 0x1, 0x10}, "<multiple>"},
        {{0x1, 0x1, 0x1}, "Hard"},
        {{0x10, 0x10, 0x10}, "Soft (Flash)"},
        {{0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        // These flags take the place of the placements reported for each address; the rows pick
        // them up only at the rebuild that follows.
        window->implFlags =
            QHash<U32, U32>{{addrs[0], c.flags[0]}, {addrs[1], c.flags[1]}, {addrs[2], c.flags[2]}};
        window->RebuildTable();
        EXPECT_EQ(row()->actualImpl, QLatin1String(c.text)) << c.flags[2];
    }
    // Only the children that are on count.
    window->SetAddrBP(addrs[2], BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    // The same flags gave "<multiple>" in the first case above. Now the child with 0x10 is
    // disabled, so the two with 0x1 decide.
    window->implFlags = QHash<U32, U32>{{addrs[0], 0x1}, {addrs[1], 0x1}, {addrs[2], 0x10}};
    window->RebuildTable();
    EXPECT_EQ(row()->actualImpl, "Hard");

    // Types that differ, and a line without children.
    window->SetAddrBP(addrs[2], BP_STATE_ON, BP_TYPE_HARD);
    Settle();
    // The row keeps the type set on the line itself, while its permitted text compares the
    // children, one of which is now hard only.
    EXPECT_EQ(row()->type, U32(BP_TYPE_ANY));
    EXPECT_EQ(row()->permittedImpl, "<multiple>");
    // With no addresses the source row stays in the table without children: its placement is empty
    // and its address is 0.
    window->derived = QList<U32>{};
    window->RebuildTable();
    EXPECT_EQ(row()->permittedImpl, "<multiple>");
    EXPECT_EQ(row()->actualImpl, "");
    EXPECT_EQ(row()->address, 0);
}

TEST_F(BreakpointWindowTest, ANewRowIsAppendedAndTheViewStays)
{
    // The window is kept low so that the rows do not fit and the scroll bar has a range to keep.
    window->resize(700, 160);
    window->show();
    const CSrcLoc line = DemoLine(54);
    ASSERT_EQ(UseEveryRow(line).size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    // Twenty address rows from 0x100 to 0x14C, four bytes apart, which with the source row make
    // 21.
    for (U32 i = 0; i < 20; ++i)
        window->SetAddrBP(0x100 + 4 * i, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(Model()->GetRows().size(), 21);
    auto* tree = qobject_cast<QTreeView*>(window->GetView());
    ASSERT_NE(tree, nullptr);
    // The source row is searched for, so the test does not depend on where it stands among the
    // address rows.
    const int sourceAt = Model()->GetRows().indexOf(*std::find_if(
        Model()->GetRows().begin(), Model()->GetRows().end(), [](const auto& r) { return r->isSrcRow; }));
    // The view works on mapped indexes, so model indexes go through MapFromSource before they
    // reach the tree and come back through MapToSource.
    const QModelIndex source = window->MapFromSource(Model()->index(sourceAt, 0));
    tree->expand(source);
    const I64 currentAddress = Model()->GetRows()[sourceAt]->children[1]->address;
    // The second child is made current, so the selection survives only if the rebuild restores
    // both the parent row and the child within it.
    tree->setCurrentIndex(window->MapFromSource(Model()->index(1, 0, Model()->index(sourceAt, 0))));
    // Lays the items out at once. Until then the scroll bar may not have its final range, and
    // setValue would clamp the 3.
    tree->doItemsLayout();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3);
    bar->setValue(3);
    // The rebuild makes new rows: the old ones are compared by what they show.
    QList<std::pair<bool, I64>> before;
    for (const CBreakpointItem::Ptr& r : Model()->GetRows())
        before.append({r->isSrcRow, r->address});

    window->SetAddrBP(0x300, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    const CBreakpointsDataModel::Rows& rows = Model()->GetRows();
    ASSERT_EQ(rows.size(), 22);
    EXPECT_EQ(rows.last()->address, 0x300);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(rows[i]->isSrcRow, before[i].first) << i;
        EXPECT_EQ(rows[i]->address, before[i].second) << i;
    }
    EXPECT_TRUE(tree->isExpanded(window->MapFromSource(Model()->index(sourceAt, 0))));
    EXPECT_EQ(bar->value(), 3);
    const CBreakpointItem* current = CBreakpointsDataModel::ItemOf(window->MapToSource(tree->currentIndex()));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->address, currentAddress);
    ASSERT_NE(current->parent, nullptr);
    // A top-level row's indexInParent is its place in the row list, so this shows the parent did
    // not move.
    EXPECT_EQ(current->parent->indexInParent, sourceAt);
}

TEST_F(BreakpointWindowTest, AllOf256EntriesAreListed)
{
    std::vector<U32> addrs;
    // The addresses are two apart, from 0x20001000 to 0x200011FE, so no two of the 256 are the
    // same.
    for (U32 i = 0; i < 256; ++i)
        addrs.push_back(0x20001000 + 2 * i);
    device->ScheduleSetBreakpoints(U32(addrs.size()), addrs.data(), BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    // The device's own count is checked first, so a shortfall there is not mistaken for rows
    // missing from the table.
    ASSERT_EQ(device->GetBreakpointCount(), 256);
    EXPECT_EQ(Model()->GetRows().size(), 256);
    EXPECT_EQ(Model()->GetRows().last()->address, I64(addrs.back()));
}

} // namespace

// ---- Over the GDB backend ------------------------------------------------------------------------

namespace {

class BreakpointTableGdbTest : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = StartSimStub(&why);
        // GTEST_SKIP leaves SetUp here with m_server null. TearDown still runs after a skip, which
        // is why it tests the pointer.
        if (!m_server) GTEST_SKIP() << why;
        const std::string host = "127.0.0.1:" + std::to_string(m_server->Port());
        device->LockJobs();
        device->SetConfigParam(DCP_HOST_IF, 2);
        device->SetConfigParam(DCP_HOST_NAME, host.c_str());
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        Drain();
    }
    void TearDown() override
    {
        // The gate goes first because it refers to local variables of a test that has ended. The
        // server is destroyed last, so it is still there while the base class takes the device
        // down.
        if (m_server) m_server->SetPacketGate(nullptr);
        window.reset();
        RunHaltTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
    std::unique_ptr<CBreakpointWindow> window;
};

// The device thread is held inside a probe call while the test thread rebuilds the table. A
// rebuild that waited for that call would not return before the gate's 60 second limit, and
// timedOut would record it.
TEST_F(BreakpointTableGdbTest, ARebuildDoesNotWaitForAProbeCallOfTheDeviceThread)
{
    {
        CRunListener start;
        ConnectOverGdb(start);
    }
    ASSERT_TRUE(device->IsConnected());
    window = std::make_unique<CBreakpointWindow>();
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    ASSERT_EQ(window->GetBreakpointsModel()->GetRows().size(), 1);
    // The placement before the stall, which the rebuild must still show while the probe cannot
    // answer.
    const QString placed = window->GetBreakpointsModel()->GetRows().first()->actualImpl;
    EXPECT_FALSE(placed.isEmpty());

    // The server holds its next reply back until the rebuild is done (or a generous limit).
    std::atomic<bool> armed{true}, entered{false}, released{false}, timedOut{false};
    m_server->SetPacketGate([&](const std::string&) {
        // exchange lets only the first packet in to be held; later ones pass at once, so the write
        // can finish after the release.
        if (!armed.exchange(false)) return;
        entered = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The limit keeps a rebuild that does wait from hanging the test for good.
        while (!released && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timedOut = !released;
    });
    // A write always goes to the target (a read may be served from a cache).
    const U8 data[4] = {1, 2, 3, 4};
    device->ScheduleWriteMem(0x20001000, 4, data, 4, 4, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The rebuild may start only when the device thread is known to be stuck in the gate; started
    // earlier, it could finish before the stall and prove nothing.
    while (!entered && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    window->RebuildTable();
    const QString during = window->GetBreakpointsModel()->GetRows().first()->actualImpl;
    // Has to come before WaitIdle, which would otherwise wait for a job whose reply is still being
    // held.
    released = true;
    WaitIdle();
    Drain();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(during, placed);
}

} // namespace
