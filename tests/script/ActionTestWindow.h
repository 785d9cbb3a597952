#pragma once

#include "script/Action.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

// A small window whose form holds QActions of the given object names, connected the way every
// debug window connects its actions: ActionTriggered, the command slot, ActionPerformed. The
// slot of a command is a function the test installs; it records the arguments it read. A console
// stand-in listens to both signals and keeps the lines it would print.
class CActionTestWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CActionTestWindow(const QStringList& objectNames, bool link = true)
    {
        // Half of the actions sit in a menu: linking walks all levels of children.
        QMenu* menu = new QMenu(this);
        for (int i = 0; i < objectNames.size(); ++i) {
            QAction* action = new QAction(i % 2 ? static_cast<QObject*>(menu) : this);
            action->setObjectName(objectNames[i]);
            Connect(action);
        }
        connect(this, &CActionTestWindow::ActionTriggered, this, &CActionTestWindow::OnTriggered);
        connect(this, &CActionTestWindow::ActionPerformed, this, &CActionTestWindow::OnPerformed);
        if (link) Action::LinkWindowActions(this);
    }
    ~CActionTestWindow() override { Action::UnlinkWindowActions(this); }

    QAction* Find(const QString& objectName) const { return findChild<QAction*>(objectName); }

    std::map<int, std::function<void(int)>> bodies; // command number -> slot body
    QList<int> ran;                                 // commands whose slot ran, in order
    QStringList argsSeen;                           // Action::GetArgs as the last slot saw them
    QStringList console;                            // echo and error lines of the stand-in

signals:
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);

private:
    void Connect(QAction* action)
    {
        connect(action, &QAction::triggered, this, [this, action] {
            emit ActionTriggered(action);
            const int id = Action::GetIdByQAction(action);
            ran.append(id);
            argsSeen = Action::GetArgs(id);
            if (auto it = bodies.find(id); it != bodies.end()) it->second(id);
            emit ActionPerformed(action);
        });
    }

    void OnTriggered(QAction* action)
    {
        const ACTION_INFO record = Action::GetRecord(Action::GetIdByQAction(action));
        if (!record.echo || record.echoAfterPerform) return;
        const QString text = Action::FormatCommandText(record);
        if (text.isEmpty())
            Action::ClearArgs(record.id);
        else
            console.append(text);
    }

    void OnPerformed(QAction* action)
    {
        const ACTION_INFO record = Action::GetRecord(Action::GetIdByQAction(action));
        if (!Action::IsSilent(record.id)) {
            const QString text = Action::FormatCommandText(record);
            if (!text.isEmpty()) {
                if (record.echo && record.echoAfterPerform) console.append(text);
                const QString error = Action::GetError(record.id);
                if (!error.isEmpty()) console.append(text.chopped(1) + QStringLiteral(": ") + error);
            }
        }
        Action::ClearArgs(record.id);
    }
};
