#pragma once

// What the export tests share: the lines of a written file and the warnings the writers give.
#include <QDate>
#include <QFile>
#include <QStringList>

inline QDate FixedExportDate()
{
    return QDate(2024, 3, 7);
}

// The file's lines as written one byte a character; the text after the last line feed last.
inline QStringList ReadExportLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
}

// The "Cannot export" warnings given while it lives.
class CExportWarnings
{
public:
    CExportWarnings()
    {
        Texts().clear();
        m_previous = qInstallMessageHandler(&CExportWarnings::Handler);
    }
    ~CExportWarnings() { qInstallMessageHandler(m_previous); }
    static QStringList& Texts()
    {
        static QStringList texts;
        return texts;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("Cannot export"))) Texts().append(text);
    }
    QtMessageHandler m_previous = nullptr;
};
