#include "script/ProjectTrust.h"

#include "script/Project.h"
#include "script/TvScript.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

// examples/demo/demo.tvdebug as it ships; a test keeps the two in step.
constexpr char kExampleHash[] = "26eb6bb0f93ff4b9cdbc359cf8d0adccb4477c0f25291741fcb2e554f525c8a9";
constexpr char kNoProbeScript[] = "-";
// A probe script that is there but cannot be hashed (unreadable, too large): never trusted.
constexpr char kUnhashedProbeScript[] = "?";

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

// The probe script beside the project as a record keeps it: its hash, or "-" for none.
QByteArray ProbeScriptHash(const QString& canonicalProject)
{
    const QString script = CProject::GetTarvoSettingsFile(canonicalProject);
    if (script.isEmpty()) return QByteArray(kNoProbeScript);
    const QByteArray hash = ProjectTrust::FileHash(script);
    return hash.isEmpty() ? QByteArray(kUnhashedProbeScript) : hash;
}

bool IsBundledExample(const QString& canonical, const QByteArray& hash)
{
    static const QString example = CanonicalFile(QStringLiteral(ZELVO_EXAMPLE_PROJECT));
    return hash == kExampleHash && !example.isEmpty() && canonical == example;
}

// The stored record of a project: its file's hash and, when the record has one, the probe
// script's (empty for a record of the project file alone).
bool FindRecord(const QString& canonical, QByteArray* projectHash, QByteArray* probeHash)
{
    // Anything but a map (a damaged or foreign value) trusts nothing.
    const QVariantMap trusted = QSettings().value(Key()).toMap();
    const auto it = trusted.constFind(canonical);
    if (it == trusted.cend()) return false;
    const QList<QByteArray> parts = it.value().toByteArray().split(' ');
    *projectHash = parts.value(0);
    *probeHash = parts.value(1);
    return true;
}

void Store(const QString& canonical, const QByteArray& hash, const QByteArray& probeHash)
{
    QSettings settings;
    QVariantMap trusted = settings.value(Key()).toMap();
    trusted.insert(canonical, probeHash.isEmpty() ? hash : hash + ' ' + probeHash);
    settings.setValue(Key(), trusted);
}

int Record(const QString& path, bool keepProbeScript)
{
    const QString canonical = CanonicalFile(path);
    const QByteArray hash = canonical.isEmpty() ? QByteArray() : ProjectTrust::FileHash(canonical);
    if (hash.isEmpty()) return -1;
    QByteArray probeHash = ProbeScriptHash(canonical);
    if (keepProbeScript) {
        QByteArray oldHash;
        probeHash.clear();
        FindRecord(canonical, &oldHash, &probeHash);
    }
    Store(canonical, hash, probeHash);
    return 0;
}

} // namespace

namespace ProjectTrust {

QByteArray FileHash(const QString& path)
{
    QFile file(path);
    // Bounded like the project file itself: a huge file is never read on the GUI thread.
    if (!file.open(QIODevice::ReadOnly) || file.size() > TvScript::kMaxProjectFileSize) return QByteArray();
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
    const QByteArray probeHash = ProbeScriptHash(canonical);
    if (IsBundledExample(canonical, hash))
        return probeHash == kNoProbeScript ? State::Trusted : State::ProbeScriptChanged;
    QByteArray trustedHash, trustedProbeHash;
    if (!FindRecord(canonical, &trustedHash, &trustedProbeHash)) return State::Unknown;
    if (trustedHash != hash) return State::Changed;
    // A probe script gone since runs nothing: the project's trust holds.
    if (probeHash == kNoProbeScript || (probeHash == trustedProbeHash && probeHash != kUnhashedProbeScript))
        return State::Trusted;
    return State::ProbeScriptChanged;
}

bool IsTrusted(const QString& path)
{
    return Check(path) == State::Trusted;
}

bool IsProbeScriptTrusted(const QString& path)
{
    const QString canonical = CanonicalFile(path);
    if (canonical.isEmpty()) return false;
    const QByteArray probeHash = ProbeScriptHash(canonical);
    if (probeHash == kNoProbeScript) return true;
    QByteArray trustedHash, trustedProbeHash;
    return probeHash != kUnhashedProbeScript && FindRecord(canonical, &trustedHash, &trustedProbeHash) &&
           probeHash == trustedProbeHash;
}

int TrustProbeScript(const QString& path)
{
    const QString canonical = CanonicalFile(path);
    if (canonical.isEmpty()) return -1;
    // A probe script that cannot be hashed cannot be trusted as it is.
    const QByteArray scriptHash = ProbeScriptHash(canonical);
    if (scriptHash == kUnhashedProbeScript) return -1;
    QByteArray hash, probeHash;
    if (!FindRecord(canonical, &hash, &probeHash)) {
        hash = FileHash(canonical);
        if (!IsBundledExample(canonical, hash)) return -1;
    }
    Store(canonical, hash, scriptHash);
    return 0;
}

int Trust(const QString& path)
{
    return Record(path, false);
}

int TrustSaved(const QString& path)
{
    return Record(path, true);
}

} // namespace ProjectTrust
