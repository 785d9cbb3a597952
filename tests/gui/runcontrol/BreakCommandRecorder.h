/*
 * Gives each listed command id an enabled QAction of its own, so that running the command triggers
 * the action and adds a line to ran, and the test can compare those lines in order.
 */
#pragma once
// Stands in for the main window's command slots: records which command ran with which text.
#include "script/Action.h"

#include <QAction>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

class CBreakCommandRecorder
{
public:
    explicit CBreakCommandRecorder(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            auto action = std::make_unique<QAction>();
            Action::LinkAction(action.get(), id);
            Action::SetEnabled(action.get(), true);
            // The lambda keeps this, so a recorder must stay at the address where it was built.
            QObject::connect(action.get(), &QAction::triggered, [this, id] {
                // Name, a space, then the arguments joined by commas; a command without arguments
                // leaves the space at the end, as in "View.Source ".
                ran.append(Action::GetCommandName(id) + " " + Action::GetArgs(id).join(','));
            });
            m_actions.push_back(std::move(action));
        }
    }
    QStringList ran;

private:
    std::vector<std::unique_ptr<QAction>> m_actions;
};
