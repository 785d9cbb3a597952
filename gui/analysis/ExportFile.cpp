/*
 * Supplies exports with default paths, a replaceable date and a writer that prints at most one
 * failure. Loading and saving a directory meet in one settings key built from the dialog name. A
 * writer goes through Open, Write and Close in that order; the first failure sets m_reported,
 * which is not cleared again, so later writes are dropped and Close returns false.
 */
#include "gui/analysis/ExportFile.h"

#include "files/TvFile.h"
#include "gui/framework/ConsoleWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtGlobal>

#include <atomic>

namespace ExportFile {

namespace {

std::atomic<DateSource> g_dateSource{nullptr};

QString DirectoryKey(const QString& dialogName)
{
    return QStringLiteral("AppData/") + dialogName + QStringLiteral("/DefaultDirectory");
}

} // namespace

void SetDateSource(DateSource source)
{
    g_dateSource = source;
}

QDate Today()
{
    // Read once into a local, so the null test and the call use the same pointer even if the
    // source is changed in between.
    const DateSource source = g_dateSource;
    return source ? source() : QDate::currentDate();
}

QString LoadDefaultDirectory(const QString& dialogName)
{
    const QString directory = QSettings().value(DirectoryKey(dialogName)).toString();
    return directory.isEmpty() ? QDir::homePath() : directory;
}

void SaveDefaultDirectory(const QString& dialogName, const QString& filePath)
{
    // canonicalPath() is empty for a directory that does not exist; the directory stored earlier
    // is then kept.
    const QString directory = QFileInfo(filePath).absoluteDir().canonicalPath();
    if (!directory.isEmpty()) QSettings().setValue(DirectoryKey(dialogName), directory);
}

QString DefaultPath(const QString& directory, const QString& name)
{
    const QString path = directory + QLatin1Char('/') + name;
    return IsWritablePath(path) ? path : name;
}

bool IsWritablePath(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir()) return false;
    return TvFile::CanWriteFile(path);
}

QString Quote(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

bool CWriter::Open(const QString& path)
{
    if (path.isEmpty()) {
        Report(QStringLiteral("no file name"));
        return false;
    }
    if (QFileInfo(path).isDir()) {
        Report(QStringLiteral("is a directory"));
        return false;
    }
    if (!m_file.Open(path)) {
        Report(m_file.ErrorString());
        return false;
    }
    return true;
}

void CWriter::Write(const QString& text)
{
    Write(text.toLatin1());
}

void CWriter::Write(const QByteArray& bytes)
{
    if (m_reported || !m_file.IsOpen()) return;
    if (!m_file.Write(bytes)) Report(m_file.ErrorString());
}

bool CWriter::Close()
{
    // Without an open file there is nothing to commit: the result is false after a reported
    // failure, otherwise true.
    if (!m_file.IsOpen()) return !m_reported;
    if (!m_file.Commit()) Report(m_file.ErrorString());
    return !m_reported;
}

void CWriter::Report(const QString& reason)
{
    if (m_reported) return;
    m_reported = true;
    const QString text = m_prefix + reason;
    CConsoleWindow::Print(text);
    qWarning("%s", qPrintable(text));
}

} // namespace ExportFile
