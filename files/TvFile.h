#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Path texts, file kinds by extension, file-dialog filters and whole-file reads and writes.
// Paths use "/" as separator; "\" is accepted where a path may come from Windows.
namespace TvFile {

// "\" becomes "/", doubled separators collapse, and leading separators go, except the root
// of a path that starts with a single "/".
QString NormalizeSeparators(const QString& path);
QString CleanPath(const QString& path);
QString GetDriveLetter(const QString& path);
bool IsRelativePath(const QString& path);
QString GetExtension(const QString& name); // text after the last ".", as written
QString GetFileName(const QString& path);
QString GetCanonicalPath(const QString& path); // canonical directory; empty when missing

bool MatchesPatterns(const QString& name, const QString& patterns);
bool IsDataFile(const QString& name);
bool IsTextDataFile(const QString& name);
bool IsSvdFile(const QString& name);
bool IsDocFile(const QString& name);
bool IsPluginFile(const QString& name);
bool IsBinFile(const QString& name);
bool IsElfFile(const QString& path);
int GetSourceKind(const QString& extension); // 1 C, 2 C++, 3 "s", 4 "asm", 0 other
QString GetFileTypeText(const QString& extension);

QString GetOpenFileFilter();
QString GetLoadFileFilter();
QString GetProjectFileFilter();

bool IsFile(const QString& path);
bool CanWriteFile(const QString& path);
QDateTime GetModifiedTime(const QString& path);
QStringList FindFiles(const QString& directory, const QStringList& nameFilters, bool recursive);
QByteArray ReadBinaryFile(const QString& path, int maximum = 0);
QString ReadTextFile(const QString& path);
void WriteTextFile(const QString& path, const QString& text);

} // namespace TvFile
