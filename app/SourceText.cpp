/*
 * Converts between line-and-column locations and character offsets, finds closing braces and cuts
 * text by location. Offsets count from 0 while lines and columns count from 1, and both
 * conversions walk the line feeds from the start of the text. A caller that passes no text gets
 * the file's text, fetched through CSrcLoc.
 */
#include "app/SourceText.h"

#include "app/TextUtil.h"

U32 SrcLocToTextOffset(const CSrcLoc& location, const QString& text)
{
    // Held in a local so that the reference t below stays valid.
    const QString fileText = text.isEmpty() ? location.GetFileText(false) : QString();
    const QString& t = text.isEmpty() ? fileText : text;
    if (location.line == 0) return 0xFFFFFFFF;

    qsizetype lineStart = 0;
    for (U32 n = 1; n < location.line; ++n) {
        const qsizetype lf = t.indexOf(u'\n', lineStart);
        if (lf < 0) return 0xFFFFFFFF;
        lineStart = lf + 1;
    }
    const U64 offset = U64(lineStart) + (location.column == 0 ? 0 : location.column - 1);
    return offset >= 0xFFFFFFFF ? 0xFFFFFFFF : U32(offset);
}

CSrcLoc TextOffsetToSrcLoc(const QString& text, U32 file, qint64 offset)
{
    if (offset < 0 || offset >= text.size()) return CSrcLoc();
    U32 line = 1;
    qsizetype lineStart = 0;
    // The character at the offset counts too: for offset 2 in "ab\ncd" lineStart becomes 3, and
    // the column is 2 - 3 + 1 = 0.
    for (qsizetype i = 0; i <= offset; ++i) {
        if (text.at(i) == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return CSrcLoc(file, line, U32(offset - lineStart + 1));
}

qint64 FindMatchingBrace(const QString& text, U32 offset)
{
    if (text.isEmpty() || offset == 0xFFFFFFFF || offset >= U64(text.size()) || text.at(offset) != u'{') {
        return -1;
    }
    int depth = 1;
    for (qsizetype i = qsizetype(offset) + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth < 1) {
            return i;
        }
    }
    return -1;
}

QString GetSrcLineText(const CSrcLoc& location)
{
    if (location.line == 0) return QString();
    return Util::GetLine(location.GetFileText(false), int(location.line) - 1);
}

QString GetTextBetweenSrcLocs(const CSrcLoc& from, const CSrcLoc& to, const QString& text)
{
    // A failed lookup gives 0xFFFFFFFF; it counts as -1 in the length, as QString::mid counts a
    // negative start from the text's beginning.
    const auto offset = [&text](const CSrcLoc& location) {
        const U32 value = SrcLocToTextOffset(location, text);
        return value == 0xFFFFFFFF ? qint64(-1) : qint64(value);
    };
    const qint64 start = offset(from);
    // With a failed start and an end offset of 5 the length is 6, and mid(-1, 6) yields the first
    // five characters.
    const qint64 length = offset(to) - start;
    // A reversed pair (or an end beyond the text) has no text between; QString::mid would take
    // a negative length as "to the end".
    if (length <= 0) return QString();
    const QString source = text.isEmpty() ? from.GetFileText(false) : text;
    return source.mid(qsizetype(start), qsizetype(length));
}
