/*
 * Sends messages to the console ring, standard output and the log file, as their flags and the
 * current settings allow. One LogWriter, created on first use, does the work under its mutex,
 * which also guards the shared line and file buffers. File lines are gathered in blocks, so a line
 * can stay in memory until a later line, a flush, a close or exit writes it. Qt's messages and the
 * symbol library's callback feed the same writer.
 */
#include "app/Log.h"

#include "app/App.h"
#include "app/ConsoleLines.h"

#include <QByteArray>
#include <QFile>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

const char* SeverityPrefix(U32 flags)
{
    if (flags & MSG_INFO) return " i  ";
    if (flags & MSG_WARNING) return "[W] ";
    if (flags & MSG_ERROR) return "[E] ";
    return "";
}

const char* SourcePrefix(U32 flags, const char* text)
{
    if (flags & MSG_FROM_ELFLIB) return std::strcmp(text, "Elf") == 0 ? "" : "ElfLib: ";
    if (flags & MSG_FROM_PROBE) return std::strcmp(text, "Tarvo") == 0 ? "" : "Tarvo: ";
    return "";
}

// ARGB; 0 is the console's default text colour.
U32 ConsoleColour(U32 flags)
{
    if (flags & MSG_ERROR) return 0xFFB22222u;
    if (flags & MSG_FROM_PROBE) return 0xFF00008Bu;
    return 0;
}

class LogWriter
{
public:
    ~LogWriter()
    {
        // Lines gathered since the last block write are not lost at exit.
        QMutexLocker lock(&m_mutex);
        // Uses members only: App's static state may be destroyed before this object.
        WriteBufferLocked();
    }

    int Log(const char* text, U32 flags)
    {
        if (text == nullptr || *text == 0) return -1;
        QMutexLocker lock(&m_mutex);

        size_t len = std::strlen(text);
        if (len > static_cast<size_t>(App::kLogLineMax)) len = App::kLogLineMax;
        const char* source = SourcePrefix(flags, text);
        size_t used = 0;
        const size_t sourceLen = std::strlen(source);
        // The text has priority: "ElfLib: " takes 8 bytes, so it is left out when the text exceeds
        // 2039.
        if (sourceLen + len <= static_cast<size_t>(App::kLogLineMax)) {
            std::memcpy(m_line, source, sourceLen);
            used = sourceLen;
        }
        std::memcpy(m_line + used, text, len);
        used += len;
        while (used > 0 && (m_line[used - 1] == '\n' || m_line[used - 1] == '\r' || m_line[used - 1] == ' '))
            --used;
        m_line[used] = 0;

        const bool all = flags & MSG_TO_ALL;
        if ((all || (flags & MSG_TO_CONSOLE)) && CConsoleLines::IsWindowConstructed())
            CConsoleLines::Print(QString::fromUtf8(m_line, static_cast<qsizetype>(used)),
                                 ConsoleColour(flags), false);

        const char* severity = SeverityPrefix(flags);
        // Left out whole when it would push the line past 2047 bytes. The console line above goes
        // out without it.
        const size_t severityLen =
            std::strlen(severity) + used <= static_cast<size_t>(App::kLogLineMax) ? std::strlen(severity) : 0;
        if ((all || (flags & MSG_TO_STDOUT)) && App::IsDebugMode()) {
            std::fwrite(severity, 1, severityLen, stdout);
            std::fwrite(m_line, 1, used, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }

        if ((all || (flags & MSG_TO_LOGFILE)) && App::GetLogFilePath() != nullptr) {
            // Checked before appending, so the newest line waits in memory. With an interval of
            // 512, a buffer grown from 500 to 540 bytes is written when the next line arrives;
            // with 0, each line pushes out the one before it.
            if (static_cast<U32>(m_fileBuffer.size()) >= App::GetLogInterval()) WriteBufferLocked();
            m_fileBuffer.append(severity, static_cast<qsizetype>(severityLen));
            m_fileBuffer.append(m_line, static_cast<qsizetype>(used));
            if (used > 0) m_fileBuffer.append('\n');
        }
        return 0;
    }

    bool Open(const char* path)
    {
        if (path == nullptr || *path == 0) return false;
        QMutexLocker lock(&m_mutex);
        // Gathered lines belong to the old file; with none open they are discarded.
        WriteBufferLocked();
        m_file.reset();
        m_file = std::make_unique<QFile>(QString::fromLocal8Bit(path));
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) {
            m_file.reset();
            return false;
        }
        return true;
    }

    void Flush()
    {
        QMutexLocker lock(&m_mutex);
        WriteBufferLocked();
    }

    void Close()
    {
        QMutexLocker lock(&m_mutex);
        WriteBufferLocked();
        m_file.reset();
    }

private:
    void WriteBufferLocked()
    {
        if (m_file && m_file->isOpen() && !m_fileBuffer.isEmpty()) {
            // resize keeps the start of the file: past 16,000,000 bytes the first 16,000 stay and
            // new lines follow them.
            if (m_file->size() > App::kLogFileMaxSize) m_file->resize(App::kLogFileCutSize);
            m_file->write(m_fileBuffer);
            m_file->flush();
        }
        // Cleared even when no file is open, which keeps the buffer from growing without end.
        m_fileBuffer.clear();
    }

    std::mutex m_mutex;
    char m_line[App::kLogLineMax + 1];
    QByteArray m_fileBuffer;
    std::unique_ptr<QFile> m_file;
};

LogWriter& Writer()
{
    static LogWriter writer;
    return writer;
}

} // namespace

namespace App {

int LogMessage(const char* text, U32 flags)
{
    return Writer().Log(text, flags);
}
bool OpenLogFile(const char* path)
{
    return Writer().Open(path);
}
void FlushLogFile()
{
    Writer().Flush();
}
void CloseLogFile()
{
    Writer().Close();
}

// MSG_TO_ALL or MSG_TO_CONSOLE alone gives true, even before the console window exists, so a line
// may still be dropped in Log.
bool HasLogDestination(U32 flags)
{
    const bool all = flags & MSG_TO_ALL;
    return ((all || (flags & MSG_TO_LOGFILE)) && GetLogFilePath() != nullptr) || all ||
           (flags & MSG_TO_CONSOLE) || ((flags & MSG_TO_STDOUT) && IsDebugMode());
}

void QtMessageHook(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    U32 flags;
    switch (type) {
    case QtWarningMsg:
        flags = 0x1A;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        // 0x3C is 0x4 + 0x8 + 0x10 + 0x20: an error that goes to the console as well, unlike the
        // other two cases.
        flags = 0x3C;
        break;
    default:
        flags = 0x19;
        break;
    }
    // Saves the conversion when nothing would take the line; critical and fatal messages carry the
    // console bit and pass.
    if (GetLogFilePath() == nullptr && !IsDebugMode() && !(flags & MSG_TO_CONSOLE)) return;
    LogMessage(text.toUtf8().constData(), flags | MSG_FROM_QT);
    if (type == QtFatalMsg) FlushLogFile(); // Qt aborts right after a fatal message
}

} // namespace App

void ElfLibLogCallback(const char* text, U32 flags)
{
    if (App::HasLogDestination(flags))
        App::LogMessage(text, flags | MSG_FROM_ELFLIB);
}
