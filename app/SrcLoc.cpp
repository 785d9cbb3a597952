/*
 * Turns source locations into text and back, and finds the path and contents of a location's file.
 * Paths, ids and texts come from three registered callbacks held in atomics; while one is
 * unregistered, its lookups give an empty text or an unknown id.
 */
#include "app/SrcLoc.h"

#include "app/NumberText.h"
#include "app/TextUtil.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <climits>

namespace {

std::atomic<CSrcLoc::FilePathQuery> s_filePath{nullptr};
std::atomic<CSrcLoc::FileIndexQuery> s_fileIndex{nullptr};
std::atomic<CSrcLoc::FileTextQuery> s_fileText{nullptr};

// C conventions: "0x" hexadecimal, a leading "0" octal, else decimal; blanks around the digits allowed.
bool ReadNumber(const QString& text, U32& value)
{
    bool ok = false;
    value = Util::TextToInteger<U32>(text, &ok);
    return ok;
}

} // namespace

void CSrcLoc::SetFileQueries(FilePathQuery path, FileIndexQuery index)
{
    s_filePath.store(path);
    s_fileIndex.store(index);
}

CSrcLoc::FileTextQuery CSrcLoc::SetFileTextQuery(FileTextQuery text)
{
    // The old callback is handed back in the same atomic step, so a caller can restore it later.
    return s_fileText.exchange(text);
}

CSrcLoc CSrcLoc::FromString(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2) return CSrcLoc();
    CSrcLoc loc;
    if (!ReadNumber(parts[1], loc.line)) return CSrcLoc();
    if (parts.size() < 3 || !ReadNumber(parts[2], loc.column)) loc.column = 0;
    // A numeric file part is the id itself, so it needs no registered query; other text is looked
    // up by name.
    if (!ReadNumber(parts[0], loc.file)) {
        const FileIndexQuery query = s_fileIndex.load();
        loc.file = query ? query(parts[0]) : 0xFFFFFFFF;
        if (loc.file == 0xFFFFFFFF) return CSrcLoc();
    }
    return loc;
}

QString CSrcLoc::ToString() const
{
    return QStringLiteral("%1: %2: %3").arg(file).arg(line).arg(column);
}

QString CSrcLoc::GetDisplayText() const
{
    if (IsNull()) return QString();
    const QString name = QFileInfo(GetFilePath()).fileName();
    if (name.isEmpty()) return QString();
    return name + QLatin1Char(':') + QString::number(line);
}

QString CSrcLoc::GetFilePath() const
{
    // Loaded once, so the null test and the call use the same pointer.
    const FilePathQuery query = s_filePath.load();
    return query ? query(file) : QString();
}

QString CSrcLoc::GetFileText(bool open) const
{
    const QString path = GetFilePath();
    const FileTextQuery query = s_fileText.load();
    if (path.isEmpty() || !query) return QString();
    return query(path, open);
}

QString CSrcLoc::GetLineText() const
{
    // The upper bound keeps the cast to int in range.
    if (line == 0 || line > U32(INT_MAX)) return QString();
    return Util::GetLine(GetFileText(false), int(line - 1));
}
