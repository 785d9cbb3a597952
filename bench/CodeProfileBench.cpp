// The code profile over many_functions.elf (20,000 functions) with counters from a synthetic
// trace of 100,000 PCs spread over the functions: counting the PCs, Init and Recompute of the
// model, each next to a plain peer doing the same work: a flat counter array for the counts; for
// Init, one row per function with its name, range and figures, sorted by name; for Recompute,
// every row's fetch sum and covered halfwords from the flat array, then the rows sorted by their
// sums. Goals: Init within 100 ms, Recompute within 20 ms.
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/Profile.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr U32 kPCs = 100000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/many_functions.elf")) != 0) {
        std::fprintf(stderr, "cannot open many_functions.elf\n");
        return 1;
    }
    CICacheScope icache;
    QAddrRanges ranges;
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
        if (r.size != 0 && r.size <= Profile::kMaxRangeBytes) ranges.append(r);
    }
    std::vector<U32> pcs(kPCs);
    U32 lowest = 0xFFFFFFFF;
    U32 highest = 0;
    for (U32 i = 0; i < kPCs; ++i) {
        const CAddrRange& r = ranges[qsizetype((i * 7919u) % U32(ranges.size()))];
        pcs[i] = r.start + 2 * (i % (r.size / 2 ? r.size / 2 : 1));
        lowest = std::min(lowest, pcs[i]);
        highest = std::max(highest, pcs[i]);
    }
    for (const CAddrRange& r : ranges) {
        lowest = std::min(lowest, r.start);
        highest = std::max(highest, r.GetEnd());
    }
    std::printf("functions %lld, PCs %u\n", static_cast<long long>(ranges.size()), kPCs);

    // The plain peer's rows, built the way the model's Init builds its own: names from the symbols.
    struct ROW
    {
        QString name;
        CAddrRange range;
        U64 fetches = 0;
        U32 covered = 0;
    };
    const QSymHandles functions = ElfWrap::GetFunctionList();
    auto p0 = Clock::now();
    std::vector<ROW> rows;
    rows.reserve(size_t(functions.size()));
    for (ELF_SYM_HANDLE h : functions) {
        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
        if (r.size != 0 && r.size <= Profile::kMaxRangeBytes)
            rows.push_back(ROW{ElfWrap::GetSymQualifiedName(h, true), r, 0, 0});
    }
    std::sort(rows.begin(), rows.end(), [](const ROW& a, const ROW& b) { return a.name < b.name; });
    const double peerInitMs = Ms(p0, Clock::now());

    Profile::ResetCounts();
    CCodeProfileDataModel model(nullptr);
    auto t0 = Clock::now();
    model.Init();
    auto t1 = Clock::now();
    const double initMs = Ms(t0, t1);

    // Counts every PC once, as one trace read does, then drops the range results the model keeps;
    // milliseconds of each.
    double clearMs = 0;
    auto countAll = [&] {
        const auto start = Clock::now();
        for (U32 pc : pcs)
            PROF_IncCount(pc);
        const auto counted = Clock::now();
        Profile::SetTotalCount(Profile::GetTotalCount() + kPCs);
        Profile::ClearCaches();
        clearMs = Ms(counted, Clock::now());
        return Ms(start, counted);
    };
    const double countMs = countAll();
    const double firstClearMs = clearMs;
    // Again, with the pages made: the cost of one trace read in the steady state.
    const double countAgainMs = countAll();

    t0 = Clock::now();
    model.Recompute();
    t1 = Clock::now();
    const double recomputeMs = Ms(t0, t1);

    // The plain side: one flat array of halfword counters over the program's span.
    std::vector<U64> flat((highest - lowest) / 2 + 2, 0);
    t0 = Clock::now();
    for (U32 pc : pcs)
        ++flat[(pc - lowest) / 2];
    t1 = Clock::now();
    const double plainCountMs = Ms(t0, t1);
    t0 = Clock::now();
    U64 plainSum = 0;
    for (ROW& row : rows) {
        row.fetches = 0;
        row.covered = 0;
        for (U32 a = row.range.start; a < row.range.GetEnd(); a += 2) {
            const U64 n = flat[(a - lowest) / 2];
            row.fetches += n;
            row.covered += n != 0;
        }
        plainSum += row.fetches;
    }
    std::sort(rows.begin(), rows.end(), [](const ROW& a, const ROW& b) { return a.fetches > b.fetches; });
    t1 = Clock::now();
    const double peerRecomputeMs = Ms(t0, t1);

    std::printf(
        "count %u PCs: %.3f ms with the first page writes, %.3f ms after (plain %.3f ms, ratio %.1f)\n", kPCs,
        countMs, countAgainMs, plainCountMs, countAgainMs / (plainCountMs > 0 ? plainCountMs : 1e-9));
    std::printf("dropping the kept range results after a read: %.3f ms after Init, %.3f ms when empty\n",
                firstClearMs, clearMs);
    std::printf("Init: %.1f ms; plain peer (named rows, sorted) %.1f ms; ratio %.1f; goal 100 ms %s\n",
                initMs, peerInitMs, initMs / std::max(peerInitMs, 1e-3), initMs <= 100 ? "met" : "NOT met");
    std::printf("Recompute: %.1f ms; plain peer (every row's sums and coverage, sorted) %.3f ms; ratio %.1f; "
                "goal 20 ms %s\n",
                recomputeMs, peerRecomputeMs, recomputeMs / std::max(peerRecomputeMs, 1e-3),
                recomputeMs <= 20 ? "met" : "NOT met");
    std::printf("root fetches %llu, plain sum of both counts %llu\n",
                static_cast<unsigned long long>(model.GetRoot().loadCount),
                static_cast<unsigned long long>(2 * plainSum));
    ElfWrap::Close();
    return 0;
}
