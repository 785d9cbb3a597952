#pragma once

#include "app/Types.h"

#include <QByteArray>
#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>

// Text helpers for command arguments, source lines, indentation, terminal text and wrapping.
namespace Util {

// The text without enclosing quotes, then enclosed in double quotes.
QString Quote(const QString& text);
// Quotes a text that holds a blank and is not already quoted; other texts stay as they are.
QString QuoteIfNeeded(const QString& text);
// Removes one leading and one trailing double quote, each when present.
QString Unquote(const QString& text);
// "(" text ")", or empty for an empty text.
QString Parenthesize(const QString& text);
// Lines first..last (from 0, separated by line feeds) without the final line feed; when last
// is before first, everything from line first on. Empty when the text has no line first.
QString GetLines(const QString& text, int first, int last);
QString GetLine(const QString& text, int line);
// count blanks (none below 1, at most 1000).
QString Indent(int count);
// Every tab replaced by count blanks.
QString ExpandTabs(const QString& text, int count);
// Column of the first character that is neither blank nor tab; a tab counts tabWidth.
int GetIndentColumns(const QString& line, int tabWidth);
// Decodes bytes as a text stream does (a byte-order mark selects UTF-16, else UTF-8).
QString BytesToText(const QByteArray& bytes);
// Keeps printable ASCII, tab, line feed and carriage return.
QString RemoveControlChars(const QString& text);
// The text up to the first blank after leading white space.
QString GetFirstWord(const QString& text);
// First position at or after start holding one of chars; -1 when none.
int IndexOfAny(const QString& text, const QString& chars, int start);
// Removes every part from one delimiter character to the next, delimiters included.
QString RemoveDelimited(const QString& text, const QString& delimiters);
// The member names and index texts of an access path: "a.b->c[2][3]" gives a, b, c, 2, 3. A
// leading "." or "->" is allowed; bracketed texts are trimmed.
QStringList SplitExpressionPath(const QString& path);
// Frequency in percent of each lower-case letter in English text.
const QMap<QChar, float>& GetLetterFrequencies();
// The one text hash for keys of caches and settings: 32 bits, the same in every run (Qt's own
// is 64-bit and seeded).
U32 HashText(const QString& text);

} // namespace Util

namespace CUtil {

// count blanks for 1 to 8, empty otherwise.
const char* GetIndentString(int count);
// The words of the text, split at runs of white space.
QStringList SplitWords(const QString& text);
// The words packed greedily into lines of at most width characters; a longer word stands
// alone. One empty line for a text without words.
QStringList WrapText(const QString& text, int width);
// Sorts ignoring letter case. Names differing only in case are all kept (upper case first);
// exact repeats collapse into one.
void SortStringListCaseInsensitive(QStringList& list);
// Replaces every "&quot;" by a double quote in place. 0, or -1 for a null text.
int UnescapeQuot(char* text);

} // namespace CUtil
