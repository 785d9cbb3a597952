/*
 * Decides the row order of a sorted view over a source model. setSourceModel caches the source
 * pointer, its table interface and the model kind read from its object name. Qt then calls
 * lessThan for pairs of rows; it settles columns that rank alike and the input row first, then
 * applies the rules of the model kind, and otherwise compares numbers or texts. Qt swaps the
 * arguments for a descending sort, so rules that hold in both directions look at sortOrder(). The
 * cached pointer is compared with the index or the current source before the cached table is used.
 */
#include "gui/framework/SortFilter.h"

#include "app/NumberText.h"
#include "expr/Symbol.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

namespace {

constexpr int kRoleSortValue = Qt::UserRole + 1;
constexpr int kRoleGroup = Qt::UserRole + 2;
constexpr int kRoleSecondValue = Qt::UserRole + 4;
constexpr int kRoleInputRow = Qt::UserRole + 6;

// Two double sort values closer than this count as equal; the tolerance is a float.
constexpr double kTolerance = double(1e-15f);

bool GroupFlag(const QModelIndex& index)
{
    return index.data(kRoleGroup).toBool();
}

// The item behind a symbol model's index, null when there is none.
const CSymbol* SymbolOf(const QModelIndex& index)
{
    // The cast is unchecked, so only indexes of the symbol model may come here; lessThan calls it
    // just when the model kind is Symbols.
    return static_cast<const CSymbol*>(index.internalPointer());
}

} // namespace

CSortFilter::CSortFilter(QAbstractItemModel* source) : QSortFilterProxyModel(source)
{
    setSourceModel(source);
    // Qt re-sorts on every dataChanged otherwise: a refresh would move rows under the user and
    // read every row's sort value. The window applies the sort again when its content changed.
    setDynamicSortFilter(false);
}

CSortFilter::~CSortFilter() = default;

// For a descending sort Qt asks lessThan(B, A) to learn whether A goes before B. With A flagged
// and B not, rightFlag && !leftFlag is true and A still leads. Equal flags give false both ways,
// so the caller must decide those itself.
bool CSortFilter::FlaggedFirst(bool leftFlag, bool rightFlag) const
{
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    return ascending ? leftFlag && !rightFlag : rightFlag && !leftFlag;
}

// Rows 2 and 5 in a descending sort arrive as left 5 and right 2; right < left is true and row 2
// stays ahead.
bool CSortFilter::InModelOrder(int left, int right) const
{
    return sortOrder() == Qt::AscendingOrder ? left < right : right < left;
}

void CSortFilter::setSourceModel(QAbstractItemModel* source)
{
    QSortFilterProxyModel::setSourceModel(source);
    m_tableSource = sourceModel();
    m_table = qobject_cast<CTableModel*>(m_tableSource);
    // Without this a former source that is renamed would still run UpdateModelKind.
    disconnect(m_nameWatch);
    if (m_tableSource)
        m_nameWatch =
            connect(m_tableSource, &QObject::objectNameChanged, this, &CSortFilter::UpdateModelKind);
    UpdateModelKind();
}

// Runs when a source is set and again when its object name changes, so a model may get its name
// after the proxy is made. A name not in the list, or no source, leaves EModel::Other and with it
// the general order.
void CSortFilter::UpdateModelKind()
{
    const QString name = m_tableSource ? m_tableSource->objectName() : QString();
    const struct
    {
        const char* name;
        EModel model;
    } models[] = {
        {"SymbolsDataModel", EModel::Symbols},     {"FunctionsDataModel", EModel::Functions},
        {"SrcFilesDataModel", EModel::SrcFiles},   {"CodeProfileDataModel", EModel::CodeProfile},
        {"CallGraphDataModel", EModel::CallGraph},
    };
    m_model = EModel::Other;
    for (const auto& known : models)
        if (name == QLatin1String(known.name)) m_model = known.model;
}

CTableModel* CSortFilter::TableOf(const QModelIndex& index) const
{
    // An index of the source tells that the source is the one set: no need to ask Qt for it.
    return index.model() == m_tableSource && m_tableSource ? m_table : Table();
}

CTableModel* CSortFilter::Table() const
{
    // Qt puts an empty model of its own in place of a destroyed source without asking us.
    return sourceModel() == m_tableSource ? m_table : qobject_cast<CTableModel*>(sourceModel());
}

bool CSortFilter::MayHaveInputRow() const
{
    if (!sourceModel()) return false;
    // A source that is not a CTableModel cannot be asked in advance, so it counts as possibly
    // having an input row.
    CTableModel* table = Table();
    return !table || table->HasInputRow();
}

bool CSortFilter::IsInputRow(const QModelIndex& index) const
{
    return MayHaveInputRow() && index.data(kRoleInputRow).toBool();
}

int CSortFilter::GetColumnKind(const QModelIndex& index) const
{
    QAbstractItemModel* source = sourceModel();
    CModelViewWindow* window = nullptr;
    if (CTableModel* table = Table())
        window = table->GetWindow();
    else if (source)
        window = qobject_cast<CModelViewWindow*>(source->QObject::parent());
    return window ? window->GetColumnMonospaced(index.column()) : 2;
}

bool CSortFilter::LessThanText(const QModelIndex& left, const QModelIndex& right) const
{
    return left.data(Qt::DisplayRole)
               .toString()
               .compare(right.data(Qt::DisplayRole).toString(), Qt::CaseInsensitive) < 0;
}

bool CSortFilter::CompareRanks(const QModelIndex& left, const QModelIndex& right, bool* less) const
{
    CTableModel* table = TableOf(left);
    int leftRank = 0;
    int rightRank = 0;
    // *less is written only when both ranks exist. Equal ranks still return true with *less false
    // both ways, so the rows tie.
    if (!table || !table->GetSortRank(left, &leftRank) || !table->GetSortRank(right, &rightRank))
        return false;
    *less = leftRank < rightRank;
    return true;
}

bool CSortFilter::LessThanNumber(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(kRoleSortValue);
    const QVariant b = right.data(kRoleSortValue);
    if (a.isValid() && b.isValid()) {
        // Equal values: the rows' names decide.
        const auto byName = [&] {
            return LessThanText(left.sibling(left.row(), 0), right.sibling(right.row(), 0));
        };
        // The type of the left value picks the path for both sides. Doubles closer than the
        // tolerance go on to the second sort value, and to the names if that is missing or equal
        // as well.
        if (a.typeId() == QMetaType::Double) {
            const double x = a.toDouble();
            const double y = b.toDouble();
            if (qAbs(x - y) >= kTolerance) return x < y;
            const QVariant a2 = left.data(kRoleSecondValue);
            const QVariant b2 = right.data(kRoleSecondValue);
            if (a2.isValid() && b2.isValid() && qAbs(a2.toDouble() - b2.toDouble()) > kTolerance)
                return a2.toDouble() < b2.toDouble();
            return byName();
        }
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        if (x != y) return x < y;
        return byName();
    }

    // Without sort values on both sides the shown texts are tried as integers, then as floats,
    // then the check states, and last the plain texts. Both sides must convert at a step: if just
    // one does, the next form is tried.
    const QString leftText = left.data(Qt::DisplayRole).toString();
    const QString rightText = right.data(Qt::DisplayRole).toString();
    bool leftOk = false;
    bool rightOk = false;
    const I64 leftInt = Util::TextToInt64(leftText, &leftOk);
    const I64 rightInt = Util::TextToInt64(rightText, &rightOk);
    if (leftOk && rightOk) return leftInt < rightInt;
    const float leftFloat = Util::TextToFloat(leftText, &leftOk);
    const float rightFloat = Util::TextToFloat(rightText, &rightOk);
    if (leftOk && rightOk) return leftFloat < rightFloat;
    // Unchecked is 0 and Checked is 2 in Qt, so unchecked rows come first in an ascending sort.
    const qint64 leftCheck = left.data(Qt::CheckStateRole).toLongLong(&leftOk);
    const qint64 rightCheck = right.data(Qt::CheckStateRole).toLongLong(&rightOk);
    if (leftOk && rightOk) return leftCheck < rightCheck;
    return LessThanText(left, right);
}

bool CSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Qt puts an empty model of its own in place of a destroyed source: the indexes tell which.
    const bool fromSource = m_tableSource && left.model() == m_tableSource;
    const EModel model = fromSource ? m_model : EModel::Other;
    CTableModel* table = fromSource ? m_table : Table();
    // False for both argument orders makes the rows equal, and Qt's stable sort then leaves them
    // in source order. This goes ahead of the input row test, so that row is not moved either.
    if (table && table->RanksAlike(left.column())) return false;

    if (fromSource ? !table || table->HasInputRow() : MayHaveInputRow()) {
        const bool leftInput = left.data(kRoleInputRow).toBool();
        const bool rightInput = right.data(kRoleInputRow).toBool();
        // Ascending, an ordinary left row against the input row gives true and goes first.
        // Descending, Qt passes the input row as left to ask the same question, and leftInput
        // gives true again.
        if (leftInput != rightInput) return sortOrder() == Qt::AscendingOrder ? rightInput : leftInput;
    }

    // Value columns as numbers, all others as texts.
    const auto byKind = [&] {
        return GetColumnKind(left) == 1 ? LessThanNumber(left, right) : LessThanText(left, right);
    };

    if (model == EModel::Symbols) {
        const int kind = GetColumnKind(left);
        const bool leftGroup = GroupFlag(left);
        const bool rightGroup = GroupFlag(right);
        if (leftGroup != rightGroup) return FlaggedFirst(leftGroup, rightGroup);
        if (!leftGroup) return LessThanText(left, right);
        if (kind == 1) return LessThanNumber(left, right);
        if (kind == 2) {
            const CSymbol* a = SymbolOf(left);
            const CSymbol* b = SymbolOf(right);
            // Symbols that both have a parent keep the order of GetIndex() in both directions,
            // whatever their names. If either has no parent, the texts decide.
            if (a && b && a->GetParent() && b->GetParent()) return InModelOrder(a->GetIndex(), b->GetIndex());
        }
        return LessThanText(left, right);
    }
    if (model == EModel::Functions) {
        if (GetColumnKind(left) == 2) {
            // Ranks made once per load spare the texts' case-insensitive comparison.
            bool less = false;
            if (CompareRanks(left, right, &less)) return less;
            // Rows without ranks but with inlined addresses on both sides sort by address: 0x100
            // comes before 0x200 ascending and after it descending.
            U32 a = 0;
            U32 b = 0;
            if (table && table->GetInlinedAddress(left, &a) && table->GetInlinedAddress(right, &b))
                return a < b;
        }
        return byKind();
    }
    if (model == EModel::SrcFiles) {
        if (GetColumnKind(left) == 2) {
            const bool leftGroup = GroupFlag(left);
            const bool rightGroup = GroupFlag(right);
            // Only the name column keeps flagged rows first; in the other columns they mix with
            // the rest.
            if (leftGroup != rightGroup) return FlaggedFirst(leftGroup, rightGroup);
        }
        return byKind();
    }
    if (model == EModel::CodeProfile) {
        // The columns the model ranks (check box and name) keep every row in the rank group.
        bool less = false;
        if (CompareRanks(left, right, &less)) return less;
        const bool leftGroup = GroupFlag(left);
        const bool rightGroup = GroupFlag(right);
        if (leftGroup != rightGroup) return FlaggedFirst(leftGroup, rightGroup);
        if (!leftGroup) return LessThanText(left, right);
        return byKind();
    }
    // Nested rows keep the model's row order in column 0 for both directions. Top-level rows and
    // the other columns sort by the general rule.
    if (model == EModel::CallGraph && left.column() == 0 && left.parent().isValid() &&
        right.parent().isValid())
        return InModelOrder(left.row(), right.row());
    return byKind();
}
