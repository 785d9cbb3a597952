#pragma once

#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class CTreeView;

// A row of the demo list: a name, a value and a type.
struct DemoRecord
{
    QString name;
    QString value;
    QString type;
};

// A variable of the demo tree, as the globals window shows one; members make it expandable.
struct DemoVariable
{
    QString name;
    QString value;
    U32 address = 0;
    QString type;
    std::vector<DemoVariable> members;
};

// What the demo models share: named columns and the roles every cell answers from its text.
class CDemoModel : public CTableModel
{
    Q_OBJECT

public:
    CDemoModel(CModelViewWindow* window, QStringList titles);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // The display text, the row height of the window and the row's tool tip.
    QVariant CellData(const QModelIndex& index, const QString& text, int role) const;

private:
    QStringList m_titles;
};

// A flat model of records, committed by the test with one change notification each.
class CDemoListModel : public CDemoModel
{
    Q_OBJECT

public:
    explicit CDemoListModel(CModelViewWindow* window);

    void SetRecords(std::vector<DemoRecord> records);
    void InsertRecords(int row, const std::vector<DemoRecord>& records);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    std::vector<DemoRecord> m_records;
};

// A globals-like tree: name, value, address and type, with the value key (role 33) and the
// stable item key (role 35, none for address 0). Item ids are node numbers and stay while the node exists.
class CDemoTreeModel : public CDemoModel
{
    Q_OBJECT

public:
    explicit CDemoTreeModel(CModelViewWindow* window);

    void SetVariables(const std::vector<DemoVariable>& variables);
    void InsertVariable(int row, const DemoVariable& variable);

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    struct Node
    {
        DemoVariable var;
        quintptr parent = 0; // 0 for the top level
        int row = 0;
        std::vector<quintptr> children;
    };
    quintptr AddNode(const DemoVariable& variable, quintptr parent, int row);
    const std::vector<quintptr>& ChildrenOf(quintptr id) const;
    const Node* NodeOf(const QModelIndex& index) const;
    void Renumber(quintptr parent);

    // Node ids start at 1; slot 0 is the invisible root.
    std::vector<Node> m_nodes;
};

// A model-view window over a demo model: a flat list or a globals-like tree. It writes down every
// refresh pass.
class CDemoModelViewWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    // The view is made unless one is given.
    CDemoModelViewWindow(QWidget* parent, const QString& name, bool flat, CTreeView* view = nullptr);

    bool IsFlat() override { return m_flat; }
    void UpdateItems() override { ++updatePasses; }
    void OnItemClicked(QModelIndex index) override
    {
        clicks.append(index);
        CModelViewWindow::OnItemClicked(index);
    }
    void OnItemDoubleClicked(QModelIndex index) override { doubleClicks.append(index); }
    void OnContextMenuRequested(QPoint point) override { contextMenus.append(point); }

    // The change state of an item (a source index) as the refresh pass keeps it.
    void SetChangeLevel(const QModelIndex& source, U8 level)
    {
        m_itemChangeLevels[source.internalId()] = level;
    }
    qint64 GetValueKey(const QModelIndex& source) const
    {
        const auto found = m_itemValueKeys.constFind(source.internalId());
        return found == m_itemValueKeys.constEnd() ? -1 : qint64(*found);
    }

    CDemoListModel* list = nullptr;
    CDemoTreeModel* tree = nullptr;
    int updatePasses = 0;
    QList<QPersistentModelIndex> clicks;
    QList<QPersistentModelIndex> doubleClicks;
    QList<QPoint> contextMenus;

private:
    bool m_flat;
};

// A register-like list of names and values that the refresh pass reads through a reader the test
// gives. A value at hand marks its item read (update state 1); a requested one marks it reading (2)
// until Deliver brings it. It answers the value key (role 33), the window's change colours for the
// value column and a third column of instruction text, and counts what it is asked.
class CDemoValueModel : public CDemoModel
{
    Q_OBJECT

public:
    // 0 the value is at hand, 2 it was requested; anything else: not available.
    using Reader = std::function<int(int row, U32* value)>;

    CDemoValueModel(CModelViewWindow* window, QStringList names, Reader reader);

    void SetInstructions(QStringList instructions) { m_instructions = std::move(instructions); }
    // A requested value arrives: the item is read, and a new value is reported.
    void Deliver(int row, U32 value);
    // Forgets the values read, as after a program reload.
    void ForgetValues();
    // Every row's value at once, as a model rebuilt from a new read of the target.
    void ResetValues(const std::vector<U32>& values);
    QString ValueText(int row) const;

    // Item ids are row numbers from 1: the window keeps its per-item state under them.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Like the program's register and symbol models, rows are not selectable: the window shows its
    // current row itself.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return CDemoModel::flags(index) & ~Qt::ItemIsSelectable;
    }
    bool UpdateItem(const QModelIndex& index) override;

    int updateItemCalls = 0;
    // A row drawn as a selected one: white text on the dark highlight.
    int selectedRow = -1;
    // Rows whose roles were read since the test last emptied the set, while recording.
    mutable QSet<int> rowsRead;
    bool recordReads = true;

private:
    // Stores the value; true when it differs from the one before.
    bool Store(int row, U32 value);

    QStringList m_names;
    QStringList m_instructions;
    std::vector<qint64> m_values; // -1 while never read
    Reader m_reader;
};

// A model-view window over a demo value model, with change highlighting in the value column. It
// counts its refresh passes.
class CDemoValueWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    CDemoValueWindow(QWidget* parent, const QString& name, QStringList names, CDemoValueModel::Reader reader);

    void UpdateItems() override
    {
        ++updatePasses;
        CModelViewWindow::UpdateItems();
    }

    CDemoValueModel* values = nullptr;
    int updatePasses = 0;
};

// Variables like a program's globals: every third has members, every ninth member has members.
std::vector<DemoVariable> MakeDemoVariables(int count);
