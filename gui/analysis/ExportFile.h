#pragma once

#include "files/FileWriter.h"

#include <QDate>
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

// One export file, written beside its path and put in place by Close only when every byte is in,
// so a failure leaves an earlier file as it was. A failure to open or write is printed once in the
// console as the prefix followed by the system's reason.
class CWriter
{
public:
    explicit CWriter(const QString& errorPrefix) : m_prefix(errorPrefix) {}
    // A file not closed is dropped: nothing half written appears.
    ~CWriter() = default;

    bool Open(const QString& path);
    void Write(const QString& text);
    // Bytes as they are.
    void Write(const QByteArray& bytes);
    // Puts the file in place; false (reported) when a write failed.
    bool Close();

private:
    void Report(const QString& reason);

    TvFile::CFileWriter m_file;
    QString m_prefix;
    bool m_reported = false;
};

} // namespace ExportFile
