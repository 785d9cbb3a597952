// Inline disassembly in the source editor: instruction rows below a source line, the requests the
// owner fulfils by decoding the instructions on the device, and the per-file history of expanded
// lines.
#include "gui/source/SourceEditor.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "gui/source/DisassemblyWindow.h"

#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace {

bool IsConnected()
{
    return CDevice::GetInstance()->IsConnected();
}

bool IsIndentingInlineAssembly()
{
    return CSourceDocument::GetPreference(PREF_INDENT_INLINE_ASSEMBLY, 1) != 0;
}

bool LineOrder(const CSrcLoc& a, const CSrcLoc& b)
{
    if (a.line != b.line) return a.line < b.line;
    return a.file < b.file;
}

} // namespace

// Replaces the first run of seven blanks with three; a text without such a run comes back
// unchanged.
QString CSourceEditor::NarrowExpansionText(QString text)
{
    const qsizetype blanks = text.indexOf(QLatin1String("       "));
    if (blanks >= 0) text.replace(blanks, 7, QStringLiteral("   "));
    return text;
}

QString CSourceEditor::FormatExpansionText(U32 address, bool narrowed)
{
    const QString text = CDisassemblyWindow::FormatInstruction(address);
    return narrowed ? NarrowExpansionText(text) : text;
}

// Differences are taken in 64 bits because U32 subtraction would wrap when an address is lower
// than the one before it; a backward jump of more than 4 opens a block too. For 0x100, 0x102,
// 0x106, 0x10C the steps are 2, 4 and 6, giving blocks 0, 0, 0, 1.
QList<int> CSourceEditor::GetExpansionBlocks(const QList<U32>& addresses)
{
    QList<int> blocks;
    blocks.reserve(addresses.size());
    int block = 0;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (i > 0 && std::llabs(I64(addresses[i]) - I64(addresses[i - 1])) > 4) ++block;
        blocks.append(block);
    }
    return blocks;
}

bool CSourceEditor::IsExpandable(int row)
{
    if (row < 0 || row >= GetRowCount()) return false;
    SourceLine& line = m_doc.Rows()[row];
    // Both -1 and -2 mark a row not resolved yet. The answer from the ELF data is kept in the row
    // as 0 or 1, so later calls skip the lookup.
    if (line.expandable == -1 || line.expandable == -2)
        line.expandable = ElfWrap::IsExpandableLine(CSrcLoc(m_doc.GetFileIndex(), U32(line.lineNumber), 0)) ? 1 : 0;
    return line.expandable != 0;
}

// A line marked expanded while no device is connected is requested again rather than collapsed,
// since CollapseLine does nothing without a connection.
void CSourceEditor::ToggleLineExpansion(int row)
{
    if (!IsExpandable(row)) return;
    if (GetLine(row).isExpanded && IsConnected())
        CollapseLine(row);
    else
        RequestExpandLine(row);
}

void CSourceEditor::RequestExpandLine(int row)
{
    if (!IsExpandable(row)) return;
    const SourceLine& line = GetLine(row);
    if (line.isExpanded && IsConnected()) return;
    RequestLineExpansion(CSrcLoc(m_doc.GetFileIndex(), U32(line.lineNumber), 0));
}

void CSourceEditor::ExpandAll()
{
    QList<CSrcLoc> locs;
    const bool connected = IsConnected();
    for (int row = 0; row < GetRowCount(); ++row) {
        if (!GetLine(row).isText || !IsExpandable(row)) continue;
        if (GetLine(row).isExpanded && connected) continue;
        locs.append(CSrcLoc(m_doc.GetFileIndex(), U32(GetLine(row).lineNumber), 0));
    }
    RequestLineExpansions(locs);
}

void CSourceEditor::RequestLineExpansion(const CSrcLoc& loc)
{
    ClearPendingExpansions();
    m_pendingLocs = {loc};
    m_pendingAddrs = GetLineInstrAddrs(loc);
    // std::unique drops equal neighbours only, so the list is sorted first: 0x104, 0x100, 0x104
    // becomes 0x100, 0x104.
    std::sort(m_pendingAddrs.begin(), m_pendingAddrs.end());
    m_pendingAddrs.erase(std::unique(m_pendingAddrs.begin(), m_pendingAddrs.end()), m_pendingAddrs.end());
    emit LineExpansionRequested();
}

void CSourceEditor::RequestLineExpansions(const QList<CSrcLoc>& locs)
{
    ClearPendingExpansions();
    // Only lines this document can expand count; a list without one asks for nothing.
    for (const CSrcLoc& loc : locs) {
        // The cap keeps the cast to int from turning a huge line number negative. The row found
        // may belong to another line, so its own number is compared as well, in 64 bits because
        // one side is signed and the other is not.
        const int row = GetRowOfLine(int(std::min<U32>(loc.line, 0x7FFFFFFF)));
        if (row >= GetRowCount() || I64(GetLine(row).lineNumber) != I64(loc.line) || !IsExpandable(row)) continue;
        const CSrcLoc line(loc.file, loc.line, 0);
        if (!m_pendingLocs.contains(line)) m_pendingLocs.append(line);
        m_pendingAddrs += GetLineInstrAddrs(line);
    }
    if (m_pendingLocs.isEmpty()) return;
    std::sort(m_pendingLocs.begin(), m_pendingLocs.end(), LineOrder);
    std::sort(m_pendingAddrs.begin(), m_pendingAddrs.end());
    m_pendingAddrs.erase(std::unique(m_pendingAddrs.begin(), m_pendingAddrs.end()), m_pendingAddrs.end());
    emit LineExpansionRequested();
}

QList<U32> CSourceEditor::GetLineInstrAddrs(const CSrcLoc& loc) const
{
    return ElfWrap::GetSrcLineInstrAddrs(loc);
}

QList<U32> CSourceEditor::GetPendingExpansionAddrs() const
{
    return m_pendingAddrs;
}

QList<CSrcLoc> CSourceEditor::GetPendingExpansionLocs() const
{
    return m_pendingLocs;
}

void CSourceEditor::ClearPendingExpansions()
{
    m_pendingLocs.clear();
    m_pendingAddrs.clear();
}

// Takes the new row itself, not a distance. Call it after the rows were inserted or removed: the
// row is clamped to the current row count and the column to the width of that row.
void CSourceEditor::ShiftCursorRow(int row)
{
    row = std::clamp(row, 0, std::max(GetRowCount() - 1, 0));
    m_cursor = QPoint(std::clamp(m_cursor.x(), 0, std::max(GetLineWidth(row), 0)), row);
}

void CSourceEditor::ExpandLine(const CSrcLoc& loc)
{
    // A request made for another document (the tab changed meanwhile) is not this one's.
    if (loc.file != m_doc.GetFileIndex()) return;
    const int row = GetRowOfLine(int(std::min<U32>(loc.line, 0x7FFFFFFF)));
    if (row >= GetRowCount() || I64(GetLine(row).lineNumber) != I64(loc.line) || !GetLine(row).isText) return;
    if (GetLine(row).expandable == 0) return;
    QList<SourceLine>& rows = m_doc.Rows();
    // A line shown expanded already gets its rows anew rather than a second set.
    const int stale = rows[row].childCount;
    // A cursor below the old instruction rows moves up by their number, and one inside them lands
    // on the source line: with row 10 and 3 old rows, 20 becomes 17 and 12 becomes 10.
    if (stale > 0) {
        rows.remove(row + 1, stale);
        rows[row].childCount = 0;
        if (m_cursor.y() > row) ShiftCursorRow(std::max(row, m_cursor.y() - stale));
    }

    const QList<U32> addresses = GetLineInstrAddrs(loc);
    // A line without instructions counts as size 4. Texts are narrowed when the preference is on
    // and the largest instruction has size 2; a single one of size 4 keeps the wide form for the
    // whole line.
    const U32 size = addresses.isEmpty() ? 4 : ICACHE_GetMaxInstSize(U32(addresses.size()), addresses.constData());
    const bool indent = IsIndentingInlineAssembly();
    const bool narrowed = indent && size == 2;
    const int opcodeSize = indent && (size == 2 || size == 4) ? int(size) : 4;

    rows[row].instrAddrs = addresses;
    const U32 fileIndex = m_doc.GetFileIndex();
    // Removing before inserting keeps one history entry per line, as a QMultiMap accepts equal
    // pairs.
    m_expansionHistory.remove(fileIndex, CSrcLoc(loc.file, loc.line, 0));
    m_expansionHistory.insert(fileIndex, CSrcLoc(loc.file, loc.line, 0));
    if (!addresses.isEmpty()) rows[row].lastAddress = I64(addresses.last());

    const QList<int> blocks = GetExpansionBlocks(addresses);
    QMap<U32, QString>& texts = m_doc.ExpansionTexts();
    const int n = int(addresses.size());
    for (int i = 0; i < n; ++i) {
        // The new row points at this string in the document's map instead of owning a copy, so the
        // map entry has to outlive the row.
        QString& text = texts[addresses[i]];
        text = FormatExpansionText(addresses[i], narrowed);
        SourceLine child;
        child.length = int(text.size());
        child.indent = -1;
        child.childIndex = i + 1;
        child.opcodeSize = opcodeSize;
        child.lineNumber = rows[row].lineNumber;
        child.block = blocks[i];
        child.address = addresses[i];
        child.lastAddress = -1;
        child.text = {&text, 0, int(text.size())};
        rows.insert(row + 1 + i, child);
        // Indexed afresh on each pass, because an insertion can reallocate the list and invalidate
        // a reference to the parent row.
        ++rows[row].childCount;
    }
    if (m_cursor.y() > row) ShiftCursorRow(m_cursor.y() + n);
    rows[row].isExpanded = 1;
    m_doc.ForgetMaxLineWidth();
}

void CSourceEditor::PerformPendingExpansions()
{
    const QList<CSrcLoc> locs = m_pendingLocs;
    for (const CSrcLoc& loc : locs)
        ExpandLine(loc);
    // Runs before the repaint and again at the end: QScrollBar clamps a value to its range, which
    // may admit the saved row only after UpdateScrollBars has taken the added rows into account. A
    // negative saved value means there is nothing to return to.
    const auto restoreScroll = [this] {
        if (m_vScrollBar && m_savedVScrollValue >= 0) m_vScrollBar->setValue(m_savedVScrollValue);
    };
    restoreScroll();
    Repaint();
    UpdateScrollBars();
    // One location reports its source line number, not a row index; several report -1, and an
    // empty request emits nothing.
    if (locs.size() == 1)
        emit LineExpansionStateToggled(int(locs.first().line));
    else if (locs.size() > 1)
        emit LineExpansionStateToggled(-1);
    restoreScroll();
    m_savedVScrollValue = -1;
}

// Neither repaints nor signals, so that CollapseAll can do both once after its loop. With forget
// false the line stays in the history, and RestoreLineExpansionState can request it again.
void CSourceEditor::CollapseLoc(const CSrcLoc& loc, bool forget)
{
    const int row = GetRowOfLine(int(std::min<U32>(loc.line, 0x7FFFFFFF)));
    if (row >= GetRowCount() || I64(GetLine(row).lineNumber) != I64(loc.line)) return;
    if (!IsExpandable(row) || !GetLine(row).isExpanded || !IsConnected()) return;
    if (forget) m_expansionHistory.remove(m_doc.GetFileIndex(), CSrcLoc(loc.file, loc.line, 0));
    QList<SourceLine>& rows = m_doc.Rows();
    const int removed = std::min(int(rows[row].childCount), GetRowCount() - row - 1);
    rows.remove(row + 1, removed);
    rows[row].childCount = 0;
    if (m_cursor.y() > row) ShiftCursorRow(std::max(row, m_cursor.y() - removed));
    rows[row].isExpanded = 0;
    m_doc.ForgetMaxLineWidth();
}

void CSourceEditor::CollapseLine(int row)
{
    if (!IsExpandable(row) || !GetLine(row).isExpanded || !IsConnected()) return;
    const int lineNumber = GetLine(row).lineNumber;
    CollapseLoc(CSrcLoc(m_doc.GetFileIndex(), U32(lineNumber), 0), true);
    Repaint();
    emit LineExpansionStateToggled(lineNumber);
}

void CSourceEditor::CollapseAll(bool forget)
{
    // The row count is read on every pass because collapsing shortens the document while the loop
    // runs.
    for (int row = 0; row < GetRowCount(); ++row)
        CollapseLoc(CSrcLoc(m_doc.GetFileIndex(), U32(GetLine(row).lineNumber), 0), forget);
    Repaint();
    UpdateScrollBars();
    emit LineExpansionStateToggled(-1);
}

void CSourceEditor::RestoreLineExpansionState()
{
    RequestLineExpansions(GetLineExpansionHistory(m_doc.GetFileIndex()));
}

void CSourceEditor::ClearLineExpansionHistory()
{
    m_expansionHistory.clear();
}

QList<CSrcLoc> CSourceEditor::GetLineExpansionHistory(U32 fileIndex) const
{
    // QMultiMap hands back the latest insertion first, so the values are sorted to get line order.
    QList<CSrcLoc> locs = m_expansionHistory.values(fileIndex);
    std::sort(locs.begin(), locs.end(), LineOrder);
    return locs;
}

bool CSourceEditor::IsAllExpanded()
{
    if (!IsConnected()) return false;
    for (int row = 0; row < GetRowCount(); ++row) {
        const SourceLine& line = GetLine(row);
        // Reads the cached flag without resolving it: rows already known as not expandable are
        // passed over, while an unresolved one counts as not yet expanded.
        if (line.isText && line.expandable != 0 && !line.isExpanded) return false;
    }
    return true;
}

bool CSourceEditor::IsAllCollapsed()
{
    if (!IsConnected()) return true;
    for (int row = 0; row < GetRowCount(); ++row) {
        const SourceLine& line = GetLine(row);
        if (line.isText && line.expandable != 0 && line.isExpanded) return false;
    }
    return true;
}
