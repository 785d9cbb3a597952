#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// The texts of the source files the debugger has opened, by path. The source view shows them;
// CSrcLoc reads them through the text query this store registers when it is created.
class CSourceTextStore
{
public:
    static CSourceTextStore& GetInstance();

    // Index of the file among the open ones, -1 when it is not open.
    int GetIndex(const QString& path) const;
    // Reads the file when it is not open yet: 0, or -1 when it is no readable file.
    int Open(const QString& path);
    void Close(const QString& path);
    // The text of an open file; empty for any other.
    QString GetFilePlainText(const QString& path) const;

private:
    CSourceTextStore();
    static QString Key(const QString& path);
    static QString TextQuery(const QString& path, bool open);
    int Load(const QString& key, QString* text); // the text as read or as held

    mutable QMutex m_mutex;
    QStringList m_paths;
    QStringList m_texts;
};
