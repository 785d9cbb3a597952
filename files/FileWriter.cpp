#include "files/FileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TvFile {

namespace {

// Bytes gathered before they go to the system: small pieces of a long export make few calls.
constexpr qsizetype kBufferSize = 64 * 1024;
constexpr int kTempNameTries = 100;

std::atomic<FileWriteHook> g_hook{nullptr};

int Fault(FileWriteStage stage)
{
    const FileWriteHook hook = g_hook;
    return hook ? hook(stage) : 0;
}

// The file a path names: a symbolic link's target, followed to its end.
QString ResolveTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString canonical = info.canonicalFilePath();
    // A link to a file not yet made: its target is where the file appears.
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

void SetFileWriteHook(FileWriteHook hook)
{
    g_hook = hook;
}

CFileWriter::~CFileWriter()
{
    Discard();
}

bool CFileWriter::Fail(int error)
{
    if (!m_failed) {
        m_failed = true;
        m_error = qt_error_string(error);
    }
    // Nothing of a failed file is left behind, whether or not the caller goes on to commit.
    Discard();
    return false;
}

bool CFileWriter::Open(const QString& path)
{
    Discard();
    m_failed = false;
    m_error.clear();
    if (path.isEmpty()) return Fail(ENOENT);
    m_target = ResolveTarget(path);
    const QByteArray target = Native(m_target);
    struct stat old = {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return Fail(EISDIR);
    if (const int error = Fault(FileWriteStage::Create)) return Fail(error);
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe has no directory entry to replace: its own writes report.
        m_fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
        return m_fd >= 0 || Fail(errno);
    }
    for (int i = 0; i < kTempNameTries && m_fd < 0; ++i) {
        const QString temp =
            m_target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16,
                                                 QLatin1Char('0'));
        // The mode a new file gets from the user's umask, like any file the program makes.
        m_fd = ::open(Native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temp = temp;
        else if (errno != EEXIST)
            return Fail(errno);
    }
    if (m_fd < 0) return Fail(EEXIST);
    m_dirFd =
        ::open(Native(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A replaced file keeps its permissions.
    if (exists) ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool CFileWriter::WriteOut(const char* data, qint64 size)
{
    while (size > 0) {
        if (const int error = Fault(FileWriteStage::Write)) return Fail(error);
        const ssize_t done = ::write(m_fd, data, size_t(size));
        if (done < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (done == 0) return Fail(EIO);
        data += done;
        size -= done;
    }
    return true;
}

bool CFileWriter::FlushBuffer()
{
    if (m_buffer.isEmpty()) return true;
    const QByteArray bytes = std::exchange(m_buffer, QByteArray());
    return WriteOut(bytes.constData(), bytes.size());
}

bool CFileWriter::Write(const char* data, qint64 size)
{
    if (m_failed || m_fd < 0) return false;
    if (size <= 0) return true;
    if (m_buffer.size() + size <= kBufferSize) {
        m_buffer.append(data, size);
        return true;
    }
    if (!FlushBuffer()) return false;
    if (size >= kBufferSize) return WriteOut(data, size);
    m_buffer.append(data, size);
    return true;
}

bool CFileWriter::Commit()
{
    if (m_fd < 0) return m_failed ? false : Fail(EBADF);
    if (!FlushBuffer()) return false;
    if (const int error = Fault(FileWriteStage::Sync)) return Fail(error);
    // A device may not sync; its writes have reported already.
    if (::fsync(m_fd) != 0 && (!m_temp.isEmpty() || (errno != EINVAL && errno != EROFS))) return Fail(errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
    if (m_temp.isEmpty()) return true;
    // By the paths: a directory moved away meanwhile is no longer where the file was asked for.
    if (const int error = Fault(FileWriteStage::Rename)) return Fail(error);
    if (::rename(Native(m_temp).constData(), Native(m_target).constData()) != 0) return Fail(errno);
    m_temp.clear();
    // The directory is synced so that the rename itself survives a power loss; a file system that
    // cannot sync a directory changes nothing about the result.
    if (m_dirFd >= 0) ::fsync(m_dirFd);
    Discard();
    return true;
}

void CFileWriter::Discard()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty()) {
        // Removed in the directory it was made in, wherever that is now.
        if (m_dirFd >= 0)
            ::unlinkat(m_dirFd, Native(QFileInfo(m_temp).fileName()).constData(), 0);
        else
            ::unlink(Native(m_temp).constData());
    }
    m_temp.clear();
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = -1;
    m_buffer.clear();
}

} // namespace TvFile
