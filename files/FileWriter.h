#pragma once

#include <QByteArray>
#include <QString>

// A file written whole or not at all. The bytes go to a temporary file beside the target; every
// write, the last flush and the sync to the disk are checked, and only then is the temporary file
// renamed over the target. On any failure the target stays as it was (or does not appear), the
// temporary file is removed, and the system's reason ("No space left on device") is kept.
// A path through a symbolic link writes the link's target. An existing target that is not a
// regular file (a device, a pipe) is written in place, with every write checked.
namespace TvFile {

class CFileWriter
{
public:
    CFileWriter() = default;
    ~CFileWriter(); // an uncommitted file is discarded
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    bool Open(const QString& path);
    // False once any write failed; later writes do nothing.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Flushes, syncs and renames over the target; false when anything failed since Open.
    bool Commit();
    // Drops what was written; the target is left as it was.
    void Discard();

    bool IsOpen() const { return m_fd >= 0; }
    bool HasFailed() const { return m_failed; }
    // The reason of the first failure, as the system words it.
    QString ErrorString() const { return m_error; }

private:
    bool Fail(int error);
    bool WriteOut(const char* data, qint64 size);
    bool FlushBuffer();

    int m_fd = -1;
    int m_dirFd = -1; // the target's directory: the temporary file is removed where it went
    QString m_target;
    QString m_temp; // empty when writing in place
    QByteArray m_buffer;
    QString m_error;
    bool m_failed = false;
};

// Test seam: the stages at which the writer asks the system, and a hook that may make one fail.
enum class FileWriteStage
{
    Create, // the temporary file
    Write,
    Sync, // the flush of the last bytes to the disk
    Rename,
};
// Returns 0 to go on, or the errno value the stage fails with (before it calls the system).
using FileWriteHook = int (*)(FileWriteStage stage);
void SetFileWriteHook(FileWriteHook hook);

} // namespace TvFile
