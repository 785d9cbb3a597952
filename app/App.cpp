/*
 * Answers process-wide questions about paths, arguments, log options and version. The debug flag
 * and GUI thread id are atomics; the rest sits in one State object behind a mutex. Arguments come
 * from SetProcessArguments when it was called, otherwise from the Qt application object. Log
 * options are parsed from them on the first log query and cached until the arguments are set
 * again. Most directory getters build on GetAppDir, so SetAppDir redirects the configuration,
 * library, document and plugin paths together.
 */
#include "app/App.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>
#include <mutex>

namespace {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 40;
constexpr int kVersionLetter = 3;

std::atomic<bool> g_debugMode{false};
std::atomic<Qt::HANDLE> g_guiThreadId{nullptr};

struct State
{
    std::mutex mutex;
    QString appDir;
    bool appDirKnown = false;
    QStringList arguments;
    bool argumentsSet = false;
    bool optionsParsed = false;
    App::LogOptions options;
    QByteArray logFilePath; // kept alive for GetLogFilePath's pointer
};

// Built on first use, so static initialisers elsewhere can call in before main() without depending
// on construction order.
State& GetState()
{
    static State state;
    return state;
}

// Without an application object there are no arguments yet (tests, early static code).
QStringList ApplicationArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

// The caller holds s.mutex, which is not recursive, so nothing here may call a function that locks
// it. A first query made before any arguments exist caches the defaults until SetProcessArguments
// runs.
void ParseOptionsLocked(State& s)
{
    if (s.optionsParsed) return;
    QStringList args = s.argumentsSet ? s.arguments : ApplicationArguments();
    if (!args.isEmpty()) args.removeFirst();
    s.options = App::ParseLogOptions(args);
    s.logFilePath = s.options.logFilePath;
    s.optionsParsed = true;
}

// Index of the value following the first matching option that has one, -1 when none.
int FindOptionValue(const QStringList& args, const char* option)
{
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i].trimmed().toLower() == QLatin1String(option)) return i + 1;
    return -1;
}

// Compares trimmed and without regard to case, as FindOptionValue does, so the project search
// skips the same options the parser reads.
bool IsOptionWithValue(const QString& arg)
{
    const QString a = arg.trimmed().toLower();
    return a == "--logfile" || a == "--loginterval";
}

bool IsSwitch(const QString& arg)
{
    return arg == "--debug" || arg == "--d";
}

} // namespace

namespace App {

bool IsDebugMode()
{
    return g_debugMode.load(std::memory_order_relaxed);
}
void SetDebugMode(bool on)
{
    g_debugMode.store(on, std::memory_order_relaxed);
}

Qt::HANDLE GetGuiThreadId()
{
    return g_guiThreadId.load();
}
void SetGuiThreadId(Qt::HANDLE id)
{
    g_guiThreadId.store(id);
}
bool IsGuiThread()
{
    return QThread::currentThreadId() == GetGuiThreadId();
}

QString GetCompanyName()
{
    return QStringLiteral("Halvik");
}
QString GetProductName()
{
    return QStringLiteral("Zelvo");
}

QString GetProductTitle(bool withVersion, bool withSubtitle)
{
    QString title = GetProductName();
    if (withSubtitle) title += QStringLiteral(" - The Tarvo Debugger");
    if (withVersion) title += QLatin1Char(' ') + GetVersionString();
    return title;
}

// The minor number is padded to two digits: 2, 40 and letter 3 give "V2.40c", while a minor of 5
// would read "05".
QString GetVersionString()
{
    return QStringLiteral("V%1.%2%3")
        .arg(kVersionMajor)
        .arg(kVersionMinor, 2, 10, QLatin1Char('0'))
        .arg(GetVersionLetter(kVersionLetter));
}

// 1 to 26 give a to z; 27 to 125 give z and two digits, so 27 is "z01" and 125 is "z99". Anything
// outside yields an empty text.
QString GetVersionLetter(int n)
{
    if (n < 1) return QString();
    if (n <= 26) return QString(QChar('a' + n - 1));
    if (n <= 125) {
        const int rest = n - 26;
        return QStringLiteral("z%1%2").arg(rest / 10).arg(rest % 10);
    }
    return QString();
}

QString GetBuildDate()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    QDateTime when = exe.birthTime();
    // Not every file system records a creation time; the modification time stands in.
    if (!when.isValid()) when = exe.lastModified();
    return when.toString(Qt::ISODate).left(10);
}

QString GetAppDir()
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    if (!s.appDirKnown) {
        const QString exe = QCoreApplication::applicationFilePath();
        s.appDir = exe.isEmpty() ? QString() : QFileInfo(exe).canonicalPath();
        // An empty path is not cached, so a call made before the application object exists does
        // not fix the result for later ones.
        s.appDirKnown = !exe.isEmpty();
    }
    return s.appDir;
}

void SetAppDir(const QString& dir)
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    s.appDir = dir;
    s.appDirKnown = !dir.isEmpty();
}

QString GetAppBundleDir()
{
    return GetAppDir();
}
QString GetCurrentDir()
{
    return QDir::currentPath();
}
QString GetConfigDir()
{
    return GetAppDir() + "/Config/";
}
QString GetLibDir()
{
    return GetAppDir() + "/Lib/";
}
QString GetDocDir()
{
    return GetAppDir() + "/Doc/";
}
QString GetPluginDir()
{
    return GetAppDir() + "/Plugins/";
}
QString GetPeripheralsDir()
{
    return GetConfigDir() + "Peripherals/";
}

void SetProcessArguments(const QStringList& arguments)
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    s.arguments = arguments;
    s.argumentsSet = true;
    s.optionsParsed = false;
}

QStringList GetProcessArguments()
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    return s.argumentsSet ? s.arguments : ApplicationArguments();
}

QStringList GetArguments()
{
    QStringList args = GetProcessArguments();
    if (!args.isEmpty()) args.removeFirst();
    return args;
}

QString GetCommandLine()
{
    QStringList args = GetProcessArguments();
    if (!args.isEmpty()) {
        // canonicalFilePath is empty when the file does not exist; the path then stays as given.
        const QString canonical = QFileInfo(args.first()).canonicalFilePath();
        if (!canonical.isEmpty()) args.first() = canonical;
    }
    return args.join(QLatin1Char(' '));
}

bool HasDebugSwitch(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (IsSwitch(a)) return true;
    return false;
}

// With "--logfile a.log --d p" the index jumps over a.log, passes the switch and returns p.
QString GetProjectArgument()
{
    const QStringList args = GetArguments();
    for (int i = 0; i < args.size(); ++i) {
        if (IsOptionWithValue(args[i])) {
            ++i; // skip its value
            continue;
        }
        if (IsSwitch(args[i]) || args[i].startsWith("--")) continue;
        return args[i];
    }
    return QString();
}

LogOptions ParseLogOptions(const QStringList& args)
{
    LogOptions o;
    const int file = FindOptionValue(args, "--logfile");
    if (file >= 0) {
        QString path = args[file];
        path.remove(QLatin1Char('"'));
        o.logFilePath = path.trimmed().toLatin1().left(255);
    }
    const int interval = FindOptionValue(args, "--loginterval");
    if (interval >= 0) {
        bool ok = false;
        const uint v = args[interval].toUInt(&ok, 10);
        // An unreadable number gives 0, not the default of 512; the log writer then empties its
        // buffer before each new line.
        o.logInterval = ok ? v : 0;
    }
    return o;
}

// The pointer refers to the State's own array and stays valid until the options are parsed again
// after SetProcessArguments.
const char* GetLogFilePath()
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    ParseOptionsLocked(s);
    return s.logFilePath.isEmpty() ? nullptr : s.logFilePath.constData();
}

U32 GetLogInterval()
{
    State& s = GetState();
    QMutexLocker lock(&s.mutex);
    ParseOptionsLocked(s);
    return s.options.logInterval;
}

} // namespace App
