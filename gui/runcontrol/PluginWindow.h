#pragma once

#include "gui/framework/ModelViewWindow.h"
#include "script/PluginListView.h"

#include <QVariant>

// The window of one table of an RTOS plugin (plugin window ids 0 to 3). The plugin addresses it
// by its window id and by the id of its list view.
class CPluginWindow : public CModelViewWindow, public IPluginListView
{
    Q_OBJECT

public:
    CPluginWindow(QWidget* parent = nullptr, const QString& name = QStringLiteral("PluginWindow"),
                  Qt::WindowFlags flags = Qt::WindowFlags());

    // The name a plugin window of that id has: "Tasks" for window 0, empty for the others.
    static QString GetDefaultWindowName(int id);

    virtual int GetPluginWindowId();
    // Sets the id and makes the window title the id's name.
    virtual void SetPluginWindowId(int id);
    QString GetName() override;

    // The table as the plugin host reads and changes it. The id the window was created with; the
    // shown view's address folded to 32 bits (low half of address XOR address >> 31).
    U32 GetWindowId() const override;
    U32 GetListViewId() const override;
    // Raw row and column counts, the text of a cell (empty when there is none) and the row whose
    // text equals the text (-1 when none).
    int GetRowCount() const override;
    int GetColumnCount() const override;
    QString GetItemText(int row, int column) const override;
    int FindItem(const QString& text) const override;
    // A table command of the plugin. The table has no rows or columns of its own yet, so every
    // command is refused and changes nothing.
    void Invoke(const QString& command, const QVariant& arg1 = QVariant(), const QVariant& arg2 = QVariant(),
                const QVariant& arg3 = QVariant()) override;
    // Empties the table (the window's Clear command and the plugin's).
    void Clear() override;

private:
    int m_pluginWindowId = -1;
};
