/*
 * Holds the texts of open files in two parallel lists, paths and texts, where one index means one
 * file and one mutex guards both. Paths pass through Key before a lookup, so different spellings
 * of a path meet in one entry. Load hands out a held text, or reads, filters and keeps a new one;
 * Set puts a text in directly. TextQuery, registered by the constructor, answers CSrcLoc from the
 * lists, through Load or through the opener.
 */
#include "files/SourceTextStore.h"

#include "app/SrcLoc.h"
#include "files/TvFile.h"

#include <QCoreApplication>
#include <QThread>

CSourceTextStore& CSourceTextStore::GetInstance()
{
    static CSourceTextStore store;
    return store;
}

CSourceTextStore::CSourceTextStore()
{
    CSrcLoc::SetFileTextQuery(&CSourceTextStore::TextQuery);
}

QString CSourceTextStore::Key(const QString& path)
{
    return TvFile::CleanPath(path);
}

// The opener runs on the GUI thread alone. On another thread, or without an opener, Load reads the
// file, and a failed read leaves the text empty.
QString CSourceTextStore::TextQuery(const QString& path, bool open)
{
    CSourceTextStore& store = GetInstance();
    if (!open) return store.GetFilePlainText(path);
    const Opener opener = store.m_opener.load();
    if (opener && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return opener(path);
    QString text;
    store.Load(Key(path), &text);
    return text;
}

int CSourceTextStore::GetIndex(const QString& path) const
{
    const QString key = Key(path);
    QMutexLocker lock(&m_mutex);
    return int(m_paths.indexOf(key));
}

int CSourceTextStore::Open(const QString& path)
{
    return Load(Key(path), nullptr);
}

int CSourceTextStore::Load(const QString& key, QString* text)
{
    if (key.isEmpty()) return -1;
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype index = m_paths.indexOf(key);
        if (index >= 0) {
            if (text) *text = m_texts[index];
            return 0;
        }
    }
    // Read outside the lock; a second reader of the same file only repeats the work.
    if (!TvFile::IsFile(key)) return -1;
    QString read = TvFile::ReadTextFile(key);
    // Filtered before it is copied or stored, so the caller and the list get the same form.
    if (const TextFilter filter = m_filter.load()) filter(read);
    if (text) *text = read;
    QMutexLocker lock(&m_mutex);
    // Looked up again because another thread may have added the file while the lock was free; a
    // text already held then stays.
    if (!m_paths.contains(key)) {
        m_paths.append(key);
        m_texts.append(read);
    }
    return 0;
}

void CSourceTextStore::Close(const QString& path)
{
    const QString key = Key(path);
    QMutexLocker lock(&m_mutex);
    const qsizetype index = m_paths.indexOf(key);
    if (index < 0) return;
    m_paths.removeAt(index);
    m_texts.removeAt(index);
}

void CSourceTextStore::CloseAll()
{
    QMutexLocker lock(&m_mutex);
    m_paths.clear();
    m_texts.clear();
}

void CSourceTextStore::Set(const QString& path, const QString& text)
{
    const QString key = Key(path);
    if (key.isEmpty()) return;
    QMutexLocker lock(&m_mutex);
    const qsizetype index = m_paths.indexOf(key);
    if (index >= 0) {
        m_texts[index] = text;
        return;
    }
    m_paths.append(key);
    m_texts.append(text);
}

QString CSourceTextStore::GetFilePlainText(const QString& path) const
{
    const QString key = Key(path);
    QMutexLocker lock(&m_mutex);
    const qsizetype index = m_paths.indexOf(key);
    return index < 0 ? QString() : m_texts[index];
}
