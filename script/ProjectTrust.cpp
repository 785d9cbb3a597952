#include "script/ProjectTrust.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

// examples/demo/demo.tvdebug as it ships; a test keeps the two in step.
constexpr char kExampleHash[] = "26eb6bb0f93ff4b9cdbc359cf8d0adccb4477c0f25291741fcb2e554f525c8a9";

QString Key()
{
    return QLatin1String(ProjectTrust::kSettingsKey);
}

// Symbolic links and "..": one project file, one entry.
QString CanonicalFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.canonicalFilePath() : QString();
}

} // namespace

namespace ProjectTrust {

QByteArray FileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QByteArray();
    return hash.result().toHex();
}

State Check(const QString& path)
{
    const QString canonical = CanonicalFile(path);
    if (canonical.isEmpty()) return State::Unknown;
    const QByteArray hash = FileHash(canonical);
    if (hash.isEmpty()) return State::Unknown;
    if (hash == kExampleHash) return State::Trusted;
    // Anything but a map (a damaged or foreign value) trusts nothing.
    const QVariantMap trusted = QSettings().value(Key()).toMap();
    const auto it = trusted.constFind(canonical);
    if (it == trusted.cend()) return State::Unknown;
    return it.value().toByteArray() == hash ? State::Trusted : State::Changed;
}

bool IsTrusted(const QString& path)
{
    return Check(path) == State::Trusted;
}

int Trust(const QString& path)
{
    const QString canonical = CanonicalFile(path);
    const QByteArray hash = canonical.isEmpty() ? QByteArray() : FileHash(canonical);
    if (hash.isEmpty()) return -1;
    QSettings settings;
    QVariantMap trusted = settings.value(Key()).toMap();
    trusted.insert(canonical, hash);
    settings.setValue(Key(), trusted);
    return 0;
}

} // namespace ProjectTrust
