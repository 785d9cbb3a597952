#pragma once

// Small helpers the main window's session, event and command code share: system-variable reads
// and console lines in the probe's and the console's own colour.
#include "app/SysVar.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"

#include <QColor>
#include <QString>

namespace Session {

inline QColor ProbeColour()
{
    return Gui::GetColor(Gui::COLOR_LOGGING_TARVO);
}

// The console's own text colour.
inline QColor DefaultColour()
{
    return QColor(Qt::transparent);
}

// The current word of a system variable; 0 when it has none.
inline U32 SysVarValue(int id)
{
    U32 value = 0;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) != 0) value = 0;
    return value;
}

// The text of the text variable (the break symbol).
inline QString SysVarText(int id)
{
    const SYSVAR_INFO* info = SYSVAR_GetInfo(id);
    return info != nullptr && info->text != nullptr ? QString::fromLatin1(info->text) : QString();
}

// The error of switching KVT capture on for a program without the KVT control block.
inline QString KvtMissingText()
{
    return QStringLiteral("Failed to activate Kivet Transfer. Please verify that the target application uses "
                          "Halvik's KVT library.");
}

inline void PrintLine(const QString& text, const QColor& colour)
{
    CConsoleWindow::Print(text, colour, false);
}

} // namespace Session
