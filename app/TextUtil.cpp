/*
 * Small text operations that leave their arguments untouched, except SortStringListCaseInsensitive
 * and UnescapeQuot, which change theirs in place. The larger ones build on the smaller: quoting
 * strips old quotes first, tab expansion asks Indent for its blanks, and delimiter removal
 * searches through IndexOfAny. Nothing but constant tables outlives a call, so the functions can
 * be called in any order. Lines and positions count from 0.
 */
#include "app/TextUtil.h"

#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Util {

// Unquote runs first so that quoting twice does not double the enclosing quotes; quotes inside the
// text stay as they are.
QString Quote(const QString& text)
{
    return u'"' + Unquote(text) + u'"';
}

QString QuoteIfNeeded(const QString& text)
{
    // Only the space character asks for quotes; a text whose sole white space is a tab comes back
    // unchanged.
    if (!text.contains(u' ')) return text;
    if (text.startsWith(u'"') && text.endsWith(u'"')) return text;
    return Quote(text);
}

QString Unquote(const QString& text)
{
    QString result = text;
    if (result.startsWith(u'"')) result.remove(0, 1);
    if (result.endsWith(u'"')) result.chop(1);
    return result;
}

QString Parenthesize(const QString& text)
{
    if (text.isEmpty()) return {};
    return u'(' + text + u')';
}

QString GetLines(const QString& text, int first, int last)
{
    if (first < 0) return {};
    qsizetype start = 0;
    for (int i = 0; i < first; ++i) {
        const qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) return {};
        start = lf + 1;
    }
    // An end before the start is the request for the whole rest, final line feed included.
    if (last < first) return text.mid(start);

    qsizetype end = text.size();
    qsizetype pos = start;
    // The 64-bit counter lets the loop end even when last is INT_MAX and first is 0. With
    // "a\nb\nc", first 1 and last 1, start is 2 and end 3, giving "b".
    for (qint64 i = 0; i <= qint64(last) - first; ++i) {
        const qsizetype lf = text.indexOf(u'\n', pos);
        if (lf < 0) {
            end = text.size();
            break;
        }
        end = lf;
        pos = lf + 1;
    }
    return text.mid(start, end - start);
}

QString GetLine(const QString& text, int line)
{
    return GetLines(text, line, line);
}

QString Indent(int count)
{
    if (count < 1) return {};
    return QString(std::min(count, 1000), u' ');
}

// Each tab gets the same number of blanks whatever its column; a count below 1 deletes the tabs.
QString ExpandTabs(const QString& text, int count)
{
    QString result = text;
    return result.replace(u'\t', Indent(count));
}

int GetIndentColumns(const QString& line, int tabWidth)
{
    int columns = 0;
    for (QChar c : line) {
        if (c == u' ') {
            columns += 1;
        } else if (c == u'\t') {
            // A tab adds its full width instead of moving to the next tab stop: a blank and a tab
            // at width 4 give 5.
            columns += tabWidth;
        } else {
            break;
        }
    }
    return columns;
}

QString BytesToText(const QByteArray& bytes)
{
    QTextStream stream(bytes, QIODevice::ReadOnly);
    return stream.readAll();
}

QString RemoveControlChars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Everything above 126 is dropped as well, accented letters included.
        if ((u >= 32 && u <= 126) || u == 9 || u == 10 || u == 13) result.append(c);
    }
    return result;
}

QString GetFirstWord(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Leading white space of any kind is skipped, but only a space ends the word, so a tab after
    // it stays part of the result.
    qsizetype end = text.indexOf(u' ', start);
    if (end < 0) end = text.size();
    return text.mid(start, end - start);
}

int IndexOfAny(const QString& text, const QString& chars, int start)
{
    for (qsizetype i = std::max(start, 0); i < text.size(); ++i) {
        if (chars.contains(text.at(i))) return int(i);
    }
    return -1;
}

QString RemoveDelimited(const QString& text, const QString& delimiters)
{
    QString result = text;
    // Any two delimiters form a pair, even different characters. Each round shortens the text and
    // searches again from the front; a last delimiter without a partner stays.
    for (;;) {
        const int a = IndexOfAny(result, delimiters, 0);
        if (a < 0) break;
        const int b = IndexOfAny(result, delimiters, a + 1);
        if (b < 0) break;
        result.remove(a, b - a + 1);
    }
    return result;
}

QStringList SplitExpressionPath(const QString& path)
{
    QStringList parts;
    QString name;
    // Stores the name gathered so far unless it is blank, which is why a leading "." or the "."
    // after a "]" adds no empty part.
    const auto flush = [&] {
        if (!name.trimmed().isEmpty()) parts.append(name.trimmed());
        name.clear();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == u'.') {
            flush();
        } else if (c == u'-' && i + 1 < path.size() && path.at(i + 1) == u'>') {
            flush();
            ++i;
        } else if (c == u'[') {
            flush();
            const qsizetype close = path.indexOf(u']', i + 1);
            // Without a closing bracket the rest of the path becomes the last name, stored by the
            // final flush.
            if (close < 0) {
                name = path.mid(i + 1);
                break;
            }
            // Stored directly, not through flush, so empty brackets do yield an empty part.
            parts.append(path.mid(i + 1, close - i - 1).trimmed());
            i = close;
        } else {
            name += c;
        }
    }
    flush();
    return parts;
}

U32 HashText(const QString& text)
{
    // FNV-1a over the UTF-16 code units.
    U32 h = 2166136261u;
    for (QChar c : text) {
        h ^= c.unicode();
        // The unsigned product wraps modulo 2^32, which keeps the result at 32 bits; an empty text
        // returns the start value.
        h *= 16777619u;
    }
    return h;
}

const QMap<QChar, float>& GetLetterFrequencies()
{
    // Built once on first use, so the returned reference stays valid for later calls. Only the
    // keys a to z exist.
    static const QMap<QChar, float> table = [] {
        static constexpr float kPercent[26] = {8.167f, 1.492f, 2.782f, 4.253f, 12.702f, 2.282f, 2.015f,
                                               6.094f, 6.966f, 0.153f, 0.772f, 4.025f,  2.406f, 6.749f,
                                               7.507f, 1.929f, 0.095f, 5.987f, 6.327f,  9.056f, 2.758f,
                                               0.978f, 2.361f, 0.150f, 1.974f, 0.074f};
        QMap<QChar, float> map;
        for (int i = 0; i < 26; ++i)
            map.insert(QChar(char16_t(u'a' + i)), kPercent[i]);
        return map;
    }();
    return table;
}

} // namespace Util

namespace CUtil {

const char* GetIndentString(int count)
{
    static const char kBlanks[] = "        ";
    if (count < 1 || count > 8) return "";
    // Points into the tail of the eight blanks: count 3 skips 5 and leaves 3 before the
    // terminator. The storage is static, so callers must not free it.
    return kBlanks + (8 - count);
}

QStringList SplitWords(const QString& text)
{
    // simplified() reduces each white space run to one space; skipping empty parts makes a blank
    // text give an empty list.
    return text.simplified().split(u' ', Qt::SkipEmptyParts);
}

QStringList WrapText(const QString& text, int width)
{
    // The punctuation space groups the digits of one number: it joins, it does not separate.
    QStringList words;
    QString word;
    for (QChar c : text) {
        if (c.isSpace() && c != QChar(0x2008)) {
            if (!word.isEmpty()) words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) words.append(word);
    if (words.isEmpty()) return {QString()};
    QStringList lines;
    QString line = words.first();
    // Room is what the current line can still take, and goes negative after an overlong word, so
    // the next word starts a new line. At width 5, "aa bb cc" leaves 3, "bb" with its blank uses
    // them up, and "cc" wraps.
    qsizetype room = width - line.size();
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (room >= word.size() + 1) {
            line += u' ' + word;
            room -= word.size() + 1;
        } else {
            lines.append(line);
            line = word;
            room = width - word.size();
        }
    }
    lines.append(line);
    return lines;
}

void SortStringListCaseInsensitive(QStringList& list)
{
    // C symbol names are case-sensitive, so "Init" and "init" both stay.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(list.size());
    for (const QString& s : list)
        keyed.emplace_back(s.toLower(), s);
    // Pairs compare by lower-case key, then by original spelling. unique removes only neighbours,
    // so the sort must come first: b, A, a, A becomes A, a, b.
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    list.clear();
    for (auto& entry : keyed)
        list.append(std::move(entry.second));
}

int UnescapeQuot(char* text)
{
    if (!text) return -1;
    static const char kQuot[] = "&quot;";
    const size_t quotLength = sizeof(kQuot) - 1;
    char* write = text;
    const char* read = text;
    // Writing never overtakes reading, because six characters shrink to one; the buffer must be
    // writable but needs no extra space. strncmp stops at the terminator, so a cut-off "&quo" at
    // the end is copied unchanged.
    while (*read) {
        if (std::strncmp(read, kQuot, quotLength) == 0) {
            *write++ = '"';
            read += quotLength;
        } else {
            *write++ = *read++;
        }
    }
    *write = '\0';
    return 0;
}

} // namespace CUtil
