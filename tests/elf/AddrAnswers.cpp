/*
 * Renders the source position of an address in the open program as text and checks such texts
 * against a recorded list. The lookups go through ElfWrap, so a program must be open before either
 * public function is called. Compare reads the record in two passes: function lines fill hash
 * tables by name and start, then each address line is set against FrameChain's answer. Frames that
 * differ as text are retried through those tables, first as aliases and then as known faults of
 * the recording tool.
 */
#include "AddrAnswers.h"

#include "elf/ElfWrap.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace AddrAnswers {

namespace {

// The name without template arguments, which the compiler and a demangler spell differently.
QString PlainName(const QString& name)
{
    if (name.startsWith(QLatin1String("operator"))) {
        // operator()<T> -> operator(); operator< <char> -> operator<; operator new stays.
        const QString rest = name.mid(8);
        if (rest.startsWith(QLatin1String("()")) || rest.startsWith(QLatin1String("[]")))
            return name.left(10);
        // Takes the operator's own characters, so their angle brackets are not mistaken for
        // template arguments. With none (i == 0) it is a word such as operator new, cut at the
        // first '<'.
        qsizetype i = 0;
        while (i < rest.size() && QStringLiteral("<>=!+-*/%^&|~,").contains(rest[i]))
            i++;
        if (i == 0) return name.section(QLatin1Char('<'), 0, 0).trimmed();
        return name.left(8 + i);
    }
    // Keeps only the text outside angle brackets, nested ones included: Vec<Pair<int>>::add
    // becomes Vec::add.
    QString cut;
    int depth = 0;
    for (QChar c : name) {
        if (c == QLatin1Char('<'))
            depth++;
        else if (c == QLatin1Char('>') && depth > 0)
            depth--;
        else if (depth == 0)
            cut += c;
    }
    return cut;
}

QString Frame(ELF_SYM_HANDLE func, const CSrcLoc& loc)
{
    QString name = func ? PlainName(ElfWrap::GetSymQualifiedName(func, false)) : QString();
    if (name.isEmpty()) name = QStringLiteral("??");
    const QString path = loc.line != 0 ? ElfWrap::GetFilePath(loc.file) : QString();
    const QString file = path.isEmpty() ? QStringLiteral("??") : QFileInfo(path).fileName();
    return QStringLiteral("%1 %2:%3").arg(name, file).arg(path.isEmpty() ? 0 : loc.line);
}

} // namespace

QString FrameChain(U32 addr)
{
    QStringList frames;
    ELF_SYM_HANDLE func = ElfWrap::GetFuncAtAddr(addr, false);
    CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(addr);
    frames << Frame(func, loc);
    // Each pass steps from an inlined instance to the function around it. The call location must
    // be read before func is replaced, as it belongs to the inner symbol. The depth bound ends a
    // parent chain that does not terminate.
    for (int depth = 0; func != 0 && ElfWrap::GetSymType(func) == 29 && depth < 64; depth++) {
        loc = ElfWrap::GetSymCallLoc(func);
        func = ElfWrap::GetSymParentFunc(func);
        frames << Frame(func, loc);
    }
    return frames.join(QStringLiteral(" | "));
}

CAgreement Compare(const QString& recordPath)
{
    CAgreement result;
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // The totals stay 0 here and therefore equal, so only the miss shows that nothing was
        // compared.
        result.misses << QStringLiteral("cannot read ") + recordPath;
        return result;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QHash<QString, U32> startByName;
    QHash<U32, U32> sizeByStart;
    for (const QString& line : lines) {
        const QStringList p = line.split(QLatin1Char(' '));
        if (p.size() == 4 && p[0] == QLatin1String("F")) {
            startByName.insert(p[3], p[1].toUInt(nullptr, 16));
            // Keyed by start, so aliases collapse into one entry and funcTotal counts distinct
            // starts, not names.
            sizeByStart.insert(p[1].toUInt(nullptr, 16), p[2].toUInt(nullptr, 16));
        }
    }
    QHash<U32, U32> ours;
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
        ours.insert(r.start, r.size);
    }
    for (auto it = sizeByStart.cbegin(); it != sizeByStart.cend(); ++it) {
        result.funcTotal++;
        if (ours.value(it.key(), 0) == it.value())
            result.funcAgree++;
        else
            result.misses << QStringLiteral("function at %1: size %2, ours %3")
                                 .arg(it.key(), 0, 16)
                                 .arg(it.value(), 0, 16)
                                 .arg(ours.value(it.key(), 0), 0, 16);
    }
    // A frame agrees when its text does, or when the names differ but name one start.
    auto sameFrame = [&startByName](const QString& mine, const QString& theirs) {
        if (mine == theirs) return true;
        const QString myName = mine.section(QLatin1Char(' '), 0, 0);
        const QString theirName = theirs.section(QLatin1Char(' '), 0, 0);
        if (mine.section(QLatin1Char(' '), 1) != theirs.section(QLatin1Char(' '), 1)) return false;
        // The contains check and the ~0u default keep two unknown names from matching each other,
        // or a function at address 0.
        return startByName.contains(myName) && startByName.value(myName) == startByName.value(theirName, ~0u);
    };
    auto name = [](const QString& frame) { return frame.section(QLatin1Char(' '), 0, 0); };
    auto where = [](const QString& frame) { return frame.section(QLatin1Char(' '), 1); };
    // The reason addr2line's answer differs from ours by one of its known faults, or empty.
    auto knownFault = [&](U32 addr, const QStringList& mine, const QStringList& theirs) -> QString {
        // Chains of different length are never excused; below, every differing frame needs its own
        // excuse.
        if (mine.size() != theirs.size()) return {};
        for (qsizetype i = 0; i < mine.size(); i++) {
            if (sameFrame(mine[i], theirs[i])) continue;
            const QString t = name(theirs[i]);
            bool namedByCaller = false;
            for (qsizetype k = i + 1; k < theirs.size(); k++)
                namedByCaller = namedByCaller || t == name(theirs[k]);
            if (namedByCaller && where(mine[i]) == where(theirs[i])) continue; // inlined, named by a caller
            const U32 start = startByName.value(t, ~0u);
            // Tests whether addr lies outside the function they name. With start 0x100 and size
            // 0x20, 0x11F is inside and 0x120 outside. The addr < start test comes first because
            // the unsigned subtraction would wrap.
            const bool outside = start == ~0u || addr < start || addr - start >= sizeByStart.value(start, 0);
            if (outside && (where(theirs[i]) == QLatin1String("??:0") || where(mine[i]) == where(theirs[i])))
                continue; // size-blind symbol fallback
            if (startByName.value(name(mine[i]), ~0u) == addr && start < addr &&
                where(mine[i]) == where(theirs[i]))
                continue; // the outer of two overlapping functions at the inner one's start
            return {};
        }
        return QStringLiteral("known addr2line fault");
    };
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("F ")) || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype sp = line.indexOf(QLatin1Char(' '));
        const U32 addr = line.left(sp).toUInt(nullptr, 16);
        const QStringList theirs = line.mid(sp + 1).split(QStringLiteral(" | "));
        const QString chain = FrameChain(addr);
        const QStringList mine = chain.split(QStringLiteral(" | "));
        // Equal sizes are required first, which also keeps theirs[i] in range.
        bool agree = mine.size() == theirs.size();
        for (qsizetype i = 0; agree && i < mine.size(); i++)
            agree = sameFrame(mine[i], theirs[i]);
        result.addrTotal++;
        if (agree) {
            result.addrAgree++;
        } else if (!knownFault(addr, mine, theirs).isEmpty()) {
            // An excused address counts as agreeing but is still listed in faults, so it stays
            // visible.
            result.addrAgree++;
            result.faults << QStringLiteral("%1: %2, ours %3")
                                 .arg(addr, 0, 16)
                                 .arg(theirs.join(QStringLiteral(" | ")), chain);
        } else
            result.misses << QStringLiteral("%1: %2, ours %3")
                                 .arg(addr, 0, 16)
                                 .arg(theirs.join(QStringLiteral(" | ")), chain);
    }
    return result;
}

} // namespace AddrAnswers
