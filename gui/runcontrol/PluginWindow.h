#pragma once

#include "gui/framework/ModelViewWindow.h"

#include <QVariant>

// The window of one table of an RTOS plugin (plugin window ids 0 to 3). The plugin addresses it
// by its window id and by the id of its list view.
class CPluginWindow : public CModelViewWindow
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
    virtual U32 GetWindowId() const;
    virtual U32 GetListViewId() const;
    // Raw row and column counts, the text of a cell (empty when there is none) and the row whose
    // text equals the text (-1 when none).
    virtual int GetRowCount() const;
    virtual int GetColumnCount() const;
    virtual QString GetItemText(int row, int column) const;
    virtual int FindItem(const QString& text) const;
    // A table command of the plugin. The table has no rows or columns of its own yet, so every
    // command is refused and changes nothing.
    virtual void Invoke(const QString& command, const QVariant& arg1 = QVariant(),
                        const QVariant& arg2 = QVariant(), const QVariant& arg3 = QVariant());

private:
    int m_pluginWindowId = -1;
};
