#pragma once

#include "app/SrcLoc.h"
#include "elf/CallGraph.h"
#include "gui/framework/TableModel.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

// The names and locations of the engine's functions, looked up once per build: the same function
// appears in many rows.
struct CCallGraphNames
{
    struct Entry
    {
        bool known = false;
        QString name;
        CSrcLoc location;
    };
    std::vector<Entry> functions; // by engine function index

    void Reset() { functions.assign(CG_GetFuncCnt(), Entry()); }
    const Entry& Of(U32 f, U32 start);
};

// One row of the call graph: a function as called from its parent row (or a top-level function).
// Owns its children, which are built on demand. The function record is the engine's at the
// moment the node was made; children are always built from the engine's current record.
struct CCallGraphNode
{
    U32 row = 0;
    U32 depth = 0; // 0 for a top-level node
    bool childrenBuilt = false;
    QList<CSrcLoc> callSiteLocs;
    CSrcLoc funcLoc;
    QString name;
    QList<U32> callSitePCs;
    CG_FUNC func{};        // symIdx CG_NONE and ownStack -1 when the callee is no known function
    U32 funcIdx = CG_NONE; // the engine's function index; CG_NONE for a node never expanded
    bool recursion = false;
    QList<CCallGraphNode*> children;
    CCallGraphNode* parent = nullptr;

    CCallGraphNode() = default;
    CCallGraphNode(const CCallGraphNode&) = default;
    CCallGraphNode& operator=(const CCallGraphNode&) = delete;
    ~CCallGraphNode();

    // The node of a symbol index, its record copied from the engine.
    static CCallGraphNode* Make(U32 symIdx, CCallGraphNames& names);
    // The children of the node from the engine's calls, not yet attached; empty when the node
    // has no function or its children exist.
    QList<CCallGraphNode*> MakeChildren(CCallGraphNames& names) const;
    // Whether the symbol index is the node's own or an ancestor's.
    bool IsOnPath(U32 symIdx) const;
    // The engine function of the top-level ancestor; CG_NONE when it has none.
    U32 GetRootFunc() const;
};

class CModelViewWindow;

// The static call graph of the loaded program as a tree: one top-level row per function that
// nothing calls, each row's callees below it, built one level ahead of what the view shows.
// GUI thread only.
class CCallGraphDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kColumnName,
        kColumnStackTotal,
        kColumnStackLocal,
        kColumnDepth,
        kColumnCalledFrom,
        kColumnCallSitePC,
        kColumnCount
    };
    static constexpr int kSortRole = Qt::UserRole + 1;
    // A top-level walk that took this many steps stopped at the engine's limit.
    static constexpr U64 kStepLimit = CG_MAX_TREE_STEPS;

    explicit CCallGraphDataModel(CModelViewWindow* window);
    ~CCallGraphDataModel() override;

    // Whether repeated calls of one callee share a row; on at start.
    static bool IsGroupCallees();
    static void SetGroupCallees(bool on);

    // Rebuilds the whole tree from the engine.
    void Build();
    void ResetModel() override;
    // Builds the children of every child of the node, announcing the new rows.
    void BuildGrandChildren(CCallGraphNode* node);
    // The call path (engine function indices, top-level function first) to the named function;
    // empty when there is none.
    QList<U32> FindPathToFunction(const QString& name) const;
    // The node's ancestors' functions, then the path of largest stack use from the node on.
    QList<U32> GetMaxStackPath(const QModelIndex& index) const;
    // Builds the nodes along the path.
    void PreparePath(const QList<U32>& path);
    // The first top-level row whose function is f; -1 when none.
    int FindRootRow(U32 f) const;

    const QList<CCallGraphNode*>& GetTopLevel() const { return m_top; }
    static CCallGraphNode* NodeOf(const QModelIndex& index);
    QModelIndex IndexOf(const CCallGraphNode* node, int column = 0) const;
    // The cell text and sort key of a node, as the view shows them.
    static QString GetText(const CCallGraphNode& node, int column);
    static QVariant GetSortKey(const CCallGraphNode& node, int column);

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    CModelViewWindow* m_window;
    QList<CCallGraphNode*> m_top;
    CCallGraphNames m_names;
    QIcon m_limitIcon;
};
