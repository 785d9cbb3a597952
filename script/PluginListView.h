#pragma once

#include "app/Types.h"

#include <QString>
#include <QVariant>

#include <cstdint>

// What the plugin host needs of a plugin window: the table window that shows one list of an RTOS
// plugin. The host calls these only on the GUI thread.
class IPluginListView
{
public:
    virtual ~IPluginListView() = default;

    // The id the window was created with.
    virtual U32 GetWindowId() const = 0;
    // The id handed to the plugin: the shown view's address folded by FoldListViewId.
    virtual U32 GetListViewId() const = 0;
    // Raw row count and column count of the window's table.
    virtual int GetRowCount() const = 0;
    virtual int GetColumnCount() const = 0;
    // Text of the item at (row, column); empty when there is none.
    virtual QString GetItemText(int row, int column) const = 0;
    // Index of the row whose text equals the text; -1 when none.
    virtual int FindItem(const QString& text) const = 0;
    // Empties the table.
    virtual void Clear() = 0;
    // The row the user selected last; -1 for none.
    virtual int GetSelectedRow() const { return -1; }
    // The running task's row: the first whose first cell has an icon; -1 for none.
    virtual int GetActiveTaskRow() const { return -1; }
    // Performs "SetColor", "SetValue", "SetIcon", "AddColumn", "DeleteColumn", "SetColumnWidth",
    // "SetSelectedRow", "AddRow" or "DeleteRow" with the arguments in order (numbers as int,
    // texts as strings, unused ones empty); other texts do nothing.
    virtual void Invoke(const QString& command, const QVariant& arg1 = QVariant(), const QVariant& arg2 = QVariant(),
                        const QVariant& arg3 = QVariant()) = 0;
};

// The main window's list of plugin windows, as the plugin host looks windows up in it. GUI thread
// only.
class IPluginWindowList
{
public:
    virtual ~IPluginWindowList() = default;

    // The plugin window of that id; null when none.
    virtual IPluginListView* FindPluginWindow(U32 windowId) = 0;
    // The plugin window whose list-view id equals the id; null when none.
    virtual IPluginListView* FindPluginWindowByListView(U32 listViewId) = 0;
    // True while the main window is being closed: no window is handed out then.
    virtual bool IsClosing() const = 0;
};

namespace Plugin {

// The list-view id of a view: the low 32 bits of (address XOR (address >> 31)).
inline U32 FoldListViewId(const void* view)
{
    const U64 address = U64(reinterpret_cast<std::uintptr_t>(view));
    return U32(address ^ (address >> 31));
}

// The window list the host looks plugin windows up in; null (the start) finds none. The main
// window registers itself and unregisters before it goes.
void SetWindowList(IPluginWindowList* list);

} // namespace Plugin
