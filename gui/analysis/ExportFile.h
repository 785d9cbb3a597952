#pragma once

#include <QDate>
#include <QFile>
#include <QString>

// What the analysis exports share: the date their default file names carry, the directory they
// remember, and the file they write (one byte per character, "?" for what Latin-1 lacks, line
// feeds). GUI thread only.
namespace ExportFile {

// Today's date; tests fix it for their golden files, null restores the clock.
using DateSource = QDate (*)();
void SetDateSource(DateSource source);
QDate Today();

// The directory stored under "AppData/<dialog>/DefaultDirectory", the home directory when none.
QString LoadDefaultDirectory(const QString& dialogName);
// Stores the canonical path of the directory holding the file.
void SaveDefaultDirectory(const QString& dialogName, const QString& filePath);
// directory + "/" + name; the name alone when no file can be made there.
QString DefaultPath(const QString& directory, const QString& name);
// A file of that path exists or can be created (a directory cannot).
bool IsWritablePath(const QString& path);

// The text in double quotes, inner double quotes doubled.
QString Quote(const QString& text);

// One export file, opened for writing and emptied. A failure to open or write is printed once in
// the console as the prefix followed by the file's error.
class CWriter
{
public:
    explicit CWriter(const QString& errorPrefix) : m_prefix(errorPrefix) {}
    ~CWriter();

    bool Open(const QString& path);
    void Write(const QString& text);
    // Bytes as they are.
    void Write(const QByteArray& bytes);
    // Closes the file; false (reported) when a write failed.
    bool Close();

private:
    void Report();

    QFile m_file;
    QString m_prefix;
    bool m_reported = false;
};

} // namespace ExportFile
