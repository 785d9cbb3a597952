#pragma once

#include <QByteArray>
#include <QString>

// Which project files may run. Opening a project runs its script, whose commands write files,
// load plugin libraries and connect to hosts, and the probe script beside it, so a project from
// elsewhere is code to be trusted first. A trust is the canonical path of the project file
// together with the SHA-256 of its bytes and of the probe script's beside it at that time, kept
// in the settings under kSettingsKey; the bundled example is trusted where it ships, in the
// source tree this program was built from. GUI thread only.
namespace ProjectTrust {

// A map of canonical project path -> hex SHA-256 of the project file's bytes, a blank and the
// probe script's ("-" for none). Records of the project file alone (stored before the probe
// script was part of a trust) stand for the project with no probe script beside it.
constexpr const char* kSettingsKey = "AppData/TrustedProjects";

enum class State
{
    Trusted,
    Unknown,           // never trusted at this path, or no file
    Changed,           // trusted at this path, but its bytes differ since
    ProbeScriptChanged // the project file as trusted, but a probe script beside it is new or changed
};

State Check(const QString& path);
bool IsTrusted(const QString& path);
// Records the present bytes of the project file and of the probe script beside it as trusted at
// the project's canonical path: 0, or -1 when it is no readable file (nothing is recorded then).
int Trust(const QString& path);
// After the application wrote the project file: its new bytes are trusted, the probe script only
// as it was trusted before (a new one beside it still asks). 0 or -1 as Trust.
int TrustSaved(const QString& path);
// Whether the probe script beside the project may run as it is now: none is there, or it is the
// one the project's trust covers. The device reads it at each connect, long after the project
// opened, so the check is made again there.
bool IsProbeScriptTrusted(const QString& path);
// Records the probe script beside the project as trusted with it, the project file's trust left
// as it was (the bundled example's, which has no record, as it ships). 0, or -1 when the project
// has no trust to extend or the probe script cannot be hashed (unreadable, or larger than a
// project file may be).
int TrustProbeScript(const QString& path);
// The hex SHA-256 of the file's bytes; empty when it cannot be read or is larger than a project
// file may be (TvScript::kMaxProjectFileSize), which is never read.
QByteArray FileHash(const QString& path);

} // namespace ProjectTrust
