#pragma once

#include "app/Types.h"

#include <QString>
#include <QStringList>
#include <QThread>

// Process-wide facts: debug mode, the GUI thread, application directories, the command line,
// and the product's names and version.
namespace App {

bool IsDebugMode();
void SetDebugMode(bool on);

Qt::HANDLE GetGuiThreadId();
void SetGuiThreadId(Qt::HANDLE id);
bool IsGuiThread();

QString GetCompanyName();
QString GetProductName();
QString GetProductTitle(bool withVersion, bool withSubtitle);
QString GetVersionString();
QString GetVersionLetter(int n);
QString GetBuildDate();

QString GetAppDir();
QString GetAppBundleDir();
QString GetCurrentDir();
QString GetConfigDir();
QString GetLibDir();
QString GetDocDir();
QString GetPluginDir();
QString GetPeripheralsDir();
// The directory a file dialog starts in for a file of this kind (defined in the files library).
QString GetDefaultDirOfFile(const QString& path);
// Points the application directory somewhere else (tests use a temporary tree); an empty text
// goes back to the executable's directory.
void SetAppDir(const QString& dir);

// All process arguments, the program path first. Set by the process entry from the Qt
// application; setting them again forgets the options parsed from the earlier list.
void SetProcessArguments(const QStringList& arguments);
QStringList GetProcessArguments();
QStringList GetArguments();
QString GetCommandLine();

// True when the list holds "--debug" or "--d" as a whole argument.
bool HasDebugSwitch(const QStringList& arguments);
// The first argument (program path excluded) that is neither an option nor an option's value:
// the project to open. Empty when there is none.
QString GetProjectArgument();

const char* GetLogFilePath();
U32 GetLogInterval();

struct LogOptions
{
    QByteArray logFilePath; // empty: no log file
    U32 logInterval = 512;
};
// Parses "--logfile" and "--loginterval" from the arguments without the program path.
LogOptions ParseLogOptions(const QStringList& arguments);

} // namespace App
