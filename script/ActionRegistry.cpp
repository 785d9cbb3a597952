#include "script/Action.h"

#include "app/ConsoleLines.h"
#include "app/TextUtil.h"

#include <QAction>
#include <QHash>

#include <initializer_list>

namespace {

// The enabled flag of every QAction SetEnabled has written, read back by IsEnabled (a dynamic
// property cost a lookup by name and a QVariant on each call: the windows set their flags many
// times at start). Only linked actions keep a flag (linking sets it); an entry is dropped when its
// action is unlinked or destroyed.
QHash<const QAction*, bool>& EnabledFlags()
{
    static auto* flags = new QHash<const QAction*, bool>; // never destroyed, like the records
    return *flags;
}

QHash<int, I64>& Results()
{
    static QHash<int, I64> results;
    return results;
}

bool HoldsArgList(const QAction* action)
{
    return action->data().typeId() == QMetaType::QStringList;
}

QStringList ArgTexts(std::initializer_list<const QVariant*> args, bool unquote)
{
    QStringList texts;
    for (const QVariant* arg : args) {
        if (!arg->isValid()) continue;
        texts.append(unquote ? Util::Unquote(arg->toString()) : arg->toString());
    }
    return texts;
}

Action::DisabledPrinter g_disabledPrinter = nullptr;
Action::EnableJudge g_enableJudge = nullptr;
Action::CommandPreparer g_commandPreparer = nullptr;

// Without a console window the line goes into the output ring as it is.
void PrintCommandDisabled(const QString& name)
{
    if (g_disabledPrinter)
        g_disabledPrinter(name);
    else
        CConsoleLines::Print(name + QStringLiteral(": Command disabled"));
}

} // namespace

namespace Action {

void SetEnabled(QAction* action, bool enabled)
{
    if (!action) return;
    if (GetIdByQAction(action) >= 0) EnabledFlags().insert(action, enabled);
    action->setEnabled(enabled);
}

void ForgetFlag(const QAction* action)
{
    EnabledFlags().remove(action);
}

bool IsEnabled(int id)
{
    const QAction* action = GetQAction(id);
    return action && EnabledFlags().value(action, false);
}

void SetArgs(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
             const QVariant& a5, const QVariant& a6, const QVariant& a7)
{
    QStringList texts = ArgTexts({&a1, &a2, &a3, &a4, &a5, &a6, &a7}, true);
    SetArgList(id, texts);
}

void SetArgList(int id, const QStringList& args)
{
    if (QAction* action = GetQAction(id)) action->setData(args);
}

QStringList GetArgs(int id)
{
    const QAction* action = GetQAction(id);
    if (!action || !HoldsArgList(action)) return {};
    QStringList args = action->data().toStringList();
    for (QString& arg : args)
        arg.remove(QLatin1Char('"'));
    return args;
}

QString GetSingleArg(int id)
{
    const QAction* action = GetQAction(id);
    if (!action || !HoldsArgList(action)) return QString();
    const QStringList args = GetArgs(id);
    if (args.size() == 1) return args.front();
    SetError(id, QStringLiteral("wrong parameter count"));
    return QString();
}

void ClearArgs(int id)
{
    if (QAction* action = GetQAction(id)) {
        action->setData(QVariant());
        action->setWhatsThis(QString());
    }
}

void SetError(int id, const QString& text, const QString& detail)
{
    QAction* action = GetQAction(id);
    if (!action) return;
    if (GetArgs(id).size() > 1 && !detail.isEmpty())
        action->setWhatsThis(text + QStringLiteral(": ") + detail);
    else
        action->setWhatsThis(text);
}

QString GetError(int id)
{
    const QAction* action = GetQAction(id);
    return action ? action->whatsThis() : QString();
}

void SetSilent(int id)
{
    if (QAction* action = GetQAction(id)) action->setData(0);
}

bool IsSilent(int id)
{
    const QAction* action = GetQAction(id);
    if (!action) return false;
    const QVariant data = action->data();
    return data.typeId() == QMetaType::Int && data.toInt() == 0;
}

void SetResult(int id, I64 result)
{
    Results().insert(id, result);
}

I64 GetResult(int id)
{
    return Results().value(id, 0);
}

bool CheckParamCount(int id, int minimum)
{
    if (!GetQAction(id)) return true;
    const int maximum = GetParamCount(id);
    if (minimum == -1) minimum = maximum;
    const int count = static_cast<int>(GetArgs(id).size());
    if (minimum <= count && count <= maximum) return true;
    SetError(id, QStringLiteral("wrong parameter count"));
    return false;
}

// Trigger after the command's windows were prepared.
static int TriggerPrepared(int id)
{
    QAction* action = GetQAction(id);
    if (IsEnabled(id)) {
        action->trigger(); // the slots run before trigger() returns
        return 0;
    }
    // Arguments stored for a run that never happens must not reach a later menu trigger.
    if (action) action->setData(QVariant());
    PrintCommandDisabled(GetCommandName(id));
    return -1;
}

int Trigger(int id)
{
    if (id < 0 || id >= CMD_END) return -1;
    PrepareCommand(id);
    return TriggerPrepared(id);
}

void SetCommandPreparer(CommandPreparer preparer)
{
    g_commandPreparer = preparer;
}

void PrepareCommand(int id)
{
    if (g_commandPreparer && id >= 0 && id < CMD_END) g_commandPreparer(id);
}

void SetDisabledPrinter(DisabledPrinter printer)
{
    g_disabledPrinter = printer;
}

void SetEnableJudge(EnableJudge judge)
{
    g_enableJudge = judge;
}

I64 Execute(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
            const QVariant& a5, const QVariant& a6, const QVariant& a7)
{
    if (id < 0 || id >= CMD_END) return -1;
    const QStringList texts = ArgTexts({&a1, &a2, &a3, &a4, &a5, &a6, &a7}, false);
    if (!texts.isEmpty()) SetArgList(id, texts);
    // A window the command reaches is built before the command is judged.
    PrepareCommand(id);
    // The enabled state was last judged without these arguments: judged again with them, and
    // again once the run has used them up.
    const bool judgeAgain = g_enableJudge && !texts.isEmpty() && !IsEnabled(id);
    if (judgeAgain) g_enableJudge();
    const int triggered = TriggerPrepared(id);
    if (judgeAgain) g_enableJudge();
    if (triggered != 0) return -1;
    return GetResult(id);
}

} // namespace Action
