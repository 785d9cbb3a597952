#pragma once

#include <QString>
#include <QStringList>

// Character-level scans of expression texts: symbol paths and the word under a position.
namespace Util {

// Not empty and only A-Z, a-z, 0-9 and "_" (the first character is not treated apart).
bool IsIdentifier(const QString& text);
// A chain of identifiers joined by "." or "->" with bracketed index parts: a.b[3]->c.
bool IsSymbolPath(const QString& text);
// The names and index texts of a symbol path (a.b[3]->c gives a, b, 3, c); empty when an
// index bracket is not closed.
QStringList SplitExpression(const QString& text);
// The identifier (letters, digits, "_", "#") containing or ending at position.
QString GetIdentifierAt(const QString& text, int position, int& start, int& length);
// The member/index chain reaching left from position and the name under it: s.a[i]->b.
QString GetExpressionAt(const QString& text, int position, int& start, int& length);

} // namespace Util
