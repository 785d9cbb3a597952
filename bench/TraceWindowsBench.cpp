// 10,000,000 PCs of the demo program, recorded once on the simulated core, handed in chunks of
// 100,000 to the code profile window (counting) and the instruction trace window (storing and
// grouping into function blocks), next to a plain peer doing the same work on vectors: a counter
// per halfword of the traced code, the PCs appended to one vector, each PC's function from a table
// sorted by address (the last one's range looked at first) and a block per run of one function;
// one pass over the same 40 MB is printed as the floor. Goal: at most 20 ms a chunk and 1.5 s in
// all, in this thread's CPU time (the wall clock beside it), which the machine's load does not
// stretch. Then paints of the trace window at the newest end, the middle and the oldest end of the
// 10,000,000 PCs, each the median of several, next to a plain peer drawing the same number of rows
// as texts formatted from the address and the instruction text. Goal: at most 10 ms a paint.
#include "PlainFunctions.h"
#include "SimDownload.h"
#include "device/Device.h"
#include "device/InstTraceBuffer.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/Profile.h"
#include "probe/DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <time.h>
#include <vector>

// The device's friend: the profile counts trace chunks only on a probe without streaming trace.
class CDeviceTestAccess
{
public:
    static void SetStreamingCapable(bool on) { CDevice::GetInstance()->m_streamingTraceCapable.store(on); }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPaints = 9; // paints a median is taken of
constexpr U32 kTotal = 10000000;
constexpr U32 kChunk = 100000;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The demo's PCs, newest first, as the device delivers them.
std::vector<U32> RecordDemo()
{
    std::vector<U32> pcs;
    CDemoFirmware demo;
    if (!demo.Load("demo_cm3.elf")) return pcs;
    CSimTarget target(1);
    DownloadToSim(target, "Cortex-M3", demo);
    target.Go(true);
    while (target.IsHalted() != 1)
        std::this_thread::yield();
    U32 pc = 0;
    target.ReadReg(TARVO_CM_REG_PC, &pc);
    target.WriteReg(TARVO_CM_REG_PC, pc + 2); // past the semihosting trap
    char error[256] = "";
    if (target.ExecCommand("SetSTraceBufferSize = 12000000", error, sizeof(error)) != 0) return pcs;
    target.StraceStart();
    target.GoFor(kTotal + 1000);
    while (target.IsHalted() != 1)
        std::this_thread::yield();
    pcs.resize(kTotal);
    U32 have = 0;
    while (have < kTotal) {
        const int n = target.StraceRead(pcs.data() + have, std::min(kChunk, kTotal - have));
        if (n <= 0) break;
        have += U32(n);
    }
    pcs.resize(have);
    target.StraceStop();
    return pcs;
}

// The plain peer of the two windows' chunk work.
class CPlainTrace
{
public:
    struct BLOCK
    {
        U32 first; // index of the block's first PC in the store
        U32 count;
        U32 function;
    };
    static constexpr U32 kNone = CPlainFunctions::kNone;

    CPlainTrace(const std::vector<U32>& pcs)
    {
        // The program's functions, sorted by address, and the traced code's halfwords.
        ELF_FILE* file = ElfWrap::GetElfFile();
        for (U32 i = 0, n = file ? ELF_GetFuncCnt(file) : 0; i < n; ++i) {
            const ELF_SYM_HANDLE h = ELF_GetSymHandle(file, U32(ELF_GetFuncSymIdx(file, i)));
            const U32 start = ELF_GetSymValue(h) & ~1u;
            m_funcs.Add(start, start + ELF_GetSymSize(h), i);
        }
        m_funcs.Sort();
        const auto [low, high] = std::minmax_element(pcs.begin(), pcs.end());
        m_low = *low;
        counts.assign((*high - *low) / 2 + 1, 0);
    }

    void Add(U32 count, const U32* pcs)
    {
        for (U32 i = 0; i < count; ++i)
            ++counts[(pcs[i] - m_low) / 2];
        const U32 base = U32(store.size());
        store.insert(store.end(), pcs, pcs + count);
        for (U32 i = 0; i < count; ++i) {
            const U32 function = m_funcs.Find(pcs[i]);
            if (!blocks.empty() && (function == kNone || function == blocks.back().function))
                ++blocks.back().count;
            else
                blocks.push_back({base + i, 1, function});
        }
    }

    std::vector<U32> counts;
    std::vector<U32> store;
    std::vector<BLOCK> blocks;

private:
    CPlainFunctions m_funcs;
    U32 m_low = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    const std::vector<U32> pcs = RecordDemo();
    if (pcs.size() != kTotal) {
        std::fprintf(stderr, "recorded %zu of %u PCs\n", pcs.size(), kTotal);
        return 1;
    }
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")) != 0) {
        std::fprintf(stderr, "cannot open demo_cm3.elf\n");
        return 1;
    }
    CICacheScope icache;
    CDeviceTestAccess::SetStreamingCapable(false);
    Profile::ResetCounts();
    CCodeProfileWindow profile;
    CInstrTraceWindow trace;
    profile.resize(600, 300);
    trace.resize(400, 300);
    profile.show();
    trace.show();
    if (!QTest::qWaitForWindowExposed(&profile) || !QTest::qWaitForWindowExposed(&trace)) return 1;
    trace.Clear();

    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    // The floor: one pass over the 40 MB.
    const double floorCpu0 = threadCpuMs();
    U64 sum = 0;
    for (U32 pc : pcs)
        sum += pc;
    const double floorCpu = threadCpuMs() - floorCpu0;

    // The plain peer over the same chunks, copied in as the windows get them.
    std::vector<U32> chunk(kChunk);
    CPlainTrace plain(pcs);
    double plainWorst = 0;
    const double plainCpu0 = threadCpuMs();
    for (U32 at = 0; at < kTotal; at += kChunk) {
        std::copy_n(pcs.begin() + at, kChunk, chunk.begin());
        const double c0 = threadCpuMs();
        plain.Add(kChunk, chunk.data());
        plainWorst = std::max(plainWorst, threadCpuMs() - c0);
    }
    const double plainCpu = threadCpuMs() - plainCpu0;

    double worst = 0;
    double worstCpu = 0;
    double counting = 0;
    double grouping = 0;
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto t0 = Clock::now();
    for (U32 at = 0; at < kTotal; at += kChunk) {
        std::copy_n(pcs.begin() + at, kChunk, chunk.begin());
        const double chunkCpu = threadCpuMs();
        const auto c0 = Clock::now();
        profile.OnDeviceReadSimpleTraceDone(kChunk, kChunk, 0, 0, chunk.data());
        const auto c1 = Clock::now();
        trace.OnDeviceReadSimpleTraceDone(kChunk, kChunk, 0, 0, chunk.data());
        trace.GetWorkTimer()->stop();
        trace.OnWorkTimerTimeout();
        trace.GetWorkTimer()->stop();
        const auto c2 = Clock::now();
        counting += Ms(c0, c1);
        grouping += Ms(c1, c2);
        worst = std::max(worst, Ms(c0, c2));
        worstCpu = std::max(worstCpu, threadCpuMs() - chunkCpu);
    }
    const double total = Ms(t0, Clock::now());
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    std::printf("PCs %u in chunks of %u: counted %llu, blocks %lld, consumed %llu (check %llu)\n", kTotal,
                kChunk, static_cast<unsigned long long>(Profile::GetTotalCount()),
                static_cast<long long>(trace.GetItems().size()),
                static_cast<unsigned long long>(trace.GetConsumedCount()),
                static_cast<unsigned long long>(sum % 1000));
    std::printf("both windows: %.1f ms wall in all, worst chunk %.2f ms\n", total, worst);
    std::printf("of which the profile's counting %.1f ms, the trace window's storing and grouping %.1f ms\n",
                counting, grouping);
    // On a busy machine the thread's own CPU time compares builds better than the wall clock.
    std::printf("CPU time of this thread in all: %.1f ms, worst chunk %.2f ms\n", cpu, worstCpu);
    std::printf("plain peer (counter per halfword, PCs in a vector, function by sorted table, a block per "
                "run): %.1f ms CPU, worst chunk %.2f ms, %zu blocks; ratio %.2f\n",
                plainCpu, plainWorst, plain.blocks.size(), cpu / std::max(0.001, plainCpu));
    std::printf("floor, one pass over the 40 MB: %.1f ms CPU; ratio %.1f\n", floorCpu,
                cpu / std::max(0.001, floorCpu));
    std::printf("chunk goal: at most 20 ms a chunk and 1500 ms in all (CPU time): %s\n",
                worstCpu <= 20 && cpu <= 1500 ? "met" : "missed");

    // Painting: every traced instruction has its text, as after the device's disassembly.
    QSet<U32> distinct(pcs.begin(), pcs.end());
    for (U32 pc : distinct)
        ICACHE_SetInstText(pc, "ADDS R0, R0, #1");
    // Without a connection the window shows its empty text: the blocks are shown as after a halt.
    trace.SetContentVisible(true);
    QCoreApplication::processEvents();
    QWidget* canvas = trace.GetCanvas();
    QScrollBar* bar = trace.GetVerticalScrollBar();
    canvas->repaint(); // the ranges of the bars
    const int rows = canvas->height() / std::max(1, trace.GetRowHeight()) + 1;
    QPixmap reference(canvas->size());
    double worstPaint = 0;
    for (const auto& [name, value] : {std::pair<const char*, int>{"newest", 0},
                                      {"middle", bar->maximum() / 2},
                                      {"oldest", bar->maximum()}}) {
        bar->setValue(value);
        canvas->repaint(); // settles pending scrolls and the content width
        std::vector<double> ours;
        std::vector<double> plain;
        for (int i = 0; i < kPaints; ++i) {
            const auto p0 = Clock::now();
            canvas->repaint();
            ours.push_back(Ms(p0, Clock::now()));
            QPainter painter(&reference);
            painter.setFont(canvas->font());
            const auto q0 = Clock::now();
            // The plain peer: each row's PC, its address and its instruction text looked up, drawn
            // over the row's background.
            const size_t firstRow =
                size_t(U64(value) * (kTotal - U32(rows)) / U64(std::max(1, bar->maximum())));
            const int height = trace.GetRowHeight();
            const int addressWidth = QFontMetrics(canvas->font()).horizontalAdvance(QLatin1Char('0')) * 10;
            for (int r = 0; r < rows; ++r) {
                const U32 pc = pcs[firstRow + size_t(r)];
                const QRect row(0, r * height, reference.width(), height);
                painter.fillRect(row, Qt::white);
                painter.drawText(row.adjusted(3, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 QStringLiteral("%1").arg(pc, 8, 16, QLatin1Char('0')).toUpper());
                painter.drawText(row.adjusted(3 + addressWidth, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 ICACHE_GetInstText(pc));
            }
            plain.push_back(Ms(q0, Clock::now()));
            painter.end();
        }
        std::sort(ours.begin(), ours.end());
        std::sort(plain.begin(), plain.end());
        const double paint = ours[ours.size() / 2];
        const double rowsMs = plain[plain.size() / 2];
        worstPaint = std::max(worstPaint, paint);
        std::printf("paint at the %s end (bar %d of %d): median %.2f ms; plain peer (%d rows of address and "
                    "instruction text looked up): median %.2f ms; ratio %.1f\n",
                    name, value, bar->maximum(), paint, rows, rowsMs, paint / std::max(0.001, rowsMs));
    }
    std::printf("paint goal: at most 10 ms a paint: %s\n", worstPaint <= 10 ? "met" : "missed");
    return 0;
}
