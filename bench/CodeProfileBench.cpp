// The code profile over many_functions.elf (20,000 functions) with counters from a synthetic
// trace of 100,000 PCs spread over the functions: counting the PCs, Init and Recompute of the
// model, each next to a plain loop over a flat counter array doing the same sums.
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/Profile.h"

#include <QCoreApplication>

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
    for (const CAddrRange& r : ranges)
        for (U32 a = r.start; a < r.GetEnd(); a += 2)
            plainSum += flat[(a - lowest) / 2];
    t1 = Clock::now();
    const double plainSumMs = Ms(t0, t1);

    std::printf(
        "count %u PCs: %.3f ms with the first page writes, %.3f ms after (plain %.3f ms, ratio %.1f)\n", kPCs,
        countMs, countAgainMs, plainCountMs, countAgainMs / (plainCountMs > 0 ? plainCountMs : 1e-9));
    std::printf("dropping the kept range results after a read: %.3f ms after Init, %.3f ms when empty\n",
                firstClearMs, clearMs);
    std::printf("Init: %.1f ms, Recompute: %.1f ms (plain range sums %.3f ms)\n", initMs, recomputeMs,
                plainSumMs);
    std::printf("root fetches %llu, plain sum of both counts %llu\n",
                static_cast<unsigned long long>(model.GetRoot().loadCount),
                static_cast<unsigned long long>(2 * plainSum));
    ElfWrap::Close();
    return 0;
}
