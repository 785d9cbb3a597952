#pragma once

#include "app/SysVar.h"
#include "gui/framework/Window.h"
#include "script/Action.h"

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <initializer_list>
#include <utility>

// Stands in for the main window's commands while it lives: each command's QAction carries the
// given text and writes down "text args" when it runs. Edit.Preference stores the preference and
// hands it to the window, as the main window's command does for every window.
class CCommandStubs
{
public:
    CCommandStubs(std::initializer_list<std::pair<int, const char*>> commands, CWindow* window = nullptr)
        : m_window(window)
    {
        for (const auto& [id, text] : commands) {
            auto* action = new QAction(QString::fromLatin1(text), &m_holder);
            m_previous.append({id, Action::GetQAction(id)});
            Action::LinkAction(action, id);
            Action::SetEnabled(action, true);
            QObject::connect(action, &QAction::triggered, [this, id = id, action] {
                ran.append(action->text() + QLatin1Char(' ') + Action::GetArgs(id).join(QLatin1Char(',')));
                if (id == Action::CMD_EditPreference) ApplyPreference();
            });
        }
    }
    // The commands' own QActions, where they had them, carry them again.
    ~CCommandStubs()
    {
        Action::UnlinkWindowActions(&m_holder);
        for (const auto& [id, previous] : m_previous)
            if (previous) Action::LinkAction(previous, id);
    }
    CCommandStubs(const CCommandStubs&) = delete;
    CCommandStubs& operator=(const CCommandStubs&) = delete;

    QStringList ran;

private:
    void ApplyPreference()
    {
        const QStringList args = Action::GetArgs(Action::CMD_EditPreference);
        const SYSVAR_INFO* info = SYSVAR_FindByName(args.value(0));
        bool ok = false;
        const U32 value = SYSVAR_TextToValue(info, args.value(1), &ok);
        if (info == nullptr || !ok) return;
        SYSVAR_SetValue(info, value, false);
        if (m_window) m_window->SetPreference(SYSVAR_GetIndex(info), int(value));
    }

    QObject m_holder;
    QPointer<CWindow> m_window;
    QList<std::pair<int, QPointer<QAction>>> m_previous;
};
