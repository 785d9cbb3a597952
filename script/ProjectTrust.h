#pragma once

#include <QByteArray>
#include <QString>

// Which project files may run. Opening a project runs its script, whose commands write files,
// load plugin libraries and connect to hosts, so a project from elsewhere is code to be trusted
// first. A trust is the canonical path of the project file together with the SHA-256 of its
// bytes at that time, kept in the settings under kSettingsKey; the bundled example's text is
// trusted wherever it lies. GUI thread only.
namespace ProjectTrust {

// A map of canonical project path -> hex SHA-256 of the file's bytes.
constexpr const char* kSettingsKey = "AppData/TrustedProjects";

enum class State
{
    Trusted,
    Unknown, // never trusted at this path, or no file
    Changed  // trusted at this path, but its bytes differ since
};

State Check(const QString& path);
bool IsTrusted(const QString& path);
// Records the file's present bytes as trusted at its canonical path: 0, or -1 when it is no
// readable file (nothing is recorded then).
int Trust(const QString& path);
// The hex SHA-256 of the file's bytes; empty when it cannot be read.
QByteArray FileHash(const QString& path);

} // namespace ProjectTrust
