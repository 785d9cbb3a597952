/*
 * Backs the table of sampled expressions and turns raw probe records into points to plot. Texts
 * enter through the adding methods, which compile, check and pin an expression; the merged read
 * ranges of the rows then become the memory blocks to sample. While sampling runs, the owner
 * window has unread ring records decoded into one number per row, appended to that row's series,
 * from which cells are formatted on demand. Expressions, series and row ids are parallel lists, so
 * a row enters or leaves them together, and the merged ranges must be rebuilt before sampling is
 * started again.
 */
#include "gui/analysis/DataGraphSetupDataModel.h"

#include "app/ByteOrder.h"
#include "app/MemUtil.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "expr/Symbol.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// data() answers this role with true just for a row behind the expressions, which is the add row,
// and with false for expression rows.
constexpr int kDataGraphKeepLastRole = Qt::UserRole + 6;
constexpr U32 kOwnDisplayFormat = 0xFFFFFFFF;
// Decoded samples are doubles whatever the expression's type, so FormatValue() formats both
// floating kinds as kKindDouble; kKindFloat serves only to recognise such a row.
constexpr int kKindDouble = 6;
constexpr int kKindFloat = 135;
constexpr U32 kMaxValueSize = 8;

void PrintRefusal(const QString& text, const char* reason)
{
    CConsoleWindow::Print(QStringLiteral("Invalid expression ") + Util::Quote(text) + QStringLiteral(". ") +
                              QLatin1String(reason),
                          Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
}

// A sampled value as the unsigned bits the value texts take: negative values through the signed
// range, NaN as 0, values beyond either end clamped.
U64 SampleBits(double value)
{
    // The limits are tested as powers of two because 2^63 and 2^64 are exact doubles, whereas the
    // largest I64 and U64 are not.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    // Casting a double outside the range of the target type is undefined behaviour in C++, hence
    // the test before the cast. The cast truncates towards zero: -3.7 becomes -3, and -1.0 gives
    // 64 one bits.
    if (value < 0) return value <= -kTwo63 ? U64(std::numeric_limits<I64>::min()) : U64(I64(value));
    if (value >= 2 * kTwo63) return std::numeric_limits<U64>::max();
    // The upper half is converted as the distance from 2^63 with the top bit added back: 2^63 +
    // 4096 gives 4096 plus 2^63. The subtraction is exact in this range, so no digits are lost.
    if (value >= kTwo63) return U64(value - kTwo63) + (U64(1) << 63);
    return U64(value);
}

// The position is the column number that SetupCellText() and data() switch on, so a new or moved
// column means changing this list, both switches and kColumnCount together.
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
    case 2:
    case 3:
    case 4:
        return QString(); // filled in by the model, which knows the row's format
    case 5:
        return QString::number(item.average, 'g', 5);
    case 6:
        return CUtil::FormatUInt64(item.changeCount, true, QChar(0x2008));
    case 7:
        // A smallest change still at kChangeStart counts as none recorded and is shown as N/A; the
        // next case tests the largest change against the negative of the same constant.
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

// The list holds owning raw pointers, so clearing it alone would leak the series. Callers that go
// on using the model must empty expressions and rowIds too, as ResetModel() does.
void CDataGraphSetupDataModel::DeleteSeries()
{
    qDeleteAll(series);
    series.clear();
}

CDataGraphWindow* CDataGraphSetupDataModel::GetDataGraphWindow()
{
    return qobject_cast<CDataGraphWindow*>(GetWindow());
}

// HasInputRow() is not const, while rowCount(), data() and flags(), which need the answer, are;
// hence the cast.
bool CDataGraphSetupDataModel::HasAddRow() const
{
    return const_cast<CDataGraphSetupDataModel*>(this)->HasInputRow();
}

// Takes the expression as it is: unlike AddExpression() it neither compiles, checks the type or
// the range limit, nor pins an address. A missing item is replaced by an empty series, because the
// readers of the list dereference its pointers without a test. The row is inserted at the number
// of expressions, which puts it ahead of an add row.
void CDataGraphSetupDataModel::AppendRow(const CExpression& expression,
                                         std::unique_ptr<CDataGraphSeries> item)
{
    if (!item) item = std::make_unique<CDataGraphSeries>();
    const int row = int(expressions.size());
    beginInsertRows(QModelIndex(), row, row);
    expressions.append(expression);
    series.append(item.release());
    rowIds.append(nextRowId++);
    mergedRanges = BuildAddressRanges();
    endInsertRows();
}

// Reads of 4 bytes at 0x20000000 and 4 bytes at 0x20000004 touch, so they become one block of 8
// bytes and count once against kMaxRanges.
QAddrRanges CDataGraphSetupDataModel::BuildAddressRanges() const
{
    QAddrRanges ranges;
    for (const CExpression& expression : expressions)
        ranges.append(expression.GetReadRanges());
    CUtil::MergeAddrRanges(ranges, 0);
    return ranges;
}

void CDataGraphSetupDataModel::AddExpressions(const QStringList& texts)
{
    // AddExpression() appends without announcing rows, so this reset around the loop is what keeps
    // attached views in step. A refused text is skipped and the rest are still added.
    beginResetModel();
    for (const QString& text : texts)
        AddExpression(text);
    // Has to come before RestartSampling(), which reaches StartSampling() and there reads
    // mergedRanges.
    mergedRanges = BuildAddressRanges();
    endResetModel();
    CDataGraphWindow* window = GetDataGraphWindow();
    if (!window) return;
    window->AutoSizeColumns(true);
    window->RestartSampling();
}

int CDataGraphSetupDataModel::AddExpression(const QString& text)
{
    CExpression expression;
    if (expression.Compile(text) == 0) expression.Evaluate();
    const CSymbol& result = expression.GetResultSymbol();
    const U32 kind = result.GetTypeCode();
    // The size alone does not decide: a struct of 4 bytes fits the limit but is no single number,
    // so aggregates and arrays are ruled out by type. A location of kind 0 leaves nothing for the
    // probe to read.
    const bool accepted = !result.IsEmpty() && result.GetSize() <= kMaxValueSize &&
                          kind != CSymbol::TC_STRUCT && kind != CSymbol::TC_CLASS && !result.IsArray() &&
                          result.GetDataLocation().kind != 0;
    if (!accepted) {
        PrintRefusal(text, "The data graph window only supports expressions that evaluate to base types of "
                           "size <= 8 bytes");
        return -1;
    }
    // The limit is tested on the merged set with the new reads included: with 256 separate blocks
    // in use, a variable touching one of them still fits, while one elsewhere would make 257 and
    // is refused. The set is built afresh because mergedRanges is not updated until the whole
    // batch is through.
    QAddrRanges ranges = BuildAddressRanges();
    ranges.append(expression.GetReadRanges());
    CUtil::MergeAddrRanges(ranges, 0);
    if (ranges.size() > kMaxRanges) {
        PrintRefusal(text, "The data graph samples at most 256 memory ranges");
        return -1;
    }
    // Samples read the address the result had now, in the innermost frame, wherever the target
    // halts later; a member or element, which resolves through its owner, at its address now.
    ELF_SYM_LOC pinned = CCallStack::EvalDataLocation(*CCallStack::GetFrame(0), result.GetDataLocation());
    const I64 address = result.GetAddress();
    // When the location does not resolve to memory, the evaluated address takes its place if there
    // is one. FindRecordField() reads straight from the record only for ELF_LOC_MEM; other rows go
    // through the evaluator.
    if (pinned.kind != ELF_LOC_MEM && address >= 0) pinned = MakeSymLoc(ELF_LOC_MEM, U32(address));
    expression.PinResultLocation(pinned);
    expressions.append(expression);
    series.append(new CDataGraphSeries());
    rowIds.append(nextRowId++);
    return 0;
}

// Deletes the row's series, so a reference obtained from GetSeries() for it must not be used
// afterwards. Sampling is left alone here; the caller restarts it, as CDataGraphWindow::Remove()
// does, because the record layout follows the ranges rebuilt here.
bool CDataGraphSetupDataModel::RemoveRow(int row)
{
    if (row < 0 || row >= expressions.size()) return false;
    beginResetModel();
    expressions.removeAt(row);
    delete series.takeAt(row);
    rowIds.removeAt(row);
    mergedRanges = BuildAddressRanges();
    endResetModel();
    return true;
}

CDataGraphSeries& CDataGraphSetupDataModel::GetSeries(int row)
{
    if (row >= 0 && row < series.size()) return *series.at(row);
    static CDataGraphSeries placeholder;
    // Renewed on each miss, so that what a caller wrote into the placeholder does not show up at
    // the next miss. All misses share this one object.
    placeholder = CDataGraphSeries();
    placeholder.valid = false;
    return placeholder;
}

const CExpression& CDataGraphSetupDataModel::GetExpression(int row) const
{
    static const CExpression empty;
    return row >= 0 && row < expressions.size() ? expressions.at(row) : empty;
}

// True means only that the start was scheduled; whether it worked is reported to the window later
// through OnDeviceStartHSSDone() or OnDeviceStartHSSFailed().
bool CDataGraphSetupDataModel::StartSampling()
{
    CDevice* device = CDevice::GetInstance();
    if (expressions.isEmpty() || !device->IsConnected() || mergedRanges.isEmpty()) return false;
    // A flat list of start and end for each range, which is why the block count passed on is half
    // its length: three ranges make six entries and a count of 3.
    std::vector<U32> pairs;
    for (qsizetype i = 0; i < mergedRanges.size() && i < kMaxRanges; ++i) {
        pairs.push_back(mergedRanges.at(i).start);
        pairs.push_back(mergedRanges.at(i).GetEnd());
    }
    startTime = CDataGraphWindow::Now();
    U32 hertz = 0;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), &hertz) < 0) hertz = 0;
    // "max" is 0 Hz: as fast as the probe goes.
    const int period = hertz ? int(1000000 / hertz) : 1;
    device->ScheduleStartHSS(U32(pairs.size() / 2), pairs.data(), period);
    return true;
}

// Searches the record layout again on each call, which suits single lookups; PumpSamples() works
// the fields out once for a whole batch instead.
double CDataGraphSetupDataModel::GetRecordValue(const CHSSBuffer& ring, U64 index, int row)
{
    return RecordValue(ring, index, ring.GetRecord(index).values, row, FindRecordField(ring.items, row));
}

CDataGraphSetupDataModel::RECORD_FIELD CDataGraphSetupDataModel::FindRecordField(const QAddrRanges& items,
                                                                                 int row) const
{
    RECORD_FIELD field;
    if (row < 0 || row >= expressions.size()) return field;
    const CExpression& expression = expressions.at(row);
    const ELF_SYM_LOC at = expression.GetPinnedLocation();
    const CSymbol& result = expression.GetResultSymbol();
    const U32 size = result.IsEmpty() ? 0 : result.GetSize();
    // Bit-fields, arrays and values of odd sizes are no plain number at a byte offset, so they
    // keep offset -1 and are left to the evaluator.
    if (at.kind != ELF_LOC_MEM || (size != 1 && size != 2 && size != 4 && size != 8) ||
        result.GetBitWidth() != 0 || result.IsArray())
        return field;
    // A pointer to an unsigned integer is its address, read as an unsigned number; the evaluator
    // serves the other pointers.
    const bool pointer = result.IsPointer();
    if (pointer && (result.IsSigned() || size < 4)) return field;
    switch (result.GetTypeDesc().GetMetaType()) {
    case BT_FLOAT:
    case BT_DOUBLE:
        if (size < 4 || pointer) return field;
        field.kind = 'f';
        break;
    case BT_INT:
    case BT_UINT:
    case BT_LONGLONG:
    case BT_ULONGLONG:
    case BT_UINT64:
    case BT_LONG:
    case BT_ULONG:
    case BT_SHORT:
    case BT_USHORT:
    case BT_CHAR:
    case BT_UCHAR:
        field.kind = result.IsSigned() ? 's' : 'u';
        break;
    default:
        return field;
    }
    // A record holds the ranges back to back, so the offset is the size of the ranges before plus
    // the distance into the matching one. With 8 bytes at 0x20000000 and 4 bytes at 0x20000100, a
    // 4-byte variable at 0x20000100 sits at offset 8.
    U64 offset = 0;
    for (const CAddrRange& range : items) {
        // The ends are summed in 64 bits, so a range reaching the top of the 32-bit address space
        // does not wrap to a small number.
        if (at.address >= range.start && U64(at.address) + size <= U64(range.start) + range.size) {
            field.offset = I32(offset + (at.address - range.start));
            field.size = size;
            return field;
        }
        offset += range.size;
    }
    field.kind = 0;
    return field;
}

double CDataGraphSetupDataModel::RecordValue(const CHSSBuffer& ring, U64 index, const U8* values, int row,
                                             const RECORD_FIELD& field)
{
    if (row < 0 || row >= expressions.size()) return 0.0;
    // The index is used only on this path, where the evaluator fetches the record itself;
    // otherwise the bytes at values count, so both must belong to the same record.
    if (field.offset < 0 || !values) return ring.GetValue(index, &expressions[row]);
    // The evaluator's reading of the same bytes: little-endian, sign-extended by the type's size.
    const U8* bytes = values + field.offset;
    if (field.kind == 'f') {
        if (field.size == 8) {
            double value;
            // Copied rather than read through a cast pointer, because the offset within a record
            // need not be aligned for the type.
            memcpy(&value, bytes, sizeof(value));
            return value;
        }
        float value;
        memcpy(&value, bytes, sizeof(value));
        return value;
    }
    const U64 raw = ByteOrderLoad(bytes, field.size, false);
    // A double holds integers exactly up to 2^53, so larger 8-byte values are rounded here.
    if (field.kind == 'u' || field.size == 8) return field.kind == 'u' ? double(raw) : double(I64(raw));
    // Sign extension by shifting: the 2-byte value 0xFFFE moved left by 48 has its sign in bit 63,
    // and the arithmetic shift back gives -2.
    const U32 shift = 64 - 8 * field.size;
    return double(I64(raw << shift) >> shift);
}

int CDataGraphSetupDataModel::PumpSamples()
{
    CDataGraphWindow* window = GetDataGraphWindow();
    if (!window) return 0;
    CHSSBuffer& ring = window->hssBuffer;
    const U64 recordSize = ring.recordSize;
    // A record size of 0 means no layout yet and must not be divided by. With 20-byte records,
    // 41,000 unread bytes are 2050 records: 2000 are converted now and 50 are left for the next
    // call.
    const U64 pending = recordSize ? ring.GetUnreadBytes() / recordSize : 0;
    const U64 n = std::min(pending, kMaxPumpRecords);
    if (n == 0) return 0;
    // The ring's oldest unread record: converted records are never converted again.
    const U64 first = ring.GetFirstUnreadIndex();
    // The call for index 0 also sets timeOrigin while the ring has not wrapped, so it has to
    // precede the other relative timestamps taken below.
    const U64 origin = window->GetRelativeTimestamp(0);
    const U64 count = ring.GetCount();
    const int rows = int(std::min(expressions.size(), series.size()));
    std::vector<RECORD_FIELD> fields;
    for (int k = 0; k < rows; ++k)
        fields.push_back(FindRecordField(ring.items, k));
    // Each series takes at most one point per record.
    for (int k = 0; k < rows; ++k)
        series.at(k)->ReserveMore(qsizetype(n));
    int added = 0;
    U64 previous = first > 0 ? window->GetRelativeTimestamp(first - 1) : 0;
    for (U64 i = first; i < first + n && i < count; ++i) {
        const U64 t = window->GetRelativeTimestamp(i);
        // A record older than the one before (a restarted clock) is no gap.
        if (i >= 1 && t >= previous && t - previous > largestGap) {
            largestGap = t - previous;
            gapTime = t;
        }
        previous = t;
        const U8* values = ring.GetRecord(i).values;
        for (int k = 0; k < rows; ++k) {
            CDataGraphSeries& item = *series.at(k);
            // Times within a series strictly rise. A record with the same or an older time than
            // the last point adds nothing, so of two equal timestamps the first wins.
            if (!item.GetPoints().isEmpty() && t <= item.GetPoints().constLast().time) continue;
            if (item.AddPoint(t, RecordValue(ring, i, values, k, fields[size_t(k)]))) ++added;
        }
    }
    // Until the ring wraps, origin is 0 and no point is older. Later a series gives up old points
    // only when even its point number kDropCount lies before the oldest record in the ring, with
    // at most one DropOldest() per series and call.
    for (CDataGraphSeries* item : series)
        if (item->GetPoints().size() > CDataGraphSeries::kDropCount &&
            item->GetPoints().at(CDataGraphSeries::kDropCount).time < origin)
            item->DropOldest();
    ring.ConsumeRecords(n);
    return added;
}

I32 CDataGraphSetupDataModel::GetRowKind(I32 row) const
{
    if (row < 0 || row >= expressions.size()) return kDefaultKind;
    const CSymbol& result = expressions.at(row).GetResultSymbol();
    return result.IsEmpty() ? kDefaultKind : I32(result.GetTypeCode());
}

QString CDataGraphSetupDataModel::FormatValue(I32 row, double value, U32 format)
{
    if (row < 0 || row >= expressions.size()) return QString();
    if (format == kOwnDisplayFormat) {
        CModelViewWindow* window = GetWindow();
        format = window ? window->GetItemDisplayFormat(index(row, 0)) : 0;
    }
    const I32 kind = GetRowKind(row);
    if (kind == kKindDouble || kind == kKindFloat)
        return Util::FormatValue(&value, kKindDouble, int(format), 0, true, true);
    const U64 bits = SampleBits(value);
    return Util::FormatValue(&bits, kind, int(format), 0, true, true);
}

QModelIndex CDataGraphSetupDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount)
        return QModelIndex();
    // The row id is the row's stable identity: per-item state stays with it across removals.
    if (row < rowIds.size()) return createIndex(row, column, rowIds.at(row));
    // The add row has no id of its own and uses its row number, which stays below kFirstRowId
    // (2^32) and so cannot be taken for an expression row.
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
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        if (!expressionRow) return QVariant();
        const CDataGraphSeries& item = *series.at(row);
        switch (index.column()) {
        case 2:
            return self->FormatValue(row, item.GetLastValue(), kOwnDisplayFormat);
        case 3:
            return self->FormatValue(row, item.minimum, kOwnDisplayFormat);
        case 4:
            return self->FormatValue(row, item.maximum, kOwnDisplayFormat);
        default:
            return SetupCellText(expressions.at(row), item, index.column());
        }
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
    if (index.row() >= expressions.size() && HasAddRow()) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

bool CDataGraphSetupDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const QString text = value.toString();
    if (text.isEmpty()) return false;
    // Added by the command, as if typed on the console; the edited cell itself stays empty.
    Action::SetArgs(Action::CMD_WindowAdd, QStringLiteral("Data Graph"), text);
    Action::Trigger(Action::CMD_WindowAdd);
    return false;
}

void CDataGraphSetupDataModel::ResetModel()
{
    beginResetModel();
    expressions.clear();
    DeleteSeries();
    // nextRowId runs on rather than starting over, so what the window keeps under an old id cannot
    // attach to a row added later.
    rowIds.clear();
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
    // The rows stay and only their values change, so the cells are announced as changed instead of
    // resetting the model.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}
