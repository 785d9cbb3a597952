#pragma once

#include "app/Types.h"
#include "script/PluginInterface.h"
#include "script/PluginListView.h"

#include <QString>
#include <QStringList>

// The RTOS plugin host: one plugin library at a time, its name and version, the last load error,
// the task names it reported, and the host functions it calls back. Everything here except the
// host functions runs on the GUI thread.
namespace Plugin {

// --- Loading ---

// The plugin file a project names (a file name, with or without ".so", ".dll" or ".dylib"): the
// canonical path inside the application's plugin folder, empty when there is none (a log line says
// why). Project.SetOSPlugin loads Load(ResolveFile(name)).
QString ResolveFile(const QString& name);
// Loads the library at the canonical path of a file inside the plugin folder, unloading the
// plugin loaded before. False with GetLastError's text when the file is refused or cannot be
// loaded, lacks an export, gives no name or no table; a failed load leaves no library loaded.
bool Load(const QString& path);
// Forgets the plugin's table and the task map and unloads the library of that path; the result
// of the unload, false when no library of that path is loaded.
bool Unload(const QString& path);

QString GetPath();
QString GetName();
U32 GetVersion();
QString GetLastError();
// "Tasks" for index 0, empty for the others.
QString GetDefaultWindowName(int index);
// The plugin's table; all null but its first field (9) when no plugin is loaded.
const PLUGIN_API& GetApi();

// --- Tasks ---

// Reads every task record again when the plugin reports more tasks than the map holds; a task
// that disappeared stays.
void UpdateTaskMap();
QStringList GetTaskNames();
// The name of the first task (in name order) with that id; empty when none.
QString GetTaskName(int id);
// 0 when the plugin never reported the name.
int GetTaskId(const QString& name);
void ClearTaskMap();

// --- Windows ---

// Null when there is none or the main window is closing.
IPluginListView* FindWindowById(U32 windowId);
IPluginListView* FindWindowByListView(U32 listViewId);
// Calls the plugin's update function with the window id: 0, or -1 when the plugin has none or
// the main window is closing.
int RequestWindowUpdate(U32 windowId);

// --- Host functions ---

// The table handed to every plugin.
const PLUGIN_HOST_API& GetHostApi();

// Reads an expression's value for ReadSymbolValue: compiles the text, evaluates it and copies the
// value into the buffer (zero-filled first, at most size bytes); the compile error or evaluation
// result. Called on the GUI thread only. The expression evaluator registers it; with none
// registered ReadSymbolValue fails with -1.
using SymbolValueReader = int (*)(const char* expression, void* buffer, U32 size);
void SetSymbolValueReader(SymbolValueReader reader);

} // namespace Plugin

// The functions of the host table, in its order. See PluginInterface.h for their threads.
namespace PluginApi {

int FindSymbol(const char* name, const char* member, U32* value, U32* size);
int ReadMemory(U32 address, U32 count, void* buffer);
U32 GetListViewId(U32 windowId);
int ReadSymbolValue(const char* expression, void* buffer, U32 size);
int AddColumn(U32 listView, const char* title);
int AddRow(U32 listView);
int Clear(U32 listView);
int DeleteColumn(U32 listView, U32 column);
int DeleteRow(U32 listView, U32 row);
int GetItemText(U32 listView, U32 row, U32 column, char* buffer, U32 size);
int GetColumnCount(U32 listView);
int FindItem(U32 listView, const char* text);
int GetRowCount(U32 listView);
int SetValue(U32 listView, U32 row, U32 column, const char* text);
int SetIcon(U32 listView, U32 row, U32 column, const char* icon);
int SetColumnWidth(U32 listView, U32 first, U32 second);
int SetSelectedRow(U32 listView, U32 row);

} // namespace PluginApi
