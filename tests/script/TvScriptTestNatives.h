#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Test natives bound to a few commands through the handler registration: each records the
// command and the arguments it saw (texts through TvScript::CheckStringParam, "<invalid>" when
// refused). Exec.Reset runs the hook a test installs, so a test can act inside a running call.
struct SCRIPT_CALL_RECORD
{
    int id;
    QStringList args;
};

namespace TestNatives {

// Binds the natives once per process.
void Bind();
std::vector<SCRIPT_CALL_RECORD>& Calls();
// Runs inside Exec.Reset; its result is the native's result.
std::function<int()>& ResetHook();
void Reset();

QString DataPath(const QString& name);
// Writes the whole file; a failure fails the test.
void WriteFile(const QString& path, const QByteArray& data);
// The file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

} // namespace TestNatives
