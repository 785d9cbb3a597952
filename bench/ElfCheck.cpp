// Agreement of the debug-information layer with readelf and addr2line on real programs: for each
// pair of program and record (made by tests/firmware/make_addr2line.py --sample), the share of
// function starts and sizes and of address answers (function, line, inline chain) that agree.
// Run by elf_check.sh.

#include "AddrAnswers.h"

#include "elf/ElfWrap.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench_elf_check <program.elf> <record.txt> [...]\n");
        return 2;
    }
    bool allMet = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (ElfWrap::Open(QString::fromLocal8Bit(argv[i])) != 0) {
            std::printf("%s: cannot open\n", argv[i]);
            allMet = false;
            continue;
        }
        const AddrAnswers::CAgreement a = AddrAnswers::Compare(QString::fromLocal8Bit(argv[i + 1]));
        const double funcs = a.funcTotal ? 100.0 * a.funcAgree / a.funcTotal : 0;
        const double addrs = a.addrTotal ? 100.0 * a.addrAgree / a.addrTotal : 0;
        std::printf("%s: functions %d/%d (%.1f %%), addresses %d/%d (%.1f %%)\n",
                    qPrintable(QFileInfo(QString::fromLocal8Bit(argv[i])).fileName()), a.funcAgree,
                    a.funcTotal, funcs, a.addrAgree, a.addrTotal, addrs);
        if (!a.faults.isEmpty())
            std::printf(
                "    %d of the agreeing addresses only once known addr2line faults are allowed for:\n",
                int(a.faults.size()));
        for (const QString& fault : a.faults)
            std::printf("    addr2line fault %s\n", qPrintable(fault));
        for (const QString& miss : a.misses)
            std::printf("    miss %s\n", qPrintable(miss));
        allMet = allMet && funcs >= 99.0 && addrs >= 99.0;
        ElfWrap::Close();
    }
    std::printf(allMet ? "goal of 99 %% met\n" : "goal of 99 %% not met\n");
    return allMet ? 0 : 1;
}
