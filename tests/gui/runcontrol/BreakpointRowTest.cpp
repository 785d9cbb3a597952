// The code breakpoint record and the table row record: their text forms and tool tips.
#include "device/DeviceTestSupport.h"
#include "gui/runcontrol/Breakpoint.h"
#include "gui/runcontrol/BreakpointItem.h"
#include "script/plugin/PluginTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the texts that breakpoint records and table rows give of themselves, with no window or
// dialog involved. The record tests and the row location test fill plain objects and compare
// strings; the task filter test also needs the plugin loaded, because ids are turned into names
// through it. A tool tip takes its hit count from the device and not from the row, so the last
// fixture lists a breakpoint at the row's address and clears the device's list afterwards.
TEST(BreakpointRecord, LocationTextAndDefaults)
{
    const struct
    {
        U32 address;
        CSrcLoc location;
        bool located;
        const char* text; // null: the location's display text
    } cases[] = {
        {0x1A2, CSrcLoc(), false, "000001A2"},
        {0x8000ABCD, CSrcLoc(0xFFFFFFFF, 12), false, "8000ABCD"},
        {0x100, CSrcLoc(0, 12), true, nullptr},
        {0x100, CSrcLoc(7, 0), true, nullptr},
    };
    for (const auto& c : cases) {
        CBreakpoint bp;
        bp.address = c.address;
        bp.location = c.location;
        EXPECT_EQ(bp.HasLocation(), c.located) << c.address;
        EXPECT_EQ(bp.GetLocationText(), c.text ? QString::fromLatin1(c.text) : c.location.GetDisplayText());
    }
    CBreakpoint bp;
    EXPECT_EQ(bp.lastConditionValue, ~U64(0));
    bp.lastConditionValue = 5;
    bp.hitCount = 9;
    // A plain copy keeps the hit count and the last condition value.
    const CBreakpoint copy = bp;
    EXPECT_EQ(copy.lastConditionValue, 5u);
    EXPECT_EQ(copy.hitCount, 9u);
}

// An id is accepted in hex or decimal and becomes the task's name: 0x20000200 gives Idle,
// 536871168 gives Main. A name stays as it is even when no such task exists, but an id without a
// task gives an empty text.
TEST(BreakpointRecord, TaskFilterTextNamesTheTaskOfAnId)
{
    CPluginTree tree;
    ASSERT_TRUE(Plugin::Load(tree.Copy("complete"))) << Plugin::GetLastError().toStdString();
    const struct
    {
        const char* filter;
        const char* text;
    } cases[] = {
        {"0x20000200", "Idle"},       {"536871168", "Main"}, {"Timer", "Timer"},
        {"NoSuchTask", "NoSuchTask"}, {"0x20000999", ""},    {"", ""},
    };
    for (const auto& c : cases) {
        CBreakpointProperties properties;
        properties.taskFilter = QString::fromLatin1(c.filter);
        EXPECT_EQ(properties.GetTaskFilterText(), QLatin1String(c.text)) << c.filter;
    }
}

TEST(BreakpointRow, EmptyRowAndLocationTexts)
{
    const CBreakpointItem& empty = CBreakpointItem::kEmpty;
    // The -1 keeps the empty row apart from a row at address 0, and its location text is empty
    // instead of a hex number.
    EXPECT_EQ(empty.address, -1);
    EXPECT_EQ(empty.indexInParent, -1);
    EXPECT_TRUE(empty.children.isEmpty());
    EXPECT_EQ(empty.parent, nullptr);
    EXPECT_TRUE(CBreakpointItem::GetLocationText(empty, true, true).isEmpty());

    CBreakpointItem address;
    address.address = 0x1A2;
    // With (true, false) an address is bare hex and a source row carries its child count; with
    // (false, true) the address gains 0x and the source row loses the count.
    EXPECT_EQ(CBreakpointItem::GetLocationText(address, true, false), "000001A2");
    EXPECT_EQ(CBreakpointItem::GetLocationText(address, false, true), "0x000001A2");

    CBreakpointItem source;
    source.isSrcRow = true;
    source.location = CSrcLoc(3, 54);
    for (int i = 0; i < 3; ++i)
        source.children.append(std::make_shared<CBreakpointItem>());
    const QString display = source.location.GetDisplayText();
    EXPECT_EQ(CBreakpointItem::GetLocationText(source, true, false), display + " (3)");
    EXPECT_EQ(CBreakpointItem::GetLocationText(source, false, true), display);
}

class BreakpointTip : public ::testing::Test
{
protected:
    void SetUp() override { AddListed(kAddress); }
    // The device is one shared instance, so a breakpoint left in its list would still be there for
    // later tests.
    void TearDown() override
    {
        CDevice* device = CDevice::GetInstance();
        device->LockJobs();
        device->ClearAllBreakpoints();
        device->UnlockJobs();
    }
    // While disconnected a breakpoint only enters the device's list.
    static void AddListed(U32 address)
    {
        CDevice* device = CDevice::GetInstance();
        device->LockJobs();
        device->SetBreakpoint(address, BP_STATE_ON, BP_TYPE_ANY);
        device->UnlockJobs();
    }
    static constexpr U32 kAddress = 0x1A2;
};

TEST_F(BreakpointTip, LinesShortenTheContextAndGroupTheCounts)
{
    // The count is set at kAddress in the device; the row finds it through the same address.
    CDeviceTestAccess::SetBPHitCount(kAddress, 1234567);
    const QChar group(0x2008);
    CBreakpointItem row;
    row.address = kAddress;
    row.state = BP_STATE_ON;
    row.skipCount = 2500;
    row.condition = "x > 1";
    // The two contexts sit on either side of the limit: 35 characters stay whole, while 36 become
    // 32 plus "...", which is 35 again.
    const QString c35 = QString(35, u'c');
    const QString c36 = QString(35, u'c') + u'd';
    row.context = c35;
    const QStringList lines = CBreakpointItem::GetToolTipText(row).split('\n');
    ASSERT_EQ(lines.size(), 6) << lines.join('|').toStdString();
    // Takes everything after the first colon, so a colon inside the value would not cut it short.
    const auto value = [](const QString& line) { return line.section(':', 1).trimmed(); };
    EXPECT_TRUE(lines[0].startsWith("Location:"));
    EXPECT_EQ(value(lines[0]), "000001A2");
    EXPECT_EQ(value(lines[1]), c35);
    EXPECT_EQ(value(lines[2]), "active");
    EXPECT_TRUE(lines[3].startsWith("Hit Count:"));
    EXPECT_EQ(value(lines[3]), QString("1") + group + "234" + group + "567");
    EXPECT_EQ(value(lines[4]), "x > 1");
    EXPECT_EQ(value(lines[5]), QString("2") + group + "500");

    // A longer context is cut to 32 characters and "..."; optional lines without a value go.
    row.context = c36;
    // Dropping the condition and the skip count removes two lines, and the implementation and the
    // task add two, so the total is six again. The implementation goes in ahead of the state,
    // which moves from index 2 to 3.
    row.state = BP_STATE_DISABLED;
    row.skipCount = 0;
    row.condition.clear();
    row.actualImpl = "Hard";
    row.taskFilter = "Idle";
    const QStringList shorter = CBreakpointItem::GetToolTipText(row).split('\n');
    ASSERT_EQ(shorter.size(), 6) << shorter.join('|').toStdString();
    EXPECT_EQ(value(shorter[1]), QString(32, u'c') + "...");
    EXPECT_TRUE(shorter[2].startsWith("Impl.:"));
    EXPECT_EQ(value(shorter[3]), "disabled");
    EXPECT_TRUE(shorter[5].startsWith("Task:"));
}

} // namespace
