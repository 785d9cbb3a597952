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

CWriter::~CWriter()
{
    if (m_file.isOpen()) Close();
}

bool CWriter::Open(const QString& path)
{
    m_file.setFileName(path);
    if (path.isEmpty() || QFileInfo(path).isDir() ||
        !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Report();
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
    if (m_reported || !m_file.isOpen()) return;
    if (m_file.write(bytes) != bytes.size()) Report();
}

bool CWriter::Close()
{
    if (!m_file.isOpen()) return !m_reported;
    if (!m_file.flush()) Report();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) Report();
    return !m_reported;
}

void CWriter::Report()
{
    if (m_reported) return;
    m_reported = true;
    QString reason = m_file.errorString();
    if (m_file.fileName().isEmpty())
        reason = QStringLiteral("no file name");
    else if (QFileInfo(m_file.fileName()).isDir())
        reason = QStringLiteral("is a directory");
    const QString text = m_prefix + reason;
    CConsoleWindow::Print(text);
    qWarning("%s", qPrintable(text));
}

} // namespace ExportFile
