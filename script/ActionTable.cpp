#include "script/Action.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QLatin1StringView>
#include <QStringList>
#include <QtDebug>

#include <iterator>

namespace {

QString Prototype(const char* inner)
{
    if (*inner == '\0') return QString();
    return QStringLiteral("__api__ int ") + QLatin1StringView(inner) + QLatin1Char(';');
}

// The rows as plain text: a table of literals compiles in a moment, where one QString literal per
// field makes the compiler build some two thousand string objects in a single initialiser.
struct ActionRow
{
    U8 echo;
    U8 echoAfterPerform;
    const char* shortcut;
    const char* shortcut2;
    const char* prototype;
    const char* argNames;
    const char* menuText;
    const char* description;
    const char* objectName;
};

constexpr ActionRow kActionRows[] = {
#define ACTION_ROW(name, echo, after, key, key2, proto, args, menu, desc)                                    \
    {echo, after, key, key2, proto, args, menu, desc, "action" #name},
#include "script/ActionList.h"
#undef ACTION_ROW
};
static_assert(std::size(kActionRows) == Action::CMD_END);

// The records, built on first use. Only `action` and `handler` change afterwards.
ACTION_INFO* Records()
{
    // Never destroyed: actions that outlive the statics (destroyed at exit) still unlink here.
    static ACTION_INFO* const records = [] {
        auto* built = new ACTION_INFO[Action::CMD_END + 1]; // the last is the end record: id 294, no texts
        for (int id = 0; id < Action::CMD_END; ++id) {
            const ActionRow& row = kActionRows[id];
            ACTION_INFO& record = built[id];
            record.id = id;
            record.echo = row.echo;
            record.echoAfterPerform = row.echoAfterPerform;
            record.shortcut = QString::fromUtf8(row.shortcut);
            record.shortcut2 = QString::fromUtf8(row.shortcut2);
            record.prototype = Prototype(row.prototype);
            record.argNames = QString::fromUtf8(row.argNames);
            record.description = QString::fromUtf8(row.description);
            record.menuText = QString::fromUtf8(row.menuText);
            record.objectName = QString::fromUtf8(row.objectName);
        }
        return built;
    }();
    return records;
}

bool InTable(int id)
{
    return id >= 0 && id < Action::CMD_END;
}

// QAction -> command number. A record re-linked to a newer QAction keeps the older pair, so a
// window whose QAction was linked first still finds its command.
QHash<QAction*, int>& ReverseMap()
{
    static auto* map = new QHash<QAction*, int>; // never destroyed, like the records
    return *map;
}

// Every live action linked to a command, oldest first.
QHash<int, QList<QAction*>>& LinkedActions()
{
    static auto* map = new QHash<int, QList<QAction*>>; // never destroyed, like the records
    return *map;
}

// Drops the action's links; a command linked to it moves back to the newest live action
// linked before it, if any.
void ForgetAction(QAction* action, int id)
{
    ReverseMap().remove(action);
    Action::ForgetFlag(action);
    QList<QAction*>& alive = LinkedActions()[id];
    alive.removeAll(action);
    if (Records()[id].action == action) Records()[id].action = alive.isEmpty() ? nullptr : alive.last();
}

QStringList& UnlinkedNames()
{
    static QStringList names;
    return names;
}

// Every window links each of its actions by name at start: a lookup by name instead of a pass
// over the table per action. No two names of the table differ only in letter case, and the forms
// spell them as the table does: another spelling is looked for among the names of its length.
int FindByObjectName(const QString& name)
{
    if (name.isEmpty()) return -1;
    const ACTION_INFO* records = Records();
    static const QHash<QString, int> ids = [records] {
        QHash<QString, int> built;
        built.reserve(Action::CMD_END);
        for (int id = 0; id < Action::CMD_END; ++id)
            built.insert(records[id].objectName, id);
        return built;
    }();
    const auto found = ids.constFind(name);
    if (found != ids.constEnd()) return *found;
    for (int id = 0; id < Action::CMD_END; ++id) {
        const QString& known = records[id].objectName;
        if (known.size() == name.size() && known.compare(name, Qt::CaseInsensitive) == 0) return id;
    }
    return -1;
}

// What linking sets on a record's QActions, made once per record: its key and the tool tip
// that shows the key.
struct LINK_TEXTS
{
    QKeySequence key;
    QString toolTip;
    bool made = false;
};

const LINK_TEXTS& LinkTexts(int id)
{
    static auto* texts = new LINK_TEXTS[Action::CMD_END]; // never destroyed, like the records
    LINK_TEXTS& made = texts[id];
    if (!made.made) {
        const ACTION_INFO& record = Records()[id];
        // Records that share a key text parse it once.
        struct PARSED_KEY
        {
            QKeySequence key;
            QString text;
        };
        static QHash<QString, PARSED_KEY> parsed;
        auto key = parsed.constFind(record.shortcut);
        if (key == parsed.constEnd()) {
            const QKeySequence sequence =
                QKeySequence::fromString(record.shortcut, QKeySequence::PortableText);
            key = parsed.insert(record.shortcut, {sequence, sequence.toString(QKeySequence::PortableText)});
        }
        made.key = key->key;
        made.toolTip = made.key.isEmpty()
                           ? record.menuText
                           : record.menuText + QStringLiteral(" (") + key->text + QLatin1Char(')');
        made.made = true;
    }
    return made;
}

} // namespace

namespace Action {

ACTION_INFO GetRecord(int id)
{
    return Records()[InTable(id) ? id : CMD_END];
}

ACTION_INFO FindBySecondShortcut(const QString& keyText)
{
    const ACTION_INFO* records = Records();
    for (int id = 0; id < CMD_END; ++id) {
        if (!records[id].shortcut2.isEmpty() && records[id].shortcut2 == keyText) return records[id];
    }
    return records[CMD_END];
}

QAction* GetQAction(int id)
{
    return InTable(id) ? Records()[id].action : nullptr;
}

int GetIdByQAction(QAction* action)
{
    return ReverseMap().value(action, -1);
}

QString GetShortcut(int id)
{
    if (!InTable(id) || !Records()[id].action) return QString();
    return Records()[id].shortcut;
}

void LinkAction(QAction* action, int id)
{
    if (!action || !InTable(id)) return;
    ACTION_INFO& record = Records()[id];
    const LINK_TEXTS& texts = LinkTexts(id);
    // The setters leave a QAction alone when the value is the same (a window's constructors link
    // its actions again as each level of the class adds its own).
    // Most commands have no key, nor have their QActions.
    if (!texts.key.isEmpty() || !action->shortcuts().isEmpty()) action->setShortcut(texts.key);
    action->setStatusTip(record.description);
    if (record.action && record.action != action) SetEnabled(record.action, action->isEnabled());
    action->setToolTip(texts.toolTip);
    // The record drives this QAction already: it is the newest linked, known to the reverse map
    // and watched for its destruction.
    if (record.action != action || ReverseMap().value(action, -1) != id) {
        // A window's action dies with its window: the command then goes back to the action
        // linked before it that still lives, never to a dead one.
        QList<QAction*>& linked = LinkedActions()[id];
        if (!linked.contains(action))
            QObject::connect(action, &QObject::destroyed, [action, id] { ForgetAction(action, id); });
        linked.removeAll(action);
        linked.append(action);
        record.action = action;
        ReverseMap().insert(action, id);
    }
    SetEnabled(action, action->isEnabled());
}

void LinkWindowActions(QObject* window)
{
    if (!window) return;
    const QList<QAction*> actions = window->findChildren<QAction*>();
    for (QAction* action : actions) {
        const QString name = action->objectName();
        const int id = FindByObjectName(name);
        if (id >= 0)
            LinkAction(action, id);
        else if (!name.isEmpty() && !UnlinkedNames().contains(name))
            UnlinkedNames().append(name);
    }
}

void UnlinkWindowActions(QObject* window)
{
    if (!window) return;
    const QList<QAction*> actions = window->findChildren<QAction*>();
    for (QAction* action : actions) {
        // A record that has moved on to another window's QAction stays linked to it; one that
        // drives this window's goes back to the live QAction linked before it, as when it dies.
        const int id = ReverseMap().value(action, -1);
        if (id >= 0) ForgetAction(action, id);
    }
}

void UnlinkAction(QAction* action)
{
    const int id = ReverseMap().value(action, -1);
    if (id >= 0) ForgetAction(action, id);
}

void ReportUnlinkedActions()
{
    QStringList names = UnlinkedNames();
    names.sort();
    for (const QString& name : names)
        qWarning().noquote() << QStringLiteral("Unknown GUI action could not be linked: ") + name;
}

int RegisterHandler(int id, SCRIPT_NATIVE_FUNC handler)
{
    if (!InTable(id) || !handler || Records()[id].prototype.isEmpty()) return -1;
    Records()[id].handler = handler;
    return 0;
}

BP_STATES BreakActionToBPState(int id)
{
    switch (id) {
    case CMD_BreakSetOnSrc:
    case CMD_BreakEnableOnSrc:
    case CMD_BreakSetOnData:
    case CMD_BreakEnableOnData:
    case CMD_BreakSetOnSymbol:
    case CMD_BreakEnableOnSymbol:
    case CMD_BreakSet:
    case CMD_BreakEnable:
        return BP_STATE_ON;
    case CMD_BreakDisableOnSrc:
    case CMD_BreakDisableOnData:
    case CMD_BreakDisableOnSymbol:
    case CMD_BreakDisable:
        return BP_STATE_DISABLED;
    case CMD_BreakClearOnSrc:
    case CMD_BreakClearOnData:
    case CMD_BreakClearOnSymbol:
    case CMD_BreakClear:
        return BP_STATE_OFF;
    default:
        return BP_STATE_UNKNOWN;
    }
}

} // namespace Action
