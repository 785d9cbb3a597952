// A command line as the console takes it: found by name and argument count, its arguments stored
// on the command's QAction and the command triggered when enabled. Every command is linked to an
// action whose slot reads the arguments the way command slots do (count check, number texts
// through the one number reader) and echoes the command text, instead of running the command.
#include "FuzzSupport.h"
#include "app/NumberText.h"
#include "script/Action.h"

#include <QAction>
#include <QObject>

namespace {

void ReadArgs(int id)
{
    const QStringList args = Action::GetArgs(id);
    Action::CheckParamCount(id, -1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (Action::IsTextParam(id, int(i))) continue;
        bool ok = false;
        const I64 value = Util::TextToInteger<I64>(args[i], &ok);
        if (!ok) Action::SetError(id, QStringLiteral("invalid argument"), args[i]);
        Action::SetResult(id, value);
    }
    Action::GetSingleArg(id);
    // The echo a console prints, and the line it would run again from its history.
    bool again = false;
    Action::ParseCommandLine(Action::GetCommandText(id), &again);
}

void LinkAll()
{
    static QObject owner;
    for (int id = 0; id < Action::CMD_END; ++id) {
        QAction* action = new QAction(&owner);
        Action::LinkAction(action, id);
        Action::SetEnabled(action, true);
        QObject::connect(action, &QAction::triggered, [id] { ReadArgs(id); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool linked = (Fuzz::Init(), LinkAll(), true);
    (void)linked;
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const ACTION_INFO info = Action::ParseCommandLine(line, &ok);
    if (ok) {
        if (Action::IsEnabled(info.id))
            Action::Trigger(info.id);
        else
            Action::ClearArgs(info.id);
        Action::ClearArgs(info.id);
    }
    return 0;
}
