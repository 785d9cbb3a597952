#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// Empties a settings key for the life of the object and puts back what it held (or its absence),
// so a test neither sees nor leaves another test's value.
class ScopedSetting
{
public:
    explicit ScopedSetting(const QString& key) : m_key(key)
    {
        QSettings settings;
        m_had = settings.contains(key);
        m_old = settings.value(key);
        settings.remove(key);
    }
    ~ScopedSetting()
    {
        QSettings settings;
        if (m_had)
            settings.setValue(m_key, m_old);
        else
            settings.remove(m_key);
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString m_key;
    QVariant m_old;
    bool m_had = false;
};
