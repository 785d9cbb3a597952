/*
 * Splits a source text into rows and answers questions about them: display width, indentation,
 * code addresses, and the row or column of a source location or address. SetDocumentText builds
 * text rows that refer into m_text instead of copying it, so text and rows are replaced together.
 * Values such as indentation, addresses and the widest row start unknown, are worked out on first
 * request and then kept. Once instruction rows are inserted through Rows(), row and line numbers
 * drift apart: translate with GetRowOfLine, and call ForgetMaxLineWidth after the change.
 */
#include "gui/source/SourceDocument.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"

#include <algorithm>

namespace {

// The -1 and kUnknownAddress values mark caches not filled yet; 0 would be read as a known indent,
// tab count or address. The row keeps a pointer to the caller's string, which has to outlive it.
SourceLine NewTextRow(const QString* text, int offset, int length, int lineNumber)
{
    SourceLine line;
    line.isText = 1;
    line.expandable = -1;
    line.textOffset = offset;
    line.length = length;
    line.indent = -1;
    line.tabCount = -1;
    line.lineNumber = lineNumber;
    line.address = CSourceDocument::kUnknownAddress;
    line.lastAddress = -1;
    line.text = {text, offset, length};
    return line;
}

} // namespace

U32 CSourceDocument::GetPreference(int id, U32 fallback)
{
    U32 value = fallback;
    return SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) == 0 ? value : fallback;
}

CSourceDocument::CSourceDocument() : m_tabWidth(int(GetPreference(PREF_TAB_SPACING, 2))) {}

// The textOffset of -1 makes GetDisplayColumn reject this record, and its isText of 0 lets callers
// test a row's kind without a range check.
const SourceLine& CSourceDocument::GetEmptyLine()
{
    static const SourceLine empty = [] {
        SourceLine line;
        line.textOffset = -1;
        return line;
    }();
    return empty;
}

const SourceLine& CSourceDocument::GetLine(int row) const
{
    if (row < 0 || row >= int(m_rows.size())) return GetEmptyLine();
    return m_rows[row];
}

SourceLine* CSourceDocument::Row(int row)
{
    if (row < 0 || row >= int(m_rows.size())) return nullptr;
    return &m_rows[row];
}

int CSourceDocument::GetMode() const
{
    // The program's sources without an extension are the C++ library's headers.
    if (m_extension.isEmpty() && m_fileIndex != 0xFFFFFFFF) return TvFile::GetSourceKind(QStringLiteral("hpp"));
    return TvFile::GetSourceKind(m_extension);
}

void CSourceDocument::SetDocumentText(const QString& text, const QString& path)
{
    m_expansionTexts.clear();
    m_text = text;
    m_path = path;
    // Of the file name: a directory such as "c++/12.2.1" holds dots of its own.
    m_extension = TvFile::GetExtension(TvFile::GetFileName(path));
    m_fileIndex = ElfWrap::GetFileIndexByName(path);
    m_rows.clear();
    m_maxWidth = -1;
    if (!m_text.isEmpty()) {
        // One row per line feed plus one for what follows the last: "a\nb\n" gives offsets 0, 2
        // and 4 with lengths 1, 1 and 0.
        m_rows.reserve(m_text.count(u'\n') + 1);
        int start = 0;
        for (qsizetype feed = m_text.indexOf(u'\n'); feed >= 0; feed = m_text.indexOf(u'\n', start)) {
            m_rows.append(NewTextRow(&m_text, start, int(feed) - start, int(m_rows.size()) + 1));
            start = int(feed) + 1;
        }
        m_rows.append(NewTextRow(&m_text, start, int(m_text.size()) - start, int(m_rows.size()) + 1));
    }
    UpdateCommentState();
}

QString CSourceDocument::OpenFile(const QString& path)
{
    QString resolved = TvFile::ResolvePath(path, TvFile::NameKind::Source);
    if (resolved.isEmpty()) resolved = path;
    // Bytes decoded as the source window decodes them, so a reload gives the same rows.
    const QString text = resolved.isEmpty() ? QString() : Util::BytesToText(TvFile::ReadBinaryFile(resolved));
    SetDocumentText(text, resolved);
    return resolved;
}

void CSourceDocument::Reset()
{
    SetDocumentText(QString(), QString());
}

void CSourceDocument::SetTabWidth(int width)
{
    m_tabWidth = width;
    for (SourceLine& line : m_rows) {
        line.indent = -1;
        line.colorRuns.clear();
    }
    m_maxWidth = -1;
}

void CSourceDocument::UpdateCommentState()
{
    int state = 0;
    for (SourceLine& line : m_rows) {
        const QStringView text = line.text.View();
        const qsizetype open = text.indexOf(u"/*");
        const qsizetype lineComment = text.indexOf(u"//");
        const qsizetype close = text.indexOf(u"*/");
        // Missing marks are -1, and the comparisons rely on that. A row with just an opening mark
        // at 4 has close -1 < 4 and sets the state to 1; one with just a closing mark at 6 has
        // open -1 < 6 and sets it back to 0. A row without marks fails both tests and keeps the
        // state of the row above.
        if (close < open && (lineComment == -1 || open < lineComment))
            state = 1;
        else if (open < close && lineComment < close)
            state = 0;
        line.endState = state;
    }
}

int CSourceDocument::GetTabCount(int row)
{
    SourceLine* line = Row(row);
    if (!line) return 0;
    if (line->tabCount < 0) line->tabCount = int(line->text.View().count(u'\t'));
    return line->tabCount;
}

int CSourceDocument::GetLineWidth(int row)
{
    const SourceLine& line = GetLine(row);
    // The length already counts a tab as one column, so each tab adds the tab width less one: 10
    // characters with 2 tabs at width 4 take 10 + 3 * 2 = 16 columns.
    int width = line.length + (m_tabWidth - 1) * GetTabCount(row);
    if (!line.isText) width += GetIndent(row) + 1;
    return width;
}

int CSourceDocument::GetMaxLineWidth()
{
    if (m_maxWidth < 0) {
        int widest = 0;
        for (int row = 0; row < GetRowCount(); ++row)
            widest = std::max(widest, GetLineWidth(row));
        m_maxWidth = widest;
    }
    return m_maxWidth;
}

int CSourceDocument::GetIndent(int row)
{
    SourceLine* line = Row(row);
    if (!line) return GetEmptyLine().indent;
    if (line->indent >= 0) return line->indent;
    if (line->isText) {
        // Only the leading blanks and tabs matter; the rest of the row is not copied.
        const QStringView text = line->text.View();
        qsizetype lead = 0;
        while (lead < text.size() && (text[lead] == u' ' || text[lead] == u'\t'))
            ++lead;
        line->indent = Util::GetIndentColumns(text.left(lead).toString(), m_tabWidth);
    } else if (GetPreference(PREF_INDENT_INLINE_ASSEMBLY, 1) == 0) {
        line->indent = 0;
    } else {
        // An instruction row starts at most 5 columns further in than its text row: below a
        // 20-character row indented by 4 it starts at 4 + 5 = 9.
        const int parent = GetParentRow(row);
        const int parentIndent = parent == row ? 0 : GetIndent(parent);
        line = Row(row); // the parent's caching leaves the list as it is, but stay safe
        line->indent = parentIndent + std::min(GetLine(parent).length - 1, 5);
    }
    return line->indent;
}

U64 CSourceDocument::GetLineAddr(int row)
{
    SourceLine* line = Row(row);
    if (!line) return GetEmptyLine().address;
    if (line->address == kUnknownAddress || line->address == kUnknownAddress - 1)
        line->address = U64(ElfWrap::GetSrcLineAddr(CSrcLoc(m_fileIndex, U32(line->lineNumber), 0)));
    return line->address;
}

U32 CSourceDocument::GetLineLastAddr(int row)
{
    SourceLine* line = Row(row);
    if (!line) return U32(GetEmptyLine().lastAddress);
    if (line->lastAddress < 1) {
        const QList<U32> block =
            ElfWrap::GetSrcLineFirstBlock(CSrcLoc(m_fileIndex, U32(line->lineNumber), 0));
        line->lastAddress = block.isEmpty() ? I64(line->address) : I64(block.last());
    }
    return U32(line->lastAddress);
}

int CSourceDocument::GetRowOfLine(int line) const
{
    // Inserted instruction rows push lines down, so the search can start at line - 1 and go
    // forward. A text row at row 2 with 3 children steps to row 5, its last child, and then to row
    // 6, the next line. Running off the end returns the row count, which GetLine answers with the
    // empty record.
    int row = line - 1;
    if (row < 0 || row > GetRowCount()) return 0;
    while (row < GetRowCount() && m_rows[row].lineNumber != line)
        row += m_rows[row].childCount > 0 ? m_rows[row].childCount : 1;
    return row;
}

int CSourceDocument::GetParentRow(int row) const
{
    while (row > 0 && !GetLine(row).isText)
        --row;
    return row;
}

QPoint CSourceDocument::GetTextPosOfLoc(const CSrcLoc& loc)
{
    const I64 line = I64(loc.line);
    if (line - 1 < 0 || line - 1 > GetRowCount()) return QPoint(0, 0);
    const int row = GetRowOfLine(int(line));
    if (loc.column == 0) return QPoint(0, row);
    return GetDisplayColumn(int(std::min<U32>(loc.column, 0x7FFFFFFF)), row);
}

QPoint CSourceDocument::GetDisplayColumn(int column, int row)
{
    const SourceLine& line = GetLine(row);
    if (line.textOffset < 0 || column < 0 || I64(line.textOffset) + column >= m_text.size())
        return QPoint(0, 0);
    // Tabs before the column are widened, one at the column itself is not: column 3 behind one tab
    // at width 4 becomes 3 + 3 = 6.
    const int tabs = int(line.text.View().left(column).count(u'\t'));
    return QPoint(column + (m_tabWidth - 1) * tabs, row);
}

QPoint CSourceDocument::GetTextPosOfAddr(U32 address)
{
    const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(address);
    if (loc.file == 0xFFFFFFFF || (loc.file == 0 && loc.line == 0)) return QPoint(0, 0);
    const int row = GetRowOfLine(int(std::min<U32>(loc.line, 0x7FFFFFFF)));
    const SourceLine& line = GetLine(row);
    if (!line.isText) return line.address == address ? QPoint(0, row) : QPoint(0, 0);
    // A text row is no hit by itself; the address has to match one of the instruction rows below
    // it. QPoint(0, 0) reports a miss, and the editor tests for it.
    for (int child = row + 1; child <= row + line.childCount; ++child)
        if (GetLine(child).address == address) return QPoint(0, child);
    return QPoint(0, 0);
}

QString CSourceDocument::GetLineText(int row)
{
    const SourceLine& line = GetLine(row);
    QString text = Util::ExpandTabs(line.text.View().toString(), m_tabWidth);
    if (!line.isText && !text.isEmpty()) text.prepend(Util::Indent(GetIndent(row)));
    return text;
}
