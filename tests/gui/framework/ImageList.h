/*
 * Reads image names from the source tree's icons.txt, taking each line up to its first space and
 * skipping blank and # lines; an unopenable file gives an empty list.
 */
#pragma once

#include <QFile>
#include <QStringList>
#include <QTextStream>

// Every image of the resource list, with its folder ("Icons/broom.png").
inline QStringList ListedImages()
{
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/resources/icons.txt"));
    QStringList names;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return names;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line.section(QLatin1Char(' '), 0, 0);
    }
    return names;
}
