#pragma once

#include "app/Types.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <span>

struct SCRIPT_CONTEXT;

// One event function of a project: what the main window calls at a fixed moment of a session,
// with the comment block and template body a new project file carries for it.
struct PROJ_EVENT_INFO
{
    I32 id;
    QString prototype; // "void OnProjectLoad (void);"
    QString comment;   // comment block, every line 70 characters and a LF
    QString body;      // template body
};

// The front end of the project-script engine: the one script of the process, its project file,
// its error state and the event-function calls now running. GUI thread only.
namespace TvScript {

constexpr int kEventCount = 15;
// The ids of the event functions, in the order of the event table.
constexpr int kOnProjectLoad = 1;
constexpr int kTargetReset = 2;
constexpr int kBeforeTargetReset = 3;
constexpr int kAfterTargetReset = 4;
constexpr int kDebugStart = 5;
constexpr int kTargetConnect = 6;
constexpr int kBeforeTargetConnect = 7;
constexpr int kAfterTargetConnect = 8;
constexpr int kTargetDownload = 9;
constexpr int kBeforeTargetDownload = 10;
constexpr int kAfterTargetDownload = 11;
constexpr int kBeforeTargetDisconnect = 12;
constexpr int kAfterTargetDisconnect = 13;
constexpr int kAfterTargetHalt = 14;
constexpr int kBeforeTargetResume = 15;
// Calls are refused above this level, so at most 11 event functions run nested.
constexpr int kMaxCallLevel = 10;
// Interval of the timer that runs a deferred parse once no event function runs.
constexpr int kPendingIntervalMs = 10;
// A project file larger than this is refused before any of it is read or hashed.
constexpr qint64 kMaxProjectFileSize = qint64(16) * 1024 * 1024;
// The error of such a file.
constexpr const char* kProjectFileTooLarge = "project file is larger than 16 MB";
// Whether the file is larger than kMaxProjectFileSize.
bool IsProjectFileTooLarge(const QString& path);

// The 15 records in id order.
std::span<const PROJ_EVENT_INFO> GetEventTable();
// The record with that id; null when there is none.
const PROJ_EVENT_INFO* GetEventInfo(int id);

// --- Loading and closing ---

// Clears the close request, stores the path and loads the file; -1 also when the script has
// no OnProjectLoad (reported as the script's error).
int Open(const QString& path);
// Reads the file and parses it; "file not found" when it is no file, kProjectFileTooLarge when it
// is too large.
int Load(const QString& path);
// Replaces the loaded script. While an event function runs, the text is kept pending (close and
// abort requested, -1, no error) and parsed by a 10 ms timer once the call level is 0.
int Parse(const QString& text);
// 1 when the project file changed on disk and was loaded again, else 0 (a change seen while an
// event function runs is loaded by the same timer once it has returned).
int LoadProjectFile();
bool HasFileChanged();
// Writes the loaded text atomically: 0, or -1 with the old file, path and hash kept.
// 0, or -1 with the reason in *reason (when given).
int SaveProjectFile(const QString& path, QString* reason = nullptr);
void Close();
QString GetFilePath();
void SetFilePath(const QString& path);
// The loaded UTF-8 text; empty when no script is loaded.
QByteArray GetText();

// Sets the close request and the engine's abort flag: running statements stop, no call starts.
void RequestClose();
bool IsCloseRequested();
bool HasError();
int GetCallLevel();
// The id of the event function that started last; -1 once it returned.
int GetRunningFunction();
// A parse or reload is waiting for the running calls to end.
bool HasPendingParse();
// The pending timer's work; does nothing while an event function runs.
void OnPendingTimeout();

// --- Event functions ---

int ExecuteUserFunction(int id);
bool HasUserFunction(int id);
QString GetEventFunctionName(int id);
QString GetUserFunctionName(int id);
// A new project file: every event's comment block and template, OnProjectLoad holding the lines.
QString BuildProjectFileText(const QStringList& commandLines);

// --- Errors ---

void OnScriptError(const char* message, U32 line, const char* lineStart);
QString GetErrorText();
void ReportMissingUserFunction(int id);
void ReportScriptFunctionError(int id);

// --- Engine set-up ---

void RegisterConstants(SCRIPT_CONTEXT* context);
void RegisterApiFunctions(SCRIPT_CONTEXT* context);

// --- String arguments of natives ---

// True when the address lies in the script heap; otherwise prints the refusal in the console.
bool CheckStringParam(U64 address);
// Prints the line in the console's error colour.
void PrintErrorLine(const QString& text);

// The window layer hands in the current colour table; until then console lines use the
// default colours.
void SetColorSource(QColor (*colorOf)(int id));

} // namespace TvScript
