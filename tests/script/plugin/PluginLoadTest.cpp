// Loading plugins from the application's plugin folder, the refusals, the task map and the host
// functions' answers without a target.
#include "PluginTree.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

// Drives the plugin loader and the host functions with real shared libraries, copied into a
// temporary application tree. Tests that load a plugin or read the log first create a CPluginTree,
// which points the application directory at the tree, captures the log, and on destruction unloads
// the current plugin and clears the window list. The loaded plugin, the last error, the window
// list and the symbol value reader are shared by the whole process, so what one test leaves behind
// would reach the next. Windows are recording fakes, so refused calls show up as an empty command
// list.
const char kNotLoadable[] = "Plugin libary was not found or could not be loaded";

// Samples three of the table's function pointers together with the stored path and name. The
// version stays set while nothing is loaded, so callers must test a function pointer and not the
// version to learn whether a plugin is there.
bool NoExports()
{
    const PLUGIN_API& api = Plugin::GetApi();
    return api.version == PLUGIN_API_VERSION && !api.GetTaskCount && !api.UpdateWindow &&
           !api.IsWindowProvided && Plugin::GetPath().isEmpty() && Plugin::GetName().isEmpty();
}

TEST(PluginLoad, EachFaultyPluginGivesItsTextAndLeavesNothingLoaded)
{
    CPluginTree tree;
    // A text file inside the plugin folder, so its refusal comes from its content and not from
    // where it lies.
    QFile text(tree.Path("app/Plugins/notalib.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text\n");
    text.close();
    // The copies are made while this table is built, so the files exist before the first load.
    // none.so is deliberately not created: its folder exists, the file does not.
    const struct
    {
        QString path;
        const char* error;
    } cases[] = {
        {tree.Copy("no_version_export"), "Plugin does not provide all required functions"},
        {tree.Copy("name_fails"), "Plugin does not provide valid name"},
        {tree.Copy("other_version"), "Plugin does not provide required API structure"},
        {tree.Path("app/Plugins/notalib.so"), kNotLoadable},
        {tree.Path("app/Plugins/OS/none.so"), kNotLoadable},
    };
    // The cases run one after another in the same process, so each failure must also replace the
    // error text of the one before.
    for (const auto& c : cases) {
        EXPECT_FALSE(Plugin::Load(c.path)) << c.path.toStdString();
        EXPECT_EQ(Plugin::GetLastError(), c.error) << c.path.toStdString();
        EXPECT_TRUE(NoExports()) << c.path.toStdString();
        // A plugin reported as failed is no longer in the process.
        EXPECT_FALSE(CPluginTree::IsLoaded(c.path)) << c.path.toStdString();
        // With no plugin loaded there is no update function to call, and the request answers -1.
        EXPECT_EQ(Plugin::RequestWindowUpdate(0), -1);
    }
}

TEST(PluginLoad, CompletePluginLoadsAndAnotherReplacesIt)
{
    CPluginTree tree;
    const QString first = tree.Copy("complete");
    // The same library under the same file name in a second folder. Both copies exist when
    // ResolveFile is asked, and it answers with the one in OS, with or without the .so ending.
    const QString second = tree.Copy("complete", "app/Plugins/Core");
    EXPECT_EQ(Plugin::ResolveFile("rtos_complete"), first);
    EXPECT_EQ(Plugin::ResolveFile("rtos_complete.so"), first);

    ASSERT_TRUE(Plugin::Load(first)) << Plugin::GetLastError().toStdString();
    EXPECT_EQ(Plugin::GetPath(), first);
    EXPECT_EQ(Plugin::GetName(), TEST_PLUGIN_NAME);
    EXPECT_EQ(Plugin::GetVersion(), TEST_PLUGIN_VERSION);
    EXPECT_EQ(Plugin::GetDefaultWindowName(0), "Tasks");
    EXPECT_EQ(Plugin::GetDefaultWindowName(1), QString());
    const PLUGIN_API& api = Plugin::GetApi();
    ASSERT_TRUE(api.IsWindowProvided && api.GetCurrentTaskId && api.GetTaskRegisters);
    EXPECT_NE(api.IsWindowProvided(0), 0);
    EXPECT_EQ(api.IsWindowProvided(1), 0);
    EXPECT_EQ(U32(api.GetCurrentTaskId()), 0x20000100u);
    // The arrays have one entry per register name. The 0x110 expected at index 16 equals the 0x100
    // passed in plus 16.
    U32 values[PLUGIN_TASK_REG_COUNT] = {};
    U8 flags[PLUGIN_TASK_REG_COUNT] = {};
    char names[] = PLUGIN_TASK_REG_NAMES;
    api.GetTaskRegisters(0x100, "Cortex-M3", values, flags, names, PLUGIN_TASK_REG_COUNT);
    EXPECT_EQ(values[16], 0x110u);
    EXPECT_EQ(flags[16], 1);
    // Optional functions that the plugin does not export stay null in the table, so a caller has
    // to test each one before calling it.
    EXPECT_FALSE(api.OnWindowsCreated || api.OnTargetConnected);
    EXPECT_TRUE(api.SetTimelineHook);

    // Loaded without unloading the first: a successful load takes the old library out of the
    // process by itself.
    ASSERT_TRUE(Plugin::Load(second));
    EXPECT_EQ(Plugin::GetPath(), second);
    EXPECT_FALSE(CPluginTree::IsLoaded(first));
    EXPECT_TRUE(CPluginTree::IsLoaded(second));

    // Unload takes a path and refuses one that is not the current plugin's. The refused call
    // leaves the second plugin loaded, which the next call relies on.
    EXPECT_FALSE(Plugin::Unload(first));
    EXPECT_TRUE(Plugin::Unload(second));
    EXPECT_TRUE(NoExports());
    EXPECT_FALSE(CPluginTree::IsLoaded(second));
}

// A project that brings a library along cannot make the debugger load it, wherever it lies and
// however it is named.
TEST(PluginLoad, LibrariesOutsideThePluginFolderAreNeverLoaded)
{
    CPluginTree tree;
    const QString marker = tree.Path("marker");
    // Set before any load is tried, because the library's constructor reads the variable at the
    // moment it is loaded.
    qputenv("ZELVO_CANARY_MARKER", QFile::encodeName(marker));
    // CPluginTree made cwd the working directory, so a bare or relative name would find this copy
    // if it were resolved from there.
    tree.Copy("canary", "cwd");
    tree.Copy("canary", "proj");
    QFile project(tree.Path("proj/demo.tvdebug"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.close();
    App::SetProjectFilePath(project.fileName());
    // The same library asked for by bare name, relative path and absolute path. The last one
    // begins with the plugin folder's path, but its two ".." steps climb back out and end in proj,
    // so comparing path prefixes alone would let it through.
    const QString names[] = {"rtos_canary",
                             "rtos_canary.so",
                             "./rtos_canary.so",
                             "../proj/rtos_canary.so",
                             tree.Path("cwd/rtos_canary.so"),
                             tree.Path("proj/rtos_canary.so"),
                             tree.Path("app/Plugins/../../proj/rtos_canary.so")};
    for (const QString& name : names) {
        EXPECT_EQ(Plugin::ResolveFile(name), QString()) << name.toStdString();
        EXPECT_FALSE(Plugin::Load(name)) << name.toStdString();
        EXPECT_EQ(Plugin::GetLastError(), kNotLoadable);
        // Stronger than the failed result: a library that was opened, rejected and closed again
        // would already have run its constructor and left the marker.
        EXPECT_FALSE(QFile::exists(marker)) << name.toStdString();
    }
    // Taking the log empties it, so it is taken once and both messages are looked up in the copy.
    // An absolute path elsewhere and a bare name give different reasons.
    const QStringList log = CPluginTree::TakeLog();
    EXPECT_TRUE(log.contains(QString("Plugin \"%1\" not loaded: the file lies outside the plugin folder")
                                 .arg(tree.Path("cwd/rtos_canary.so"))))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Plugin \"rtos_canary.so\" not loaded: no such file in the plugin folder"));

    // A link in the plugin folder to the project's copy is refused as well, and a bare name is
    // refused even when the file lies in the plugin folder.
    ASSERT_TRUE(QFile::link(tree.Path("proj/rtos_canary.so"), tree.Path("app/Plugins/OS/linked.so")));
    EXPECT_FALSE(Plugin::Load(tree.Path("app/Plugins/OS/linked.so")));
    const QString inside = tree.Copy("complete");
    EXPECT_FALSE(Plugin::Load("rtos_complete.so"));
    // This path does lead to the file in the plugin folder, yet it is refused because of the ".."
    // in it.
    EXPECT_FALSE(Plugin::Load(tree.Path("app/Plugins/OS/../OS/rtos_complete.so")));
    EXPECT_FALSE(QFile::exists(marker));
    // The counterpart to the two refusals above: the same file loads when its path comes from
    // ResolveFile, so it was the spelling that was refused and not the library.
    EXPECT_TRUE(Plugin::Load(Plugin::ResolveFile("rtos_complete")));
    EXPECT_EQ(Plugin::GetPath(), inside);
    // The environment belongs to the process, so the variable is removed before other tests run.
    qunsetenv("ZELVO_CANARY_MARKER");
}

TEST(PluginLoad, TaskMapKeepsTasksThatDisappearedAndReadsAgainWhenThereAreMore)
{
    CPluginTree tree;
    const QString path = tree.Copy("complete");
    ASSERT_TRUE(Plugin::Load(path));
    // The state lies inside the plugin library, so the pointer is good only while that plugin
    // stays loaded. Writing to it changes what the plugin reports next.
    TEST_PLUGIN_STATE* state = CPluginTree::StateOf(path);
    ASSERT_NE(state, nullptr);

    state->taskCount = 3;
    // Names come back sorted and not in the order of the task ids: Idle has id 0x20000200 but
    // stands first.
    EXPECT_EQ(Plugin::GetTaskNames(), QStringList({"Idle", "Main", "Timer"}));
    EXPECT_EQ(state->taskInfoCalls, 3);
    EXPECT_EQ(U32(Plugin::GetTaskId("Timer")), 0x20000300u);
    EXPECT_EQ(Plugin::GetTaskName(0x20000200), "Idle");

    // A count that falls from 3 to 2 leaves the map as it is: Timer still resolves, and the plugin
    // is not asked for task details again.
    state->taskCount = 2;
    EXPECT_EQ(Plugin::GetTaskNames(), QStringList({"Idle", "Main", "Timer"}));
    EXPECT_EQ(U32(Plugin::GetTaskId("Timer")), 0x20000300u);
    EXPECT_EQ(state->taskInfoCalls, 3);

    // The fourth task's name fills its whole field without a terminating NUL.
    state->taskCount = 4;
    // One character less than the field, because the last byte has to give way to the terminator.
    const QString longName(PLUGIN_TASK_NAME_SIZE - 1, 'L');
    EXPECT_EQ(Plugin::GetTaskNames(), QStringList({"Idle", longName, "Main", "Timer"}));
    // The growth to 4 reads the whole table again and not just the new task: 3 earlier calls plus
    // 4 make 7.
    EXPECT_EQ(state->taskInfoCalls, 7);
    EXPECT_EQ(U32(Plugin::GetTaskId(longName)), 0x20000400u);
    EXPECT_EQ(Plugin::GetTaskId("Nobody"), 0);
    EXPECT_EQ(Plugin::GetTaskName(12345), QString());

    // Without this the map would keep its four names, just as it kept Timer when the count fell.
    Plugin::ClearTaskMap();
    state->taskCount = 0;
    EXPECT_EQ(Plugin::GetTaskNames(), QStringList());
}

TEST(PluginLoad, WindowsAreFoundByTheirIdsUnlessTheMainWindowIsClosing)
{
    CPluginTree tree;
    CFakeWindowList list;
    list.windows.push_back(std::make_unique<CFakePluginWindow>(0));
    // Id 2 at position 1, so a lookup that mistook the id for an index would fail.
    list.windows.push_back(std::make_unique<CFakePluginWindow>(2));
    CFakePluginWindow& second = *list.windows[1];
    // No window list is set yet: the lookup gives null, and the list-view id handed to plugins is
    // 0, the same answer as for an unknown window.
    EXPECT_EQ(Plugin::FindWindowById(2), nullptr);
    EXPECT_EQ(PluginApi::GetListViewId(2), 0u);
    Plugin::SetWindowList(&list);
    EXPECT_EQ(Plugin::FindWindowById(2), &second);
    EXPECT_EQ(Plugin::FindWindowByListView(second.GetListViewId()), &second);
    EXPECT_EQ(PluginApi::GetListViewId(2), second.GetListViewId());
    EXPECT_EQ(PluginApi::GetListViewId(7), 0u);
    // The windows still exist here, but while the list reports closing, both lookups hide them.
    list.closing = true;
    EXPECT_EQ(Plugin::FindWindowById(2), nullptr);
    EXPECT_EQ(Plugin::FindWindowByListView(second.GetListViewId()), nullptr);

    // The fold of an address: the low word XOR the address shifted right by 31.
    EXPECT_EQ(Plugin::FoldListViewId(reinterpret_cast<void*>(0x00007F12'3456'7890ull)),
              U32(0x00007F12'3456'7890ull ^ (0x00007F12'3456'7890ull >> 31)));
}

// Each list-view function against a window, an id of no window, and a thread other than the
// GUI thread.
TEST(PluginLoad, ListViewFunctionsActOnlyOnTheGuiThread)
{
    CPluginTree tree;
    CFakeWindowList list;
    list.windows.push_back(std::make_unique<CFakePluginWindow>(0));
    CFakePluginWindow& window = *list.windows[0];
    Plugin::SetWindowList(&list);
    const U32 lv = window.GetListViewId();
    // One column and one row, so the two adding cases in the table below bring both counts to 2.
    ASSERT_EQ(PluginApi::AddColumn(lv, "Name"), 0);
    ASSERT_EQ(PluginApi::AddRow(lv), 0);
    ASSERT_EQ(PluginApi::SetValue(lv, 0, 0, "Main"), 0);
    window.commands.clear();

    char text[8];
    // The order of the cases matters. The fake window records deletions without carrying them out,
    // so the counts are still 2 when they are read, and Clear comes last because it empties the
    // table. From another thread, commands answer 0 although nothing is done, while Clear and the
    // functions that return data answer -1.
    const struct
    {
        const char* name;
        std::function<int(U32)> call;
        int onGui;  // with the window
        int offGui; // from another thread
        const char* command;
    } cases[] = {
        {"AddColumn", [](U32 id) { return PluginApi::AddColumn(id, "Id"); }, 0, 0, "AddColumn QString:Id"},
        {"AddRow", [](U32 id) { return PluginApi::AddRow(id); }, 0, 0, "AddRow"},
        {"DeleteColumn", [](U32 id) { return PluginApi::DeleteColumn(id, 1); }, 0, 0, "DeleteColumn int:1"},
        {"DeleteRow", [](U32 id) { return PluginApi::DeleteRow(id, 1); }, 0, 0, "DeleteRow int:1"},
        {"SetValue", [](U32 id) { return PluginApi::SetValue(id, 0, 1, "x"); }, 0, 0,
         "SetValue int:0 int:1 QString:x"},
        {"SetIcon", [](U32 id) { return PluginApi::SetIcon(id, 0, 0, "run"); }, 0, 0,
         "SetIcon int:0 int:0 QString:run"},
        {"SetColumnWidth", [](U32 id) { return PluginApi::SetColumnWidth(id, 0, 60); }, 0, 0,
         "SetColumnWidth int:0 int:60"},
        {"SetSelectedRow", [](U32 id) { return PluginApi::SetSelectedRow(id, 0); }, 0, 0,
         "SetSelectedRow int:0"},
        {"GetColumnCount", [](U32 id) { return PluginApi::GetColumnCount(id); }, 2, -1, nullptr},
        {"GetRowCount", [](U32 id) { return PluginApi::GetRowCount(id); }, 2, -1, nullptr},
        {"FindItem", [](U32 id) { return PluginApi::FindItem(id, "Main"); }, 0, -1, nullptr},
        {"GetItemText", [&](U32 id) { return PluginApi::GetItemText(id, 0, 0, text, sizeof(text)); }, 0, -1,
         nullptr},
        {"Clear", [](U32 id) { return PluginApi::Clear(id); }, 0, -1, "Clear"},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so a result that was not set would be noticed.
        int offGui = 99;
        std::thread([&] { offGui = c.call(lv); }).join();
        EXPECT_EQ(offGui, c.offGui) << c.name;
        EXPECT_TRUE(window.commands.isEmpty()) << c.name;
        // Only one window is registered, so the next id belongs to none. Here commands answer -1
        // too, unlike the 0 they give from another thread.
        EXPECT_EQ(c.call(lv + 1), -1) << c.name;
        EXPECT_TRUE(window.commands.isEmpty()) << c.name;
        // The real call comes after both refused ones, so the single recorded command can only
        // stem from it.
        EXPECT_EQ(c.call(lv), c.onGui) << c.name;
        EXPECT_EQ(window.commands, c.command ? QStringList{c.command} : QStringList()) << c.name;
        window.commands.clear();
        if (QString(c.name) == "GetItemText") {
            EXPECT_STREQ(text, "Main");
        }
    }
    EXPECT_TRUE(CPluginTree::TakeLog().contains("Could not determine parent window of listview"));
}

TEST(PluginLoad, ItemTextIsCutToTheBufferWithoutTerminator)
{
    CPluginTree tree;
    CFakeWindowList list;
    list.windows.push_back(std::make_unique<CFakePluginWindow>(0));
    Plugin::SetWindowList(&list);
    const U32 lv = list.windows[0]->GetListViewId();
    PluginApi::AddColumn(lv, "Name");
    PluginApi::AddRow(lv);
    PluginApi::SetValue(lv, 0, 0, "Worker");
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // "Worker" is cut to the 4 bytes allowed, with no NUL added. The '#' bytes behind them show
    // that nothing is written past the given size, so a plugin must end a text that fills its
    // buffer itself.
    EXPECT_EQ(PluginApi::GetItemText(lv, 0, 0, buffer, 4), 0);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("Work####"));
    memset(buffer, '#', sizeof(buffer));
    // Row 5 does not exist, which counts as an empty text and not as an error. One NUL is written
    // and the rest of the buffer stays as it was.
    EXPECT_EQ(PluginApi::GetItemText(lv, 5, 0, buffer, 4), 0);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("\0###"
                                                "####",
                                                8));
    EXPECT_EQ(PluginApi::GetItemText(lv, 0, 0, nullptr, 4), -1);
}

TEST(PluginLoad, MemoryAndExpressionReadsRefuseMissingArgumentsAndOtherThreads)
{
    CPluginTree tree;
    U32 value = 0;
    EXPECT_EQ(PluginApi::ReadMemory(0x20000000, 4, nullptr), -1);
    EXPECT_EQ(PluginApi::ReadMemory(0x20000000, 0, &value), -1);
    // Missing arguments give -5 even though no evaluator is registered yet, so they are checked
    // before the evaluator, whose absence gives -1.
    EXPECT_EQ(PluginApi::ReadSymbolValue(nullptr, &value, 4), -5);
    EXPECT_EQ(PluginApi::ReadSymbolValue("g_counter", nullptr, 4), -5);
    EXPECT_EQ(PluginApi::ReadSymbolValue("g_counter", &value, 0), -5);

    // No evaluator registered: an honest failure and a log line.
    EXPECT_EQ(PluginApi::ReadSymbolValue("g_counter", &value, 4), -1);
    EXPECT_TRUE(CPluginTree::TakeLog().contains(
        "Plugin symbol value \"g_counter\" not read: no expression evaluator"));

    // With one, the text, buffer and size reach it and its result comes back; never off the GUI
    // thread.
    static QByteArray seen;
    // The lambda captures nothing; it reaches the text it saw through the static variable.
    Plugin::SetSymbolValueReader([](const char* expression, void* buffer, U32 size) {
        seen = expression;
        memset(buffer, 0, size);
        *static_cast<U8*>(buffer) = 0x2A;
        return 3;
    });
    // The reader's 3 differs from the buffer size 4, so it is clear that the result is passed
    // through unchanged.
    EXPECT_EQ(PluginApi::ReadSymbolValue("a.b[1]", &value, 4), 3);
    EXPECT_EQ(seen, "a.b[1]");
    EXPECT_EQ(value, 0x2Au);
    int offGui = 0;
    std::thread([&] { offGui = PluginApi::ReadSymbolValue("x", &value, 4); }).join();
    EXPECT_EQ(offGui, -1);
    std::thread([&] { offGui = PluginApi::ReadMemory(0x20000000, 4, &value); }).join();
    EXPECT_EQ(offGui, -1);
    // Still the earlier text: the "x" from the other thread did not reach the reader.
    EXPECT_EQ(seen, "a.b[1]");
    // CPluginTree does not reset the reader, so the test has to, or later tests would find an
    // evaluator where they expect none.
    Plugin::SetSymbolValueReader(nullptr);
}

TEST(PluginLoad, FindSymbolWithoutProgramGivesZeros)
{
    // Starting at 7 shows that the zeros are written by the call.
    U32 value = 7;
    U32 size = 7;
    EXPECT_EQ(PluginApi::FindSymbol("g_counter", nullptr, &value, &size), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(size, 0u);
    value = size = 7;
    // A member that cannot be looked up gives -1, while a missing symbol alone gives 0. In both
    // cases the outputs are zeroed, so a plugin has to look at the address too.
    EXPECT_EQ(PluginApi::FindSymbol("g_counter", "x", &value, &size), -1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(PluginApi::FindSymbol(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(PluginLoad, HostTableHoldsTheHostFunctionsInOrder)
{
    const PLUGIN_HOST_API& host = Plugin::GetHostApi();
    // Has to be raised together with the table when a host function is added.
    EXPECT_EQ(host.count, 17u);
    EXPECT_EQ(host.FindSymbol, &PluginApi::FindSymbol);
    EXPECT_EQ(host.ReadSymbolValue, &PluginApi::ReadSymbolValue);
    EXPECT_EQ(host.GetItemText, &PluginApi::GetItemText);
    EXPECT_EQ(host.SetSelectedRow, &PluginApi::SetSelectedRow);
}

} // namespace
