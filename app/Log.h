#pragma once

#include "app/Types.h"

#include <QtGlobal>

// Bits of a log line's flags word: severity, destinations and source.
enum MSG_INFO_FLAGS : U32
{
    MSG_INFO = 0x1,
    MSG_WARNING = 0x2,
    MSG_ERROR = 0x4,
    MSG_TO_STDOUT = 0x8,   // honoured only in debug mode
    MSG_TO_LOGFILE = 0x10, // honoured only when a log file was named
    MSG_TO_CONSOLE = 0x20,
    MSG_TO_ALL = 0x40,
    MSG_FROM_QT = 0x80,
    MSG_FROM_ELFLIB = 0x100,
    MSG_FROM_PROBE = 0x200,
    MSG_FROM_DEVICE = 0x800,
};

namespace App {

constexpr int kLogLineMax = 2047;
constexpr qint64 kLogFileMaxSize = 16000000;
constexpr qint64 kLogFileCutSize = 16000;

// The one log writer, callable from any thread. 0 when the line was taken, -1 for a null or
// empty text.
int LogMessage(const char* text, U32 flags);

// Opens (appending) the log file named on the command line; false when none could be opened.
bool OpenLogFile(const char* path);
// Writes the gathered lines to the log file now. Runs at exit as well.
void FlushLogFile();
// Closes the log file after writing what was gathered.
void CloseLogFile();

// True when a line with these flags has at least one destination available.
bool HasLogDestination(U32 flags);

// Qt's message hook: installed with qInstallMessageHandler.
void QtMessageHook(QtMsgType type, const QMessageLogContext& context, const QString& text);

} // namespace App

// The symbol library's log callback.
void ElfLibLogCallback(const char* text, U32 flags);
