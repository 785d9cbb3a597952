/*
 * Builds a tree of source files and functions, joins it with the instruction counts that the
 * device's trace delivers, and shows coverage, load, run and fetch figures for the rows. One timer
 * asks the device for trace data, and the callbacks that answer put the counts into Profile, which
 * outlives a rebuild of the tree. A second timer compares totals and has the model recompute its
 * figures or rebuild its rows. A rebuild makes the rows, links them to their parents, applies the
 * filters, then computes coverage and finally load. Qt indexes and parent links are raw pointers
 * to rows, so the tree may change shape only inside a model reset.
 */
#include "gui/analysis/CodeProfileWindow.h"

#include "app/Log.h"
#include "app/NumberText.h"
#include "app/SysVar.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "elf/ICacheTable.h"
#include "files/TvFile.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/ActionRows.h"
#include "gui/framework/Colors.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"
#include "ui_CodeProfileWindow.h"

#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPair>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Handles for the two rows that stand for no symbol. They are nonzero so that GetKey gives each
// row a key of its own, here 0xACCACCAA and 0xACCACCAD, and the filter set can hold it.
constexpr U64 kNoSourceHandle = 0xACCACCAB;
constexpr U64 kUnaccountedHandle = 0xACCACCAC;
// File index of the row for functions without source. GetLocation tests for it and then gives no
// file.
constexpr U32 kNoSourceFile = 0xFFFFFFFF;
// In bytes. The gap itself becomes part of the merged range, so a few unneeded addresses are read
// in exchange for fewer ranges.
constexpr U32 kMergeGap = 512;
constexpr int kMaxFilterDepth = 1000000;

// The null item every invalid index reads as.
const CCodeProfileItem& ProfNullItem()
{
    // Static, so that a reference to it stays valid for any caller. Callers tell it from a real
    // row with IsNull.
    static const CCodeProfileItem item;
    return item;
}

U32 ProfRangeKey(const CAddrRange& range)
{
    // A hash in 32-bit arithmetic, not an identity. A range from 256 to 272 gives (256 + 713) * 31
    // + 272 = 30311.
    return (range.start + 713u) * 31u + range.GetEnd();
}

QString ProfCount(U64 value)
{
    return CUtil::FormatUInt64(value, true, QChar(0x2008));
}

// Matches a name against a filter pattern, case-sensitively. A star is a wildcard only as the
// first or last character, one in the middle is compared literally: "*init*" matches
// "uart_init_all", while "uart*init" matches only that exact text.
bool ProfMatches(const QString& pattern, const QString& name)
{
    if (pattern == QLatin1String("*")) return true;
    const bool leading = pattern.startsWith(QLatin1Char('*'));
    const bool trailing = pattern.endsWith(QLatin1Char('*'));
    // The middle of "*init*" is four characters from position 1. The pattern "**" leaves an empty
    // middle, which every name contains.
    if (leading && trailing && pattern.size() >= 2) return name.contains(pattern.mid(1, pattern.size() - 2));
    if (leading) return name.endsWith(pattern.mid(1));
    if (trailing) return name.startsWith(pattern.left(pattern.size() - 1));
    return name == pattern;
}

void ProfLogWarning(const QString& text)
{
    // The temporary byte array lives until the end of this statement, so the pointer is valid
    // during the call but must not be kept after it.
    App::LogMessage(text.toUtf8().constData(), MSG_WARNING | MSG_TO_ALL);
}

// Sorts, merges ranges at most the gap apart, and keeps every range below the limit: a merge
// that would reach it starts a new range, a range that is longer on its own is cut.
QAddrRanges ProfMergeLimited(QAddrRanges ranges, U32 limit)
{
    // The loop below compares each range with the open one only, which finds every overlap and
    // small gap only when the starts ascend.
    std::sort(ranges.begin(), ranges.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    QAddrRanges merged;
    // The sweep uses 64 bits because a range that ends at the top of the 32-bit address space has
    // its end at 0x100000000, which would wrap to 0.
    U64 start = 0;
    U64 end = 0;
    bool open = false;
    auto flush = [&] {
        // Cuts the open span into pieces of the limit's length: with a limit of 100, the span 0 to
        // 250 becomes pieces of 100, 100 and 50 bytes. A piece can be exactly as long as the
        // limit.
        for (U64 s = start; s < end; s += limit)
            merged.append(CAddrRange(U32(s), U32(std::min<U64>(limit, end - s))));
    };
    for (const CAddrRange& r : ranges) {
        const U64 rEnd = U64(r.start) + r.size;
        // With an open range that ends at 1000, a range starting at 1512 still joins it and one
        // starting at 1513 does not.
        if (open && r.start <= end + kMergeGap) {
            // Already inside the open range. Taking its end would shorten the open range.
            if (rEnd <= end) continue;
            if (rEnd - start < limit) {
                end = rEnd;
                continue;
            }
            // Too long when merged: a new range from where the last one ends.
            flush();
            // Starting at the old end keeps an overlap from being listed twice. With a limit of
            // 4096, an open 0 to 4000 and a new 3900 to 5000 become 0 to 4000 and 4000 to 5000.
            start = std::max<U64>(r.start, end);
            end = rEnd;
            continue;
        }
        if (open) flush();
        start = r.start;
        end = rEnd;
        open = true;
    }
    // The last open range has no successor to flush it. With empty input nothing was opened and
    // the result is empty.
    if (open) flush();
    return merged;
}

} // namespace

// Rows store a pointer to their name and not a copy, so these strings must outlive every row,
// which static members do.
const QString CCodeProfileDataModel::kNoFunctionName = QStringLiteral("[NoFunction]");
const QString CCodeProfileDataModel::kNoSourceName = QStringLiteral("[NoSource]");
const QString CCodeProfileDataModel::kUnaccountedName = QStringLiteral("[Unaccounted]");

CCodeProfileItem::~CCodeProfileItem() = default;

U32 CCodeProfileItem::GetKey() const
{
    // Folds the 64-bit handle into 32 bits; a handle below 0x80000000 keeps its value. The handle
    // goes before the range, so file rows, which have no handle, are known by their address span.
    // A row with neither gives 0.
    if (handle != 0) return U32(handle) ^ U32(handle >> 31);
    if (range.size != 0) return ProfRangeKey(range);
    return 0;
}

CCodeProfileItem::CRare& CCodeProfileItem::Rare() const
{
    // Made at the first write. Readers in this class test m_rare first and treat a null pointer as
    // empty fields, since a call of this method would allocate the block just to find nothing in
    // it.
    if (!m_rare) m_rare = std::make_unique<CRare>();
    return *m_rare;
}

U32 CCodeProfileItem::GetRow() const
{
    // The row number is the item's distance from the start of its parent's child vector. This
    // holds only for an item that lives in that vector; a copy elsewhere with the same parent
    // pointer would give a meaningless number.
    return parent ? U32(this - parent->Children().data()) : 0;
}

std::vector<CCodeProfileItem>& CCodeProfileItem::MutableChildren()
{
    // Allocates the rare block even when no child is added, so loops that only look for children
    // test HasChildren first. Adding to the vector can move the rows, which breaks parent links,
    // indexes and key lookups that point to them.
    return Rare().children;
}

int CCodeProfileItem::GetNameRank() const
{
    // The ranks lie in the parent, one for each child, so a row without a parent, or one whose
    // parent has no ranks yet, reads as 0.
    if (!parent || !parent->m_rare) return 0;
    const std::vector<int>& ranks = parent->m_rare->nameRanks;
    const U32 row = GetRow();
    return row < ranks.size() ? ranks[row] : 0;
}

void CCodeProfileItem::SetNameRank(int rank)
{
    if (!parent) return;
    std::vector<int>& ranks = parent->Rare().nameRanks;
    // The first call for a parent makes a slot for each of its children; later calls find the size
    // right and change nothing.
    ranks.resize(parent->Children().size());
    const U32 row = GetRow();
    if (row < ranks.size()) ranks[row] = rank;
}

CSrcLoc CCodeProfileItem::GetLocation() const
{
    if ((kind == kKindFile || m_noFunction) && m_fileIndex != kNoSourceFile) return CSrcLoc(m_fileIndex, 0);
    // Keeps handles made up in this model away from the symbol query, which expects a real symbol.
    const bool symbol = handle != 0 && kind != kKindFile && kind != kKindUnaccounted && !m_noFunction;
    return symbol ? ElfWrap::GetSymSrcLoc(handle) : CSrcLoc();
}

const QAddrRanges& CCodeProfileItem::DataRanges() const
{
    static const QAddrRanges none;
    // One field in the rare block holds two things: data ranges for function rows and code ranges
    // for file rows and rows outside functions. The kind and m_noFunction decide which, so each
    // getter returns an empty list for the other sort of row.
    if (kind == kKindFile || m_noFunction) return none;
    // May query the ELF data for this row and many of its siblings, so the first call on a row can
    // cost much more than the later ones.
    ReadFacts();
    return m_rare ? m_rare->ranges : none;
}

const QAddrRanges& CCodeProfileItem::CodeRanges() const
{
    static const QAddrRanges none;
    return (kind == kKindFile || m_noFunction) && m_rare ? m_rare->ranges : none;
}

void CCodeProfileItem::SetCodeRanges(const QAddrRanges& ranges)
{
    // An empty list is stored only if the block exists, where it must replace the old one.
    // Otherwise null already reads as empty.
    if (!ranges.isEmpty() || m_rare) Rare().ranges = ranges;
}

U64 CCodeProfileItem::GetLineCount() const
{
    ReadFacts();
    return m_lineCount;
}

void CCodeProfileItem::SetLineCount(U64 count)
{
    m_lineCount = count;
    // The flag covers the data ranges as well as the line count. Once it is set, ReadFacts leaves
    // the row alone, so a caller that still wants the data ranges must read them before it sets a
    // count.
    m_factsRead = true;
}

void CCodeProfileItem::SetFacts(const QAddrRanges& dataRanges, U64 lineCount)
{
    if (!dataRanges.isEmpty() || m_rare) Rare().ranges = dataRanges;
    m_lineCount = lineCount;
    m_factsRead = true;
}

void CCodeProfileItem::ReadFacts() const
{
    // Also ends the work for rows whose facts came in with a sibling's batch.
    if (m_factsRead) return;
    // Rows are shown, fitted and sorted in runs: this row and the next ones waiting, at once.
    constexpr size_t kRun = 256;
    // This row goes first, so it is in the batch whatever its siblings' state. If row 10 of 1000
    // is asked about and nothing has been read, rows 10 to 265 are fetched together. Earlier
    // siblings are left out.
    std::vector<const CCodeProfileItem*> rows{this};
    if (parent) {
        const std::vector<CCodeProfileItem>& siblings = parent->Children();
        for (size_t i = size_t(GetRow()) + 1; i < siblings.size() && rows.size() < kRun; ++i)
            if (!siblings[i].m_factsRead) rows.push_back(&siblings[i]);
    }
    ReadFacts(rows);
}

// Asks one question for all the rows and hands out the answers by position: facts[i] belongs to
// rows[i]. If fewer answers come back, the remaining rows stay unread and are asked about again
// later.
void CCodeProfileItem::ReadFacts(const std::vector<const CCodeProfileItem*>& rows)
{
    QAddrRanges ranges;
    ranges.reserve(qsizetype(rows.size()));
    for (const CCodeProfileItem* item : rows)
        ranges.append(item->range);
    const std::vector<ElfWrap::CRangeCodeFacts> facts = ElfWrap::GetRangesCodeFacts(ranges);
    // The facts are a cache that const getters fill, hence the cast. A negative line count is
    // raised to 0, since it would become a huge number as U64.
    for (size_t i = 0; i < rows.size() && i < facts.size(); ++i)
        const_cast<CCodeProfileItem*>(rows[i])->SetFacts(facts[i].dataRanges,
                                                         U64(std::max(0, facts[i].lineCount)));
}

QString CCodeProfileItem::GetName() const
{
    // A symbol's name is looked up at each call and not stored, so code that compares many names
    // does better to collect them once, as GetSortRank does.
    if (!m_symbolName) return m_rare && m_rare->name ? *m_rare->name : QString();
    const QString name = ElfWrap::GetSymQualifiedName(handle, m_qualifyByType);
    return m_inlinedSuffix ? name + QStringLiteral(" (inlined)") : name;
}

void CCodeProfileItem::SetName(const QString* name)
{
    // Only the pointer is kept: the caller's string must live as long as the row. A null pointer
    // removes the name.
    if (name || m_rare) Rare().name = name;
    m_symbolName = false;
    m_named = name && !name->isEmpty();
}

void CCodeProfileItem::SetSymbolName(bool qualifyByType, bool inlinedSuffix)
{
    // Drops a fixed name so that only one source of the name is left. The symbol itself is not
    // asked here: the row is marked as named on trust, so callers must pass handles known to have
    // a name, which AppendFunctionRows checks beforehand.
    if (m_rare) m_rare->name = nullptr;
    m_symbolName = true;
    m_named = true;
    m_qualifyByType = qualifyByType;
    m_inlinedSuffix = inlinedSuffix;
}

void CCodeProfileItem::SetNoFunctionRow(const QString* name)
{
    SetName(name);
    // From here on the row's ranges read as code ranges and no longer as data ranges, and its
    // handle is no longer treated as a symbol.
    m_noFunction = true;
}

CCodeProfileDataModel::CCodeProfileDataModel(CModelViewWindow* window) : CTableModel(window)
{
    setObjectName(QStringLiteral("CodeProfileDataModel"));
}

void CCodeProfileDataModel::ResetModel()
{
    // Views hold indexes with pointers into the tree, so the old rows may be destroyed only
    // between the begin and end calls. The filters, the set of filtered keys and the code ranges
    // are not touched, so exclusions survive a clear.
    beginResetModel();
    m_nameRanksMade = false;
    m_itemIndex.clear();
    m_aliases.clear();
    m_root = CCodeProfileItem();
    m_fileNames.clear();
    m_itemCount = 0;
    m_codeIndex.Clear();
    endResetModel();
}

void CCodeProfileDataModel::Init()
{
    beginResetModel();
    m_nameRanksMade = false;
    m_itemIndex.clear();
    m_aliases.clear();
    m_root = CCodeProfileItem();
    m_fileNames.clear();
    m_itemCount = 0;
    {
        // Taken once for the many symbol queries instead of once per query.
        QMutexLocker lock(&ElfWrapMutex());
        const QSymHandles functions = ElfWrap::GetFunctionList();
        QAddrRanges functionRanges;
        functionRanges.reserve(functions.size());
        for (ELF_SYM_HANDLE h : functions)
            functionRanges.append(ElfWrap::GetSymAddrRange(h));
        // Must come before the index is built, which takes m_codeRanges as its input.
        SetCodeRanges(functionRanges);
        // The code ranges hold every function's range: their index counts the rows' instructions
        // and covered lines. Without counts no covered line is asked for, and the rows' ranges
        // are walked once in address order instead: the index is made a turn after the fill.
        if (Profile::GetTotalCount() != 0)
            m_codeIndex.Build(m_codeRanges);
        else
            m_codeIndex.Clear();
        BuildTree(functions, functionRanges);
    }
    // Parent links can be set only now: while the tree was being built, rows were still moved from
    // one vector to another.
    Register(m_root);
    // Goes before the figures because the fetch sums leave filtered rows out.
    ApplyFilters(m_root);
    // The compute passes only ever raise the maxima, so without this a bar would still be scaled
    // by a value from the old tree.
    m_maxFetchShare = m_maxInstCoverage = m_maxLineCoverage = 0;
    ComputeCoverage(m_root);
    // Needs the finished coverage pass: each load share is divided by the root's fetch count,
    // which is known only after all rows were summed.
    ComputeLoad(m_root);
    endResetModel();
    // The flag keeps one read pending at a time, however often Init runs before the event loop
    // gets to it.
    if (!m_factsDue) {
        m_factsDue = true;
        QTimer::singleShot(0, this, &CCodeProfileDataModel::ReadWaitingFacts);
    }
    if (m_codeIndex.IsStale()) QTimer::singleShot(0, this, &CCodeProfileDataModel::UpdateCodeIndex);
}

void CCodeProfileDataModel::ReadWaitingFacts()
{
    // Cleared before the work, so that the next pass can be scheduled from here or from Init.
    m_factsDue = false;
    // Rows read in one turn of the event loop. With 5000 rows waiting, three turns read 2048, 2048
    // and 904 rows, and input can be handled between them.
    constexpr size_t kRun = 2048;
    std::vector<const CCodeProfileItem*> rows;
    auto visit = [&](auto&& self, const CCodeProfileItem& item) -> void {
        for (const CCodeProfileItem& child : item.Children()) {
            // Leaves only this level of the walk. The levels above make the same test at their
            // next child, so the whole walk ends soon after the batch is full.
            if (rows.size() == kRun) return;
            if (!child.AreFactsRead()) rows.push_back(&child);
            self(self, child);
        }
    };
    visit(visit, m_root);
    if (rows.empty()) return;
    CCodeProfileItem::ReadFacts(rows);
    // A full batch means that more rows may be waiting. If there are none, the next pass finds
    // nothing and schedules no other.
    if (rows.size() == kRun) {
        m_factsDue = true;
        QTimer::singleShot(0, this, &CCodeProfileDataModel::ReadWaitingFacts);
    }
}

// Sets up a function row except for the instructions of its own range, which AppendFunctionRows
// adds. Null facts leave the data ranges and line count to be read when first asked for.
void CCodeProfileDataModel::FillFunctionItem(CCodeProfileItem& item, U64 handle, U32 kind,
                                             const CAddrRange& range, bool inlined,
                                             const ElfWrap::CRangeCodeFacts* facts) const
{
    item.kind = kind;
    item.handle = handle;
    item.range = range;
    // Only an inlined function without a range gets the suffix; one that also has code of its own
    // shows its plain name.
    item.SetSymbolName(m_qualifyByType, inlined && item.range.size == 0);
    if (!facts) {
        item.SetFactsUnread();
        return;
    }
    item.SetFacts(facts->dataRanges, U64(std::max(0, facts->lineCount)));
    const QAddrRanges& dataRanges = item.DataRanges();
    // Without counts no data address was fetched, so there is nothing to add.
    if (!dataRanges.isEmpty() && Profile::GetTotalCount() != 0) {
        // Fetched data addresses count as code; the range's instructions are added by CountRows.
        item.instCount = Profile::GetRangesReachedInstCount(dataRanges);
        item.SetLineCount(item.GetLineCount() + Profile::GetRangesExecutedLineCount(dataRanges));
    }
}

U32 CCodeProfileDataModel::CountCode(const CAddrRange& range, CCodeAddrTest& code) const
{
    const U32 start = range.start;
    const U64 end = range.GetEnd();
    // The index can answer only for ranges inside the code ranges it was built from. For others,
    // or while it is not built, the instructions are counted directly with the caller's test
    // object.
    return m_codeIndex.Covers(start, end) ? m_codeIndex.CountInstructions(start, end)
                                          : ICACHE_CountInstructionsWith(code, start, I64(end));
}

// Counts the instructions of the rows to be made; the result is in the order of made, while kinds
// and ranges are indexed by the values in it. Rows that run into the next one are cut there: with
// A at 0x100 to 0x140 and B at 0x120 to 0x140, A is counted over 0x100 to 0x120 with a cut size of
// 0x20, and B over its whole range.
std::vector<CCodeProfileDataModel::CRowCode> CCodeProfileDataModel::CountRows(const std::vector<U32>& made,
                                                                              const std::vector<U32>& kinds,
                                                                              const QAddrRanges& ranges) const
{
    std::vector<CRowCode> code(made.size());
    CCodeAddrTest test;
    // (start, row) pairs of the rows with code, sorted by start; the others counted as they come.
    std::vector<std::pair<U32, U32>> order;
    order.reserve(made.size());
    for (size_t j = 0; j < made.size(); ++j) {
        const CAddrRange& r = ranges[qsizetype(made[j])];
        // Inlined and empty rows take no part in the cutting: they neither lose code to a
        // neighbour nor take any from one.
        if (kinds[made[j]] != CCodeProfileItem::kKindInlined && r.size != 0)
            order.emplace_back(r.start, U32(j));
        else
            code[j].instCount = CountCode(r, test);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < order.size(); ++k) {
        const U32 j = order[k].second;
        CAddrRange r = ranges[qsizetype(made[j])];
        // The last row has no successor. The 0 fails the next test, so its range stays whole.
        const U32 next = k + 1 < order.size() ? order[k + 1].first : 0;
        // A next row with the same start makes no cut. It would leave a size of 0, and a cut size
        // of 0 tells AppendFunctionRows that the row is whole.
        if (next > r.start && next < r.GetEnd()) {
            r.size = next - r.start;
            code[j].cutSize = r.size;
        }
        code[j].instCount = CountCode(r, test);
    }
    return code;
}

void CCodeProfileDataModel::UpdateCodeIndex()
{
    // An empty tree asks for no figures.
    if (m_codeIndex.IsStale() && m_root.HasChildren()) m_codeIndex.Build(m_codeRanges);
}

U32 CCodeProfileDataModel::CountNoFunctionInstructions(U32 file, QAddrRanges* rangesOut)
{
    const QAddrRanges ranges = ElfWrap::GetFileRangesOutsideFuncs(file);
    // Handed out even when it is empty, so the caller's list does not keep old content.
    if (rangesOut) *rangesOut = ranges;
    if (ranges.isEmpty()) return 0;
    std::vector<U32> pairs;
    for (const CAddrRange& r : ranges) {
        pairs.push_back(r.start);
        pairs.push_back(r.GetEnd());
    }
    // The list is flat, with start and end for each range, but the count passed is that of the
    // ranges and so half the number of values.
    return ICACHE_CountInstructionsList(pairs.data(), U32(ranges.size()));
}

CCodeProfileItem CCodeProfileDataModel::BuildNoFunctionItem(U32 file) const
{
    CCodeProfileItem item;
    QAddrRanges ranges;
    const U32 count = CountNoFunctionInstructions(file, &ranges);
    // A file whose code lies wholly inside functions gives a null item, which BuildTree recognises
    // and does not add.
    if (count == 0) return item;
    item.instCount = count;
    item.SetLineCount(U64(std::max(0, ElfWrap::GetRangesCodeLineCount(ranges))));
    item.SetCodeRanges(ranges);
    item.kind = CCodeProfileItem::kKindFunction;
    // Made from the file index, so that the row of each file can be filtered by itself: file 2
    // gives 0xACCB2301 + 62 = 0xACCB233F.
    item.handle = U32(file * 31u + 0xACCB2301u);
    item.SetFileIndex(file);
    item.SetNoFunctionRow(&kNoFunctionName);
    return item;
}

// Adds a row for each function that has a name and either code or inlined instances. Entry k of
// functions and of ranges must belong together. First each function's fate is decided, then
// functions with equal ranges are reduced to one row with aliases, then the instructions are
// counted in one pass, and last the rows are filled in the order of the list.
void CCodeProfileDataModel::AppendFunctionRows(const QList<U64>& functions, const QAddrRanges& ranges,
                                               bool lazyFacts, std::vector<CCodeProfileItem>& rows)
{
    const size_t n = size_t(functions.size());
    // The data parts and line counts of all the ranges are found at once.
    const std::vector<ElfWrap::CRangeCodeFacts> facts =
        lazyFacts ? std::vector<ElfWrap::CRangeCodeFacts>() : ElfWrap::GetRangesCodeFacts(ranges);
    // Whether each has a name, from one pass over the names: the rows read theirs when shown.
    const std::vector<bool> named = ElfWrap::HaveSymNames(functions);
    const std::vector<int> types = ElfWrap::GetSymTypes(functions);
    // The functions that make rows, and of those with a code range the first of each range, which
    // stands for the later ones (its aliases): found by sorting the ranges, not by a lookup each.
    constexpr U8 kNoRow = 0;
    constexpr U8 kRow = 1;
    constexpr U8 kAlias = 2;
    std::vector<U8> fate(n, kNoRow);
    std::vector<U32> kinds(n);
    std::vector<bool> inlined(n);
    struct CKeyed
    {
        U32 start;
        U32 size;
        U32 k;
    };
    std::vector<CKeyed> keyed;
    keyed.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const U64 h = functions[qsizetype(k)];
        if (h == 0 || !named[k]) continue;
        const CAddrRange& r = ranges[qsizetype(k)];
        inlined[k] = !ElfWrap::GetInlineInstances(h).isEmpty();
        // An address of 0 or of all ones counts as no address. An inlined function passes without
        // one, as its code lies inside its callers.
        if (!inlined[k] && (r.start == 0 || r.start == 0xFFFFFFFF || r.size == 0)) continue;
        // ELF symbols are entered as functions whatever their type. For other symbols the type
        // number serves directly as the row's kind, so the two sets of numbers must stay in step.
        kinds[k] = ELF_IsElfSymbol(h) ? U32(CCodeProfileItem::kKindFunction) : U32(types[k]);
        fate[k] = kRow;
        if (r.size != 0 && kinds[k] != CCodeProfileItem::kKindInlined)
            keyed.push_back({r.start, r.size, U32(k)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const CKeyed& a, const CKeyed& b) {
        // The position in the list is the last sort key, so of several functions with the same
        // range the one listed first comes first and gets the row.
        return a.start != b.start ? a.start < b.start : a.size != b.size ? a.size < b.size : a.k < b.k;
    });
    // (alias, the row's function) in the list's order, as each row lists its aliases.
    std::vector<std::pair<U32, U32>> aliases;
    // The variable first marks the head of a run with equal start and size. Given (0x100, 8) for
    // functions 2 and 5 and (0x100, 12) for function 1, function 5 becomes an alias of 2, while 1
    // differs in size and keeps its own row.
    for (size_t first = 0, i = 1; i < keyed.size(); ++i) {
        if (keyed[i].start != keyed[first].start || keyed[i].size != keyed[first].size) {
            first = i;
            continue;
        }
        fate[keyed[i].k] = kAlias;
        aliases.emplace_back(keyed[i].k, keyed[first].k);
    }
    // The sweep met the aliases in address order. Sorting by the first number, the alias's place
    // in the list, brings the list's order back.
    std::sort(aliases.begin(), aliases.end());
    // Entries are added to what is there, as this method runs once for each file in the grouped
    // view. Init empties the map before a rebuild.
    for (const auto& [alias, row] : aliases)
        m_aliases[functions[row]].append(functions[alias]);
    std::vector<U32> made;
    made.reserve(n);
    for (size_t k = 0; k < n; ++k)
        if (fate[k] == kRow) made.push_back(U32(k));
    const std::vector<CRowCode> code = CountRows(made, kinds, ranges);
    for (size_t j = 0; j < made.size(); ++j) {
        const size_t k = made[j];
        CCodeProfileItem& item = rows.emplace_back();
        FillFunctionItem(item, functions[qsizetype(k)], kinds[k], ranges[qsizetype(k)], inlined[k],
                         lazyFacts ? nullptr : &facts[k]);
        if (code[j].cutSize == 0) {
            // Added and not assigned, because FillFunctionItem may already have counted fetched
            // data addresses.
            item.instCount += code[j].instCount;
            continue;
        }
        // Routines that share their tail (libgcc's entry points into one compare) count each
        // address once: a row owns its code up to where the next row starts, as the function at
        // an address is the one starting nearest below it. The data ranges stay those of the
        // whole range; what fetched data added is dropped with the lines it added.
        item.DataRanges();
        // Shortened only after the data ranges were read over the full range. In the other order
        // they would be read for the short range, or not at all once SetLineCount has marked the
        // facts as read.
        item.range.size = code[j].cutSize;
        item.instCount = code[j].instCount;
        item.SetLineCount(U64(std::max(0, ElfWrap::GetRangeCodeLineCount(item.range))));
    }
}

void CCodeProfileDataModel::BuildTree(const QList<U64>& allFunctions, const QAddrRanges& allRanges)
{
    // The functions view without counts leaves the data parts and line counts to the rows asked
    // about: it has no sums, and without counts no figure depends on them.
    const bool lazyFacts = m_viewMode == 1 && Profile::GetTotalCount() == 0;
    m_qualifyByType = ElfWrap::GetSourceLanguage() == 2;
    std::vector<CCodeProfileItem>& top = m_root.MutableChildren();
    // Mode 1 lists the functions directly under the root. Otherwise the top rows are files with
    // their functions as children, followed by a row for functions without source.
    if (m_viewMode == 1) {
        // One more than the functions, which leaves room for the [Unaccounted] row added at the
        // end.
        top.reserve(size_t(allFunctions.size()) + 1);
        AppendFunctionRows(allFunctions, allRanges, lazyFacts, top);
    } else {
        QList<U32> files = ElfWrap::GetFileIndexList();
        QList<U32> seen;
        for (U32 file : files) {
            // The list may name a file more than once; a second row would count its functions
            // twice.
            if (seen.contains(file)) continue;
            seen.append(file);
            CCodeProfileItem row;
            row.range = ElfWrap::GetFileSpan(file);
            row.SetCodeRanges(ElfWrap::GetFileRangesOfFile(file));
            if (row.range.size == 0 && row.CodeRanges().isEmpty()) continue;
            // The row takes a pointer to the entry just added, so m_fileNames must be a container
            // that does not move its elements when it grows.
            m_fileNames.push_back(TvFile::GetFileName(ElfWrap::GetFilePath(file)));
            row.SetName(&m_fileNames.back());
            row.kind = CCodeProfileItem::kKindFile;
            row.SetFileIndex(file);
            const QSymHandles fileFunctions = ElfWrap::GetFunctionsOfFile(file);
            std::vector<CCodeProfileItem>& children = row.MutableChildren();
            children.reserve(size_t(fileFunctions.size()) + 1);
            QSymHandles handles;
            QAddrRanges ranges;
            for (ELF_SYM_HANDLE h : fileFunctions) {
                // Inlined functions appear only in the flat view. Here their code is already part
                // of the functions that contain it.
                if (ElfWrap::GetSymType(h) == CCodeProfileItem::kKindInlined) continue;
                const CAddrRange range = ElfWrap::GetSymAddrRange(h);
                if (range.start == 0 || range.start == 0xFFFFFFFF || range.size == 0) continue;
                handles.append(h);
                ranges.append(range);
            }
            AppendFunctionRows(handles, ranges, lazyFacts, children);
            CCodeProfileItem noFunction = BuildNoFunctionItem(file);
            // Moved in after the functions, for which the reserve above keeps one extra place, and
            // before the sums below, so its code counts towards the file.
            if (!noFunction.IsNull()) children.push_back(std::move(noFunction));
            for (const CCodeProfileItem& child : children) {
                // The file's totals are the sums over its rows and not a count over its own
                // ranges, so aliases and cut tails enter them once.
                row.instCount += child.instCount;
                row.SetLineCount(row.GetLineCount() + child.GetLineCount());
            }
            if (!row.IsNull()) top.push_back(std::move(row));
        }
        CCodeProfileItem noSource;
        const QSymHandles withoutSource = ElfWrap::GetFunctionsWithoutSource();
        QAddrRanges ranges;
        ranges.reserve(withoutSource.size());
        for (ELF_SYM_HANDLE h : withoutSource)
            ranges.append(ElfWrap::GetSymAddrRange(h));
        AppendFunctionRows(withoutSource, ranges, lazyFacts, noSource.MutableChildren());
        // The row is dropped if every function has a source file. An empty group would also be
        // taken for a leaf by the filters.
        if (noSource.HasChildren()) {
            noSource.SetName(&kNoSourceName);
            noSource.kind = CCodeProfileItem::kKindFile;
            noSource.handle = kNoSourceHandle;
            noSource.SetFileIndex(kNoSourceFile);
            for (const CCodeProfileItem& child : noSource.Children()) {
                noSource.instCount += child.instCount;
                noSource.SetLineCount(noSource.GetLineCount() + child.GetLineCount());
            }
            top.push_back(std::move(noSource));
        }
    }
    // Without any other row the tree stays empty, so that rowCount gives 0 and the window shows
    // its empty text.
    if (!top.empty()) {
        CCodeProfileItem unaccounted;
        unaccounted.SetName(&kUnaccountedName);
        unaccounted.kind = CCodeProfileItem::kKindUnaccounted;
        unaccounted.handle = kUnaccountedHandle;
        // Must be the last row: its figure is what remains of the total after the fetches of all
        // other rows, which ComputeCoverage has to visit first.
        top.push_back(std::move(unaccounted));
    }
}

// Links each child to its parent and counts the items, the root included. The links are addresses,
// so no child vector may grow or be replaced after this.
void CCodeProfileDataModel::Register(CCodeProfileItem& item)
{
    ++m_itemCount;
    if (!item.HasChildren()) return;
    for (CCodeProfileItem& child : item.MutableChildren()) {
        child.parent = &item;
        Register(child);
    }
}

// Renews only the address ranges to be read and leaves the rows as they are.
void CCodeProfileDataModel::UpdateCodeRanges()
{
    QAddrRanges functionRanges;
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList())
        functionRanges.append(ElfWrap::GetSymAddrRange(h));
    SetCodeRanges(functionRanges);
}

void CCodeProfileDataModel::SetCodeRanges(const QAddrRanges& functionRanges)
{
    QAddrRanges ranges;
    auto add = [&](const CAddrRange& r) {
        // Empty ranges and those above the size that Profile accepts are left out, so no counts
        // are requested for them.
        if (r.size >= 1 && r.size <= Profile::kMaxRangeBytes) ranges.append(r);
    };
    for (U32 file : ElfWrap::GetFileIndexList())
        for (const CAddrRange& r : ElfWrap::GetFileRangesOfFile(file))
            add(r);
    // Functions without a source file belong to no file's ranges and come in only here. Overlaps
    // with the file ranges disappear in the merge.
    for (const CAddrRange& r : functionRanges)
        add(r);
    m_codeRanges = ProfMergeLimited(ranges, kMaxCodeRangeBytes);
}

void CCodeProfileDataModel::ClearData()
{
    CDevice* device = CDevice::GetInstance();
    // The trace still buffered for the device belongs to the time before the reset. It is flushed
    // so that old entries are not counted again into the emptied counters.
    if (device && device->IsConnected()) device->ScheduleFlushSimpleInstTraceBuffer();
    Profile::ResetCounts();
    Recompute();
    // One notification per 200 ms at most, across every model.
    static qint64 lastSignal = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The second test covers a system clock that was set back: without it no notification would go
    // out until the clock had caught up with the old time.
    if (now - lastSignal >= 200 || now < lastSignal) {
        lastSignal = now;
        UpdateData(QModelIndex(), QModelIndex());
    }
}

void CCodeProfileDataModel::Recompute()
{
    // Comes first, since the function figures below are read with the help of the index.
    UpdateCodeIndex();
    // With counts the figures need every row's line count.
    if (Profile::GetTotalCount() != 0) ReadAllFacts();
    m_maxFetchShare = m_maxInstCoverage = m_maxLineCoverage = 0;
    ComputeCoverage(m_root);
    ComputeLoad(m_root);
}

// ---- Filters -------------------------------------------------------------------------------------

void CCodeProfileDataModel::AddFilter(const QString& pattern, bool include)
{
    // This pattern matches every name, so nothing entered before it can matter any more.
    if (pattern == QLatin1String("*")) m_filters.clear();
    const CCodeProfileItem* file = nullptr;
    // A pattern equal to the name of a file row stands for the file's functions. It is replaced by
    // one filter for each child, because ApplyFilters matches patterns against leaf rows only.
    for (const CCodeProfileItem& row : m_root.Children())
        if (row.HasChildren() && row.GetName() == pattern) {
            file = &row;
            break;
        }
    if (file) {
        for (const CCodeProfileItem& child : file->Children())
            m_filters.append({child.GetName(), include});
    } else {
        m_filters.append({pattern, include});
    }
    ApplyFilters(m_root);
    Recompute();
}

void CCodeProfileDataModel::RemoveAllFilters()
{
    // Both have to go: ApplyFilters leaves a row as it is when no pattern matches, so clearing the
    // patterns alone would keep rows excluded.
    m_filters.clear();
    m_filtered.clear();
    Recompute();
}

// Decides the leaves by pattern and derives each parent from its children. The last matching
// pattern wins: after exclude "*" and include "uart*", uart_init is first excluded and then
// included, while main stays excluded.
void CCodeProfileDataModel::ApplyFilters(CCodeProfileItem& item)
{
    if (!item.HasChildren()) {
        int decision = -1; // undecided, 0 exclude, 1 include
        const QString name = m_filters.isEmpty() ? QString() : item.GetName();
        for (const CFilter& filter : std::as_const(m_filters)) {
            // A filter that could only confirm the present decision need not be matched.
            if (decision == int(filter.include)) continue;
            if (ProfMatches(filter.pattern, name)) decision = filter.include ? 1 : 0;
        }
        // An undecided leaf, still at -1, changes nothing in the set. This keeps the choices made
        // with ToggleFilterOfCurrent, which are stored in no pattern.
        if (decision == 1) m_filtered.remove(item.GetKey());
        if (decision == 0) m_filtered.insert(item.GetKey(), true);
        return;
    }
    // A parent counts as filtered exactly when all of its children are, so including one child
    // frees the parent too.
    bool all = true;
    for (CCodeProfileItem& child : item.MutableChildren()) {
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
    // A row also counts as filtered through its parent. The root is left out of this, although its
    // own key can enter the set when all rows are filtered.
    return item.parent && item.parent != &m_root && m_filtered.contains(item.parent->GetKey());
}

bool CCodeProfileDataModel::IsAllFiltered(const CCodeProfileItem& item) const
{
    // With IsNoneFiltered this gives the check box its three states: all filtered is unchecked,
    // none is checked, and a mixture is partially checked. Both look at the direct children only.
    if (!item.HasChildren()) return m_filtered.contains(item.GetKey());
    for (const CCodeProfileItem& child : item.Children())
        if (!m_filtered.contains(child.GetKey())) return false;
    return true;
}

bool CCodeProfileDataModel::IsNoneFiltered(const CCodeProfileItem& item) const
{
    if (!item.HasChildren()) return !m_filtered.contains(item.GetKey());
    for (const CCodeProfileItem& child : item.Children())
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
    // The children get the same state, so a file row and its functions agree after a toggle.
    for (const CCodeProfileItem& child : item.Children())
        SetFiltered(child, filtered, depth + 1);
}

void CCodeProfileDataModel::ToggleFilterOfCurrent()
{
    const CCodeProfileItem& item = GetCurrentItem();
    if (item.IsNull()) return;
    if (IsFiltered(item)) {
        SetFiltered(item, false, 0);
        // IsFiltered looks at the parent too: with the parent's key still in the set, the row just
        // included would go on reading as filtered.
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
    if (m_itemIndex.isEmpty() && !!m_root.HasChildren()) {
        // Made at the first lookup (the report's), in the order of the tree: a later item with the
        // same key replaces the earlier.
        m_itemIndex.reserve(m_itemCount);
        auto enter = [this](auto&& self, const CCodeProfileItem& item) -> void {
            // The index holds raw pointers to rows, which is why Init and ResetModel empty it
            // before they replace the tree.
            m_itemIndex.insert(item.GetKey(), const_cast<CCodeProfileItem*>(&item));
            for (const CCodeProfileItem& child : item.Children())
                self(self, child);
        };
        enter(enter, m_root);
    }
    // An unknown key yields a null pointer from the hash, and the caller gets the null item.
    const CCodeProfileItem* item = m_itemIndex.value(key);
    return item ? *item : ProfNullItem();
}

const CCodeProfileItem& CCodeProfileDataModel::GetItem(const QModelIndex& index) const
{
    // The internal pointer is a row only in this model's own indexes. An index taken from a sorted
    // view belongs to another model and must go through MapToSource first.
    if (!index.isValid() || index.model() != this) return ProfNullItem();
    return *static_cast<const CCodeProfileItem*>(index.internalPointer());
}

QList<U64> CCodeProfileDataModel::GetAliases(const CCodeProfileItem& item) const
{
    // The handle of a row for code outside functions is made up from its file index and must not
    // be looked up as a symbol.
    if (item.handle == 0 || item.IsNoFunctionRow()) return {};
    return m_aliases.value(item.handle);
}

void CCodeProfileDataModel::ReadAllFacts() const
{
    std::vector<const CCodeProfileItem*> rows;
    auto visit = [&](auto&& self, const CCodeProfileItem& item) -> void {
        if (!item.AreFactsRead()) rows.push_back(&item);
        for (const CCodeProfileItem& child : item.Children())
            self(self, child);
    };
    visit(visit, m_root);
    // One query for all unread rows together, which costs less than letting each row's getter
    // start a batch.
    if (!rows.empty()) CCodeProfileItem::ReadFacts(rows);
}

// Sums the fetches from addresses that the ELF data marks as data. The facts are read first in one
// go. File rows add nothing of their own, as DataRanges is empty for them, so no fetch is counted
// through both file and function.
U64 CCodeProfileDataModel::GetDataFetchCount() const
{
    ReadAllFacts();
    U64 sum = 0;
    auto visit = [&](auto&& self, const CCodeProfileItem& item) -> void {
        sum += Profile::GetRangesFetchCount(item.DataRanges());
        for (const CCodeProfileItem& child : item.Children())
            self(self, child);
    };
    visit(visit, m_root);
    return sum;
}

// ---- Figures -------------------------------------------------------------------------------------

void CCodeProfileDataModel::CorrectCounts(CCodeProfileItem& item, bool needSize)
{
    if (needSize && item.range.size == 0) return;
    // More instructions were executed than the static count holds, so the static count is raised
    // to match. This keeps coverage at 100% or below: 12 covered of 10 becomes 12 of 12.
    if (item.coveredInstCount > item.instCount) {
        item.instCount = item.coveredInstCount;
        ProfLogWarning(QStringLiteral("Corrected symbol instruction count from trace data: ") +
                       item.GetName());
    }
    // Without a covered line nothing is corrected: the count need not be read.
    if (item.coveredLineCount != 0 && item.coveredLineCount > item.GetLineCount()) {
        item.SetLineCount(item.coveredLineCount);
        ProfLogWarning(QStringLiteral("Corrected symbol exec. source line count from trace data: ") +
                       item.GetName());
    }
}

U64 CCodeProfileDataModel::CountedFetches() const
{
    // Sums the fetches that belong to some row, filtered or not. In the grouped view only the
    // children are added, since a file's count is already their sum.
    U64 counted = 0;
    auto add = [&](const CCodeProfileItem& item) {
        if (item.IsNoFunctionRow()) {
            counted += Profile::GetRangesFetchCount(item.CodeRanges());
            return;
        }
        // Rows without a range ([Unaccounted], instances without code) hold no fetches. A
        // function's load count is the sum of its range, counted before this row.
        if (item.range.size == 0) return;
        // ComputeCoverage gives other kinds, such as inlined functions, no load count, so their
        // fetches are asked for by address.
        if (item.kind == CCodeProfileItem::kKindFunction)
            counted += item.loadCount;
        else
            counted += Profile::GetRangeFetchCount(item.range.start, item.range.GetEnd());
    };
    for (const CCodeProfileItem& row : m_root.Children()) {
        if (m_viewMode == 1)
            add(row);
        else
            for (const CCodeProfileItem& child : row.Children())
                add(child);
    }
    return counted;
}

// Works from the leaves up: children are done before their parent sums them. It starts from zero
// each time, so it can be repeated after any change of counts or filters.
void CCodeProfileDataModel::ComputeCoverage(CCodeProfileItem& item)
{
    item.coveredInstCount = item.fetchCount = item.loadCount = item.coveredLineCount = 0;
    item.instCoverage = item.lineCoverage = 0;
    if (item.HasChildren())
        for (CCodeProfileItem& child : item.MutableChildren())
            ComputeCoverage(child);
    const bool isRoot = &item == &m_root;
    U64 instTotal = 0;
    U64 lineTotal = 0;
    if (isRoot) {
        for (const CCodeProfileItem& row : item.Children()) {
            // Two sums run side by side. The fetch count leaves filtered rows out and is the base
            // for the load shares, so excluding a row raises the shares of the others; the load
            // count keeps every row.
            if (!IsFiltered(row)) item.fetchCount += row.fetchCount;
            item.coveredInstCount += row.coveredInstCount;
            item.coveredLineCount += row.coveredLineCount;
            item.loadCount += row.loadCount;
            instTotal += row.instCount;
        }
        // Without a covered line the coverage is 0 whatever the total.
        if (item.coveredLineCount != 0)
            for (const CCodeProfileItem& row : item.Children())
                lineTotal += row.GetLineCount();
    } else if (item.kind == CCodeProfileItem::kKindUnaccounted) {
        const U64 total = Profile::GetTotalCount();
        const U64 counted = CountedFetches();
        // The test keeps the unsigned difference from wrapping if the rows hold more than the
        // total. With 1000 fetches in all and 940 in rows, 60 are unaccounted for.
        item.fetchCount = item.loadCount = total > counted ? total - counted : 0;
    } else if (item.kind == CCodeProfileItem::kKindInlined) {
        return;
    } else if (item.IsNoFunctionRow()) {
        // Its code lies outside every function: counted over its own ranges.
        for (const CAddrRange& r : item.CodeRanges()) {
            item.coveredInstCount += Profile::GetRangeCoveredInstCount(r.start, r.GetEnd());
            item.coveredLineCount += Profile::GetRangeCoveredLineCount(r.start, r.GetEnd());
        }
        item.fetchCount = item.loadCount = Profile::GetRangesFetchCount(item.CodeRanges());
        CorrectCounts(item, false);
    } else if (item.kind == CCodeProfileItem::kKindFunction) {
        // All three figures come from one call, which can use the code index.
        const Profile::CRangeFigures figures =
            Profile::GetRangeFigures(item.range.start, item.range.GetEnd(), &m_codeIndex);
        item.coveredInstCount = figures.coveredInsts;
        item.fetchCount = item.loadCount = figures.fetches;
        item.coveredLineCount = figures.coveredLines;
        CorrectCounts(item, true);
    } else if (item.kind == CCodeProfileItem::kKindFile) {
        for (const CCodeProfileItem& child : item.Children()) {
            // As for the root, a filtered function is missing from the file's fetch count but not
            // from its load count or its coverage.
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
        lineTotal = item.coveredLineCount != 0 ? item.GetLineCount() : 0;
    }
    // 100 covered of 124 instructions gives about 80.6. With a total of 0 the coverage stays at
    // the 0 set above.
    if (instTotal != 0) item.instCoverage = float(item.coveredInstCount) * 100.0f / float(instTotal);
    if (lineTotal != 0) item.lineCoverage = float(item.coveredLineCount) * 100.0f / float(lineTotal);
    // The maxima scale the bars in Background. The grouped view lets every row but the root take
    // part, the flat view only function rows.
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
    if (item.HasChildren())
        for (CCodeProfileItem& child : item.MutableChildren())
            ComputeLoad(child);
    const bool isRoot = &item == &m_root;
    const U64 rootFetches = m_root.fetchCount;
    auto share = [&] {
        // With 250 of 1000 fetches a row gets 25. Before any fetch, or with everything filtered,
        // the base is 0 and so is the share.
        return rootFetches != 0 ? float(item.fetchCount) * 100.0f / float(rootFetches) : 0.0f;
    };
    if (isRoot) {
        for (const CCodeProfileItem& row : item.Children()) {
            item.runCount += row.runCount;
            if (!IsFiltered(row)) item.fetchShare += row.fetchShare;
        }
        return;
    }
    if (item.kind == CCodeProfileItem::kKindInlined) return;
    if (item.kind == CCodeProfileItem::kKindUnaccounted) {
        item.fetchShare = share();
    } else if (item.kind == CCodeProfileItem::kKindFunction) {
        // The fetches of a function's first instruction serve as its number of runs. A jump back
        // to that address from inside the function counts as well.
        item.runCount = Profile::GetFetchCount(item.range.start);
        item.fetchShare = share();
    } else if (item.kind == CCodeProfileItem::kKindFile) {
        for (const CCodeProfileItem& child : item.Children())
            item.runCount += child.runCount;
        item.fetchShare = share();
    }
    const bool counts = m_viewMode == 0 || item.kind == CCodeProfileItem::kKindFunction;
    // Filtered rows show no load and so must not set the scale of the bars for the others.
    if (counts && !IsFiltered(item)) m_maxFetchShare = std::max(m_maxFetchShare, item.fetchShare);
}

// ---- Qt model ------------------------------------------------------------------------------------

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex& parent) const
{
    const CCodeProfileItem& owner = parent.isValid() ? GetItem(parent) : m_root;
    if (row < 0 || column < 0 || column >= kColumnCount || size_t(row) >= owner.Children().size())
        return QModelIndex();
    // The index carries the row's address, so GetItem needs no search. It is valid until the next
    // model reset.
    return createIndex(row, column, const_cast<CCodeProfileItem*>(&owner.Children()[size_t(row)]));
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex& child) const
{
    const CCodeProfileItem& item = GetItem(child);
    // Top rows have the root as their parent item, but the root has no index of its own: Qt knows
    // it as the invalid index.
    if (!child.isValid() || !item.parent || item.parent == &m_root) return QModelIndex();
    return createIndex(int(item.parent->GetRow()), 0, item.parent);
}

int CCodeProfileDataModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column of a row has children.
    if (parent.isValid() && parent.column() != 0) return 0;
    return int((parent.isValid() ? GetItem(parent) : m_root).Children().size());
}

int CCodeProfileDataModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

bool CCodeProfileDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

bool CCodeProfileDataModel::GetSortRank(const QModelIndex& index, int* rank)
{
    if (GetItem(index).IsNull()) return false;
    // The check column shows no text: every row ranks alike.
    if (index.column() == kColumnCheck) {
        *rank = 0;
        return true;
    }
    if (index.column() != kColumnName) return false;
    // All names are fetched and ranked once, and after that a sort compares integers instead of
    // looking up two symbol names for each comparison. Init and ResetModel clear the flag because
    // new rows need new ranks.
    if (!m_nameRanksMade) {
        std::vector<CCodeProfileItem*> items;
        QStringList names;
        auto collect = [&](auto&& self, CCodeProfileItem& item) -> void {
            // Tested first because MutableChildren would allocate a rare block for each leaf.
            if (!item.HasChildren()) return;
            for (CCodeProfileItem& child : item.MutableChildren()) {
                // Both lists grow in step, so that rank i belongs to item i.
                items.push_back(&child);
                names.append(child.GetName());
                self(self, child);
            }
        };
        collect(collect, m_root);
        const std::vector<int> ranks = RankTexts(names);
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->SetNameRank(ranks[i]);
        m_nameRanksMade = true;
    }
    *rank = GetItem(index).GetNameRank();
    return true;
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = CTableModel::flags(index);
    // Qt's item delegate changes a check box on a click only if the item has this flag.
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
    // Without a total there is no percentage to give. Otherwise the text has the form "80.6%
    // (100/124)".
    if (total == 0) return QStringLiteral("  N/A");
    return CUtil::FormatPercent(percent, 1) + QStringLiteral(" (") + ProfCount(covered) + QLatin1Char('/') +
           ProfCount(total) + QLatin1Char(')');
}

QVariant CCodeProfileDataModel::data(const QModelIndex& index, int role) const
{
    const CCodeProfileItem& item = GetItem(index);
    const int column = index.column();
    // A sort still gets a number for a null row, so that it can compare it with the others.
    if (item.IsNull()) return role == kSortRole ? QVariant(0.0) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kColumnName:
            return item.GetName();
        case kColumnSourceCoverage:
            return CoverageText(item.lineCoverage, item.coveredLineCount, item.GetLineCount());
        case kColumnInstCoverage:
            return CoverageText(item.instCoverage, item.coveredInstCount, item.instCount);
        case kColumnRunCount:
            return ProfCount(item.runCount);
        case kColumnLoad:
            // The row's fetches are not part of the root's sum, so a percentage of it would be
            // misleading.
            if (IsFiltered(item)) return QString();
            return CUtil::FormatPercent(item.fetchShare, 2) + QStringLiteral(" (") +
                   ProfCount(item.fetchCount) + QLatin1Char(')');
        case kColumnFetchCount:
            return ProfCount(item.loadCount);
        default:
            return QString();
        }
    case Qt::ToolTipRole:
        // Functions with the same address range share one row; the tooltip is where the names of
        // the others can be seen.
        if (column != kColumnName || m_aliases.isEmpty()) return QVariant();
        {
            const QList<U64> handles = GetAliases(item);
            if (handles.isEmpty()) return QVariant();
            QStringList aliases;
            for (U64 alias : handles)
                aliases.append(ElfWrap::GetSymQualifiedName(alias, m_qualifyByType));
            return item.GetName() + QStringLiteral(", also ") + aliases.join(QStringLiteral(", "));
        }
    case Qt::CheckStateRole:
        if (column != kColumnCheck) return QVariant();
        if (IsAllFiltered(item)) return int(Qt::Unchecked);
        return IsNoneFiltered(item) ? int(Qt::Checked) : int(Qt::PartiallyChecked);
    case kSortRole:
        switch (column) {
        case kColumnSourceCoverage:
            // Rows without any line sort as -1 and so stay apart from rows with lines of which
            // none was executed, which sort as 0.
            return item.GetLineCount() == 0 ? -1.0 : double(item.lineCoverage);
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
        // Rows with equal coverage are told apart by size: 100% of 200 lines and 100% of 3 lines
        // differ in this value.
        if (column == kColumnSourceCoverage)
            return item.GetLineCount() == 0 ? -1.0 : double(item.GetLineCount());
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
    // The highlight of the current row replaces the bar, whatever the column.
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
    // The bar is relative to the highest value in the column: 40% with a maximum of 80% fills half
    // the cell. A maximum of 0 is replaced by 100 to avoid dividing by zero.
    const double fraction = std::clamp(double(value) / (maximum == 0 ? 100.0 : double(maximum)), 0.0, 1.0);
    QColor bar = Gui::GetColor(Gui::COLOR_PROGRESS_BAR_PROGRESS);
    // In the coverage columns the full bar gets a stronger colour. Full means equal to the
    // column's maximum, which may be less than 100% coverage. A saturation of 100 becomes 250, and
    // one of 120 is held at 255.
    if (column != kColumnLoad && std::fabs(fraction - 1.0) < 1e-15)
        bar.setHsv(bar.hue(), std::min(255, int(bar.saturation() * 2.5)), bar.value(), bar.alpha());
    // The gradient is made for a width in pixels, so the real column width is taken when there is
    // a tree view.
    int width = 50;
    CModelViewWindow* window = self->GetWindow();
    if (window)
        if (auto* tree = qobject_cast<QTreeView*>(window->GetView())) width = tree->columnWidth(column);
    return Gui::MakeGradientBrush(width, fraction, bar.rgba(), Gui::GetBaseColor().rgba(), 0xFFFFFFFF);
}

QVariant CCodeProfileDataModel::Decoration(const QModelIndex& index, const CCodeProfileItem& item) const
{
    if (index.column() != kColumnName) return QVariant();
    // Tested before the kind, so that the funnel replaces the usual icon of any filtered row.
    if (IsFiltered(item)) return Gui::GetIcon(QStringLiteral("funnel-small.png"));
    if (item.kind == CCodeProfileItem::kKindUnaccounted) return QVariant();
    if (item.IsNoFunctionRow()) return Gui::GetIcon(QStringLiteral("document-binary.png"));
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
        return Gui::GetIcon(ElfWrap::GetFileSpan(item.GetLocation().file).size != 0
                                ? QStringLiteral("document-binary.png")
                                : QStringLiteral("document-empty.png"));
    if (item.kind == CCodeProfileItem::kKindInlined ||
        (item.handle != 0 && ElfWrap::GetSymType(item.handle) == CCodeProfileItem::kKindInlined))
        return Gui::GetIcon(inlinedIcon);
    return item.kind == CCodeProfileItem::kKindFunction ? functionIcon(true) : QVariant();
}

bool CCodeProfileDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Other columns have nothing to edit; the call is reported as done and changes nothing.
    if (index.column() != kColumnCheck) return true;
    const CCodeProfileItem& item = GetItem(index);
    if (item.IsNull()) return false;
    if (role == Qt::CheckStateRole) {
        // The model does not change its filters here. It runs the include or exclude command with
        // the row's name, and Filter takes such an argument as its pattern. For a file's name
        // AddFilter then makes one filter for each function.
        const bool checked = value.toInt() == int(Qt::Checked);
        Action::Execute(checked ? Action::CMD_ProfileInclude : Action::CMD_ProfileExclude, item.GetName());
    }
    return true;
}

// ---- Window --------------------------------------------------------------------------------------

namespace {

// The previous totals, kept across windows as the counters are, and forgotten when the counters
// are reset: totals equal to those before the reset are news.
struct CSeenTotals
{
    // The reset count these totals belong to. SeenTotals compares it with the present count to
    // notice a reset.
    U64 resets = 0;
    // Fetch total of the last statistics from the device, used to tell whether new ones bring
    // news.
    U64 stats = 0;
    // Fetch total at the last refresh of the figures.
    U64 update = 0;
    // Fetches from data addresses at the last refresh. A different number makes the window rebuild
    // its rows.
    U64 dataFetches = 0;
};

CSeenTotals& SeenTotals()
{
    static CSeenTotals seen;
    // Starts over with the new reset count, which leaves the other totals at 0.
    if (seen.resets != Profile::GetResetCount()) seen = CSeenTotals{Profile::GetResetCount()};
    return seen;
}

QString ProfGrouped(U64 value)
{
    return CUtil::FormatUInt64(value, true, QChar(0x2008));
}

void ProfLogDebug(const QString& text)
{
    App::LogMessage(text.toUtf8().constData(), MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);
}

} // namespace

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CodeProfileWindow"), flags),
      m_runWatch(std::make_unique<QElapsedTimer>())
{
    // The window is the Qt parent of the model and the timers and deletes them with itself.
    m_profile = new CCodeProfileDataModel(this);
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kIdleInterval);
    m_restoreTimer = new QTimer(this);
    m_restoreTimer->setSingleShot(true);
    m_restoreTimer->setInterval(1);
    m_profileUpdateTimer = new QTimer(this);
    m_profileUpdateTimer->setInterval(kUpdateInterval);
    // An invalid watch means that the target is not running. The halt handler and the status text
    // test for this.
    m_runWatch->invalidate();

    resize(400, 300);
    setWindowTitle(QStringLiteral("Code Profile"));
    setWindowIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/application-clock.png")));
    // Must come before FormActions, ConnectSignals and Clear, which all use the action pointers
    // made here.
    MakeActions();
    SetSortingEnabled(true);
    SetModelWhenShown(m_profile);
    setContextMenuPolicy(Qt::CustomContextMenu);
    Action::LinkWindowActions(this);
    addActions(FormActions());
    // Rows listed show the view, none shows the empty-window text.
    connect(m_profile, SIGNAL(rowsInserted(QModelIndex, int, int)), this, SIGNAL(ContentChanged()));
    connect(m_profile, SIGNAL(rowsRemoved(QModelIndex, int, int)), this, SIGNAL(ContentChanged()));
    m_showInSource = SYSVAR_IsOn(PREF_SHOW_SRC_CODE_PROFILE);
    m_showInDisassembly = SYSVAR_IsOn(PREF_SHOW_ASM_CODE_PROFILE);
    // Hiding keeps the counters: they are cleared on the main window's request only. A disconnect
    // keeps the function rows for the next session and empties their counters.
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    CCodeProfileWindow::ConnectSignals();

    // The rows are built when the window is shown (they are cleared below).
    m_profile->SetViewMode(1);
    using M = CCodeProfileDataModel;
    for (int column : {M::kColumnCheck, M::kColumnName})
        SetColumnMonospaced(column, 2);
    for (int column = M::kColumnSourceCoverage; column < M::kColumnCount; ++column)
        SetColumnMonospaced(column, 1);
    // Needs the model, the timers and the actions from above: it empties the model, sets the state
    // of the actions and starts the read timer.
    CCodeProfileWindow::Clear();
    SetEmptyWindowText(QStringLiteral("Not supported"), -1);
    // A window made hidden builds its tab bar and tree view on its first show.
    if (!DeferForm()) CCodeProfileWindow::BuildDeferredForm();
    m_profileUpdateTimer->start();
}

CCodeProfileWindow::~CCodeProfileWindow() = default;

void CCodeProfileWindow::MakeActions()
{
    const ActionInfo infos[] = {
        {"actionProfileReset", "&Reset Execution Counters", nullptr, nullptr, nullptr},
        {"actionProfileToggleSymbolType", "Toggle Symbol Type", nullptr, nullptr, nullptr, true},
        {"actionProfileGroupBySrcFile", "Group by Source Files", nullptr, nullptr, nullptr, true},
        {"actionProfileSetUnsetFilter", "Apply Filter", nullptr, ":/Resources/Icons/funnel--plus.png",
         nullptr},
        {"actionProfileRemoveAllFilters", "Remove All Filters", nullptr, ":/Resources/Icons/broom-filter.png",
         nullptr},
        {"actionProfileFileOpen", "Open File", nullptr, ":/Resources/Icons/folder-open-document-text.png",
         nullptr},
        {"actionProfileInclude", "Include...", nullptr, nullptr, nullptr},
        {"actionProfileExclude", "Exclude...", nullptr, ":/Resources/Icons/funnel--minus.png", nullptr},
        {"actionProfileExport", "Export...", nullptr, ":/Resources/Icons/drive-download.png", nullptr},
        {"actionProfileShowInSource", "Show &Execution Counters in Source", nullptr, nullptr, nullptr, true},
        {"actionProfileShowInDisassembly", "Show Execution Counters in Disassembly", nullptr, nullptr,
         nullptr, true},
        {"actionProfileShowLoad", "Show Load", nullptr, ":/Resources/Icons/clock-select.png", nullptr, true,
         true},
        {"actionProfileShowCoverage", "Show Coverage", nullptr, ":/Resources/Icons/edit-percent.png", nullptr,
         true},
    };
    // The two lists are matched by position, so a new action needs its entry at the same place in
    // both.
    QAction** const targets[] = {
        &actionProfileReset,          &actionProfileToggleSymbolType,  &actionProfileGroupBySrcFile,
        &actionProfileSetUnsetFilter, &actionProfileRemoveAllFilters,  &actionProfileFileOpen,
        &actionProfileInclude,        &actionProfileExclude,           &actionProfileExport,
        &actionProfileShowInSource,   &actionProfileShowInDisassembly, &actionProfileShowLoad,
        &actionProfileShowCoverage};
    Gui::MakeActionRows(infos, targets, [this](const ActionInfo& info) { return MakeAction(info); });
}

QList<QAction*> CCodeProfileWindow::FormActions() const
{
    return {actionProfileExport,
            actionProfileReset,
            actionProfileFileOpen,
            actionProfileGroupBySrcFile,
            actionProfileShowLoad,
            actionProfileShowCoverage,
            actionProfileToggleSymbolType,
            actionProfileSetUnsetFilter,
            actionProfileRemoveAllFilters,
            actionProfileShowInSource,
            actionProfileShowInDisassembly,
            actionProfileExclude,
            actionProfileInclude};
}

void CCodeProfileWindow::BuildForm()
{
    // The window keeps the title it was given meanwhile.
    const QString title = windowTitle();
    ui = std::make_unique<Ui::CodeProfileWindow>();
    ui->setupUi(this);
    setWindowTitle(title);
    SetView(ui->treeView, false);
    SetSortingEnabled(m_sortingEnabled);
    ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->treeView->addActions(FormActions());
    setFocusProxy(ui->treeView->viewport());
    // The tab bar is hidden but still holds the view mode: the toggle action changes its index,
    // and the signal connected below switches the view.
    ui->frameTabBar->hide();
    ui->tabWidget->setEnabled(false);
    // Connected only after setupUi, so that the page chosen there does not start a rebuild.
    connect(ui->tabWidget, SIGNAL(currentChanged(int)), this, SLOT(OnTabIndexChanged(int)));
    SetTabBarHeight();
}

void CCodeProfileWindow::BuildDeferredForm()
{
    BuildForm();
    CModelViewWindow::BuildDeferredForm();
    // The new view takes the window's content state: shown with rows, the empty text without.
    UpdateContent();
}

CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCodeProfileWindow>(parent);
}

void CCodeProfileWindow::ConnectSignals()
{
    connect(m_readTimer, SIGNAL(timeout()), this, SLOT(OnReadTimerTimeout()));
    connect(m_restoreTimer, SIGNAL(timeout()), this, SLOT(OnRestoreTableStateTimerTO()));
    connect(m_profileUpdateTimer, SIGNAL(timeout()), this, SLOT(OnUpdateTimerTimeout()));
    const struct
    {
        QAction* action;
        const char* slot;
    } links[] = {
        {actionProfileFileOpen, SLOT(OnActionFileOpenTriggered())},
        {actionProfileToggleSymbolType, SLOT(OnActionToggleSymbolTypeTriggered())},
        {actionProfileGroupBySrcFile, SLOT(OnActionGroupBySrcFileTriggered())},
        {actionProfileReset, SLOT(OnActionResetTriggered())},
        {actionProfileSetUnsetFilter, SLOT(OnActionSetUnsetFilterTriggered())},
        {actionProfileRemoveAllFilters, SLOT(OnActionRemoveAllFiltersTriggered())},
        {actionProfileExport, SLOT(OnActionExportTriggered())},
        {actionProfileShowInSource, SLOT(OnActionShowProfileInSrcTriggered())},
        {actionProfileShowInDisassembly, SLOT(OnActionShowProfileInDATriggered())},
        {actionProfileExclude, SLOT(OnActionExcludeTriggered())},
        {actionProfileInclude, SLOT(OnActionIncludeTriggered())},
    };
    for (const auto& link : links)
        Connect(link.action, SIGNAL(triggered()), this, link.slot);
}

QAddrRanges CCodeProfileWindow::GetCodeRanges() const
{
    return m_profile ? m_profile->GetCodeRanges() : QAddrRanges();
}

void CCodeProfileWindow::StartReadTimer()
{
    // Tells OnReadTimerTimeout that data is expected, so the timer keeps going until an answer
    // sets this to 0.
    m_readRequest = 1;
    m_readTimer->setInterval(CDevice::GetInstance()->IsConnected() ? kReadInterval : kIdleInterval);
    m_readTimer->start();
}

void CCodeProfileWindow::SetViewMode(int mode)
{
    constexpr int kViewModeKey = 0x50524F46;
    // Init resets the model, and the view then loses its state. It is saved before and restored
    // after under the same key.
    SaveViewState(kViewModeKey);
    m_profile->SetViewMode(mode);
    m_profile->Init();
    emit ContentChanged();
    RestoreViewState(kViewModeKey, 0);
}

// ---- Window base ---------------------------------------------------------------------------------

void CCodeProfileWindow::Clear()
{
    CModelViewWindow::Clear();
    // The rows go before the counters, so the recompute inside ClearData has only an empty tree to
    // visit.
    m_profile->ResetModel();
    ClearData();
    m_runTime = 0;
    UpdateActions();
    emit ContentChanged();
}

void CCodeProfileWindow::ClearData()
{
    m_profile->ClearData();
    m_runWatch->invalidate();
    m_runTime = 0;
    CDevice* device = CDevice::GetInstance();
    // If the target is running, the time starts again from now, so that the time and the emptied
    // counters cover the same span. Otherwise the watch stays invalid until the next resume.
    if (device->IsConnected() && !device->IsHalted()) m_runWatch->start();
    StartReadTimer();
}

void CCodeProfileWindow::RemoveAllFilters()
{
    m_profile->RemoveAllFilters();
}

void CCodeProfileWindow::Init()
{
    if (!m_profile || !IsEnabled()) return;
    QElapsedTimer watch;
    watch.start();
    m_profile->Init();
    ProfLogDebug(QStringLiteral("Code Profile window initialized in") + QString::number(watch.elapsed()) +
                 QStringLiteral(" ms"));
    emit ContentChanged();
    emit Initialized();
}

bool CCodeProfileWindow::IsEmpty()
{
    // A probe that refused the trace gives no counts: the window says "Not supported".
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && !device->IsSimpleTraceCapable()) return true;
    return !m_profile || m_profile->rowCount() == 0;
}

bool CCodeProfileWindow::IsFlat()
{
    const CCodeProfileItem& root = m_profile->GetRoot();
    // An empty tree counts as flat too.
    return std::none_of(root.Children().begin(), root.Children().end(),
                        [](const CCodeProfileItem& row) { return row.HasChildren(); });
}

bool CCodeProfileWindow::IsActive()
{
    // The source and disassembly views can show the counters while this window is closed, so
    // reading goes on as long as one of the three needs it.
    return SYSVAR_IsOn(PREF_SHOW_SRC_CODE_PROFILE) || SYSVAR_IsOn(PREF_SHOW_ASM_CODE_PROFILE) || IsOpen();
}

QString CCodeProfileWindow::GetStatusText()
{
    U64 ms = m_runTime;
    // m_runTime holds the finished runs; the run in progress is added from the watch.
    if (m_runWatch->isValid()) ms += U64(m_runWatch->elapsed());
    // Rounded down to tenths of a second: 12345 ms becomes 12300 ms and is shown as 12.3 s. With 1
    // 230 000 instructions that makes 100 000 per second.
    ms -= ms % 100;
    const double seconds = double(ms) / 1000.0;
    const U64 total = Profile::GetTotalCount();
    const U64 rate = ms == 0 ? 0 : U64(double(total) / seconds);
    return QStringLiteral("Code Profile Instruction Count: ") + ProfGrouped(total) + QStringLiteral(" in ") +
           CUtil::FormatDouble(seconds, QChar(0x2008)) + QStringLiteral("s (") + ProfGrouped(rate) +
           QStringLiteral("/s)");
}

void CCodeProfileWindow::SetFont(int id, QFont& font)
{
    if (id == Gui::FONT_ITEM_NAME || id == Gui::FONT_ITEM_VALUE) {
        m_barWidth = Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QStringLiteral("100.0%%%"));
        using M = CCodeProfileDataModel;
        const struct
        {
            int column;
            const char* sample;
        } samples[] = {{M::kColumnInstCoverage, "56.9% (100/124)"},
                       {M::kColumnLoad, "98.00% (100 000 000)"},
                       {M::kColumnFetchCount, "10 100 000 000"},
                       {M::kColumnRunCount, "56.98% (100 000)"}};
        // The minimum widths come from sample texts in the value font, so the columns do not jump
        // as the numbers grow.
        for (const auto& sample : samples)
            SetColumnMinWidth(sample.column,
                              Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QLatin1String(sample.sample)));
    }
    SetTabBarHeight();
    CModelViewWindow::SetFont(id, font);
}

void CCodeProfileWindow::SetTabBarHeight()
{
    // SetFont can come before the form is built; BuildForm calls this again when the tab widget
    // exists.
    if (!ui) return;
    // One and a half times the font height, but at least 23 pixels. A font height of 20 gives 30
    // pixels, and the tab bar then starts 30 - 24 = 6 pixels down.
    const int h = std::max(23, int(1.5 * QFontMetrics(font()).height()));
    ui->tabWidget->setFixedHeight(h);
    ui->tabWidget->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { top: %1px; }").arg(h - int(h * 0.8)));
}

void CCodeProfileWindow::SetPreference(int id, int value)
{
    // The copies of the two preferences change here and not in the click handlers, so the check
    // marks follow the preference wherever it was changed.
    if (id == PREF_SHOW_SRC_CODE_PROFILE) m_showInSource = value != 0;
    if (id == PREF_SHOW_ASM_CODE_PROFILE) m_showInDisassembly = value != 0;
    if (id == PREF_SHOW_SRC_CODE_PROFILE || id == PREF_SHOW_ASM_CODE_PROFILE) UpdateActions();
}

void CCodeProfileWindow::UpdateActions()
{
    const bool filtered = m_profile->IsCurrentFiltered();
    actionProfileSetUnsetFilter->setText(filtered ? QStringLiteral("Include") : QStringLiteral("Exclude"));
    actionProfileSetUnsetFilter->setIcon(
        Gui::GetIcon(filtered ? QStringLiteral("funnel--plus.png") : QStringLiteral("funnel--minus.png")));
    actionProfileShowInDisassembly->setChecked(m_showInDisassembly);
    actionProfileShowInSource->setChecked(m_showInSource);
    // The filtered set counts every filtered key: items and the rows all of whose items are.
    const int filteredCount = m_profile->GetFilteredCount();
    Action::SetEnabled(actionProfileExclude, filteredCount < m_profile->GetItemCount());
    Action::SetEnabled(actionProfileInclude, filteredCount > 0);
    CModelViewWindow::UpdateActions();
}

FONT_INFO CCodeProfileWindow::GetItemIconFontInfo(const QModelIndex& index)
{
    FONT_INFO info = CModelViewWindow::GetItemIconFontInfo(index);
    // The view passes its own index, which has to be mapped before the model can find the row.
    const CCodeProfileItem& item = m_profile->GetItem(MapToSource(index));
    if (item.handle != 0 && ElfWrap::IsFunctionSym(item.handle)) {
        info.pixelSize = I32(info.pixelSize * 0.95);
        info.color = Gui::GetColor(Gui::COLOR_SYMBOL_FUNCTION).rgba();
    }
    return info;
}

void CCodeProfileWindow::showEvent(QShowEvent* event)
{
    CModelViewWindow::showEvent(event);
    // Rows are built when first needed; a window that already has rows keeps them and their view
    // state.
    if (IsEmpty()) Init();
}

void CCodeProfileWindow::OnFocusChanged(bool focused)
{
    CModelViewWindow::OnFocusChanged(focused);
}

void CCodeProfileWindow::OnVisibilityChanged(bool visible)
{
    CModelViewWindow::OnVisibilityChanged(visible);
    if (visible) {
        if (IsEmpty()) Init();
        // Counts may have come in while the window was hidden and its timer stopped, so the
        // figures are brought up to date at once.
        OnUpdateTimerTimeout();
        m_profileUpdateTimer->start();
    } else {
        m_profileUpdateTimer->stop();
    }
}

void CCodeProfileWindow::OnRestoreTableStateTimerTO()
{
    constexpr int kFilterKey = 0x46494C54;
    // Restores what OnActionRemoveAllFiltersTriggered saved, so both must use the same key.
    RestoreViewState(kFilterKey, 0);
}

void CCodeProfileWindow::ApplySort()
{
    if (!IsVisible() || !IsEnabled()) return;
    SetSortIndicator(-1, -1);
}

void CCodeProfileWindow::OnUpdateTimerTimeout()
{
    if (!IsVisible() || !IsEnabled()) return;
    // Sent before the totals are compared, because the run time shown there goes on even if no new
    // count arrives.
    emit StatusTextChanged();
    const U64 total = Profile::GetTotalCount();
    CSeenTotals& seen = SeenTotals();
    if (total == seen.update) return;
    QElapsedTimer watch;
    watch.start();
    // A changed number means that addresses marked as data were executed. They then count as
    // instructions, which alters the totals fixed when the rows were made, so the rows are built
    // again. In the usual case only the figures are computed.
    const U64 dataFetches = m_profile->GetDataFetchCount();
    if (dataFetches != seen.dataFetches) {
        ProfLogWarning(QStringLiteral("Code profile: data address(es) were fetched."));
        m_profile->Init();
    } else {
        m_profile->Recompute();
        m_profile->UpdateData(QModelIndex(), QModelIndex());
    }
    seen.update = total;
    seen.dataFetches = dataFetches;
    // New figures can change the order of the rows.
    ApplySort();
    ProfLogDebug(QStringLiteral("Updated code profile window in ") + QString::number(watch.elapsed()) +
                 QStringLiteral(" ms"));
}

// ---- Reading -------------------------------------------------------------------------------------

void CCodeProfileWindow::ReadData(int /*unused*/)
{
    ReadData();
}

void CCodeProfileWindow::ReadData()
{
    CDevice* device = CDevice::GetInstance();
    // Without a started trace (a probe that refused it) the device would refuse every read.
    if (!IsActive() || !device->IsConnected() || !device->IsSimpleTraceStarted()) return;
    const QAddrRanges ranges = GetCodeRanges();
    if (ranges.isEmpty()) return;
    // A device that streams its trace is asked for counts over the code ranges, even while it
    // runs. Any other has its trace buffer read, which needs a halted target, and no second job is
    // queued while one waits.
    if (device->IsStreamingTraceCapable()) {
        std::vector<U32> pairs;
        pairs.reserve(size_t(ranges.size()) * 2);
        for (const CAddrRange& r : ranges) {
            pairs.push_back(r.start);
            // A range up to the top of the address space ends at 0x100000000, which would become 0
            // in 32 bits. It is held at 0xFFFFFFFF.
            pairs.push_back(U32(std::min<U64>(U64(r.start) + r.size, 0xFFFFFFFFu)));
        }
        device->ScheduleReadSimpleTraceInstStats(U32(ranges.size()), pairs.data());
    } else if (device->IsHalted() && !device->IsJobQueued(JT_READ_SIMPLE_TRACE)) {
        device->ScheduleReadSimpleInstTrace();
    }
}

void CCodeProfileWindow::OnReadTimerTimeout()
{
    ReadData();
    // The timer keeps reading while the target runs or while the last answer still brought
    // something new.
    if (m_readRequest != 0 || !CDevice::GetInstance()->IsHalted()) return;
    // Some quiet ticks pass before the timer stops, so that late data is still read after a halt.
    // The rows are sorted once more with the final figures.
    if (m_idleTicks == 3) {
        m_readTimer->stop();
        ApplySort();
        m_idleTicks = 0;
    }
    ++m_idleTicks;
}

void CCodeProfileWindow::OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 /*allRead*/,
                                                     U32 /*restarted*/, U32* pcs)
{
    // Devices that stream report finished statistics through OnDeviceReadInstStatsDone; counting
    // addresses as well would count their instructions twice.
    if (!IsActive() || CDevice::GetInstance()->IsStreamingTraceCapable()) return;
    // The count reported may exceed the number asked for, and no more than the smaller of the two
    // is read from the array.
    const U32 n = std::min(maximum, count);
    if (n != 0 && pcs && n <= kMaxCountedChunk) {
        // Each entry is the address of one executed instruction, so an address that occurs three
        // times adds 3 to its counter.
        for (U32 i = 0; i < n; ++i)
            PROF_IncCount(pcs[i]);
        Profile::SetTotalCount(Profile::GetTotalCount() + n);
        // The counters were changed directly, so sums cached from the old values no longer hold.
        Profile::ClearCaches();
    }
    // An empty answer gives 0, which lets the read timer run out once the target is halted.
    m_readRequest = n;
}

void CCodeProfileWindow::OnDeviceReadSimpleTraceFailed(U32 /*maximum*/)
{
    // A failed read counts as no news, so the timer can stop and does not repeat the request
    // forever on a halted target.
    m_readRequest = 0;
}

void CCodeProfileWindow::OnDeviceReadInstStatsDone(U32 count, U32* ranges, U32 entries, U64 totalFetch,
                                                   U64 totalNotExec, U8* fetchCounts, U8* notExecCounts)
{
    if (!IsActive() || !ranges || !fetchCounts || !notExecCounts) return;
    // Statistics equal to the last ones change nothing, unless the counters were reset since.
    CSeenTotals& seen = SeenTotals();
    // The total is compared with Profile's as well, so that equal statistics are still taken over
    // if the counters hold something else.
    const bool changed = totalFetch != seen.stats || totalFetch != Profile::GetTotalCount();
    m_readRequest = changed ? 1 : 0;
    seen.stats = totalFetch;
    if (!changed || count == 0) return;
    const auto* fetched = reinterpret_cast<const U64*>(fetchCounts);
    const auto* notExecuted = reinterpret_cast<const U64*>(notExecCounts);
    U64 offset = 0;
    // The counts of all ranges lie one after another, one 64-bit number for every two bytes of
    // address. Ranges of 0x100 to 0x110 and 0x200 to 0x208 take 8 entries from offset 0 and 4
    // entries from offset 8.
    for (U32 i = 0; i < count; ++i) {
        const U32 start = ranges[2 * i];
        const U32 end = ranges[2 * i + 1];
        const U64 n = end > start ? (U64(end) - start) / 2 : 0;
        // Stops before reading past the entries the device delivered. The ranges handled so far
        // keep their new counts.
        if (offset + n > entries) {
            ProfLogWarning(QStringLiteral("array index out of bounds "));
            break;
        }
        Profile::SetCounts(start, U32(n), totalFetch, totalNotExec, fetched + offset, notExecuted + offset);
        offset += n;
    }
}

void CCodeProfileWindow::OnDeviceReadInstStatsFailed(U32 /*count*/, U32* /*ranges*/)
{
    m_readRequest = 0;
}

// ---- Run time ------------------------------------------------------------------------------------

void CCodeProfileWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    m_runWatch->start();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CCodeProfileWindow::OnDeviceDisconnectDone()
{
    // Empties the counters but leaves the rows, as only the counts belong to the session that has
    // ended.
    ClearData();
    CModelViewWindow::OnDeviceDisconnectDone();
}

void CCodeProfileWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // A halt can be reported without a resume before it, and then there is no time to add.
    if (m_runWatch->isValid()) m_runTime += U64(m_runWatch->elapsed());
    // Without this a second halt report, or the status text, would add the same run again.
    m_runWatch->invalidate();
    StartReadTimer();
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CCodeProfileWindow::OnDeviceStepped(U32 pc)
{
    StartReadTimer();
    CModelViewWindow::OnDeviceStepped(pc);
}

void CCodeProfileWindow::OnDeviceAboutToResume()
{
    // Only a streaming device can be read while the target runs. For the others the timer starts
    // at the next halt.
    if (CDevice::GetInstance()->IsStreamingTraceCapable()) StartReadTimer();
}

void CCodeProfileWindow::OnDeviceStartSimpleTraceFailed()
{
    // A refused start clears the device's trace capability: the window says so.
    emit ContentChanged();
}

void CCodeProfileWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    if (int(mode) == 3 || int(mode) == 5) return;
    StartReadTimer();
    Reset();
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

// ---- Commands ------------------------------------------------------------------------------------

void CCodeProfileWindow::Filter(bool include)
{
    const int id = include ? Action::CMD_ProfileInclude : Action::CMD_ProfileExclude;
    QString pattern;
    // A pattern given with the command is used directly; without one the dialog asks for it.
    if (!Action::GetArgs(id).isEmpty()) {
        pattern = Action::GetSingleArg(id);
    } else {
        CInputDialog dialog(this);
        dialog.SetTitle(include ? QStringLiteral("Include") : QStringLiteral("Exclude"));
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
            label->setText(include ? QStringLiteral("Include functions matching:")
                                   : QStringLiteral("Exclude functions matching:"));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        if (!edit) return;
        edit->setToolTip(
            include ? QStringLiteral("Include all items matching the given text (preceeding and trailing "
                                     "wildcards allowed)")
                    : QStringLiteral("Exclude all items matching the given text (preceeding and tailing "
                                     "wildcards allowed)"));
        // Offers the current row's name, which is also a valid pattern: without stars it matches
        // that name alone.
        edit->setText(m_profile->GetCurrentItem().GetName());
        pattern = dialog.GetText();
    }
    // An empty text, as from a dialog left without input, adds no filter.
    if (!m_profile || pattern.isEmpty()) return;
    Action::SetArgs(id, pattern);
    m_profile->AddFilter(pattern, include);
    if (!include) m_profile->Recompute();
    m_profile->UpdateData(QModelIndex(), QModelIndex());
    ApplySort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionExcludeTriggered()
{
    Filter(false);
}

void CCodeProfileWindow::OnActionIncludeTriggered()
{
    Filter(true);
}

void CCodeProfileWindow::OnActionSetUnsetFilterTriggered()
{
    // Taken before the toggle, so the same row can be made current again afterwards.
    const QModelIndex current = GetCurrentIndex(-1);
    m_profile->ToggleFilterOfCurrent();
    SetCurrentIndex(current);
    m_profile->UpdateData(QModelIndex(), QModelIndex());
    ApplySort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionRemoveAllFiltersTriggered()
{
    constexpr int kFilterKey = 0x46494C54;
    m_profile->RemoveAllFilters();
    SaveViewState(kFilterKey);
    m_profile->UpdateData(QModelIndex(), QModelIndex());
    ApplySort();
    UpdateActions();
    // The restore is put off until this handler is done and the event loop has taken up the
    // changes.
    m_restoreTimer->start();
}

void CCodeProfileWindow::OnActionGroupBySrcFileTriggered()
{
    SetViewMode(actionProfileGroupBySrcFile->isChecked() ? 0 : 1);
    AutoSizeColumns(true);
}

void CCodeProfileWindow::OnActionToggleSymbolTypeTriggered()
{
    // The tab widget does not exist while the form is deferred.
    EnsureForm();
    // Changing the index is enough: the tab widget's signal leads to OnTabIndexChanged, which sets
    // the view mode.
    ui->tabWidget->setCurrentIndex(ui->tabWidget->currentIndex() == 0 ? 1 : 0);
}

void CCodeProfileWindow::OnTabIndexChanged(int index)
{
    SetViewMode(index);
}

void CCodeProfileWindow::OnActionResetTriggered()
{
    ClearData();
}

void CCodeProfileWindow::OnActionShowProfileInSrcTriggered()
{
    Action::SetArgs(Action::CMD_EditPreference, QStringLiteral("PREF_SHOW_SRC_CODE_PROFILE"),
                    m_showInSource ? QStringLiteral("0") : QStringLiteral("1"));
    Action::Trigger(Action::CMD_EditPreference);
}

void CCodeProfileWindow::OnActionShowProfileInDATriggered()
{
    Action::SetArgs(Action::CMD_EditPreference, QString::number(int(PREF_SHOW_ASM_CODE_PROFILE)),
                    m_showInDisassembly ? QStringLiteral("0") : QStringLiteral("1"));
    Action::Trigger(Action::CMD_EditPreference);
}

void CCodeProfileWindow::OnActionExportTriggered()
{
    auto* dialog = new CCodeProfileExportDialog(this);
    dialog->SetProfileModel(m_profile);
    Prompt::ExecDialog(dialog);
    // The window is the dialog's parent, so without this each export would leave a dialog behind
    // until the window is destroyed.
    delete dialog;
}

void CCodeProfileWindow::OnActionFileOpenTriggered()
{
    const CCodeProfileItem& item = m_profile->GetCurrentItem();
    if (item.IsNull()) return;
    const QString path = ElfWrap::GetFilePath(item.GetLocation().file);
    // A row without a source file opens nothing.
    if (!path.isEmpty()) Action::Execute(Action::CMD_FileOpen, path);
}

void CCodeProfileWindow::OnItemClicked(QModelIndex index)
{
    CModelViewWindow::OnItemClicked(index);
    emit FuncSelected(m_profile->GetItem(MapToSource(index)).handle);
}

void CCodeProfileWindow::OnItemDoubleClicked(QModelIndex index)
{
    // In the check column a double click is just two clicks on the box and should not open
    // anything.
    if (!index.isValid() || index.column() == CCodeProfileDataModel::kColumnCheck) return;
    const CCodeProfileItem& item = m_profile->GetItem(MapToSource(index));
    if (item.IsNull()) return;
    if (item.handle != 0 && ElfWrap::IsFunctionSym(item.handle)) {
        // The function is announced first, because the command that follows carries no handle of
        // its own.
        emit FuncSelected(item.handle);
        Action::Trigger(Action::CMD_ViewSource);
    } else {
        OnActionFileOpenTriggered();
    }
}

void CCodeProfileWindow::OnSortIndicatorChanged(int column, Qt::SortOrder order)
{
    CModelViewWindow::OnSortIndicatorChanged(column, order);
    m_profile->UpdateData(QModelIndex(), QModelIndex());
}

void CCodeProfileWindow::OnContextMenuRequested(QPoint /*point*/)
{
    if (IsEmpty() || !m_profile) return;
    const QPoint at = QCursor::pos();
    // The place comes from the cursor and not from the signal's point. It is converted to the
    // viewport's coordinates, and the view's index is then mapped to the model's.
    const QModelIndex index = MapToSource(GetIndexAt(GetView()->viewport()->mapFromGlobal(at)));
    const CCodeProfileItem& item = m_profile->GetItem(index);
    CPopupMenu menu(at);
    if (item.kind == CCodeProfileItem::kKindFunction || item.kind == CCodeProfileItem::kKindInlined) {
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
            if (QAction* action = Action::GetQAction(id)) menu.addAction(action);
    } else if (item.kind == CCodeProfileItem::kKindFile) {
        menu.addAction(actionProfileFileOpen);
    }
    // A click on an empty area finds the null item; the menu then offers only the commands that
    // need no row.
    if (!item.IsNull()) menu.addAction(actionProfileSetUnsetFilter);
    Gui::AddMenuSeparator(&menu, QString());
    for (QAction* action : {actionProfileExclude, actionProfileInclude, actionProfileRemoveAllFilters})
        menu.addAction(action);
    Gui::AddMenuSeparator(&menu, QString());
    AddViewActions(&menu);
    Gui::AddMenuSeparator(&menu, QString());
    for (QAction* action : {actionProfileShowInSource, actionProfileShowInDisassembly, actionProfileReset})
        menu.addAction(action);
    Gui::AddMenuSeparator(&menu, QString());
    menu.addAction(actionProfileGroupBySrcFile);
    Gui::AddMenuSeparator(&menu, QString());
    menu.addAction(actionProfileExport);
    Prompt::ExecMenu(&menu, at);
}
