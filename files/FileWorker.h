#pragma once

#include "app/MemBlock.h"
#include "app/Types.h"

#include <QObject>
#include <QString>

namespace TvFile {

// Reads raw binary, Motorola S-record, Intel HEX files and the loadable segments of ELF files
// into memory blocks, and writes raw binary files. Runs in the caller's thread; keeps no state
// between calls.
class CFileWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kChunkSize = 1000000;

    static CFileWorker* GetInstance();

    // address: where a raw binary file goes, or -1. With notify set, FileLoaded is emitted
    // before returning, also with an empty list for a file that is missing or unreadable.
    // elfImage: the file's bytes when already in memory; an ELF file's segments then come from
    // them instead of a second read.
    QMemBlocks LoadFile(const QString& path, I64 address, bool notify, const QByteArray* elfImage = nullptr);
    // Reads by the file's kind without a signal; an empty list for an unknown kind or a bad file.
    QMemBlocks ReadDataFile(const QString& path, const QByteArray* elfImage = nullptr);
    // 0 when written, -1 otherwise (an earlier file then stays as it was, and reason, when given,
    // takes the system's words for why). Emits FileSaved.
    int SaveFile(const QString& path, const char* data, U32 size, QString* reason = nullptr);

    // The readers and the writer. Each returns 0, or -1 after logging why the file was refused;
    // ReadTextDataFile also gives the index of the first invalid line (-1 when none).
    static int ReadRawBinary(const QString& path, QMemBlocks& blocks);
    static int ReadTextDataFile(const QString& path, QMemBlocks& blocks, int* invalidLine = nullptr);
    static int ReadElfSegments(const QString& path, QMemBlocks& blocks);
    static int ParseElfImage(const QString& path, const QByteArray& data, QMemBlocks& blocks);
    static int WriteRawBinary(const QString& path, const char* data, U32 size, QString* reason = nullptr);

signals:
    void FileLoaded(QString path, I64 address, QList<CMemBlock> blocks);
    // result: 0 when the file was written, -1 when it was not.
    void FileSaved(QString path, U32 size, int result);
};

} // namespace TvFile
