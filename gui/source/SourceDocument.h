#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QStringView>

// One row of the source editor: a line of the file, or an instruction row of inline disassembly
// below one (an expansion row). Rows refer into the file text or into the expansion text of their
// address; they never copy it. Numbers marked "cached" start unknown and are filled on first use.
struct SourceLine
{
    // The characters of a row: size characters of *string from position.
    struct TextRef
    {
        const QString* string = nullptr;
        int position = 0;
        int size = 0;

        QStringView View() const { return string ? QStringView(*string).mid(position, size) : QStringView(); }
    };

    // A run of display columns painted in one colour.
    struct ColorRun
    {
        int start = 0;
        int length = 0;
        QRgb color = 0;
    };

    U8 isText = 0;
    U8 isExpanded = 0;
    I32 expandable = 0;  // cached: -1 not asked, 0 no inline disassembly, other expandable
    I32 endState = 0;    // highlighter state at the end of the row
    I32 textOffset = 0;  // first character in the file text; 0 for expansion rows
    I32 length = 0;      // characters without the line feed
    I32 indent = 0;      // cached columns, -1 unknown
    I32 tabCount = 0;    // cached, -1 unknown
    I32 childIndex = 0;  // expansion rows: 1-based position below their text row
    I32 childCount = 0;  // text rows: expansion rows below
    I32 opcodeSize = 0;  // expansion rows: 2 or 4
    I32 lineNumber = 0;  // from 1; expansion rows carry their text row's
    I32 block = 0;       // expansion rows: code block within the expansion
    U64 address = 0;     // text rows: cached lowest code address, all ones unknown
    I64 lastAddress = 0; // text rows: cached, below 1 unknown; -1 for expansion rows
    QList<U32> instrAddrs;
    TextRef text;
    QList<ColorRun> colorRuns; // cached colouring; empty = to be computed
};

// The document of the source editor: a file text split into rows, with the per-row caches of
// widths, indentation, comment state and code addresses, and the mapping between source lines,
// rows and display positions. Positions are QPoint (display column, row).
class CSourceDocument
{
public:
    static constexpr U64 kUnknownAddress = ~U64(0);

    CSourceDocument();
    CSourceDocument(const CSourceDocument&) = delete;
    // The current value of a system variable, or fallback when it has none.
    static U32 GetPreference(int id, U32 fallback);
    CSourceDocument& operator=(const CSourceDocument&) = delete;

    // Builds the rows of a text; an empty text gives none, a final line feed an empty last row.
    void SetDocumentText(const QString& text, const QString& path);
    // Reads the file the path resolves to (nothing when it cannot be read) and builds its
    // document; returns the resolved path.
    QString OpenFile(const QString& path);
    // The empty document.
    void Reset();
    // Forgets indentation, colours and the maximum width, which depend on it.
    void SetTabWidth(int width);
    int GetTabWidth() const { return m_tabWidth; }

    const QString& GetText() const { return m_text; }
    const QString& GetPath() const { return m_path; }
    const QString& GetExtension() const { return m_extension; }
    // The highlighter mode of the file's kind.
    int GetMode() const;
    U32 GetFileIndex() const { return m_fileIndex; }
    int GetRowCount() const { return int(m_rows.size()); }

    // Any row index; one outside the list gives the shared empty record.
    const SourceLine& GetLine(int row) const;
    static const SourceLine& GetEmptyLine();
    // The rows and expansion texts, for inserting and removing expansion rows.
    QList<SourceLine>& Rows() { return m_rows; }
    QMap<U32, QString>& ExpansionTexts() { return m_expansionTexts; }

    int GetLineWidth(int row);
    int GetMaxLineWidth();
    // Rows were inserted or removed: the widest row is found again.
    void ForgetMaxLineWidth() { m_maxWidth = -1; }
    int GetIndent(int row);
    U64 GetLineAddr(int row);
    U32 GetLineLastAddr(int row);

    int GetRowOfLine(int line) const;
    int GetParentRow(int row) const;
    QPoint GetTextPosOfLoc(const CSrcLoc& loc);
    QPoint GetDisplayColumn(int column, int row);
    QPoint GetTextPosOfAddr(U32 address);
    // The row with tabs expanded; an expansion row indented.
    QString GetLineText(int row);

    // A first estimate of every row's end state from its comment marks.
    void UpdateCommentState();

private:
    SourceLine* Row(int row);
    int GetTabCount(int row);

    QString m_text;
    QString m_path;
    QString m_extension;
    U32 m_fileIndex = 0xFFFFFFFF;
    QList<SourceLine> m_rows;
    int m_maxWidth = -1;
    int m_tabWidth = 2;
    QMap<U32, QString> m_expansionTexts;
};
