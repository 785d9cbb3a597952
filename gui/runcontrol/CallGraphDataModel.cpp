/*
 * Shows the results of the call graph analysis as a tree with root functions at the top and their
 * callees below. Build makes the roots and their direct callees; BuildGrandChildren later adds one
 * more level under a node's children, so the tree grows on demand and recursion is cut off by
 * MakeChildren. Nodes own their children and copy their function record, while names and locations
 * come from a cache that Build resets. The analysis keeps a selected root of its own, so Build and
 * PreparePath select the root before they make nodes below it.
 */
#include "gui/runcontrol/CallGraphDataModel.h"

#include "app/ValueText.h"
#include "elf/ElfWrap.h"
#include "gui/framework/ColumnHeader.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"

#include <QDebug>
#include <QSet>

namespace {

const char* const kCallGraphTitles[CCallGraphDataModel::kColumnCount] = {
    "Name", "Stack Total", "Stack Local", "Depth", "Called From", "Call Site PC"};

// Shared by all models of this class. MakeChildren reads it when rows are made, so a change does
// not regroup existing rows; that takes a new Build.
bool s_groupCallees = true;

QString Grouped(int value)
{
    return CUtil::FormatInt(value, true, kThousandsSeparator);
}

QString OwnStackText(const CG_FUNC& func)
{
    // A negative own stack means the size is unknown, while 0 is a real value and is shown as a
    // number.
    return func.ownStack >= 0 ? Grouped(func.ownStack) : QStringLiteral("N/A");
}

} // namespace

// ---- Nodes ------------------------------------------------------------------------------------------

const CCallGraphNames::Entry& CCallGraphNames::Of(U32 f, U32 start)
{
    // The cache grows to fit index f, so callers must pass a real function index, not CG_NONE.
    // Growing may move the entries: use the returned reference before the next call, as Make does
    // by copying its fields.
    if (f >= functions.size()) functions.resize(f + 1);
    Entry& entry = functions[f];
    if (!entry.known) {
        // Set before the lookups, so a function without a symbol or location is not looked up
        // again.
        entry.known = true;
        entry.location = ElfWrap::GetLastSrcLocAtAddr(start);
        const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(start, true);
        if (function != 0) entry.name = ElfWrap::GetSymQualifiedName(function, true);
    }
    return entry;
}

CCallGraphNode::~CCallGraphNode()
{
    // Deletion runs down the whole subtree, so deleting a top node frees everything below it. The
    // parent pointer is not owned.
    qDeleteAll(children);
}

CCallGraphNode* CCallGraphNode::Make(U32 symIdx, CCallGraphNames& names)
{
    auto* node = new CCallGraphNode;
    // These defaults remain when the symbol leads to no function record, as for a call through a
    // pointer: no symbol and an unknown stack size.
    node->func.symIdx = CG_NONE;
    node->func.ownStack = -1;
    const U32 f = symIdx < CG_GetSymCnt() ? CG_GetFuncOfSym(symIdx) : CG_NONE;
    const CG_FUNC* record = f == CG_NONE ? nullptr : CG_GetFunc(f);
    if (record != nullptr) {
        // The record is copied, so the row keeps the figures it had when it was made even if the
        // analysis updates the record later.
        node->func = *record;
        node->funcIdx = f;
        const CCallGraphNames::Entry& entry = names.Of(f, record->start);
        node->funcLoc = entry.location;
        node->name = entry.name;
    }
    // This also catches a function whose record exists but whose name was not found.
    if (node->name.isEmpty()) node->name = QStringLiteral("<fp-call>");
    return node;
}

// The search begins with this node itself, so a function that calls itself directly is found too.
// Callers must rule out CG_NONE first, because nodes without a function carry that value as their
// symbol.
bool CCallGraphNode::IsOnPath(U32 symIdx) const
{
    for (const CCallGraphNode* at = this; at != nullptr; at = at->parent) {
        if (at->func.symIdx == symIdx) return true;
    }
    return false;
}

U32 CCallGraphNode::GetRootFunc() const
{
    const CCallGraphNode* at = this;
    while (at->parent != nullptr)
        at = at->parent;
    return at->funcIdx;
}

// Makes the rows for the calls of this function but does not attach them; the caller owns the list
// until it stores it in children. The result is empty when children exist already, when there is
// no record, or when the function calls nothing. With grouping, calls to A, B and A give two rows,
// the first with two call sites; without it they give three.
QList<CCallGraphNode*> CCallGraphNode::MakeChildren(CCallGraphNames& names) const
{
    QList<CCallGraphNode*> made;
    const CG_FUNC* record = funcIdx == CG_NONE ? nullptr : CG_GetFunc(funcIdx);
    if (!children.isEmpty() || record == nullptr) return made;
    QSet<U32> seen;
    for (U32 i = 0; i < record->callCnt; ++i) {
        const U32 callee = record->callees[i];
        const U32 site = record->callSites[i];
        if (s_groupCallees && seen.contains(callee)) {
            // Joins the first row of the callee; a callee that became a recursion row is skipped.
            for (CCallGraphNode* child : made) {
                // Calls with no known target share the callee CG_NONE and so merge into one row.
                // The recursion test keeps them from joining a recursion row, whose symbol was
                // also set to CG_NONE.
                if (child->recursion || child->func.symIdx != callee) continue;
                child->callSitePCs.append(site);
                child->callSiteLocs.append(ElfWrap::GetLastSrcLocAtAddr(site));
                break;
            }
            continue;
        }
        CCallGraphNode* child = Make(callee, names);
        child->callSitePCs.append(site);
        child->callSiteLocs.append(ElfWrap::GetLastSrcLocAtAddr(site));
        // A callee that is already on the way up to the root would repeat forever. Clearing
        // funcIdx ends the branch, since MakeChildren returns nothing for a node without a
        // function.
        if (callee != CG_NONE && IsOnPath(callee)) {
            child->func.depth = 0;
            child->func.flags = CG_FLAG_RECURSION;
            child->func.ownStack = -1;
            child->func.symIdx = CG_NONE;
            child->funcIdx = CG_NONE;
            child->recursion = true;
            child->name += QStringLiteral(" <recursion>");
        }
        // The position counts the rows made, not the calls, because merged calls add no row.
        // IndexOf relies on it.
        child->row = U32(made.size());
        child->depth = depth + 1;
        child->parent = const_cast<CCallGraphNode*>(this);
        made.append(child);
        seen.insert(callee);
    }
    return made;
}

// ---- Model ------------------------------------------------------------------------------------------

CCallGraphDataModel::CCallGraphDataModel(CModelViewWindow* window) : CTableModel(window), m_window(window)
{
    // The sort proxy recognises the model by this name.
    setObjectName(QStringLiteral("CallGraphDataModel"));
    m_limitIcon = Gui::GetIcon(QStringLiteral("exclamation-small.png"));
}

CCallGraphDataModel::~CCallGraphDataModel()
{
    qDeleteAll(m_top);
}

bool CCallGraphDataModel::IsGroupCallees()
{
    return s_groupCallees;
}

void CCallGraphDataModel::SetGroupCallees(bool on)
{
    s_groupCallees = on;
}

void CCallGraphDataModel::ResetModel()
{
    beginResetModel();
    qDeleteAll(m_top);
    m_top.clear();
    endResetModel();
}

// Rebuilds the first two levels from the current analysis. The children are assigned without
// insert signals because the whole build runs inside a model reset.
void CCallGraphDataModel::Build()
{
    beginResetModel();
    qDeleteAll(m_top);
    m_top.clear();
    m_names.Reset();
    int aborted = 0;
    const U32 count = CG_GetFuncCnt();
    for (U32 f = 0; f < count; ++f) {
        const CG_FUNC* record = CG_GetFunc(f);
        if (record == nullptr || !record->isRoot) continue;
        CG_SelectRoot(f);
        // The record is fetched again after CG_SelectRoot, so the node copies the figures as they
        // stand with this root selected.
        CCallGraphNode* node = CCallGraphNode::Make(CG_GetFunc(f)->symIdx, m_names);
        node->row = U32(m_top.size());
        m_top.append(node);
        node->children = node->MakeChildren(m_names);
        // Only roots are counted here; the Depth column marks other functions that reached the
        // limit.
        if (CG_GetFunc(f)->steps >= kStepLimit) ++aborted;
    }
    if (aborted > 0)
        qDebug().noquote() << QStringLiteral(
                                  "Call Graph analysis of %1 function(s) was aborted prematurely at "
                                  "computation limit.")
                                  .arg(aborted);
    endResetModel();
}

// Keeps the tree one level ahead of what is visible, so the view knows which children can be
// expanded. Repeating the call adds no duplicates, because MakeChildren returns nothing for a
// child that already has rows.
void CCallGraphDataModel::BuildGrandChildren(CCallGraphNode* node)
{
    if (node == nullptr) return;
    node->childrenBuilt = true;
    for (CCallGraphNode* child : std::as_const(node->children)) {
        QList<CCallGraphNode*> made = child->MakeChildren(m_names);
        // An empty list would announce the invalid range 0 to -1.
        if (made.isEmpty()) continue;
        // The announcement must come before the rows are attached, since rowCount() reads the
        // children list directly.
        beginInsertRows(IndexOf(child), 0, int(made.size()) - 1);
        child->children = std::move(made);
        endInsertRows();
    }
}

int CCallGraphDataModel::FindRootRow(U32 f) const
{
    for (const CCallGraphNode* node : m_top) {
        if (node->funcIdx == f) return int(node->row);
    }
    return -1;
}

// Returns function indices from a root down to the named function, or an empty list when the name,
// its address or a path cannot be found. Roots are tried in row order and the first one that
// reaches the target wins, so the path need not be the shortest.
QList<U32> CCallGraphDataModel::FindPathToFunction(const QString& name) const
{
    const ELF_SYM_HANDLE symbol = ElfWrap::FindSymbolByName(name, true, false, false, true);
    if (symbol == 0) return {};
    const I64 address = ElfWrap::GetSymAddress(symbol);
    if (address < 0 || CG_GetFile() == nullptr) return {};
    const int symIdx = ELF_GetFuncSymIdxAtAddr(CG_GetFile(), U32(address));
    if (symIdx < 0) return {};
    const U32 target = CG_GetFuncOfSym(U32(symIdx));
    if (target == CG_NONE) return {};
    for (const CCallGraphNode* node : m_top) {
        const CG_FUNC* record = node->funcIdx == CG_NONE ? nullptr : CG_GetFunc(node->funcIdx);
        if (record == nullptr) continue;
        if (node->funcIdx == target) return {target};
        for (U32 i = 0; i < record->callCnt; ++i) {
            const U32 callee = record->callees[i] == CG_NONE ? CG_NONE : CG_GetFuncOfSym(record->callees[i]);
            // A root's call to itself cannot lead anywhere that its other calls do not.
            if (callee == CG_NONE || callee == node->funcIdx) continue;
            U32 path[CG_MAX_PATH] = {};
            U32 steps = 0;
            const int length = CG_FindPath(callee, target, 1, &steps, CG_MAX_PATH, path);
            if (length <= 0) continue;
            // The search starts at depth 1, below the root, so the first two entries are filled in
            // here. The length covers the root as well: a length of 3 returns path[0] to path[2].
            path[0] = node->funcIdx;
            path[1] = callee;
            return QList<U32>(path, path + length);
        }
    }
    return {};
}

// Joins the callers above the row to the path of greatest stack use below it. The upward loop
// starts at the parent, so it does not add the row's own function.
QList<U32> CCallGraphDataModel::GetMaxStackPath(const QModelIndex& index) const
{
    const CCallGraphNode* node = NodeOf(index);
    if (node == nullptr) return {};
    QList<U32> path;
    for (const CCallGraphNode* at = node->parent; at != nullptr; at = at->parent)
        path.prepend(at->funcIdx);
    // Recursion rows and calls with unknown target have no function to follow, so the path ends at
    // their caller.
    if (node->funcIdx == CG_NONE) return path;
    U32 below[CG_MAX_PATH] = {};
    const int length = CG_GetMaxStackPath(node->funcIdx, below);
    for (int i = 0; i < length; ++i)
        path.append(below[i]);
    return path;
}

// Builds the levels needed for the rows along a path to exist. For a path R, A, B, the call for R
// gives A its children, among which B is then found, and the calls for A and B prepare the levels
// below. If a step has no matching row the walk stops, and the levels built so far remain.
void CCallGraphDataModel::PreparePath(const QList<U32>& path)
{
    if (path.isEmpty()) return;
    const int row = FindRootRow(path.first());
    if (row < 0) return;
    CG_SelectRoot(path.first());
    CCallGraphNode* node = m_top[row];
    BuildGrandChildren(node);
    for (qsizetype i = 1; i < path.size(); ++i) {
        CCallGraphNode* next = nullptr;
        for (CCallGraphNode* child : std::as_const(node->children)) {
            // Recursion rows have CG_NONE here, so they do not match a real function in the path.
            if (child->funcIdx == path[i]) {
                next = child;
                break;
            }
        }
        if (next == nullptr) return;
        node = next;
        BuildGrandChildren(node);
    }
}

// ---- Texts ------------------------------------------------------------------------------------------

QString CCallGraphDataModel::GetText(const CCallGraphNode& node, int column)
{
    const CG_FUNC& func = node.func;
    switch (column) {
    case kColumnName:
        return node.name;
    case kColumnStackTotal:
        // A function without calls needs no more than its own stack. Otherwise a total with flags
        // set is marked as incomplete: 96 shows as 96+, and a flagged total below 1 shows as N/A.
        if (func.callCnt == 0) return OwnStackText(func);
        if (func.flags == 0) return Grouped(func.totalStack);
        return func.totalStack >= 1 ? Grouped(func.totalStack) + QLatin1Char('+') : QStringLiteral("N/A");
    case kColumnStackLocal:
        return OwnStackText(func);
    case kColumnDepth: {
        QString text = QString::number(func.depth);
        // Depth 0 is shown without suffixes, so a recursion row reads 0 in spite of its flag. A
        // depth of 3 with recursion and an unknown call reads 3 + R + FP.
        if (func.depth == 0) return text;
        if (func.flags & CG_FLAG_RECURSION) text += QStringLiteral(" + R");
        if (func.flags & CG_FLAG_UNKNOWN_CALL) text += QStringLiteral(" + FP");
        if (func.flags & CG_FLAG_DEPTH_LIMIT) text += QStringLiteral(" + ?");
        return text;
    }
    case kColumnCalledFrom: {
        QStringList texts;
        for (const CSrcLoc& location : node.callSiteLocs)
            texts << location.GetDisplayText();
        return texts.join(QStringLiteral(", "));
    }
    case kColumnCallSitePC: {
        QStringList texts;
        for (U32 pc : node.callSitePCs)
            texts << QString::asprintf("%.8X", pc);
        return texts.join(QStringLiteral(", "));
    }
    default:
        return QString();
    }
}

// Gives numbers for the numeric columns, because as text 1000 would sort before 96. A total shown
// as N/A becomes -1 and so stays apart from a real 0. The cases must follow those in GetText.
QVariant CCallGraphDataModel::GetSortKey(const CCallGraphNode& node, int column)
{
    const CG_FUNC& func = node.func;
    switch (column) {
    case kColumnStackTotal:
        if (func.callCnt == 0) return func.ownStack >= 0 ? func.ownStack : -1;
        return func.flags != 0 && func.totalStack < 1 ? -1 : func.totalStack;
    case kColumnStackLocal:
        return func.ownStack;
    case kColumnDepth:
        return int(func.depth);
    case kColumnCallSitePC:
        // A row with several call sites sorts by its first one, and a root, which has none, sorts
        // as 0.
        return node.callSitePCs.value(0, 0);
    default:
        return QVariant();
    }
}

// ---- Qt model ---------------------------------------------------------------------------------------

CCallGraphNode* CCallGraphDataModel::NodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CCallGraphNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CCallGraphDataModel::IndexOf(const CCallGraphNode* node, int column) const
{
    // The stored row number must match the node's place in its list, or this index differs from
    // the one index() returns.
    return node ? createIndex(int(node->row), column, const_cast<CCallGraphNode*>(node)) : QModelIndex();
}

QModelIndex CCallGraphDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
    const QList<CCallGraphNode*>* list = &m_top;
    if (parent.isValid()) {
        const CCallGraphNode* node = NodeOf(parent);
        if (node == nullptr || parent.column() != 0) return QModelIndex();
        list = &node->children;
    }
    if (row >= list->size()) return QModelIndex();
    return createIndex(row, column, list->at(row));
}

QModelIndex CCallGraphDataModel::parent(const QModelIndex& child) const
{
    const CCallGraphNode* node = NodeOf(child);
    return node && node->parent ? IndexOf(node->parent) : QModelIndex();
}

int CCallGraphDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_top.size());
    const CCallGraphNode* node = NodeOf(parent);
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

int CCallGraphDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

bool CCallGraphDataModel::hasChildren(const QModelIndex& parent) const
{
    // Counts rows already built, so a node whose children have not been made yet looks like a
    // leaf.
    return !parent.isValid() || rowCount(parent) > 0;
}

QVariant CCallGraphDataModel::data(const QModelIndex& index, int role) const
{
    const CCallGraphNode* node = NodeOf(index);
    if (node == nullptr) return QVariant();
    const int column = index.column();
    // The limit mark appears in the Depth column alone, as an icon and as a tooltip.
    const bool limited = column == kColumnDepth && node->func.steps >= kStepLimit;
    switch (role) {
    case Qt::DisplayRole:
        return GetText(*node, column);
    case kSortRole:
        return GetSortKey(*node, column);
    case Qt::DecorationRole:
        return limited ? QVariant(m_limitIcon) : QVariant();
    case Qt::ToolTipRole:
        if (column != kColumnDepth) return QVariant();
        return limited
                   ? QStringLiteral("Stack usage analysis for this function exceeded the computation limit "
                                    "and was aborted prematurely")
                   : QString();
    case Qt::FontRole:
        return m_window ? QVariant(m_window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        return m_window ? QVariant(m_window->GetItemSizeHint(index)) : QVariant();
    default:
        return QVariant();
    }
}

QVariant CCallGraphDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return ColumnHeaderData(m_window, kCallGraphTitles, kColumnCount, section, orientation, role);
}
