// The complete test plugin updating its window with the demo program halted on the simulated
// target: list-view commands on a recording window, symbol lookups and memory reads.
#include "device/RunHaltSupport.h"

#include "PluginTree.h"

#include "device/DeviceDataProvider.h"
#include "device/HSSBuffer.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "probe/KvtLayout.h"

namespace {

// Runs the test plugin from end to end against a demo program halted on a simulated target. The
// fixture starts the target, then builds the plugin tree and registers one recording window; each
// test halts the demo, loads the plugin and requests an update of window 0. The plugin makes its
// host calls during that update and notes the answers in its exported state, so the tests check
// both what the plugin received and what the window recorded. The expression evaluator is not part
// of the setup, and a test that installs it must remove it again.
class PluginOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        tree = std::make_unique<CPluginTree>();
        list.windows.push_back(std::make_unique<CFakePluginWindow>(0));
        Plugin::SetWindowList(&list);
    }
    void TearDown() override
    {
        // Unloads the plugin and clears the window list while the target is still there; the list
        // itself is a member and outlives this step.
        tree.reset();
        RunHaltTest::TearDown();
    }

    // The complete plugin loaded and the demo halted at main with its symbols open.
    TEST_PLUGIN_STATE* LoadWithDemoHalted(CRunListener& listener)
    {
        StartAtMain(listener);
        EXPECT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
        const QString path = tree->Copy("complete");
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // After a failed load StateOf gives null, which the callers check.
        EXPECT_TRUE(Plugin::Load(path)) << Plugin::GetLastError().toStdString();
        return CPluginTree::StateOf(path);
    }

    std::unique_ptr<CPluginTree> tree;
    CFakeWindowList list;
};

TEST_F(PluginOnTarget, UpdateFillsTheWindowAndReadsSymbolsAndMemory)
{
    CRunListener listener;
    TEST_PLUGIN_STATE* state = LoadWithDemoHalted(listener);
    ASSERT_NE(state, nullptr);
    // Four different bytes, so a swapped or shifted read would show.
    const U8 counter[4] = {0x44, 0x33, 0x22, 0x11};
    Run(device->ScheduleWriteMem(kDemoCounter, 4, counter, 0, AW_BYTE, 0));

    ASSERT_EQ(Plugin::RequestWindowUpdate(0), 0);
    EXPECT_EQ(state->updateCalls, 1);
    EXPECT_EQ(state->updatedWindow, 0u);
    CFakePluginWindow& window = *list.windows[0];
    EXPECT_EQ(state->listView, window.GetListViewId());
    // The exact order of the plugin's commands: two columns, the Main row with id and icon, the
    // Idle row, then width and selection. Reading functions leave no entry here.
    EXPECT_EQ(window.commands,
              QStringList({"AddColumn QString:Name", "AddColumn QString:Id", "AddRow",
                           "SetValue int:0 int:0 QString:Main", "SetValue int:0 int:1 QString:0x20000100",
                           "SetIcon int:0 int:0 QString:running", "AddRow", "SetValue int:1 int:0 QString:Idle",
                           "SetColumnWidth int:0 int:80", "SetSelectedRow int:1"}));
    EXPECT_EQ(state->commandResults, 0);
    EXPECT_EQ(state->columnCount, 2);
    EXPECT_EQ(state->rowCount, 2);
    EXPECT_EQ(state->foundRow, 1);
    EXPECT_EQ(state->missingRow, -1);
    EXPECT_EQ(state->itemTextResult, 0);
    EXPECT_STREQ(state->itemText, "0x20000100");
    EXPECT_EQ(state->noWindowListView, 0u);
    EXPECT_EQ(state->noWindowAddRow, -1);

    EXPECT_EQ(state->kvtResult, 0);
    EXPECT_EQ(state->kvtAddress, 0x2000000Cu); // arm-none-eabi-nm demo_cm3.elf
    EXPECT_EQ(state->kvtSize, KVT_OFF_CHANNELS + KVT_CHANNEL_SIZE);
    EXPECT_EQ(state->memberResult, 0);
    // A member's value is its offset from the start of the structure, not an address.
    EXPECT_EQ(state->memberOffset, KVT_OFF_CHANNELS);
    EXPECT_EQ(state->memberSize, KVT_CHANNEL_SIZE);
    EXPECT_EQ(state->missingMemberResult, -1);
    EXPECT_EQ(state->missingMemberValue, 0u);
    EXPECT_EQ(state->missingMemberSize, 0u);

    // A successful read returns the number of bytes, here 4, and not 0.
    EXPECT_EQ(state->readMemoryResult, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(state->counterBytes), 4),
              QByteArray(reinterpret_cast<const char*>(counter), 4));
    // No expression evaluator is registered in this program.
    EXPECT_EQ(state->readSymbolValueResult, -1);
}

TEST_F(PluginOnTarget, SymbolValuesReadThroughTheExpressionEvaluator)
{
    InstallExpressionCalls();
    CRunListener listener;
    TEST_PLUGIN_STATE* state = LoadWithDemoHalted(listener);
    ASSERT_NE(state, nullptr);
    // The program sets its channels up after main has started: halted in Leaf they are.
    Run(device->ScheduleRunTo(kDemoLeaf));
    // The update reads target memory, so the halt must have been reported and the device be idle
    // first.
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
    WaitIdle();
    Drain();
    ASSERT_EQ(Plugin::RequestWindowUpdate(0), 0);
    EXPECT_EQ(state->readSymbolValueResult, 4);
    EXPECT_EQ(state->upSize, 1024u);

    // The buffer is zero-filled, then takes the value's bytes; a failure leaves it alone.
    struct Case
    {
        const char* text;
        U32 size;
        int result;
        std::vector<U8> buffer;
    };
    // The size is 1024 = 0x400, stored low byte first as 00 04. With room for one byte only the 00
    // is written, yet the result stays 4: it is the value's size and not the number of bytes
    // copied. The failures differ by cause: -3 for an unknown member, -1 for the missing bracket,
    // -2 for the missing parenthesis.
    const Case cases[] = {
        {"_HALVIK_KVT.channel[0].up.size", 8, 4, {0x00, 0x04, 0, 0, 0, 0, 0, 0}},
        {"_HALVIK_KVT.channel[0].up.size", 1, 4, {0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"sizeof(_HALVIK_KVT)", 8, 4, {KVT_OFF_CHANNELS + KVT_CHANNEL_SIZE, 0, 0, 0, 0, 0, 0, 0}},
        {"_HALVIK_KVT.nothing", 8, -3, std::vector<U8>(8, 0xEE)},
        {"_HALVIK_KVT.channel[0", 8, -1, std::vector<U8>(8, 0xEE)},
        {"(_HALVIK_KVT", 8, -2, std::vector<U8>(8, 0xEE)},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE so that zeroed bytes can be told from untouched ones.
        std::vector<U8> buffer(8, 0xEE);
        EXPECT_EQ(PluginApi::ReadSymbolValue(c.text, buffer.data(), c.size), c.result) << c.text;
        EXPECT_EQ(buffer, c.buffer) << c.text;
    }
    // Both registrations outlive the fixture, and the update test above expects to find no
    // evaluator.
    Plugin::SetSymbolValueReader(nullptr);
    CHSSBuffer::SetExpressionCalls(nullptr);
}

TEST_F(PluginOnTarget, HostCallsFromThePluginsThreadTouchNoWindowAndReadNothing)
{
    CRunListener listener;
    TEST_PLUGIN_STATE* state = LoadWithDemoHalted(listener);
    ASSERT_NE(state, nullptr);
    // Set before the update, during which the plugin makes the calls from its own thread.
    state->callFromThread = 1;
    ASSERT_EQ(Plugin::RequestWindowUpdate(0), 0);
    CFakePluginWindow& window = *list.windows[0];
    // The 0 does not mean that a row was added: the window still has just the Main and Idle rows,
    // and two AddRow commands.
    EXPECT_EQ(state->threadAddRow, 0);
    EXPECT_EQ(window.GetRowCount(), 2);
    EXPECT_EQ(window.commands.count("AddRow"), 2);
    EXPECT_EQ(state->threadRowCount, -1);
    EXPECT_EQ(state->threadReadMemory, -1);
    EXPECT_EQ(state->threadReadSymbolValue, -1);
    EXPECT_EQ(state->threadListView, 0u);
    // Symbol lookups hold the symbol library's lock and work from any thread.
    EXPECT_EQ(state->threadKvtResult, 0);
    EXPECT_EQ(state->threadKvtAddress, 0x2000000Cu);
}

} // namespace
