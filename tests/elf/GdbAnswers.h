#pragma once

// What gdb-multiarch answered about a fixture's lines and breakpoints, as make_gdb_lines.py
// recorded it next to the program, and our answers in the same form.

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace GdbAnswers {

struct CLocation
{
    U32 address = 0;
    U32 line = 0;
};

struct CStop
{
    U32 address = 0;
    QString function;
    QList<QPair<QString, QString>> args; // name and value as gdb's info args shows them
};

struct CRecord
{
    QMap<U32, QString> lineAt;             // info line *ADDR: "<file>:<line>", "-" for none
    QMap<QString, QString> funcBreak;      // break FUNC: "<addr> <file>:<line>"
    QMap<U32, QList<CLocation>> lineBreak; // break FILE:LINE: the locations
    QList<CStop> stops;                    // the first stops of a run on the emulator
};

inline CRecord Read(const char* fixture)
{
    CRecord record;
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(fixture) + QStringLiteral(".gdb.txt"));
    if (!file.open(QIODevice::ReadOnly)) return record;
    for (const QString& row : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList p = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (p.size() == 3 && p[0] == QLatin1String("L")) {
            record.lineAt.insert(p[1].toUInt(nullptr, 16), p[2]);
        } else if (p.size() == 4 && p[0] == QLatin1String("F")) {
            record.funcBreak.insert(p[1], p[2] + QLatin1Char(' ') + p[3]);
        } else if (p.size() >= 3 && p[0] == QLatin1String("S")) {
            CStop stop{p[1].toUInt(nullptr, 16), p[2], {}};
            const QString args = row.section(QLatin1Char(' '), 3);
            for (const QString& arg : args.split(QLatin1Char('|'), Qt::SkipEmptyParts))
                stop.args.append({arg.section(QLatin1Char('='), 0, 0), arg.section(QLatin1Char('='), 1)});
            record.stops.append(stop);
        } else if (p.size() >= 2 && p[0] == QLatin1String("B")) {
            QList<CLocation>& locations = record.lineBreak[p[1].toUInt()];
            for (qsizetype i = 2; i < p.size(); i++) {
                locations.append(CLocation{p[i].section(QLatin1Char(':'), 0, 0).toUInt(nullptr, 16),
                                           p[i].section(QLatin1Char(':'), 1).toUInt()});
            }
        }
    }
    return record;
}

// "<file>:<line>" with the file's base name, "-" for no line.
inline QString LocText(const CSrcLoc& loc)
{
    if (loc.IsNull() || loc.file == 0xFFFFFFFF) return QStringLiteral("-");
    return QFileInfo(loc.GetFilePath()).fileName() + QLatin1Char(':') + QString::number(loc.line);
}

} // namespace GdbAnswers
