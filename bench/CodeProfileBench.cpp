// The code profile over many_functions.elf (20,000 functions) with counters from a synthetic
// trace of 100,000 PCs spread over the functions' instruction starts: counting the PCs, the window
// filled (shown, which builds the model, and its first paint) and Recompute of the model, each
// next to a plain peer doing the same work the way a plain Qt program would: for the window, one
// row per function with its name, range, instruction count (a walk over the range's halfwords) and
// source line count (its line rows), sorted by name, in a plain table model of the same columns
// under a QTreeView, columns fitted to their contents and painted; for Recompute, every row's
// fetch sum, covered instructions and covered lines (from the starts and lines the fill kept) from
// a flat counter array, then the rows sorted by their sums. The functions' names and ranges are
// read once before both (the symbol caches any list of functions fills), timed on their own.
// Each side's first fill is also timed in a process of its own (this program started again with
// --cold-ours or --cold-peer), where each reads the functions' names itself, so the names count
// on both sides; five such runs of each side, taken in turns, give the first, best, median and
// worst. The device object exists there before the fill, as it does in the application. Goals:
// the window filled within 100 ms, and in the fresh processes at most 0.5 x the plain peer (the
// medians); Recompute within 20 ms; judged in the thread's CPU time (the wall clock beside).
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/Profile.h"

#include "RunSpread.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// CPU and wall milliseconds of one piece of work.
struct TIMES
{
    double cpu = 0;
    double wall = 0;
};

template <class Work> TIMES Time(Work&& work)
{
    const double cpu = ThreadCpuMs();
    const auto wall = Clock::now();
    work();
    return {ThreadCpuMs() - cpu, Ms(wall, Clock::now())};
}

struct ROW
{
    QString name;
    CAddrRange range;
    U32 insts = 0;
    U32 lines = 0;
    // The instruction starts that belong to a line, sorted by line: (line, address).
    std::vector<std::pair<U32, U32>> lineStarts;
    U64 fetches = 0;
    U32 covered = 0;
    U32 coveredLines = 0;
};

QString Percent(U64 part, U64 whole)
{
    return whole == 0 ? QStringLiteral("N/A")
                      : QString::number(double(part) * 100.0 / double(whole), 'f', 1) + '%';
}

// The plain peer's model: the rows as they stand, in the window's columns.
class CPlainRows : public QAbstractTableModel
{
public:
    explicit CPlainRows(const std::vector<ROW>& rows) : m_rows(rows) {}
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex&) const override { return 7; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole) return QVariant();
        const ROW& row = m_rows[size_t(index.row())];
        switch (index.column()) {
        case 1:
            return row.name;
        case 2:
            return Percent(row.coveredLines, row.lines) +
                   QStringLiteral(" (%1/%2)").arg(row.coveredLines).arg(row.lines);
        case 3:
            return Percent(row.covered, row.insts) +
                   QStringLiteral(" (%1/%2)").arg(row.covered).arg(row.insts);
        case 4:
            return QString::number(0);
        case 5:
        case 6:
            return QString::number(row.fetches);
        default:
            return QString();
        }
    }

private:
    const std::vector<ROW>& m_rows;
};

constexpr U32 kPCs = 100000;

// The plain peer's fill: each function's row (name, range, instruction starts and their lines),
// the rows sorted by name, shown in a plain tree view with fitted columns and painted.
void PeerFill(const QSymHandles& functions, bool qualified, std::vector<ROW>& rows, QTreeView& plainView,
              CPlainRows& plainRows)
{
    std::vector<std::pair<U32, CSrcLoc>> lineRows;
    for (ELF_SYM_HANDLE h : functions) {
        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
        if (r.size == 0 || r.size > Profile::kMaxRangeBytes) continue;
        ROW row;
        row.name = ElfWrap::GetSymQualifiedName(h, qualified);
        row.range = r;
        lineRows.clear();
        ElfWrap::GetLineRowsInRange(r.start, r.GetEnd(), lineRows);
        size_t next = 0;
        U32 line = 0;
        bool haveLine = false;
        for (U32 a = r.start; a < r.GetEnd(); a += 2) {
            const bool own = next < lineRows.size() && lineRows[next].first == a;
            if (own) ++next;
            if (!ICACHE_IsCodeAddr(a)) continue;
            ++row.insts;
            if (own && !lineRows[next - 1].second.IsNull()) {
                line = lineRows[next - 1].second.line;
                haveLine = true;
            }
            if (haveLine) row.lineStarts.emplace_back(line, a);
        }
        std::sort(row.lineStarts.begin(), row.lineStarts.end());
        for (size_t k = 0; k < row.lineStarts.size(); ++k)
            row.lines += k == 0 || row.lineStarts[k].first != row.lineStarts[k - 1].first;
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(),
              [](const ROW& a, const ROW& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    plainView.setModel(&plainRows);
    plainView.header()->resizeSections(QHeaderView::ResizeToContents);
    plainView.show();
    plainView.grab();
}

// The first fill of one side in this fresh process, the functions' names read by it: printed for
// the parent.
int ColdSide(bool ours)
{
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/many_functions.elf")) != 0) return 1;
    CICacheScope icache;
    // The application makes it at its start, long before any window.
    CDevice::GetInstance();
    if (ours) {
        std::unique_ptr<CCodeProfileWindow> window;
        PrintColdRun(TimeOnce([&] {
            window = std::make_unique<CCodeProfileWindow>();
            window->resize(900, 600);
            window->show();
            window->grab();
        }));
        window.reset();
    } else {
        // The view is made inside the timing, as the window is.
        std::vector<ROW> rows;
        std::unique_ptr<QTreeView> plainView;
        std::unique_ptr<CPlainRows> plainRows;
        PrintColdRun(TimeOnce([&] {
            const QSymHandles functions = ElfWrap::GetFunctionList();
            rows.reserve(size_t(functions.size()));
            plainView = std::make_unique<QTreeView>();
            plainView->resize(900, 600);
            plainRows = std::make_unique<CPlainRows>(rows);
            PeerFill(functions, ElfWrap::GetSourceLanguage() == 2, rows, *plainView, *plainRows);
        }));
        plainView.reset();
    }
    ElfWrap::Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    if (argc == 2 && (qstrcmp(argv[1], "--cold-ours") == 0 || qstrcmp(argv[1], "--cold-peer") == 0))
        return ColdSide(qstrcmp(argv[1], "--cold-ours") == 0);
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
    // The instruction starts of each range, as a trace holds them.
    std::vector<std::vector<U32>> starts(size_t(ranges.size()));
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const CAddrRange& r = ranges[k];
        for (U32 a = r.start; a < r.GetEnd(); a += std::max<U32>(2, ICACHE_DecodeSize(a)))
            starts[size_t(k)].push_back(a);
    }
    std::vector<U32> pcs(kPCs);
    U32 lowest = 0xFFFFFFFF;
    U32 highest = 0;
    for (U32 i = 0; i < kPCs; ++i) {
        const std::vector<U32>& at = starts[(i * 7919u) % U32(ranges.size())];
        pcs[i] = at[i % at.size()];
        lowest = std::min(lowest, pcs[i]);
        highest = std::max(highest, pcs[i]);
    }
    for (const CAddrRange& r : ranges) {
        lowest = std::min(lowest, r.start);
        highest = std::max(highest, r.GetEnd());
    }
    std::printf("functions %lld, PCs %u\n", static_cast<long long>(ranges.size()), kPCs);

    // The names and ranges of the functions, read once per program by whichever list of functions
    // comes first: before both sides.
    const QSymHandles functions = ElfWrap::GetFunctionList();
    const bool qualified = ElfWrap::GetSourceLanguage() == 2;
    const TIMES names = Time([&] {
        for (ELF_SYM_HANDLE h : functions) {
            ElfWrap::GetSymQualifiedName(h, qualified);
            ElfWrap::GetSymAddrRange(h);
        }
    });

    // The plain peer's rows: name, range, instruction starts and their lines; then sorted by name,
    // shown in a plain tree view with fitted columns and painted.
    std::vector<ROW> rows;
    rows.reserve(size_t(functions.size()));
    QTreeView plainView;
    plainView.resize(900, 600);
    CPlainRows plainRows(rows);
    const TIMES peerInit = Time([&] { PeerFill(functions, qualified, rows, plainView, plainRows); });

    // The window made and shown, which builds its model, then painted.
    Profile::ResetCounts();
    std::unique_ptr<CCodeProfileWindow> window;
    const TIMES shown = Time([&] {
        window = std::make_unique<CCodeProfileWindow>();
        window->resize(900, 600);
        window->show();
    });
    const TIMES painted = Time([&] { window->grab(); });
    // The window settles as in the application, where trace data come a read-timer tick after
    // the show at the earliest: the work it left for later turns of the event loop runs now.
    const TIMES settled = Time([&] {
        for (int turn = 0; turn < 1000; ++turn)
            QCoreApplication::processEvents();
    });
    CCodeProfileDataModel& model = *window->GetProfileModel();
    if (model.GetItemCount() < 20000) {
        std::fprintf(stderr, "the window holds %d rows\n", model.GetItemCount());
        return 1;
    }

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

    const TIMES recompute = Time([&] { model.Recompute(); });

    // The plain side: one flat array of halfword counters over the program's span.
    std::vector<U64> flat((highest - lowest) / 2 + 2, 0);
    auto t0 = Clock::now();
    for (U32 pc : pcs)
        ++flat[(pc - lowest) / 2];
    auto t1 = Clock::now();
    const double plainCountMs = Ms(t0, t1);
    U64 plainSum = 0;
    const TIMES peerRecompute = Time([&] {
        for (ROW& row : rows) {
            row.fetches = 0;
            row.covered = 0;
            row.coveredLines = 0;
            for (U32 a = row.range.start; a < row.range.GetEnd(); a += 2) {
                const U64 n = flat[(a - lowest) / 2];
                row.fetches += n;
                row.covered += n != 0;
            }
            // A line is covered when all its starts were fetched.
            for (size_t k = 0; k < row.lineStarts.size();) {
                const U32 line = row.lineStarts[k].first;
                bool all = true;
                for (; k < row.lineStarts.size() && row.lineStarts[k].first == line; ++k)
                    all = all && flat[(row.lineStarts[k].second - lowest) / 2] != 0;
                row.coveredLines += all;
            }
            plainSum += row.fetches;
        }
        std::sort(rows.begin(), rows.end(), [](const ROW& a, const ROW& b) { return a.fetches > b.fetches; });
    });

    std::printf(
        "count %u PCs: %.3f ms with the first page writes, %.3f ms after (plain %.3f ms, ratio %.1f)\n", kPCs,
        countMs, countAgainMs, plainCountMs, countAgainMs / (plainCountMs > 0 ? plainCountMs : 1e-9));
    std::printf("dropping the kept range results after a read: %.3f ms after Init, %.3f ms when empty\n",
                firstClearMs, clearMs);
    std::printf("names and ranges of the functions read once before both: %.1f ms CPU\n", names.cpu);
    std::printf("the window's later turns after its first paint: %.1f ms CPU in all\n", settled.cpu);
    const double filled = shown.cpu + painted.cpu;
    std::printf(
        "window filled: %.1f ms CPU (made and shown, model built, %.1f, first paint %.1f; wall %.1f); plain "
        "peer (rows with their counts, sorted, plain view fitted and painted) %.1f ms CPU (wall %.1f); ratio "
        "%.2f; "
        "goal 100 ms %s\n",
        filled, shown.cpu, painted.cpu, shown.wall + painted.wall, peerInit.cpu, peerInit.wall,
        filled / std::max(peerInit.cpu, 1e-3), filled <= 100 ? "met" : "NOT met");
    // Each side's first fill in a process of its own, reading the functions' names itself; the
    // sides in turns, so that a change of load meets both.
    constexpr int kColdRuns = 5;
    std::vector<RUN_MS> oursRuns;
    std::vector<RUN_MS> peerRuns;
    bool coldFailed = false;
    for (int run = 0; run < kColdRuns; ++run) {
        oursRuns.push_back(ColdRun({QStringLiteral("--cold-ours")}));
        peerRuns.push_back(ColdRun({QStringLiteral("--cold-peer")}));
        coldFailed = coldFailed || oursRuns.back().cpu < 0 || peerRuns.back().cpu < 0;
    }
    // The spreads in CPU milliseconds, the wall clock's beside.
    auto cpuSpread = [](std::vector<RUN_MS> runs) {
        for (RUN_MS& run : runs)
            std::swap(run.cpu, run.wall);
        return SpreadOf(runs);
    };
    const RUN_SPREAD oursCpu = cpuSpread(oursRuns);
    const RUN_SPREAD peerCpu = cpuSpread(peerRuns);
    const RUN_SPREAD oursWall = SpreadOf(oursRuns);
    const RUN_SPREAD peerWall = SpreadOf(peerRuns);
    auto printCold = [](const char* side, const RUN_SPREAD& cpu, const RUN_SPREAD& wall) {
        std::printf(
            "  %s: CPU first %.1f ms, best %.1f, median %.1f, worst %.1f; wall first %.1f, best %.1f, "
            "median %.1f, worst %.1f\n",
            side, cpu.first.wall, cpu.best, cpu.median, cpu.worst, wall.first.wall, wall.best, wall.median,
            wall.worst);
    };
    std::printf("first fills, each in a fresh process, the names read by each, %d runs of each side:\n",
                kColdRuns);
    printCold("window", oursCpu, oursWall);
    printCold("plain peer", peerCpu, peerWall);
    std::printf("  ratio of the medians %.2f (wall %.2f); goal 0.5 x the peer %s\n",
                oursCpu.median / std::max(peerCpu.median, 1e-3),
                oursWall.median / std::max(peerWall.median, 1e-3),
                !coldFailed && oursCpu.median <= 0.5 * peerCpu.median ? "met" : "NOT met");
    std::printf(
        "Recompute: %.1f ms CPU (wall %.1f); plain peer (every row's sums, covered instructions and lines, "
        "sorted) %.3f ms CPU; ratio %.1f; goal 20 ms %s\n",
        recompute.cpu, recompute.wall, peerRecompute.cpu, recompute.cpu / std::max(peerRecompute.cpu, 1e-3),
        recompute.cpu <= 20 ? "met" : "NOT met");
    std::printf("root fetches %llu, plain sum of both counts %llu\n",
                static_cast<unsigned long long>(model.GetRoot().loadCount),
                static_cast<unsigned long long>(2 * plainSum));
    window.reset();
    ElfWrap::Close();
    return 0;
}
