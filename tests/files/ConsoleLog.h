#pragma once

#include "app/ConsoleLines.h"

#include <QStringList>

// The texts of the log lines that reached the console since the last call.
inline QStringList TakeConsoleTexts()
{
    QStringList texts;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        texts.append(line.text);
    return texts;
}
