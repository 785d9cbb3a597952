#include "gui/analysis/CodeProfileWindow.h"

#include "app/Log.h"
#include "app/NumberText.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/TvFile.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/framework/NameListModel.h"
#include "script/Action.h"

#include <QColor>
#include <QDateTime>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

constexpr U64 kNoSourceHandle = 0xACCACCAB;
constexpr U64 kUnaccountedHandle = 0xACCACCAC;
constexpr U32 kNoSourceFile = 0xFFFFFFFF;
constexpr U32 kMergeGap = 512;
constexpr int kMaxFilterDepth = 1000000;

// The null item every invalid index reads as.
const CCodeProfileItem& ProfNullItem()
{
    static const CCodeProfileItem item;
    return item;
}

U32 ProfRangeKey(const CAddrRange& range)
{
    return (range.start + 713u) * 31u + range.GetEnd();
}

QString ProfCount(U64 value)
{
    return CUtil::FormatUInt64(value, true, QChar(0x2008));
}

bool ProfMatches(const QString& pattern, const QString& name)
{
    if (pattern == QLatin1String("*")) return true;
    const bool leading = pattern.startsWith(QLatin1Char('*'));
    const bool trailing = pattern.endsWith(QLatin1Char('*'));
    if (leading && trailing && pattern.size() >= 2) return name.contains(pattern.mid(1, pattern.size() - 2));
    if (leading) return name.endsWith(pattern.mid(1));
    if (trailing) return name.startsWith(pattern.left(pattern.size() - 1));
    return name == pattern;
}

void ProfLogWarning(const QString& text)
{
    App::LogMessage(text.toUtf8().constData(), MSG_WARNING | MSG_TO_ALL);
}

bool IsNoFunctionRow(const CCodeProfileItem& item)
{
    return item.name == CCodeProfileDataModel::kNoFunctionName;
}

// Sorts, merges ranges at most the gap apart, and keeps every range below the limit: a merge
// that would reach it starts a new range, a range that is longer on its own is cut.
QAddrRanges ProfMergeLimited(QAddrRanges ranges, U32 limit)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    QAddrRanges merged;
    U64 start = 0;
    U64 end = 0;
    bool open = false;
    auto flush = [&] {
        for (U64 s = start; s < end; s += limit)
            merged.append(CAddrRange(U32(s), U32(std::min<U64>(limit, end - s))));
    };
    for (const CAddrRange& r : ranges) {
        const U64 rEnd = U64(r.start) + r.size;
        if (open && r.start <= end + kMergeGap) {
            if (rEnd <= end) continue;
            if (rEnd - start < limit) {
                end = rEnd;
                continue;
            }
            // Too long when merged: a new range from where the last one ends.
            flush();
            start = std::max<U64>(r.start, end);
            end = rEnd;
            continue;
        }
        if (open) flush();
        start = r.start;
        end = rEnd;
        open = true;
    }
    if (open) flush();
    return merged;
}

} // namespace

const QString CCodeProfileDataModel::kNoFunctionName = QStringLiteral("[NoFunction]");
const QString CCodeProfileDataModel::kNoSourceName = QStringLiteral("[NoSource]");
const QString CCodeProfileDataModel::kUnaccountedName = QStringLiteral("[Unaccounted]");

U32 CCodeProfileItem::GetKey() const
{
    if (handle != 0) return U32(handle) ^ U32(handle >> 31);
    if (range.size != 0) return ProfRangeKey(range);
    return 0;
}

CCodeProfileDataModel::CCodeProfileDataModel(CModelViewWindow* window) : CTableModel(window)
{
    setObjectName(QStringLiteral("CodeProfileDataModel"));
}

void CCodeProfileDataModel::ResetModel()
{
    beginResetModel();
    m_itemIndex.clear();
    m_root = CCodeProfileItem();
    m_itemCount = 0;
    endResetModel();
}

void CCodeProfileDataModel::Init()
{
    beginResetModel();
    m_itemIndex.clear();
    m_root = CCodeProfileItem();
    m_itemCount = 0;
    BuildTree();
    Register(m_root);
    UpdateCodeRanges();
    ApplyFilters(m_root);
    m_maxFetchShare = m_maxInstCoverage = m_maxLineCoverage = 0;
    ComputeCoverage(m_root);
    ComputeLoad(m_root);
    endResetModel();
}

CCodeProfileItem CCodeProfileDataModel::BuildFunctionItem(U64 handle) const
{
    CCodeProfileItem item;
    if (handle == 0) return item;
    item.kind =
        ELF_IsElfSymbol(handle) ? U32(CCodeProfileItem::kKindFunction) : U32(ElfWrap::GetSymType(handle));
    item.handle = handle;
    item.range = ElfWrap::GetSymAddrRange(handle);
    item.dataRanges = ElfWrap::GetDataRangesInRange(item.range);
    const bool inlined = !ElfWrap::GetInlineInstances(handle).isEmpty();
    if (!inlined && (item.range.start == 0 || item.range.start == 0xFFFFFFFF || item.range.size == 0))
        return CCodeProfileItem();
    item.instCount = ICACHE_CountInstructions(item.range.start, item.range.GetEnd());
    item.lineCount = U64(std::max(0, ElfWrap::GetRangeCodeLineCount(item.range)));
    item.location = ElfWrap::GetSymSrcLoc(handle);
    item.name = ElfWrap::GetSymQualifiedName(handle, ElfWrap::GetSourceLanguage() == 2);
    if (item.name.isEmpty()) return CCodeProfileItem();
    if (inlined && item.range.size == 0) item.name += QStringLiteral(" (inlined)");
    if (!item.dataRanges.isEmpty() && Profile::GetTotalCount() != 0) {
        // Fetched data addresses count as code.
        item.instCount += Profile::GetRangesReachedInstCount(item.dataRanges);
        item.lineCount += Profile::GetRangesExecutedLineCount(item.dataRanges);
    }
    return item;
}

CCodeProfileItem CCodeProfileDataModel::BuildNoFunctionItem(U32 file) const
{
    CCodeProfileItem item;
    const QAddrRanges ranges = ElfWrap::GetFileRangesOutsideFuncs(file);
    if (ranges.isEmpty()) return item;
    std::vector<U32> pairs;
    for (const CAddrRange& r : ranges) {
        pairs.push_back(r.start);
        pairs.push_back(r.GetEnd());
    }
    const U32 count = ICACHE_CountInstructionsList(pairs.data(), U32(ranges.size()));
    if (count == 0) return item;
    item.instCount = count;
    item.lineCount = U64(std::max(0, ElfWrap::GetRangesCodeLineCount(ranges)));
    item.codeRanges = ranges;
    item.kind = CCodeProfileItem::kKindFunction;
    item.handle = U32(file * 31u + 0xACCB2301u);
    item.fileIndex = file;
    item.location = CSrcLoc(file, 0);
    item.name = kNoFunctionName;
    return item;
}

void CCodeProfileDataModel::BuildTree()
{
    if (m_viewMode == 1) {
        for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
            CCodeProfileItem item = BuildFunctionItem(h);
            if (!item.IsNull()) m_root.children.push_back(std::move(item));
        }
    } else {
        QList<U32> files = ElfWrap::GetFileIndexList();
        QList<U32> seen;
        for (U32 file : files) {
            if (seen.contains(file)) continue;
            seen.append(file);
            CCodeProfileItem row;
            row.range = ElfWrap::GetFileSpan(file);
            row.codeRanges = ElfWrap::GetFileRangesOfFile(file);
            if (row.range.size == 0 && row.codeRanges.isEmpty()) continue;
            row.name = TvFile::GetFileName(ElfWrap::GetFilePath(file));
            row.location = CSrcLoc(file, 0);
            row.kind = CCodeProfileItem::kKindFile;
            row.fileIndex = file;
            for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsOfFile(file)) {
                if (ElfWrap::GetSymType(h) == CCodeProfileItem::kKindInlined) continue;
                const CAddrRange range = ElfWrap::GetSymAddrRange(h);
                if (range.start == 0 || range.start == 0xFFFFFFFF || range.size == 0) continue;
                CCodeProfileItem item = BuildFunctionItem(h);
                if (!item.IsNull()) row.children.push_back(std::move(item));
            }
            CCodeProfileItem noFunction = BuildNoFunctionItem(file);
            if (!noFunction.IsNull()) row.children.push_back(std::move(noFunction));
            for (const CCodeProfileItem& child : row.children) {
                row.instCount += child.instCount;
                row.lineCount += child.lineCount;
            }
            if (!row.IsNull()) m_root.children.push_back(std::move(row));
        }
        CCodeProfileItem noSource;
        for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsWithoutSource()) {
            CCodeProfileItem item = BuildFunctionItem(h);
            if (!item.IsNull()) noSource.children.push_back(std::move(item));
        }
        if (!noSource.children.empty()) {
            noSource.name = kNoSourceName;
            noSource.kind = CCodeProfileItem::kKindFile;
            noSource.handle = kNoSourceHandle;
            noSource.fileIndex = kNoSourceFile;
            for (const CCodeProfileItem& child : noSource.children) {
                noSource.instCount += child.instCount;
                noSource.lineCount += child.lineCount;
            }
            m_root.children.push_back(std::move(noSource));
        }
    }
    if (!m_root.children.empty()) {
        CCodeProfileItem unaccounted;
        unaccounted.name = kUnaccountedName;
        unaccounted.kind = CCodeProfileItem::kKindUnaccounted;
        unaccounted.handle = kUnaccountedHandle;
        m_root.children.push_back(std::move(unaccounted));
    }
}

void CCodeProfileDataModel::Register(CCodeProfileItem& item)
{
    m_itemIndex.insert(item.GetKey(), &item);
    ++m_itemCount;
    for (size_t i = 0; i < item.children.size(); ++i) {
        item.children[i].row = U32(i);
        item.children[i].parent = &item;
        Register(item.children[i]);
    }
}

void CCodeProfileDataModel::UpdateCodeRanges()
{
    QAddrRanges ranges;
    auto add = [&](const CAddrRange& r) {
        if (r.size >= 1 && r.size <= Profile::kMaxRangeBytes) ranges.append(r);
    };
    for (U32 file : ElfWrap::GetFileIndexList())
        for (const CAddrRange& r : ElfWrap::GetFileRangesOfFile(file))
            add(r);
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList())
        add(ElfWrap::GetSymAddrRange(h));
    m_codeRanges = ProfMergeLimited(ranges, kMaxCodeRangeBytes);
}

void CCodeProfileDataModel::ClearData()
{
    CDevice* device = CDevice::GetInstance();
    if (device && device->IsConnected()) device->ScheduleFlushSimpleInstTraceBuffer();
    Profile::ResetCounts();
    Recompute();
    // One notification per 200 ms at most, across every model.
    static qint64 lastSignal = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastSignal >= 200 || now < lastSignal) {
        lastSignal = now;
        UpdateData(QModelIndex(), QModelIndex());
    }
}

void CCodeProfileDataModel::Recompute()
{
    m_maxFetchShare = m_maxInstCoverage = m_maxLineCoverage = 0;
    ComputeCoverage(m_root);
    ComputeLoad(m_root);
}

// ---- Filters -------------------------------------------------------------------------------------

void CCodeProfileDataModel::AddFilter(const QString& pattern, bool include)
{
    if (pattern == QLatin1String("*")) m_filters.clear();
    const CCodeProfileItem* file = nullptr;
    for (const CCodeProfileItem& row : m_root.children)
        if (!row.children.empty() && row.name == pattern) {
            file = &row;
            break;
        }
    if (file) {
        for (const CCodeProfileItem& child : file->children)
            m_filters.append({child.name, include});
    } else {
        m_filters.append({pattern, include});
    }
    ApplyFilters(m_root);
    Recompute();
}

void CCodeProfileDataModel::RemoveAllFilters()
{
    m_filters.clear();
    m_filtered.clear();
    Recompute();
}

void CCodeProfileDataModel::ApplyFilters(CCodeProfileItem& item)
{
    if (item.children.empty()) {
        int decision = -1; // undecided, 0 exclude, 1 include
        for (const CFilter& filter : std::as_const(m_filters)) {
            if (decision == int(filter.include)) continue;
            if (ProfMatches(filter.pattern, item.name)) decision = filter.include ? 1 : 0;
        }
        if (decision == 1) m_filtered.remove(item.GetKey());
        if (decision == 0) m_filtered.insert(item.GetKey(), true);
        return;
    }
    bool all = true;
    for (CCodeProfileItem& child : item.children) {
        ApplyFilters(child);
        if (!m_filtered.contains(child.GetKey())) all = false;
    }
    if (all)
        m_filtered.insert(item.GetKey(), true);
    else
        m_filtered.remove(item.GetKey());
}

bool CCodeProfileDataModel::IsFiltered(const CCodeProfileItem& item) const
{
    if (m_filtered.contains(item.GetKey())) return true;
    return item.parent && item.parent != &m_root && m_filtered.contains(item.parent->GetKey());
}

bool CCodeProfileDataModel::IsAllFiltered(const CCodeProfileItem& item) const
{
    if (item.children.empty()) return m_filtered.contains(item.GetKey());
    for (const CCodeProfileItem& child : item.children)
        if (!m_filtered.contains(child.GetKey())) return false;
    return true;
}

bool CCodeProfileDataModel::IsNoneFiltered(const CCodeProfileItem& item) const
{
    if (item.children.empty()) return !m_filtered.contains(item.GetKey());
    for (const CCodeProfileItem& child : item.children)
        if (m_filtered.contains(child.GetKey())) return false;
    return true;
}

void CCodeProfileDataModel::SetFiltered(const CCodeProfileItem& item, bool filtered, int depth)
{
    if (depth > kMaxFilterDepth) return;
    if (filtered)
        m_filtered.insert(item.GetKey(), true);
    else
        m_filtered.remove(item.GetKey());
    for (const CCodeProfileItem& child : item.children)
        SetFiltered(child, filtered, depth + 1);
}

void CCodeProfileDataModel::ToggleFilterOfCurrent()
{
    const CCodeProfileItem& item = GetCurrentItem();
    if (item.IsNull()) return;
    if (IsFiltered(item)) {
        SetFiltered(item, false, 0);
        if (item.parent) m_filtered.remove(item.parent->GetKey());
    } else {
        SetFiltered(item, true, 0);
    }
    Recompute();
}

bool CCodeProfileDataModel::IsCurrentFiltered()
{
    const CCodeProfileItem& item = GetCurrentItem();
    return !item.IsNull() && IsFiltered(item);
}

const CCodeProfileItem& CCodeProfileDataModel::GetCurrentItem()
{
    return GetItem(GetCurrentIndex());
}

const CCodeProfileItem& CCodeProfileDataModel::FindItem(U32 key) const
{
    const CCodeProfileItem* item = m_itemIndex.value(key);
    return item ? *item : ProfNullItem();
}

const CCodeProfileItem& CCodeProfileDataModel::GetItem(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return ProfNullItem();
    return *static_cast<const CCodeProfileItem*>(index.internalPointer());
}

U64 CCodeProfileDataModel::GetDataFetchCount() const
{
    U64 sum = 0;
    auto visit = [&](auto&& self, const CCodeProfileItem& item) -> void {
        sum += Profile::GetRangesFetchCount(item.dataRanges);
        for (const CCodeProfileItem& child : item.children)
            self(self, child);
    };
    visit(visit, m_root);
    return sum;
}

// ---- Figures -------------------------------------------------------------------------------------

void CCodeProfileDataModel::CorrectCounts(CCodeProfileItem& item, bool needSize)
{
    if (needSize && item.range.size == 0) return;
    if (item.coveredInstCount > item.instCount) {
        item.instCount = item.coveredInstCount;
        ProfLogWarning(QStringLiteral("Corrected symbol instruction count from trace data: ") + item.name);
    }
    if (item.coveredLineCount > item.lineCount) {
        item.lineCount = item.coveredLineCount;
        ProfLogWarning(QStringLiteral("Corrected symbol exec. source line count from trace data: ") +
                       item.name);
    }
}

U64 CCodeProfileDataModel::CountedFetches() const
{
    U64 counted = 0;
    auto add = [&](const CCodeProfileItem& item) {
        if (IsNoFunctionRow(item)) {
            counted += Profile::GetRangesFetchCount(item.codeRanges);
            return;
        }
        // Rows without a range ([Unaccounted], instances without code) hold no fetches.
        if (item.range.size != 0)
            counted += Profile::GetRangeFetchCount(item.range.start, item.range.GetEnd());
    };
    for (const CCodeProfileItem& row : m_root.children) {
        if (m_viewMode == 1)
            add(row);
        else
            for (const CCodeProfileItem& child : row.children)
                add(child);
    }
    return counted;
}

void CCodeProfileDataModel::ComputeCoverage(CCodeProfileItem& item)
{
    item.coveredInstCount = item.fetchCount = item.loadCount = item.coveredLineCount = 0;
    item.instCoverage = item.lineCoverage = 0;
    for (CCodeProfileItem& child : item.children)
        ComputeCoverage(child);
    const bool isRoot = &item == &m_root;
    U64 instTotal = 0;
    U64 lineTotal = 0;
    if (isRoot) {
        for (const CCodeProfileItem& row : item.children) {
            if (!IsFiltered(row)) item.fetchCount += row.fetchCount;
            item.coveredInstCount += row.coveredInstCount;
            item.coveredLineCount += row.coveredLineCount;
            item.loadCount += row.loadCount;
            instTotal += row.instCount;
            lineTotal += row.lineCount;
        }
    } else if (item.kind == CCodeProfileItem::kKindUnaccounted) {
        const U64 total = Profile::GetTotalCount();
        const U64 counted = CountedFetches();
        item.fetchCount = item.loadCount = total > counted ? total - counted : 0;
    } else if (item.kind == CCodeProfileItem::kKindInlined) {
        return;
    } else if (IsNoFunctionRow(item)) {
        // Its code lies outside every function: counted over its own ranges.
        for (const CAddrRange& r : std::as_const(item.codeRanges)) {
            item.coveredInstCount += Profile::GetRangeCoveredInstCount(r.start, r.GetEnd());
            item.coveredLineCount += Profile::GetRangeCoveredLineCount(r.start, r.GetEnd());
        }
        item.fetchCount = item.loadCount = Profile::GetRangesFetchCount(item.codeRanges);
        CorrectCounts(item, false);
    } else if (item.kind == CCodeProfileItem::kKindFunction) {
        const U32 lo = item.range.start;
        const U32 hi = item.range.GetEnd();
        item.coveredInstCount = Profile::GetRangeCoveredInstCount(lo, hi);
        item.fetchCount = item.loadCount = Profile::GetRangeFetchCount(lo, hi);
        item.coveredLineCount = Profile::GetRangeCoveredLineCount(lo, hi);
        CorrectCounts(item, true);
    } else if (item.kind == CCodeProfileItem::kKindFile) {
        for (const CCodeProfileItem& child : item.children) {
            if (!IsFiltered(child)) item.fetchCount += child.fetchCount;
            item.coveredInstCount += child.coveredInstCount;
            item.coveredLineCount += child.coveredLineCount;
            item.loadCount += child.loadCount;
        }
        CorrectCounts(item, false);
    }
    if (!isRoot) {
        // After the corrections, which may have raised the counts.
        instTotal = item.instCount;
        lineTotal = item.lineCount;
    }
    if (instTotal != 0) item.instCoverage = float(item.coveredInstCount) * 100.0f / float(instTotal);
    if (lineTotal != 0) item.lineCoverage = float(item.coveredLineCount) * 100.0f / float(lineTotal);
    const bool counts = m_viewMode == 0 ? !isRoot : item.kind == CCodeProfileItem::kKindFunction;
    if (counts) {
        m_maxInstCoverage = std::max(m_maxInstCoverage, item.instCoverage);
        m_maxLineCoverage = std::max(m_maxLineCoverage, item.lineCoverage);
    }
}

void CCodeProfileDataModel::ComputeLoad(CCodeProfileItem& item)
{
    item.runCount = 0;
    item.fetchShare = 0;
    for (CCodeProfileItem& child : item.children)
        ComputeLoad(child);
    const bool isRoot = &item == &m_root;
    const U64 rootFetches = m_root.fetchCount;
    auto share = [&] {
        return rootFetches != 0 ? float(item.fetchCount) * 100.0f / float(rootFetches) : 0.0f;
    };
    if (isRoot) {
        for (const CCodeProfileItem& row : item.children) {
            item.runCount += row.runCount;
            if (!IsFiltered(row)) item.fetchShare += row.fetchShare;
        }
        return;
    }
    if (item.kind == CCodeProfileItem::kKindInlined) return;
    if (item.kind == CCodeProfileItem::kKindUnaccounted) {
        item.fetchShare = share();
    } else if (item.kind == CCodeProfileItem::kKindFunction) {
        item.runCount = Profile::GetFetchCount(item.range.start);
        item.fetchShare = share();
    } else if (item.kind == CCodeProfileItem::kKindFile) {
        for (const CCodeProfileItem& child : item.children)
            item.runCount += child.runCount;
        item.fetchShare = share();
    }
    const bool counts = m_viewMode == 0 || item.kind == CCodeProfileItem::kKindFunction;
    if (counts && !IsFiltered(item)) m_maxFetchShare = std::max(m_maxFetchShare, item.fetchShare);
}

// ---- Qt model ------------------------------------------------------------------------------------

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex& parent) const
{
    const CCodeProfileItem& owner = parent.isValid() ? GetItem(parent) : m_root;
    if (row < 0 || column < 0 || column >= kColumnCount || size_t(row) >= owner.children.size())
        return QModelIndex();
    return createIndex(row, column, const_cast<CCodeProfileItem*>(&owner.children[size_t(row)]));
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex& child) const
{
    const CCodeProfileItem& item = GetItem(child);
    if (!child.isValid() || !item.parent || item.parent == &m_root) return QModelIndex();
    return createIndex(int(item.parent->row), 0, item.parent);
}

int CCodeProfileDataModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0) return 0;
    return int((parent.isValid() ? GetItem(parent) : m_root).children.size());
}

int CCodeProfileDataModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

bool CCodeProfileDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = CTableModel::flags(index);
    if (index.isValid() && index.column() == kColumnCheck) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CCodeProfileDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return QVariant();
    if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    if (role == Qt::SizeHintRole) {
        CModelViewWindow* window = const_cast<CCodeProfileDataModel*>(this)->GetWindow();
        return window ? QVariant(window->GetHeaderSizeHint(section)) : QVariant();
    }
    if (role != Qt::DisplayRole) return QVariant();
    switch (section) {
    case kColumnName:
        return m_viewMode == 1 ? QStringLiteral("Function") : QStringLiteral("File / Function");
    case kColumnSourceCoverage:
        return QStringLiteral("Source Coverage");
    case kColumnInstCoverage:
        return QStringLiteral("Inst. Coverage");
    case kColumnRunCount:
        return QStringLiteral("Run Count");
    case kColumnLoad:
        return QStringLiteral("Load");
    case kColumnFetchCount:
        return QStringLiteral("Fetch Count");
    default:
        return QString();
    }
}

QString CCodeProfileDataModel::CoverageText(float percent, U64 covered, U64 total) const
{
    if (total == 0) return QStringLiteral("  N/A");
    return CUtil::FormatPercent(percent, 1) + QStringLiteral(" (") + ProfCount(covered) + QLatin1Char('/') +
           ProfCount(total) + QLatin1Char(')');
}

QVariant CCodeProfileDataModel::data(const QModelIndex& index, int role) const
{
    const CCodeProfileItem& item = GetItem(index);
    const int column = index.column();
    if (item.IsNull()) return role == kSortRole ? QVariant(0.0) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kColumnName:
            return item.name;
        case kColumnSourceCoverage:
            return CoverageText(item.lineCoverage, item.coveredLineCount, item.lineCount);
        case kColumnInstCoverage:
            return CoverageText(item.instCoverage, item.coveredInstCount, item.instCount);
        case kColumnRunCount:
            return ProfCount(item.runCount);
        case kColumnLoad:
            if (IsFiltered(item)) return QString();
            return CUtil::FormatPercent(item.fetchShare, 2) + QStringLiteral(" (") +
                   ProfCount(item.fetchCount) + QLatin1Char(')');
        case kColumnFetchCount:
            return ProfCount(item.loadCount);
        default:
            return QString();
        }
    case Qt::CheckStateRole:
        if (column != kColumnCheck) return QVariant();
        if (IsAllFiltered(item)) return int(Qt::Unchecked);
        return IsNoneFiltered(item) ? int(Qt::Checked) : int(Qt::PartiallyChecked);
    case kSortRole:
        switch (column) {
        case kColumnSourceCoverage:
            return item.lineCount == 0 ? -1.0 : double(item.lineCoverage);
        case kColumnInstCoverage:
            return item.instCount == 0 ? -1.0 : double(item.instCoverage);
        case kColumnRunCount:
            return double(item.runCount);
        case kColumnLoad:
            return double(item.fetchShare);
        case kColumnFetchCount:
            return double(item.loadCount);
        default:
            return QVariant();
        }
    case kSecondarySortRole:
        if (column == kColumnSourceCoverage) return item.lineCount == 0 ? -1.0 : double(item.lineCount);
        if (column == kColumnInstCoverage) return item.instCount == 0 ? -1.0 : double(item.instCount);
        return QVariant();
    case kRankedRole:
        return !(column == kColumnLoad && IsFiltered(item));
    case Qt::TextAlignmentRole:
        return int((column == kColumnRunCount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return Background(index, item);
    case Qt::DecorationRole:
        return Decoration(index, item);
    case Qt::FontRole: {
        CModelViewWindow* window = const_cast<CCodeProfileDataModel*>(this)->GetWindow();
        return window ? QVariant(window->GetColumnFont(column)) : QVariant();
    }
    case Qt::SizeHintRole: {
        CModelViewWindow* window = const_cast<CCodeProfileDataModel*>(this)->GetWindow();
        return window ? QVariant(window->GetItemSizeHint(index)) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant CCodeProfileDataModel::Background(const QModelIndex& index, const CCodeProfileItem& item) const
{
    auto* self = const_cast<CCodeProfileDataModel*>(this);
    if (self->IsCurrentRow(index)) return QBrush(Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
    const int column = index.column();
    float value = 0;
    float maximum = 0;
    if (column == kColumnSourceCoverage) {
        value = item.lineCoverage;
        maximum = m_maxLineCoverage;
    } else if (column == kColumnInstCoverage) {
        value = item.instCoverage;
        maximum = m_maxInstCoverage;
    } else if (column == kColumnLoad) {
        value = IsFiltered(item) ? 0 : item.fetchShare;
        maximum = m_maxFetchShare;
    } else {
        return QVariant();
    }
    const double fraction = std::clamp(double(value) / (maximum == 0 ? 100.0 : double(maximum)), 0.0, 1.0);
    QColor bar = Gui::GetColor(Gui::COLOR_PROGRESS_BAR_PROGRESS);
    if (column != kColumnLoad && std::fabs(fraction - 1.0) < 1e-15)
        bar.setHsv(bar.hue(), std::min(255, int(bar.saturation() * 2.5)), bar.value(), bar.alpha());
    int width = 50;
    CModelViewWindow* window = self->GetWindow();
    if (window)
        if (auto* tree = qobject_cast<QTreeView*>(window->GetView())) width = tree->columnWidth(column);
    return Gui::MakeGradientBrush(width, fraction, bar.rgba(), Gui::GetBaseColor().rgba(), 0xFFFFFFFF);
}

QVariant CCodeProfileDataModel::Decoration(const QModelIndex& index, const CCodeProfileItem& item) const
{
    if (index.column() != kColumnName) return QVariant();
    if (IsFiltered(item)) return Gui::GetIcon(QStringLiteral("funnel-small.png"));
    if (item.kind == CCodeProfileItem::kKindUnaccounted) return QVariant();
    if (IsNoFunctionRow(item)) return Gui::GetIcon(QStringLiteral("document-binary.png"));
    const QString inlinedIcon = QStringLiteral("edit-vertical-alignment.png");
    CModelViewWindow* window = const_cast<CCodeProfileDataModel*>(this)->GetWindow();
    auto functionIcon = [&](bool force) -> QVariant {
        if (!window) return QVariant();
        return Gui::GetLetterIcon('f', window->GetItemIconFontInfo(index), force);
    };
    if (m_viewMode == 1) {
        if (item.kind == CCodeProfileItem::kKindInlined) return Gui::GetIcon(inlinedIcon);
        return item.kind == CCodeProfileItem::kKindFunction ? functionIcon(false) : QVariant();
    }
    if (item.kind == CCodeProfileItem::kKindFile)
        return Gui::GetIcon(ElfWrap::GetFileSpan(item.location.file).size != 0
                                ? QStringLiteral("document-binary.png")
                                : QStringLiteral("document-empty.png"));
    if (item.kind == CCodeProfileItem::kKindInlined ||
        (item.handle != 0 && ElfWrap::GetSymType(item.handle) == CCodeProfileItem::kKindInlined))
        return Gui::GetIcon(inlinedIcon);
    return item.kind == CCodeProfileItem::kKindFunction ? functionIcon(true) : QVariant();
}

bool CCodeProfileDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != kColumnCheck) return true;
    const CCodeProfileItem& item = GetItem(index);
    if (item.IsNull()) return false;
    if (role == Qt::CheckStateRole) {
        const bool checked = value.toInt() == int(Qt::Checked);
        Action::Execute(checked ? Action::CMD_ProfileInclude : Action::CMD_ProfileExclude, item.name);
    }
    return true;
}

// ---- Window --------------------------------------------------------------------------------------

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CodeProfileWindow"), flags)
{
    m_profile = new CCodeProfileDataModel(this);
    Gui::SetupListView(this, m_profile);
}

CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCodeProfileWindow>(parent);
}

void CCodeProfileWindow::Init()
{
    m_profile->Init();
}

void CCodeProfileWindow::ClearData()
{
    m_profile->ClearData();
}

void CCodeProfileWindow::StartReadTimer(int /*milliseconds*/) {}

void CCodeProfileWindow::RemoveAllFilters()
{
    m_profile->RemoveAllFilters();
}

void CCodeProfileWindow::ResetExecCounters()
{
    m_profile->ClearData();
}
