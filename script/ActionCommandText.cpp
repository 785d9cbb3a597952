/*
 * Turns typed lines into commands with stored arguments, and commands back into text for echo and
 * help. Everything rests on the prototype text of a record: ParseName and ParseParams cut both
 * typed lines and prototypes, so name, parameter count and parameter kinds are derived anew on
 * each call. ParseCommandLine leaves the arguments in the data of the command's QAction, where
 * FormatCommandText reads them. For an id outside the table GetRecord gives the end record, whose
 * empty prototype makes the lookups by name come out empty.
 */
#include "script/Action.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SrcLoc.h"
#include "app/TextUtil.h"

#include <QAction>
#include <QMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Old and current forms of renamed commands; both directions are looked up.
constexpr std::pair<const char*, const char*> kLegacyAliases[] = {
    {"Trace", "Trace.Add"},
    {"Watch", "Watch.Add"},
    {"Window.SetNumberBase", "Window.SetDisplayFormat"},
    {"Break.Edit", "Edit.Break"},
    {"Project.SetPeripheralFile", "Project.AddSvdFile"},
    {"Project.SetRootPath", "Project.AddRootPath"},
    {"Debug.SetNextStmnt", "Debug.SetNextStatement"},
};

// A parameter is text when its declaration holds both "char" and a star: "const char* s" is, "char
// c" and "int* p" are not. The empty string that value() gives for an index past the list is not
// text either.
bool IsTextDeclaration(const QString& declaration)
{
    return declaration.contains(QStringLiteral("char")) && declaration.contains(QLatin1Char('*'));
}

// Splits at the separator except inside double quotes; empty parts are kept.
QStringList SplitOutsideQuotes(const QString& text, QChar separator)
{
    // Quotes stay in the parts for the caller to strip: a,"b,c", gives a, then "b,c" with its
    // quotes, then an empty part. After an unclosed quote no separator counts, and an empty text
    // still gives one empty part.
    QStringList parts;
    QString part;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.append(part);
    return parts;
}

QString FormatTextArg(const QString& arg)
{
    QString text = arg;
    const CSrcLoc loc = CSrcLoc::FromString(arg);
    if (!loc.IsNull()) {
        // A location whose file has no name keeps its text rather than becoming empty.
        const QString display = loc.GetDisplayText();
        if (!display.isEmpty()) text = display;
    }
    return Util::Quote(text);
}

// The order of the tests matters: a known constant becomes its name, a plain integer keeps the
// spelling it came in, and only what is neither is tried as a speed and written as a number. Text
// that fits none goes through unchanged.
QString FormatNumericArg(const QString& arg)
{
    if (const SCRIPT_CONST_INFO* constant = Script::FindConst(arg))
        return QString::fromLatin1(constant->name);
    bool isNumber = false;
    Util::TextToInteger<U64>(arg, &isNumber);
    if (isNumber) return arg;
    const int hz = Util::TextToSpeed(arg.toUtf8().constData());
    if (hz != -1) return QString::number(hz);
    return arg;
}

QString HelpLine(const QString& name, const QString& args, const QString& key, const QString& description)
{
    // Columns start at 29, 52 and 68; a field that reaches the next column runs on into it.
    return ((name.leftJustified(29) + args).leftJustified(52) + key).leftJustified(68) + description;
}

} // namespace

namespace Action {

QString ParseName(const QString& text, bool* ok)
{
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren < 0) {
        if (ok) *ok = true;
        return Util::GetFirstWord(text);
    }
    // The name is the last word before the parenthesis, and needs two characters or more. In "int
    // Break.Set (x);" the parenthesis is at 14, end steps back to 12, the blank at 3 gives start
    // 4, and 9 characters are taken.
    qsizetype end = paren - 1;
    while (end >= 0 && text.at(end).isSpace())
        --end;
    const qsizetype start = end < 0 ? 0 : text.lastIndexOf(QLatin1Char(' '), end) + 1;
    if (end < 0 || end - start + 1 < 2) {
        if (ok) *ok = false;
        return QString();
    }
    if (ok) *ok = true;
    return text.mid(start, end - start + 1);
}

QStringList ParseParams(const QString& text, bool* ok)
{
    if (ok) *ok = true;
    QString list;
    QChar separator;
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0) {
        // The last closing parenthesis ends the list, so arguments may hold parentheses
        // themselves. A missing one gives -1, which the next test takes as no arguments.
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        if (close <= open) return {};
        list = text.mid(open + 1, close - open - 1);
        separator = QLatin1Char(',');
    } else {
        // Leading white space is not the separator before the arguments.
        const QString line = text.trimmed();
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0) return {};
        list = line.mid(blank + 1).trimmed();
        separator = QLatin1Char(' ');
    }
    // Tested before the split, which would turn an empty list into one empty argument.
    if (list.trimmed().isEmpty()) return {};
    QStringList parts = SplitOutsideQuotes(list, separator);
    for (QString& part : parts)
        part = Util::Unquote(part.trimmed());
    if (parts.size() == 1 && parts.front().compare(QStringLiteral("void"), Qt::CaseInsensitive) == 0)
        return {};
    return parts;
}

QString GetCommandName(int id)
{
    const QString prototype = GetRecord(id).prototype;
    return prototype.isEmpty() ? QString() : ParseName(prototype);
}

QString GetPrototype(int id)
{
    return GetRecord(id).prototype;
}

int GetParamCount(int id)
{
    return static_cast<int>(ParseParams(GetRecord(id).prototype).size());
}

bool IsTextParam(int id, int index)
{
    if (id < 0 || id >= CMD_END || !GetQAction(id)) return true;
    return IsTextDeclaration(ParseParams(GetRecord(id).prototype).value(index));
}

QString GetLegacyAlias(int id)
{
    const QString name = GetCommandName(id);
    if (name.isEmpty()) return QString();
    for (const auto& [one, other] : kLegacyAliases) {
        if (name.compare(QLatin1StringView(one), Qt::CaseInsensitive) == 0) return QString::fromLatin1(other);
        if (name.compare(QLatin1StringView(other), Qt::CaseInsensitive) == 0) return QString::fromLatin1(one);
    }
    return QString();
}

QString GetLegacyPrototype(int id)
{
    const QString alias = GetLegacyAlias(id);
    if (alias.isEmpty()) return QString();
    return GetPrototype(id).replace(GetCommandName(id), alias, Qt::CaseSensitive);
}

QString FormatCommandText(ACTION_INFO info)
{
    if (info.prototype.isEmpty()) return QString();
    const QString name = ParseName(info.prototype);
    if (name.isEmpty()) return QString();
    const QStringList params = ParseParams(info.prototype);
    QStringList args;
    // Only a string list counts as arguments; the integer 0 that SetSilent stores in the same
    // place is passed over.
    if (info.action && info.action->data().typeId() == QMetaType::QStringList) {
        args = info.action->data().toStringList();
        for (qsizetype i = 0; i < args.size(); ++i) {
            args[i].remove(QLatin1Char('"'));
            args[i] = IsTextDeclaration(params.value(i)) ? FormatTextArg(args[i]) : FormatNumericArg(args[i]);
        }
    }
    // More arguments than the prototype declares print as a call without any.
    if (args.isEmpty() || args.size() > params.size()) return name + QStringLiteral("();");
    return name + QStringLiteral(" (") + args.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QString GetCommandText(int id)
{
    return FormatCommandText(GetRecord(id));
}

ACTION_INFO ParseCommandLine(const QString& line, bool* ok)
{
    bool nameOk = false;
    const QString name = ParseName(line, &nameOk);
    const QStringList args = ParseParams(line);
    if (ok) *ok = false;
    // Without a parenthesis ParseName reports success whatever it found, so the name is tested as
    // well.
    if (!nameOk || name.isEmpty()) return GetRecord(CMD_END);

    // Parameter count -> command; of two with the same count the higher number wins.
    QMap<int, int> candidates;
    for (int id = 0; id < CMD_END; ++id) {
        const QString commandName = GetCommandName(id);
        if (commandName.isEmpty()) continue;
        const QString alias = GetLegacyAlias(id);
        if (commandName.compare(name, Qt::CaseInsensitive) == 0 ||
            (!alias.isEmpty() && alias.compare(name, Qt::CaseInsensitive) == 0))
            candidates.insert(GetParamCount(id), id);
    }
    if (candidates.isEmpty()) return GetRecord(CMD_END);
    // The map is sorted by count, so last() is the command with the most parameters, taken when no
    // count fits: with forms of 0 and 2 parameters, a line with 1 argument picks the second.
    // last() is evaluated in every case, hence the test for an empty map before it.
    const int id = candidates.value(static_cast<int>(args.size()), candidates.last());

    // Set for a line without arguments too, so that those of an earlier line do not stay behind.
    if (QAction* action = GetQAction(id)) action->setData(args.isEmpty() ? QVariant() : QVariant(args));
    if (ok) *ok = true;
    return GetRecord(id);
}

QStringList PrintCommandTable()
{
    std::vector<std::pair<QString, QString>> rows;
    for (int id = 0; id < CMD_END; ++id) {
        const ACTION_INFO record = GetRecord(id);
        const QString name = GetCommandName(id);
        if (!record.action || !record.echo || name.isEmpty()) continue;
        rows.emplace_back(
            name, HelpLine(name, record.argNames, record.shortcut.trimmed(), record.description.trimmed()));
    }
    // Stable, so commands of the same name keep the order of their numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const QString rule(150, QLatin1Char('-'));
    QStringList lines = {rule, QString(),
                         HelpLine(QStringLiteral("Command"), QStringLiteral("Arguments"),
                                  QStringLiteral("Hotkey"), QStringLiteral("Description")),
                         rule};
    for (const auto& row : rows)
        lines.append(row.second);
    return lines;
}

} // namespace Action
