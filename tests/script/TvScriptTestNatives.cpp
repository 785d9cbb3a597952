/*
 * Provides the command handlers and file helpers that the script tests share. Bind registers one
 * Recorder instance per command; when a script runs the command, Recorder turns the raw arguments
 * into text by the command's prototype and appends a record to Calls. Calls and ResetHook are
 * function statics, alive for the whole process, so Reset must run between tests.
 */
#include "TvScriptTestNatives.h"

#include "script/Action.h"
#include "script/TvScript.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The id is a template parameter because a handler is a plain function pointer that receives only
// the arguments.
template <int ID> int Recorder(const U64* args, int count)
{
    SCRIPT_CALL_RECORD record{ID, {}};
    const QStringList params = Action::ParseParams(Action::GetPrototype(ID));
    for (int i = 0; i < count; ++i) {
        // value(i) yields an empty text beyond the end of the list, so an argument without a
        // matching parameter is recorded as a number.
        if (params.value(i).contains(QLatin1String("char")) && params.value(i).contains(QLatin1Char('*')))
            record.args << (TvScript::CheckStringParam(args[i])
                                ? QString::fromUtf8(
                                      reinterpret_cast<const char*>(static_cast<quintptr>(args[i])))
                                : QStringLiteral("<invalid>"));
        else
            record.args << QString::number(I32(args[i]));
    }
    // Recorded before the hook runs, so calls made from inside the hook come after the call that
    // caused them.
    TestNatives::Calls().push_back(record);
    if (ID == Action::CMD_ExecReset && TestNatives::ResetHook()) return TestNatives::ResetHook()();
    return 0;
}

} // namespace

namespace TestNatives {

void Bind()
{
    // The initialiser of a static local runs once, so repeated calls register nothing again.
    static const bool bound = [] {
        using namespace Action;
        RegisterHandler(CMD_UtilLog, &Recorder<CMD_UtilLog>);
        RegisterHandler(CMD_SetDevice, &Recorder<CMD_SetDevice>);
        RegisterHandler(CMD_EditSysVar, &Recorder<CMD_EditSysVar>);
        RegisterHandler(CMD_EditColor, &Recorder<CMD_EditColor>);
        RegisterHandler(CMD_EditFont, &Recorder<CMD_EditFont>);
        RegisterHandler(CMD_DebugSetResetMode, &Recorder<CMD_DebugSetResetMode>);
        RegisterHandler(CMD_Watch, &Recorder<CMD_Watch>);
        RegisterHandler(CMD_ProjAddSvdFile, &Recorder<CMD_ProjAddSvdFile>);
        RegisterHandler(CMD_WinSetDisplayFormat, &Recorder<CMD_WinSetDisplayFormat>);
        RegisterHandler(CMD_SetHostInterface, &Recorder<CMD_SetHostInterface>);
        RegisterHandler(CMD_SetTargetInterface, &Recorder<CMD_SetTargetInterface>);
        RegisterHandler(CMD_SetTIFSpeed, &Recorder<CMD_SetTIFSpeed>);
        RegisterHandler(CMD_FileOpen, &Recorder<CMD_FileOpen>);
        RegisterHandler(CMD_ExecReset, &Recorder<CMD_ExecReset>);
        return true;
    }();
    (void)bound;
}

std::vector<SCRIPT_CALL_RECORD>& Calls()
{
    static std::vector<SCRIPT_CALL_RECORD> calls;
    return calls;
}

std::function<int()>& ResetHook()
{
    static std::function<int()> hook;
    return hook;
}

void Reset()
{
    Calls().clear();
    ResetHook() = nullptr;
}

QString DataPath(const QString& name)
{
    return QStringLiteral(ZELVO_SOURCE_DIR "/tests/script/data/") + name;
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // ASSERT leaves only this function: the test is marked as failed, but the caller carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestNatives
