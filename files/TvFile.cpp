/*
 * Path helpers that work mostly on the text alone, tests of a file's kind, dialog filters, and
 * whole-file reads and writes. The kind tests lower the extension and look for it in a pattern
 * list; IsElfFile also reads the start of a file that has no extension. The readers return an
 * empty result on failure, so a caller cannot tell a file that did not open from an empty one.
 * FindFiles starts a recursive walk that shares one set of visited directories.
 */
#include "files/TvFile.h"

#include "files/FilePatterns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace {

// Gives one entry in the form Qt file dialogs take: "Data Files" with "*.hex" becomes "Data Files
// (*.hex)". Entries are joined with ";;".
QString FilterEntry(const char* name, const char* patterns)
{
    return QString::fromLatin1(name) + QStringLiteral(" (") + QString::fromLatin1(patterns) +
           QLatin1Char(')');
}

// Appends the files of a directory before going down into its subdirectories. The name filters
// apply to files only, so a subdirectory is entered whatever its name.
void FindFilesIn(const QString& directory, const QStringList& nameFilters, bool recursive,
                 QSet<QString>& visited, QStringList& result)
{
    const QDir dir(directory);
    // A directory reached twice through links would recurse without end.
    if (!dir.exists() || visited.contains(dir.canonicalPath())) return;
    visited.insert(dir.canonicalPath());
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files)
        result.append(file.absoluteFilePath());
    if (!recursive) return;
    // Without NoDotAndDotDot the walk would also climb to the parent. Hidden directories are not
    // listed, as QDir::Hidden is not asked for.
    const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& sub : dirs)
        FindFilesIn(sub.absoluteFilePath(), nameFilters, true, visited, result);
}

} // namespace

namespace TvFile {

QString NormalizeSeparators(const QString& path)
{
    // Decided on the text as given, before "\" is replaced: "/a" keeps its root, while "\a" and
    // "//srv/a" lose their leading separators and become "a" and "srv/a".
    const bool root = path.startsWith(QLatin1Char('/')) &&
                      !(path.size() > 1 && (path[1] == QLatin1Char('/') || path[1] == QLatin1Char('\\')));
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A single pass, so a run of three separators still leaves two; in CleanPath, QDir::cleanPath
    // collapses the rest.
    result.replace(QStringLiteral("//"), QStringLiteral("/"));
    qsizetype lead = 0;
    while (lead < result.size() && result[lead] == QLatin1Char('/'))
        ++lead;
    result.remove(0, lead);
    return root ? QLatin1Char('/') + result : result;
}

// QDir::cleanPath also resolves "." and ".." by text, without asking the disk: "a/./b/../c"
// becomes "a/c".
QString CleanPath(const QString& path)
{
    return QDir::cleanPath(NormalizeSeparators(path));
}

// Takes the letter just before the first colon: "C:/x" gives "C". A text that starts with the
// colon gives nothing.
QString GetDriveLetter(const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon > 0 && path[colon - 1].isLetter()) return path.mid(colon - 1, 1);
    return QString();
}

// The drive test comes first because on Unix QDir would call "C:/x" relative.
bool IsRelativePath(const QString& path)
{
    if (!GetDriveLetter(path).isEmpty()) return false;
    return QDir::isRelativePath(path);
}

// "a.tar.gz" gives "gz"; "name." gives an empty text, just like a name without a dot. Pass a bare
// file name where directories may contain dots: "dir.d/file" gives "d/file".
QString GetExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString GetFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString GetCanonicalPath(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalPath() : QString();
}

// The patterns are parted by single blanks and must be in lower case, since only the name's
// extension is lowered: "A.HEX" matches "*.bin *.hex" through its second part. An empty part, as
// from a double blank, would match a name without an extension.
bool MatchesPatterns(const QString& name, const QString& patterns)
{
    const QString extension = GetExtension(name).toLower();
    const QStringList parts = patterns.split(QLatin1Char(' '));
    for (QString part : parts) {
        if (part.remove(QStringLiteral("*.")) == extension) return true;
    }
    return false;
}

bool IsDataFile(const QString& name)
{
    return MatchesPatterns(name, QLatin1String(FilePatterns::kData));
}

bool IsTextDataFile(const QString& name)
{
    return MatchesPatterns(name, QLatin1String(FilePatterns::kTextData));
}

bool IsSvdFile(const QString& name)
{
    return MatchesPatterns(name, QLatin1String(FilePatterns::kSvd));
}

bool IsDocFile(const QString& name)
{
    return MatchesPatterns(name, QLatin1String(FilePatterns::kDoc));
}

bool IsPluginFile(const QString& name)
{
    return MatchesPatterns(name, QLatin1String(FilePatterns::kPlugin));
}

bool IsBinFile(const QString& name)
{
    return GetExtension(name).toLower() == QLatin1String("bin");
}

// A known extension decides without touching the disk. Only a file with no extension is opened,
// and its first 12 bytes must then all match.
bool IsElfFile(const QString& path)
{
    if (path.isEmpty()) return false;
    if (MatchesPatterns(path, QLatin1String(FilePatterns::kElf))) return true;
    // Only the file name counts: a dot in a directory name is no extension.
    if (!GetExtension(GetFileName(path)).isEmpty()) return false;
    static const char header[12] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0};
    const QByteArray start = ReadBinaryFile(path, 12);
    // The size is tested first, so that memcmp does not run past the end of a shorter or
    // unreadable file.
    return start.size() == 12 && memcmp(start.constData(), header, 12) == 0;
}

int GetSourceKind(const QString& extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("c") || e == QLatin1String("h")) return 1;
    if (e == QLatin1String("cpp") || e == QLatin1String("hpp")) return 2;
    if (e == QLatin1String("s")) return 3;
    if (e == QLatin1String("asm")) return 4;
    return 0;
}

QString GetFileTypeText(const QString& extension)
{
    static const struct
    {
        const char* extension;
        const char* text;
    } types[] = {
        {"elf", "Executable and Linkable Format File"},
        {"out", "Executable and Linkable Format File"},
        {"axf", "Executable and Linkable Format File"},
        {"bin", "Binary Data FIle"},
        {"mot", "Motorola S-Record File"},
        {"hex", "Intel Hexadecimal File"},
        {"srec", "S-Record File"},
        {"h", "C Header File"},
        {"c", "C Source File"},
        {"s", "Assembler Script"},
        {"hpp", "C++ Header File"},
        {"cpp", "C++ Source File"},
        {"svd", "System View Descr. File"},
        {"xml", "Xml File"},
        {"tarvo", "Tarvo Script file"},
    };
    const QString e = extension.toLower();
    for (const auto& type : types) {
        if (e == QLatin1String(type.extension)) return QString::fromLatin1(type.text);
    }
    return QString();
}

QString GetOpenFileFilter()
{
    return FilterEntry("All Files", FilePatterns::kAll) + QStringLiteral(";;") +
           FilterEntry("Source Files", FilePatterns::kSource) + QStringLiteral(";;") +
           FilterEntry("Data Files", FilePatterns::kData) + QStringLiteral(";;") +
           FilterEntry("Project Files", FilePatterns::kProject) + QStringLiteral(";;");
}

QString GetLoadFileFilter()
{
    // Skips the leading "*.bin " of kData: sizeof gives 7 with the closing zero, less 1 is an
    // offset of 6. The list must therefore begin with exactly that text.
    return FilterEntry("Data Files", FilePatterns::kData + sizeof("*.bin ") - 1);
}

QString GetProjectFileFilter()
{
    return FilterEntry("Project Files", FilePatterns::kProject);
}

bool IsFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool CanWriteFile(const QString& path)
{
    if (QFileInfo::exists(path)) return true;
    // For a missing file the answer comes from really creating it and removing it again, so its
    // directory must exist and accept new files.
    QFile file(path);
    // NewOnly: never truncate a file that appeared since the test above.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    file.close();
    file.remove();
    return true;
}

QDateTime GetModifiedTime(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.lastModified() : QDateTime();
}

// The result comes in no set order; a caller that needs one must sort it.
QStringList FindFiles(const QString& directory, const QStringList& nameFilters, bool recursive)
{
    QStringList result;
    QSet<QString> visited;
    FindFilesIn(directory, nameFilters, recursive, visited, result);
    return result;
}

// A maximum of 0 or less reads the whole file; otherwise the result may be shorter than asked for.
QByteArray ReadBinaryFile(const QString& path, int maximum)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return maximum > 0 ? file.read(maximum) : file.readAll();
}

QString ReadTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll();
    // Looks for a byte order mark; without one the bytes are decoded in the system's encoding.
    const auto marked = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(marked ? *marked : QStringConverter::System);
    return decoder.decode(bytes);
}

void WriteTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(text.toUtf8());
    file.flush();
    file.close();
}

} // namespace TvFile
