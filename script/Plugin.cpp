/*
 * Hosts one plugin library at a time and carries calls both ways. Load opens a file of the plugin
 * folder, resolves its four exports, hands it kHostApi and has it fill a table of its own; Unload
 * takes this back. The host calls the plugin through that table for tasks and window updates,
 * while the plugin calls the PluginApi functions, which reach list views through the registered
 * window list. The plugin's state is one HOST_STATE without a lock, and the host functions that
 * touch windows, target memory or symbol values do no work off the GUI thread.
 */
#include "script/Plugin.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/UTIL.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "script/ScriptApi.h"

#include <QLibrary>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

const char kNotLoadable[] = "Plugin libary was not found or could not be loaded";
const char kExportsMissing[] = "Plugin does not provide all required functions";
const char kNoName[] = "Plugin does not provide valid name";
const char kNoTable[] = "Plugin does not provide required API structure";

// Everything the host keeps of the loaded plugin. GUI thread only.
struct HOST_STATE
{
    std::unique_ptr<QLibrary> library;
    // Not empty exactly while a library is held; Load and Fail take it as the sign that there is
    // something to unload.
    QString path;
    QString name;
    U32 version = 0;
    // Written only by Fail and not cleared by a later load that succeeds, so it tells of the last
    // failure.
    QString lastError;
    PLUGIN_GET_NAME_FUNC getName = nullptr;
    PLUGIN_GET_VERSION_FUNC getVersion = nullptr;
    PLUGIN_SET_API_FUNC setApi = nullptr;
    PLUGIN_GET_API_FUNC getApi = nullptr;
    // Filled by the plugin after ResetTable has cleared it; an entry may stay null, so each is
    // tested before it is called.
    PLUGIN_API api = {PLUGIN_API_VERSION,
                      0,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};
    // Task name to id; tasks of one name share an entry, and the one read last wins.
    QMap<QString, int> taskMap;
};

HOST_STATE& HostState()
{
    static HOST_STATE state;
    return state;
}

IPluginWindowList* g_windowList = nullptr; // GUI thread only
std::atomic<Plugin::SymbolValueReader> g_symbolValueReader{nullptr};

void LogLine(U32 severity, const char* format, const QString& first, const QString& second = QString())
{
    char line[App::kLogLineMax + 1];
    UTIL_snprintf(line, sizeof(line), format, first.toUtf8().constData(), second.toUtf8().constData());
    App::LogMessage(line, severity | MSG_TO_ALL);
}

void ResetTable(PLUGIN_API& api)
{
    memset(&api, 0, sizeof(api));
    api.version = PLUGIN_API_VERSION;
}

void ForgetExports(HOST_STATE& s)
{
    s.getName = nullptr;
    s.getVersion = nullptr;
    s.setApi = nullptr;
    s.getApi = nullptr;
}

// A load that went wrong after the library was opened leaves nothing behind that could be
// called later.
bool Fail(const char* error)
{
    HOST_STATE& s = HostState();
    s.lastError = QString::fromLatin1(error);
    if (!s.path.isEmpty()) Plugin::Unload(s.path);
    return false;
}

template <typename Func> Func Resolve(QLibrary& library, const char* name)
{
    return reinterpret_cast<Func>(library.resolve(name));
}

QString Text(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// A list-view command: done on the GUI thread only, 0 elsewhere; -1 for an id of no window.
int Command(U32 listView, const char* command, const QVariant& arg1 = QVariant(),
            const QVariant& arg2 = QVariant(), const QVariant& arg3 = QVariant())
{
    if (!App::IsGuiThread()) return 0;
    IPluginListView* window = Plugin::FindWindowByListView(listView);
    if (!window) return -1;
    // The result of Invoke is not passed on, so 0 says that the window was found, not that the
    // command took effect. The command name is plain text that the compiler cannot check.
    window->Invoke(QString::fromLatin1(command), arg1, arg2, arg3);
    return 0;
}

// A read of a window: -1 off the GUI thread or for an id of no window.
template <typename Read> int Query(U32 listView, Read read)
{
    if (!App::IsGuiThread()) return -1;
    IPluginListView* window = Plugin::FindWindowByListView(listView);
    return window ? read(*window) : -1;
}

// Entries are matched by position and must follow the member order of PLUGIN_HOST_API.
// DeleteColumn and DeleteRow, for one, have the same signature: swapped, they would still compile.
const PLUGIN_HOST_API kHostApi = {
    PLUGIN_HOST_API_COUNT,      PluginApi::FindSymbol,    PluginApi::ReadMemory,  PluginApi::GetListViewId,
    PluginApi::ReadSymbolValue, PluginApi::AddColumn,     PluginApi::AddRow,      PluginApi::Clear,
    PluginApi::DeleteColumn,    PluginApi::DeleteRow,     PluginApi::GetItemText, PluginApi::GetColumnCount,
    PluginApi::FindItem,        PluginApi::GetRowCount,   PluginApi::SetValue,    PluginApi::SetIcon,
    PluginApi::SetColumnWidth,  PluginApi::SetSelectedRow};

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

QString Plugin::ResolveFile(const QString& name)
{
    QString firstReason;
    // The name is tried as given, then with each suffix, and the first file found wins: "Foo" is
    // looked for as Foo, Foo.dll, Foo.so and Foo.dylib. If all four fail, the earliest reason that
    // is not empty is logged.
    for (const char* suffix : {"", ".dll", ".so", ".dylib"}) {
        QString reason;
        const QString found = TvFile::FindPluginFile(name + QLatin1String(suffix), &reason);
        if (!found.isEmpty()) return found;
        if (firstReason.isEmpty()) firstReason = reason;
    }
    LogLine(MSG_WARNING, "Plugin \"%s\" not found: %s", name, firstReason);
    return QString();
}

bool Plugin::Load(const QString& path)
{
    HOST_STATE& s = HostState();
    // The old plugin goes before the new path is looked at, so a load that fails leaves no plugin
    // at all.
    if (!s.path.isEmpty()) Unload(s.path);
    // No path: the resolver that gave none has said why.
    if (path.isEmpty()) return Fail(kNotLoadable);

    // Only the canonical path of a file inside the plugin folder is loaded: a project cannot make
    // the debugger run native code it brings along.
    QString reason;
    const QString file = TvFile::FindPluginFile(path, &reason);
    if (file.isEmpty() || file != path) {
        if (reason.isEmpty())
            reason = QStringLiteral("not the canonical path of a file in the plugin folder");
        LogLine(MSG_WARNING, "Plugin \"%s\" not loaded: %s", path, reason);
        return Fail(kNotLoadable);
    }
    auto library = std::make_unique<QLibrary>(file);
    if (!library->load()) {
        LogLine(MSG_WARNING, "Plugin \"%s\" not loaded: %s", file, library->errorString());
        return Fail(kNotLoadable);
    }
    // Stored before the exports are checked: from here on Fail finds a path to unload, so a
    // library that lacks an export is closed again.
    s.library = std::move(library);
    s.path = file;

    s.getName = Resolve<PLUGIN_GET_NAME_FUNC>(*s.library, PLUGIN_EXPORT_GET_NAME);
    s.getVersion = Resolve<PLUGIN_GET_VERSION_FUNC>(*s.library, PLUGIN_EXPORT_GET_VERSION);
    s.setApi = Resolve<PLUGIN_SET_API_FUNC>(*s.library, PLUGIN_EXPORT_SET_API);
    s.getApi = Resolve<PLUGIN_GET_API_FUNC>(*s.library, PLUGIN_EXPORT_GET_API);
    if (!s.getName || !s.getVersion || !s.setApi || !s.getApi) return Fail(kExportsMissing);

    char name[PLUGIN_NAME_SIZE] = {};
    if (s.getName(name, PLUGIN_NAME_SIZE) != 0) return Fail(kNoName);
    name[PLUGIN_NAME_SIZE - 1] = 0;
    s.name = QString::fromUtf8(name);

    U32 version = 0;
    // A plugin that cannot tell its version still loads, with version 0.
    s.version = s.getVersion(&version) == 0 ? version : 0;
    // The host table goes over first, so the plugin can already call it while it fills its own.
    // kHostApi is static, so a pointer the plugin keeps stays valid.
    s.setApi(&kHostApi);
    ResetTable(s.api);
    if (s.getApi(&s.api, PLUGIN_API_VERSION) != 0) return Fail(kNoTable);
    s.taskMap.clear();
    return true;
}

// Returns false when nothing is loaded or path is another file, else what QLibrary::unload()
// reports. Load and Fail pass s.path itself, so path turns empty at s.path.clear() and must not be
// read after it.
bool Plugin::Unload(const QString& path)
{
    HOST_STATE& s = HostState();
    ResetTable(s.api);
    s.taskMap.clear();
    if (!s.library || path != s.path) return false;
    ForgetExports(s);
    // Destroying a QLibrary does not unload it, hence the explicit call. The state is emptied even
    // when the call returns false.
    const bool unloaded = s.library->unload();
    s.library.reset();
    s.path.clear();
    s.name.clear();
    s.version = 0;
    return unloaded;
}

QString Plugin::GetPath()
{
    return HostState().path;
}

QString Plugin::GetName()
{
    return HostState().name;
}

U32 Plugin::GetVersion()
{
    return HostState().version;
}

QString Plugin::GetLastError()
{
    return HostState().lastError;
}

QString Plugin::GetDefaultWindowName(int index)
{
    return index == 0 ? QStringLiteral("Tasks") : QString();
}

// Gives a reference to the live table, not a snapshot: Load and Unload change its entries, and
// they are null while no plugin is loaded.
const PLUGIN_API& Plugin::GetApi()
{
    return HostState().api;
}

// ---------------------------------------------------------------------------------------------
// Tasks

void Plugin::UpdateTaskMap()
{
    HOST_STATE& s = HostState();
    if (!s.api.GetTaskCount || !s.api.GetTaskInfo) return;
    const int count = s.api.GetTaskCount();
    // The tasks are read again only when the plugin has more of them than the map has entries.
    // Three tasks of which two share a name fill 2 entries, so 3 <= 2 is false and each lookup
    // reads them all again; tasks replaced at an equal count show only after ClearTaskMap.
    if (count < 1 || count <= s.taskMap.size()) return;
    for (int i = 0; i < count; ++i) {
        PLUGIN_TASK_INFO info;
        // The result of GetTaskInfo is not looked at; zeroing gives a task it does not fill in an
        // empty name and id 0.
        memset(&info, 0, sizeof(info));
        s.api.GetTaskInfo(i, &info);
        info.name[PLUGIN_TASK_NAME_SIZE - 1] = 0;
        s.taskMap.insert(QString::fromUtf8(info.name), int(info.id));
    }
}

QStringList Plugin::GetTaskNames()
{
    UpdateTaskMap();
    return HostState().taskMap.keys();
}

QString Plugin::GetTaskName(int id)
{
    UpdateTaskMap();
    const QMap<QString, int>& map = HostState().taskMap;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == id) return it.key();
    }
    return QString();
}

int Plugin::GetTaskId(const QString& name)
{
    UpdateTaskMap();
    // An unknown name gives 0, the same as a task whose id is 0.
    return HostState().taskMap.value(name, 0);
}

void Plugin::ClearTaskMap()
{
    HostState().taskMap.clear();
}

// ---------------------------------------------------------------------------------------------
// Windows

void Plugin::SetWindowList(IPluginWindowList* list)
{
    g_windowList = list;
}

IPluginListView* Plugin::FindWindowById(U32 windowId)
{
    // A closing list hands out no windows, as if there were none, so callers only have to test for
    // null.
    if (!g_windowList || g_windowList->IsClosing()) return nullptr;
    return g_windowList->FindPluginWindow(windowId);
}

IPluginListView* Plugin::FindWindowByListView(U32 listViewId)
{
    if (!g_windowList || g_windowList->IsClosing()) return nullptr;
    return g_windowList->FindPluginWindowByListView(listViewId);
}

int Plugin::RequestWindowUpdate(U32 windowId)
{
    const PLUGIN_API& api = HostState().api;
    // Unlike the lookups above, this works without a window list; only a closing one stops it.
    if (!api.UpdateWindow || (g_windowList && g_windowList->IsClosing())) return -1;
    api.UpdateWindow(windowId);
    return 0;
}

const PLUGIN_HOST_API& Plugin::GetHostApi()
{
    return kHostApi;
}

void Plugin::SetSymbolValueReader(SymbolValueReader reader)
{
    g_symbolValueReader.store(reader);
}

// ---------------------------------------------------------------------------------------------
// Host functions

int PluginApi::FindSymbol(const char* name, const char* member, U32* value, U32* size)
{
    U32 ignoredValue = 0;
    U32 ignoredSize = 0;
    if (!value) value = &ignoredValue;
    if (!size) size = &ignoredSize;
    *value = 0;
    *size = 0;
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE symbol = name ? ElfWrap::FindSymbolByName(Text(name), true, false, false, true) : 0;
    // Without a member the call gives address and size and returns 0 even for an unknown symbol,
    // which then shows only as value 0 and size 0.
    if (!member) {
        if (symbol) {
            const I64 address = ElfWrap::GetSymAddress(symbol);
            *value = address < 0 ? 0 : U32(address);
            *size = U32(std::max(ElfWrap::GetSymSize(symbol), 0));
        }
        return 0;
    }
    // With a member the value is its offset within the symbol's type. Each step passes on 0 or -1
    // when the one before found nothing, so the single test of offset covers an unknown symbol, a
    // missing type and an unknown member.
    const ELF_SYM_HANDLE type = symbol ? ElfWrap::GetSymDataType(symbol, true) : 0;
    const int index = type ? ElfWrap::GetSymMemberIdx(type, Text(member)) : -1;
    const ELF_SYM_HANDLE item = index < 0 ? 0 : ELF_GetSymMember(type, U32(index));
    const int offset = item ? ELF_GetSymMemberOffset(item) : -1;
    if (offset < 0) return -1;
    *value = U32(offset);
    *size = U32(std::max(ElfWrap::GetSymSize(item), 0));
    return 0;
}

int PluginApi::ReadMemory(U32 address, U32 count, void* buffer)
{
    // The data cache serves the GUI thread only.
    if (!buffer || count == 0 || !App::IsGuiThread()) return -1;
    // The count is passed on as a signed 32-bit number, in which 0x80000000 would turn negative.
    if (count > U32(INT32_MAX)) return -1;
    return ScriptApi::ReadTargetMemory(address, I32(count), static_cast<U8*>(buffer));
}

// Turns a window id into the list view id that the functions below take; 0 means no window or the
// wrong thread.
U32 PluginApi::GetListViewId(U32 windowId)
{
    if (!App::IsGuiThread()) return 0;
    IPluginListView* window = Plugin::FindWindowById(windowId);
    return window ? window->GetListViewId() : 0;
}

int PluginApi::ReadSymbolValue(const char* expression, void* buffer, U32 size)
{
    // Bad arguments have a code of their own, apart from the -1 below for the wrong thread or a
    // missing reader.
    if (!expression || !buffer || size == 0) return -5;
    if (!App::IsGuiThread()) return -1;
    const Plugin::SymbolValueReader reader = g_symbolValueReader.load();
    if (!reader) {
        LogLine(MSG_WARNING, "Plugin symbol value \"%s\" not read: no expression evaluator",
                Text(expression));
        return -1;
    }
    return reader(expression, buffer, size);
}

int PluginApi::AddColumn(U32 listView, const char* title)
{
    const int result = Command(listView, "AddColumn", Text(title));
    if (result < 0)
        App::LogMessage("Could not determine parent window of listview", MSG_WARNING | MSG_TO_ALL);
    return result;
}

int PluginApi::AddRow(U32 listView)
{
    return Command(listView, "AddRow");
}

int PluginApi::Clear(U32 listView)
{
    // Goes through Query rather than Command, so unlike AddRow it returns -1 off the GUI thread.
    return Query(listView, [](IPluginListView& window) {
        window.Clear();
        return 0;
    });
}

int PluginApi::DeleteColumn(U32 listView, U32 column)
{
    return Command(listView, "DeleteColumn", int(column));
}

int PluginApi::DeleteRow(U32 listView, U32 row)
{
    return Command(listView, "DeleteRow", int(row));
}

int PluginApi::GetItemText(U32 listView, U32 row, U32 column, char* buffer, U32 size)
{
    if (!buffer && size) return -1;
    return Query(listView, [&](IPluginListView& window) {
        const QByteArray text = window.GetItemText(int(row), int(column)).toUtf8();
        const U32 count = std::min(size, U32(text.size()));
        if (count) memcpy(buffer, text.constData(), count);
        // The terminator is written only when there is room: "Idle" gets one at index 4 of 8
        // bytes, but none in a buffer of 4. The limit counts bytes, so a cut can fall inside a
        // UTF-8 character.
        if (count < size) buffer[count] = 0;
        return 0;
    });
}

int PluginApi::GetColumnCount(U32 listView)
{
    return Query(listView, [](IPluginListView& window) { return window.GetColumnCount(); });
}

int PluginApi::FindItem(U32 listView, const char* text)
{
    return Query(listView, [&](IPluginListView& window) { return window.FindItem(Text(text)); });
}

int PluginApi::GetRowCount(U32 listView)
{
    return Query(listView, [](IPluginListView& window) { return window.GetRowCount(); });
}

int PluginApi::SetValue(U32 listView, U32 row, U32 column, const char* text)
{
    return Command(listView, "SetValue", int(row), int(column), Text(text));
}

int PluginApi::SetIcon(U32 listView, U32 row, U32 column, const char* icon)
{
    return Command(listView, "SetIcon", int(row), int(column), Text(icon));
}

int PluginApi::SetColumnWidth(U32 listView, U32 first, U32 second)
{
    return Command(listView, "SetColumnWidth", int(first), int(second));
}

int PluginApi::SetSelectedRow(U32 listView, U32 row)
{
    // The row is passed as an int, so a number above INT_MAX arrives negative.
    return Command(listView, "SetSelectedRow", int(row));
}
