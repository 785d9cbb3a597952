#pragma once

#include <QString>

#include <ostream>

// Readable Qt texts in test failure messages (lists print element by element through this).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
