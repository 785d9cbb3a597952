#pragma once

#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

// The comment-free texts of the source files the debugger has open, by path. The source window
// puts its texts here; CSrcLoc reads them through the text query this store registers when it
// is created, so the device thread reads a copy under the lock and never touches a widget.
class CSourceTextStore
{
public:
    // Opens a file where the texts come from (the source window) and returns its text.
    using Opener = QString (*)(const QString& path);
    // Turns a text read here into the form the store holds (comments blanked).
    using TextFilter = void (*)(QString& text);

    static CSourceTextStore& GetInstance();

    // Index of the file among the open ones, -1 when it is not open.
    int GetIndex(const QString& path) const;
    // Reads the file when it is not open yet: 0, or -1 when it is no readable file.
    int Open(const QString& path);
    void Close(const QString& path);
    void CloseAll();
    // Holds the text of a file opened elsewhere, replacing any held one.
    void Set(const QString& path, const QString& text);
    // The text of an open file; empty for any other.
    QString GetFilePlainText(const QString& path) const;
    // Used on the GUI thread to open a file asked for; null reads the file here instead.
    void SetOpener(Opener opener) { m_opener.store(opener); }
    void SetTextFilter(TextFilter filter) { m_filter.store(filter); }

private:
    CSourceTextStore();
    static QString Key(const QString& path);
    static QString TextQuery(const QString& path, bool open);
    int Load(const QString& key, QString* text); // the text as read or as held

    mutable std::mutex m_mutex;
    QStringList m_paths;
    QStringList m_texts;
    std::atomic<Opener> m_opener{nullptr};
    std::atomic<TextFilter> m_filter{nullptr};
};
