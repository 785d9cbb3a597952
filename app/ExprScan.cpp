/*
 * Scans expression text character by character, without looking up symbols. The two position
 * lookups share ScanAt and differ only in which characters they accept to the left and right. The
 * path check and the splitter work on whole texts: one strips the joiners and tests the rest, the
 * other cuts at them.
 */
#include "app/ExprScan.h"

#include "app/TextUtil.h"

#include <algorithm>

namespace {

bool IsAsciiIdentifierChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

// Unicode letters and digits count here, unlike in IsAsciiIdentifierChar.
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool IsIdentifierAtChar(QChar c)
{
    return IsWordChar(c) || c == u'#';
}

bool IsExpressionBackChar(QChar c)
{
    return IsIdentifierAtChar(c) || c == u'[' || c == u']' || c == u'-' || c == u'>' || c == u'.';
}

bool IsExpressionForwardChar(QChar c)
{
    return IsWordChar(c) || c == u']';
}

// Walks left from the character before position and right from position itself, so a word ending
// at position is found too. In "a.foo" at 3, the left walk stops at the dot, start is 2 and length
// 3.
template <typename Back, typename Forward>
QString ScanAt(const QString& text, int position, int& start, int& length, Back takeBack, Forward takeForward)
{
    const qsizetype size = text.size();
    qsizetype back = position > 0 ? qsizetype(position) - 1 : 0;
    bool tookBack = false;
    while (back >= 0 && back < size && takeBack(text.at(back))) {
        --back;
        tookBack = true;
    }
    // At position 0 the left walk begins on character 0, so back + 1 would give 1 even when
    // nothing was taken.
    start = tookBack ? int(back + 1) : position;

    qsizetype forward = position;
    while (forward >= 0 && forward < size && takeForward(text.at(forward)))
        ++forward;

    length = std::max(0, int(forward - start));
    return length > 0 ? text.mid(start, length) : QString();
}

} // namespace

namespace Util {

bool IsIdentifier(const QString& text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (!IsAsciiIdentifierChar(c)) return false;
    }
    return true;
}

bool IsSymbolPath(const QString& text)
{
    QString rest = RemoveDelimited(text, QStringLiteral("[]"));
    rest.remove(QLatin1StringView("->"));
    rest.remove(u'.');
    return IsIdentifier(rest.trimmed());
}

QStringList SplitExpression(const QString& text)
{
    QStringList parts;
    const qsizetype size = text.size();
    qsizetype s = 0;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == u'.') {
            parts.append(text.mid(s, i - s));
            s = ++i;
        } else if (c == u'[') {
            parts.append(text.mid(s, i - s));
            const qsizetype close = text.indexOf(u']', i + 1);
            if (close < 0) return {};
            parts.append(text.mid(i + 1, close - i - 1));
            s = i = close + 1;
        } else if (c == u'-' && i + 1 < size && text.at(i + 1) == u'>' && i + 2 < size) {
            parts.append(text.mid(s, i - s));
            s = i = i + 2;
        } else {
            ++i;
        }
    }
    if (s < size) parts.append(text.mid(s));
    // Adjacent separators, as in "]->", leave empty parts.
    parts.removeAll(QString());
    return parts;
}

QString GetIdentifierAt(const QString& text, int position, int& start, int& length)
{
    return ScanAt(text, position, start, length, IsIdentifierAtChar, IsIdentifierAtChar);
}

// At 2 in "a[i].b" this gives "a[i]": the left set takes brackets and joiners, the right set stops
// at the dot.
QString GetExpressionAt(const QString& text, int position, int& start, int& length)
{
    return ScanAt(text, position, start, length, IsExpressionBackChar, IsExpressionForwardChar);
}

} // namespace Util
