/*
 * Gives the process one Qt application and one temporary directory, whose path is kept in a
 * function-local static and filled on first use. Init makes that directory first, points the
 * settings into it, and only then builds the application. WriteInput works without Init, since it
 * asks TempDir for the directory itself.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QSettings>

#include <cstdlib>

namespace {

QString& TempPath()
{
    static QString path;
    return path;
}

void RemoveTempDir()
{
    // QDir takes an empty path as the current directory, so that case must not reach the removal.
    if (!TempPath().isEmpty()) QDir(TempPath()).removeRecursively();
}

} // namespace

namespace Fuzz {

QString TempDir()
{
    if (TempPath().isEmpty()) {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/zelvo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        TempPath() = QString::fromLocal8Bit(pattern);
        // Registered after the static path is constructed, so at exit the handler runs before that
        // string is destroyed.
        std::atexit(RemoveTempDir);
    }
    return TempPath();
}

void Init()
{
    if (QCoreApplication::instance()) return;
    // The same input takes the same path each run: hashed containers iterate in one order.
    QHashSeed::setDeterministicGlobalSeed();
    const QString dir = TempDir();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, dir + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope, dir + QStringLiteral("/system"));
    }
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvoFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoFuzz"));
    // QGuiApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "zelvo-fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives for the process: entry points run until exit
}

QString WriteInput(const char* name, const uint8_t* data, size_t size)
{
    const QString path = TempDir() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace Fuzz
