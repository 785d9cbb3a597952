#pragma once

// What gdb-multiarch answered about a fixture's lines and breakpoints, as make_gdb_lines.py
// recorded it next to the program, and our answers in the same form; what it answered at stops
// of a run (make_gdb_refs.sh), with the helpers that read its value texts.

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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
    QMap<QString, QString> funcBreak;      // break FUNC: "<addr> <file>:<line>" for each location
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
        } else if (p.size() >= 4 && p.size() % 2 == 0 && p[0] == QLatin1String("F")) {
            // Every location: an address and its line; a name with blanks does not parse so.
            QStringList locations;
            bool ok = true;
            for (qsizetype i = 2; ok && i + 1 < p.size(); i += 2) {
                p[i].toUInt(&ok, 16);
                ok = ok && p[i + 1].contains(QLatin1Char(':'));
                locations << p[i] + QLatin1Char(' ') + p[i + 1];
            }
            if (ok) record.funcBreak.insert(p[1], locations.join(QLatin1Char(' ')));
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

struct CFrameAnswers
{
    QString name;
    U32 line = 0;
    // Arguments and locals by name, as gdb prints them.
    std::map<QString, QString> values;
};

struct CStopAnswers
{
    std::vector<CFrameAnswers> frames;
    std::map<QString, QString> prints;
};

// What gdb answered at one stop of a program on the emulator, as make_gdb_refs.sh recorded it in
// refs: the backtrace, then "info args" and "info locals" of each frame, then the printed
// expressions.
inline CStopAnswers ReadStop(const char* refs, const QString& stop)
{
    CStopAnswers out;
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QString::fromLatin1(refs));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    static const QRegularExpression frameLine(QStringLiteral("^#(\\d+)\\s+(.+?) \\(.*\\) at .*:(\\d+)$"));
    static const QRegularExpression valueLine(QStringLiteral("^(\\w+) = (.*)$"));
    qsizetype i = lines.indexOf(QStringLiteral("=== ") + stop);
    if (i < 0) {
        for (qsizetype k = 0; k < lines.size() && i < 0; ++k)
            if (lines[k].startsWith(QStringLiteral("=== ") + stop + u' ')) i = k;
    }
    if (i < 0) return out;
    bool inBacktrace = true;
    int frame = -1;
    QString printed;
    for (++i; i < lines.size() && !lines[i].startsWith(QStringLiteral("=== ")); ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch f = frameLine.match(line);
        if (f.hasMatch()) {
            const int index = f.captured(1).toInt();
            if (inBacktrace && index == int(out.frames.size())) {
                out.frames.push_back({f.captured(2), f.captured(3).toUInt(), {}});
                continue;
            }
            inBacktrace = false;
            frame = index;
            continue;
        }
        if (line.startsWith(QStringLiteral("No frame at level"))) frame = -1;
        if (line.startsWith(QStringLiteral("--- print "))) {
            printed = line.mid(10);
            continue;
        }
        if (!printed.isEmpty() && line.startsWith(u'$')) {
            out.prints[printed] = line.mid(line.indexOf(QStringLiteral(" = ")) + 3);
            printed.clear();
            continue;
        }
        const QRegularExpressionMatch v = valueLine.match(line);
        // The first of a repeated name: gdb lists an inlined function's locals once more from its
        // declaration, without a location.
        if (v.hasMatch() && frame >= 0 && frame < int(out.frames.size()))
            out.frames[size_t(frame)].values.emplace(v.captured(1), v.captured(2));
    }
    return out;
}

// Where gdb stood at a stop recorded by make_gdb_refs.sh's named and after each command that
// followed: the command ("stop" for the stop itself, blanks as "_"), the PC, the line and the
// function of the frame gdb shows as current.
struct CPlace
{
    QString command;
    U32 pc = 0;
    U32 line = 0;
    QString function;
};

struct CNamedStop
{
    QString location; // the breakpoint's location text
    int hits = 1;     // its stop the answers were taken at
    std::vector<CPlace> places;
};

inline CNamedStop ReadNamedStop(const char* refs, const QString& stop)
{
    CNamedStop out;
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QString::fromLatin1(refs));
    if (!file.open(QIODevice::ReadOnly)) return out;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 4 && words[0] == QLatin1String("===")) {
            inside = words[1] == stop;
            if (inside) out = CNamedStop{words[2], words[3].toInt(), {}};
        } else if (inside && words.size() >= 5 && words[0] == QLatin1String("@@")) {
            out.places.push_back(
                {words[1], words[2].toUInt(nullptr, 16), words[3].toUInt(), words.mid(4).join(u' ')});
        }
    }
    return out;
}

// A number at the start of gdb's value ("1", "-3", "0x20000034 <fx::g_ring>", "2 '\002'", "true");
// false for aggregates and references.
inline bool Number(const QString& text, I64* value)
{
    const QString word = text.section(u' ', 0, 0);
    if (word == QLatin1String("true") || word == QLatin1String("false")) {
        *value = word == QLatin1String("true") ? 1 : 0;
        return true;
    }
    bool ok = false;
    *value =
        word.startsWith(QStringLiteral("0x")) ? I64(word.mid(2).toULongLong(&ok, 16)) : word.toLongLong(&ok);
    return ok;
}

// The parts of gdb's aggregate text "{a = 1, <Base> = {...}, static s = 2, {3, 4}}" at its top
// level.
inline QStringList Items(const QString& braced)
{
    QStringList items;
    int depth = 0;
    qsizetype start = 1;
    for (qsizetype i = 1; i + 1 < braced.size(); ++i) {
        const QChar c = braced[i];
        if (c == u'{' || c == u'(' || c == u'<') depth++;
        if (c == u'}' || c == u')' || c == u'>') depth--;
        if (depth == 0 && c == u',' && braced.mid(i, 2) == QLatin1String(", ")) {
            items << braced.mid(start, i - start);
            start = i + 2;
        }
    }
    items << braced.mid(start, braced.size() - 1 - start);
    return items;
}

// gdb's value of the expression path as the values it is made of, each with an expression that
// reaches it: members by name (a base class's through the derived object, static ones too),
// elements by index, and for a reference ("@0x2000ffcc: {...}") the address of what it refers
// to. A cast ahead of a printed value is dropped; the virtual table pointer is left out.
inline void Flatten(const QString& path, QString text, std::vector<std::pair<QString, QString>>& out)
{
    if (text.startsWith(u'(')) {
        int depth = 0;
        qsizetype i = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == u'(') depth++;
            if (text[i] == u')' && --depth == 0) break;
        }
        text = text.mid(i + 2);
    }
    if (text.startsWith(u'@')) {
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        out.emplace_back(QStringLiteral("&") + path, text.mid(1, colon < 0 ? -1 : colon - 1));
        if (colon > 0) Flatten(path, text.mid(colon + 2), out);
        return;
    }
    // A value with no members (an empty class) is a part of its own.
    if (!text.startsWith(u'{') || !text.endsWith(u'}') || text == QLatin1String("{<No data fields>}")) {
        out.emplace_back(path, text);
        return;
    }
    if (text.contains(QLatin1String("<repeats "))) return;
    const QStringList items = Items(text);
    // Among named members an unnamed braced part is an anonymous union or structure, whose members
    // are the enclosing object's; otherwise the parts are array elements.
    const bool members = std::any_of(items.begin(), items.end(), [](const QString& item) {
        return !item.startsWith(u'{') && item.contains(QStringLiteral(" = "));
    });
    int element = 0;
    for (const QString& item : items) {
        const qsizetype eq = item.startsWith(u'{') ? -1 : item.indexOf(QStringLiteral(" = "));
        if (eq < 0) {
            Flatten(members ? path : path + u'[' + QString::number(element++) + u']', item, out);
            continue;
        }
        QString name = item.left(eq);
        if (name.startsWith(QLatin1String("_vptr."))) continue;
        if (name.startsWith(QLatin1String("static "))) name = name.mid(7);
        // A base class's members are the derived object's.
        Flatten(name.startsWith(u'<') ? path : path + u'.' + name, item.mid(eq + 3), out);
    }
}

// "<file>:<line>" with the file's base name, "-" for no line.
inline QString LocText(const CSrcLoc& loc)
{
    if (loc.IsNull() || loc.file == 0xFFFFFFFF) return QStringLiteral("-");
    return QFileInfo(loc.GetFilePath()).fileName() + QLatin1Char(':') + QString::number(loc.line);
}

// gdb's names at an address of a fixture (symbols.gdb.txt, by make_gdb_refs.sh): the function a
// breakpoint there names (inlined ones included), the label of the address in the disassembly with
// demangled names (the function holding it) and of the instruction's branch target, if any.
struct CPlaceNames
{
    QString fixture;
    U32 address = 0;
    QString function;
    QString label;
    U32 offset = 0;
    U32 target = 0; // 0 without a branch target
    QString targetLabel;
    U32 targetOffset = 0;
};

// gdb's names at every recorded address, and per fixture its list of the functions with debug
// information in the program's own sources (info functions under the repository's files: each
// declaration as gdb prints it, without the ';'; the libraries' lists hold functions the link
// left out).
// gdb's break on a name without running: the function each location names.
struct CBreakNames
{
    QString fixture;
    QString name;
    QStringList functions;
};

struct CSymbolNames
{
    std::vector<CPlaceNames> places;
    QMap<QString, QStringList> functions;
    std::vector<CBreakNames> breaks;
};

inline CSymbolNames ReadSymbolNames()
{
    CSymbolNames names;
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/symbols.gdb.txt"));
    if (!file.open(QIODevice::ReadOnly)) return names;
    static const QRegularExpression place(QStringLiteral("^=== (\\S+) at 0x([0-9a-f]+)$"));
    static const QRegularExpression list(QStringLiteral("^=== (\\S+) info functions$"));
    static const QRegularExpression named(QStringLiteral("^=== (\\S+) break (.+)$"));
    static const QRegularExpression breakpoint(QStringLiteral(" in (.+) at \\S+:\\d+$"));
    static const QRegularExpression instruction(
        QStringLiteral("^\\s+0x([0-9a-f]+) <(.*?)(?:\\+(\\d+))?>:\\t(.*)$"));
    static const QRegularExpression target(QStringLiteral("\\s0x([0-9a-f]+) <(.*?)(?:\\+(\\d+))?>$"));
    static const QRegularExpression declaration(QStringLiteral("^(?:\\d+:)?\\t(.+);$"));
    QString listed;
    bool ownFile = false;
    bool first = false;
    bool breaking = false; // in a break's locations
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        QRegularExpressionMatch m;
        if ((m = place.match(line)).hasMatch()) {
            CPlaceNames at;
            at.fixture = m.captured(1);
            at.address = m.captured(2).toUInt(nullptr, 16);
            names.places.push_back(at);
            listed.clear();
            first = true;
            breaking = false;
        } else if ((m = list.match(line)).hasMatch()) {
            listed = m.captured(1);
            names.functions[listed];
            breaking = false;
        } else if ((m = named.match(line)).hasMatch()) {
            names.breaks.push_back({m.captured(1), m.captured(2), {}});
            listed.clear();
            breaking = true;
        } else if (breaking) {
            if ((m = breakpoint.match(line)).hasMatch()) names.breaks.back().functions.append(m.captured(1));
        } else if (!listed.isEmpty()) {
            if (line.startsWith(QLatin1String("File ")))
                ownFile = line.startsWith(QLatin1String("File ./tests/")) ||
                          line.startsWith(QLatin1String("File ./bench/"));
            if (ownFile && (m = declaration.match(line)).hasMatch())
                names.functions[listed].append(m.captured(1));
        } else if (names.places.empty()) {
            continue;
        } else if ((m = breakpoint.match(line)).hasMatch()) {
            names.places.back().function = m.captured(1);
        } else if (first && (m = instruction.match(line)).hasMatch()) {
            // The first instruction is the address's.
            CPlaceNames& at = names.places.back();
            first = false;
            at.label = m.captured(2);
            at.offset = m.captured(3).toUInt();
            const QRegularExpressionMatch t = target.match(m.captured(4));
            if (t.hasMatch()) {
                at.target = t.captured(1).toUInt(nullptr, 16);
                at.targetLabel = t.captured(2);
                at.targetOffset = t.captured(3).toUInt();
            }
        }
    }
    return names;
}

} // namespace GdbAnswers
