#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A tiny tmpfs mounted on a directory for the life of the object, where the process may mount one
// (root outside a sandbox that forbids it); IsMounted tells, and a test skips what needs it
// otherwise. Fill writes a filler file until the file system refuses a byte more; MakeReadOnly
// remounts it read-only. Files in it made before a Fill stay as they are.
class CScopedTmpfs
{
public:
    explicit CScopedTmpfs(const QString& directory, const char* options = "size=64k,mode=0755")
        : m_path(directory)
    {
        QDir().mkpath(directory);
        m_mounted = ::mount("tmpfs", QFile::encodeName(directory).constData(), "tmpfs", 0, options) == 0;
    }
    ~CScopedTmpfs()
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    CScopedTmpfs(const CScopedTmpfs&) = delete;
    CScopedTmpfs& operator=(const CScopedTmpfs&) = delete;

    bool IsMounted() const { return m_mounted; }
    QString Path() const { return m_path; }

    // True once a write has failed with "No space left on device".
    bool Fill()
    {
        const QByteArray name = QFile::encodeName(m_path + QStringLiteral("/.filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'f');
        int error = 0;
        for (;;) {
            // Whole blocks first, then single bytes to the last one the file system takes.
            const size_t size = error == 0 ? block.size() : 1;
            const ssize_t done = ::write(fd, block.data(), size);
            if (done > 0) continue;
            if (done < 0 && errno == ENOSPC) {
                if (size == 1) break;
                error = ENOSPC;
                continue;
            }
            break;
        }
        ::close(fd);
        return error == ENOSPC;
    }
    bool MakeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};
