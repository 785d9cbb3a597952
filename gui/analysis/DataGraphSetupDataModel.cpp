#include "gui/analysis/DataGraphSetupDataModel.h"

#include "app/ValueText.h"
#include "expr/Symbol.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

namespace {

constexpr int kDataGraphKeepLastRole = Qt::UserRole + 6;

const char* const kSetupHeaders[CDataGraphSetupDataModel::kColumnCount] = {
    "Expression", "Type", "Value", "Min", "Max", "Average", "# Changes", "Min. Change", "Max. Change"};

// The texts of the expression and the statistics; the value columns come with the sampling.
QString SetupCellText(const CExpression& expression, const CDataGraphSeries& item, int column)
{
    switch (column) {
    case 0:
        return expression.GetText();
    case 1: {
        const CSymbol& result = expression.GetResultSymbol();
        return result.IsEmpty() ? QString() : result.GetTypeText();
    }
    case 5:
        return QString::number(item.average, 'g', 5);
    case 6:
        return CUtil::FormatUInt64(item.changeCount, true, QChar(0x2008));
    case 7:
        return qAbs(item.smallestChange - CDataGraphSeries::kChangeStart) <= CDataGraphSeries::kEqualEpsilon
                   ? QStringLiteral("N/A")
                   : QString::number(item.smallestChange, 'g', 6);
    case 8:
        return qAbs(item.largestChange + CDataGraphSeries::kChangeStart) <= CDataGraphSeries::kEqualEpsilon
                   ? QStringLiteral("N/A")
                   : QString::number(item.largestChange, 'g', 6);
    default:
        return QString();
    }
}

} // namespace

CDataGraphSetupDataModel::CDataGraphSetupDataModel(CModelViewWindow* window) : CTableModel(window)
{
    setObjectName(QStringLiteral("DataGraphSetupDataModel"));
}

CDataGraphSetupDataModel::~CDataGraphSetupDataModel()
{
    DeleteSeries();
}

void CDataGraphSetupDataModel::DeleteSeries()
{
    qDeleteAll(series);
    series.clear();
}

CDataGraphWindow* CDataGraphSetupDataModel::GetDataGraphWindow()
{
    return qobject_cast<CDataGraphWindow*>(GetWindow());
}

bool CDataGraphSetupDataModel::HasAddRow() const
{
    return const_cast<CDataGraphSetupDataModel*>(this)->HasInputRow();
}

void CDataGraphSetupDataModel::AppendRow(const CExpression& expression,
                                         std::unique_ptr<CDataGraphSeries> item)
{
    if (!item) item = std::make_unique<CDataGraphSeries>();
    const int row = int(expressions.size());
    beginInsertRows(QModelIndex(), row, row);
    expressions.append(expression);
    series.append(item.release());
    endInsertRows();
}

bool CDataGraphSetupDataModel::RemoveRow(int row)
{
    if (row < 0 || row >= expressions.size()) return false;
    beginResetModel();
    expressions.removeAt(row);
    delete series.takeAt(row);
    endResetModel();
    return true;
}

CDataGraphSeries& CDataGraphSetupDataModel::GetSeries(int row)
{
    if (row >= 0 && row < series.size()) return *series.at(row);
    static CDataGraphSeries placeholder;
    placeholder = CDataGraphSeries();
    placeholder.valid = false;
    return placeholder;
}

const CExpression& CDataGraphSetupDataModel::GetExpression(int row) const
{
    static const CExpression empty;
    return row >= 0 && row < expressions.size() ? expressions.at(row) : empty;
}

bool CDataGraphSetupDataModel::StartSampling()
{
    return false;
}

QModelIndex CDataGraphSetupDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount)
        return QModelIndex();
    // The series is the row's stable identity: per-item state stays with it across removals.
    if (row < series.size()) return createIndex(row, column, series.at(row));
    return createIndex(row, column, quintptr(row));
}

QModelIndex CDataGraphSetupDataModel::parent(const QModelIndex& /*child*/) const
{
    return QModelIndex();
}

int CDataGraphSetupDataModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return int(expressions.size()) + (HasAddRow() ? 1 : 0);
}

int CDataGraphSetupDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

bool CDataGraphSetupDataModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

QVariant CDataGraphSetupDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this) return QVariant();
    const int row = index.row();
    const bool expressionRow = row < expressions.size();
    auto* self = const_cast<CDataGraphSetupDataModel*>(this);
    CModelViewWindow* window = self->GetWindow();
    switch (role) {
    case Qt::DisplayRole: {
        if (!expressionRow) return QVariant();
        return SetupCellText(expressions.at(row), *series.at(row), index.column());
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && row == rowCount() - 1 && HasAddRow())
            return Gui::GetIcon(QStringLiteral("control-000-small.png"));
        return QVariant();
    case Qt::FontRole:
        return window ? QVariant(window->GetColumnFont(index.column())) : QVariant();
    case Qt::SizeHintRole:
        return window ? QVariant(window->GetItemSizeHint(index)) : QVariant();
    case kDataGraphKeepLastRole:
        return !expressionRow;
    default:
        return QVariant();
    }
}

QVariant CDataGraphSetupDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(kSetupHeaders[section]);
    case Qt::SizeHintRole: {
        CModelViewWindow* window = const_cast<CDataGraphSetupDataModel*>(this)->GetWindow();
        return window ? QVariant(window->GetHeaderSizeHint(section)) : QVariant();
    }
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

Qt::ItemFlags CDataGraphSetupDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.row() >= expressions.size()) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

void CDataGraphSetupDataModel::ResetModel()
{
    beginResetModel();
    expressions.clear();
    DeleteSeries();
    mergedRanges.clear();
    startTime = 0;
    timeOrigin = 0;
    endResetModel();
}

void CDataGraphSetupDataModel::ResetData()
{
    largestGap = 0;
    gapTime = 0;
    startTime = 0;
    timeOrigin = 0;
    for (CDataGraphSeries* item : series)
        item->Reset();
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}
