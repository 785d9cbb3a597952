#pragma once

#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"
#include "script/PluginListView.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QVariant>

class CPluginWindow;

// One cell of a plugin table: its text, its icon (null for none) and its background colour
// (invalid for none).
struct PLUGIN_CELL
{
    QString text;
    QIcon icon;
    QColor color;
};

// The table an RTOS plugin fills: column titles and rows of one cell per column. Every row has as
// many cells as there are titles; columns come and go in all rows at once. The rows keep the
// plugin's order (the plugin addresses them by it). GUI thread only.
class CPluginDataModel : public CTableModel
{
    Q_OBJECT

public:
    explicit CPluginDataModel(CPluginWindow* window);

    // Each 0, or -1 for a column or row that does not exist.
    int AddColumn(const QString& title);
    int DeleteColumn(int column);
    int AddRow();
    int DeleteRow(int row);
    // The cell at (row, column); null outside the table.
    const PLUGIN_CELL* GetCell(int row, int column) const;
    // Changes one part of a cell (its text, icon or colour): 0, or -1 outside the table.
    template <typename T> int SetCellPart(int row, int column, T PLUGIN_CELL::*part, const T& value)
    {
        if (!GetCell(row, column)) return -1;
        m_rows[row][column].*part = value;
        CellChanged(row, column);
        return 0;
    }
    const QStringList& GetTitles() const { return m_titles; }

    // Empties the rows; the column titles stay.
    void ResetModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Tells the views that the cell changed.
    void CellChanged(int row, int column);

    CPluginWindow* m_window;
    QStringList m_titles;
    QList<QList<PLUGIN_CELL>> m_rows;
};

// The window of one table of an RTOS plugin (plugin window ids 0 to 3): a flat table that the
// plugin fills through the host's list functions, which reach it by Invoke. The plugin addresses
// it by its window id and by the id of its list view.
class CPluginWindow : public CModelViewWindow, public IPluginListView
{
    Q_OBJECT

public:
    CPluginWindow(QWidget* parent = nullptr, const QString& name = QStringLiteral("PluginWindow"),
                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPluginWindow() override;

    // The name a plugin window of that id has: "Tasks" for window 0, empty for the others.
    static QString GetDefaultWindowName(int id);

    virtual int GetPluginWindowId();
    // Sets the id and makes the window title the id's name.
    virtual void SetPluginWindowId(int id);
    CPluginDataModel* GetPluginModel() const { return m_table; }

    // The table's operations. Those with a result give 0, or -1 outside the table (or without a
    // model).
    virtual QIcon GetIcon(int row, int column);
    virtual QString GetValue(int row, int column);
    // The first column whose title equals the title, letter case ignored; -1 when none.
    virtual int FindColumn(const QString& title);
    // A colour as Qt reads colour names: a name ("red") or "#rrggbb".
    virtual int SetColor(int row, int column, const QString& color);
    // The first text given to a column chooses the column's font, even when the cell does not
    // exist.
    virtual int SetValue(int row, int column, const QString& text);
    // An icon of the program's icon set by its name.
    virtual int SetIcon(int row, int column, const QString& name);
    // Makes column 0 of the row the current index; a row outside the table leaves none current.
    virtual int SetSelectedRow(int row);
    // The width becomes the column's minimum and the column is fitted again.
    virtual int SetColumnWidth(int column, int width);
    // The value font for a sample that reads as an unsigned integer, else the name font.
    virtual void SetColumnFont(int column, const QString& sample);
    virtual int AddColumn(const QString& title);
    virtual int DeleteColumn(int column);
    // A row of one blank cell per column.
    virtual int AddRow();
    virtual int DeleteRow(int row);
    using CWindow::SetColor;

    // The table as the plugin host reads and changes it. The id the window was created with; the
    // shown view's address folded to 32 bits (low half of address XOR address >> 31).
    U32 GetWindowId() const override;
    U32 GetListViewId() const override;
    int GetRowCount() const override;
    int GetColumnCount() const override;
    using CModelViewWindow::GetColumnCount;
    using CModelViewWindow::GetRowCount;
    // GetValue of the cell.
    QString GetItemText(int row, int column) const override;
    // The first row whose column-0 text equals the text; -1 when none.
    int FindItem(const QString& text) const override;
    using CModelViewWindow::FindItem;
    // A table command of the plugin ("SetColor", "SetValue", "SetIcon", "AddColumn",
    // "DeleteColumn", "SetColumnWidth", "SetSelectedRow", "AddRow", "DeleteRow"; letter case
    // ignored); other texts do nothing.
    void Invoke(const QString& command, const QVariant& arg1 = QVariant(), const QVariant& arg2 = QVariant(),
                const QVariant& arg3 = QVariant()) override;
    // Empties the rows (the window's Clear command and the plugin's).
    void Clear() override;

    QString GetName() override;
    bool IsEmpty() override;
    bool IsVisible() override;
    bool IsFlat() override;
    void ConnectSignals() override;

public slots:
    // Shown again, the window asks the plugin for fresh contents.
    void OnVisibilityChanged(bool visible) override;
    void OnSelectionChanged(QModelIndex current, QModelIndex previous) override;

protected:
    // True while the table is being changed by a command or cleared rather than by the user: a
    // current row it moves is not the user's choice.
    bool IsChangingTable() const { return m_changingTable > 0; }

    // Marks the table as changed by the program, not the user, while it lives.
    class CTableChange
    {
    public:
        explicit CTableChange(CPluginWindow* window) : m_window(window) { ++m_window->m_changingTable; }
        ~CTableChange() { --m_window->m_changingTable; }
        CTableChange(const CTableChange&) = delete;
        CTableChange& operator=(const CTableChange&) = delete;

    private:
        CPluginWindow* m_window;
    };

private:
    CPluginDataModel* m_table = nullptr;
    int m_pluginWindowId = -1;
    int m_changingTable = 0;
};
