// Two models behind the analysis windows, each next to a plain peer doing the same work.
// Timeline: 10,000,000 PCs of the demo traced on the simulated Cortex-M3 (read untimed into the
// instruction trace buffer in reads of 100,000), fed to the span model in chunks of 100,000,
// against a plain peer that rebuilds the frames from the same PCs (each PC's function from a
// sorted table, a call or return told by the instruction at a function change, spans appended per
// level to vectors); one pass over the same 40 MB is printed as the floor. Data graph series:
// 10,000,000 samples of a slow ramp and of a noisy signal, against a plain series on vectors
// (runs of equal values kept as their first and latest sample, minimum, maximum and average);
// 1,600 plot columns (FindIndex and GetMinMax) over 1,000,000 points against one pass putting each
// point into its column; 16 series taking reads of 2,000 records each, against the plain series.
// Goals: the span model under 2,000 ms in all and 25 ms a chunk, the series pump under 1.5 ms a
// read (means), in this thread's CPU time, which the machine's load does not stretch.
#include "PlainFunctions.h"
#include "device/InstTraceBuffer.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DemoTrace.h"
#include "gui/analysis/TimelineSpans.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Milliseconds of CPU time this thread has run.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr U32 kTracePCs = 10000000;
constexpr U32 kChunk = 100000;

// The plain peer of the span model: the frames rebuilt from PCs fed newest first, as a plain
// implementation would. Each PC's function comes from a table sorted by start address (the last
// one's range looked at first); at a change of function the older instruction tells a call (its
// caller one level down), a return (the returning callee one level up) or a jump (same level);
// each closed frame is appended to its level's vector.
class CPlainSpans
{
public:
    struct SPAN
    {
        U64 first;
        U64 second;
        U32 function;
    };
    static constexpr U32 kLevels = 255;
    static constexpr U32 kNone = CPlainFunctions::kNone;

    explicit CPlainSpans(const TL_FUNC_INFO* funcs, U32 count)
    {
        for (U32 i = 0; i < count; ++i)
            m_funcs.Add(funcs[i].start, funcs[i].end, i);
        m_funcs.Sort();
    }

    void Add(U32 count, const U32* pcs)
    {
        for (U32 i = 0; i < count; ++i) {
            const U32 pc = pcs[i];
            ++m_position;
            const U32 function = m_funcs.Find(pc);
            if (function == m_function && m_started) continue;
            if (!m_started) {
                m_started = true;
                Open(function);
            } else if (ICACHE_IsCall(pc)) {
                Close();
                m_level = m_level > 0 ? m_level - 1 : 0;
                if (m_open[m_level].function != function) {
                    Close();
                    Open(function);
                }
            } else if (ICACHE_IsPopPC(pc) || ICACHE_IsBxLr(pc)) {
                m_level = std::min(m_level + 1, kLevels - 1);
                Open(function);
            } else {
                Close();
                Open(function);
            }
            m_function = function;
        }
    }

    U64 Spans() const
    {
        U64 n = 0;
        for (const std::vector<SPAN>& level : m_spans)
            n += level.size();
        return n;
    }

private:
    struct OPEN
    {
        U64 start = 0;
        U32 function = kNone;
    };

    void Open(U32 function) { m_open[m_level] = OPEN{m_position, function}; }

    void Close()
    {
        OPEN& open = m_open[m_level];
        if (open.function != kNone) m_spans[m_level].push_back({open.start, m_position, open.function});
        open.function = kNone;
    }

    CPlainFunctions m_funcs;
    std::vector<SPAN> m_spans[kLevels];
    OPEN m_open[kLevels];
    U32 m_level = TL_FIRST_LEVEL;
    U32 m_function = kNone;
    U64 m_position = 0;
    bool m_started = false;
};

int TimelinePart()
{
    CDemoTrace demo;
    const std::string error = demo.Start(kTracePCs + kChunk);
    if (!error.empty()) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const Clock::time_point r0 = Clock::now();
    if (!demo.Run(kTracePCs)) {
        std::printf("the demo did not halt\n");
        return 1;
    }
    const std::vector<U32> traced = demo.ReadTrace();
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    buffer->Clear();
    for (size_t i = 0; i < traced.size(); i += kChunk)
        buffer->AddData(U32(std::min<size_t>(kChunk, traced.size() - i)), traced.data() + i);
    const double traceMs = Ms(r0, Clock::now());
    const U32 currentPc = demo.Pc();
    std::printf("timeline: %llu PCs traced and read into the buffer in %.0f ms (untimed part)\n",
                static_cast<unsigned long long>(buffer->count), traceMs);
    if (buffer->count != kTracePCs) {
        std::printf("expected %u PCs\n", kTracePCs);
        return 1;
    }

    // Floor: one pass over the same 40 MB in the same chunks.
    const Clock::time_point p0 = Clock::now();
    const double passCpu0 = ThreadCpuMs();
    U64 checksum = 0;
    U32 changes = 0;
    for (U64 i = 0; i < buffer->count; i += kChunk) {
        const U32* pcs = buffer->PCs + i;
        for (U32 k = 0; k < kChunk; ++k) {
            checksum += pcs[k];
            changes += k && (pcs[k] ^ pcs[k - 1]) > 0x3F;
        }
    }
    const double passCpu = ThreadCpuMs() - passCpu0;
    const double passMs = Ms(p0, Clock::now());

    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")) != 0) {
        std::printf("cannot open demo_cm3.elf\n");
        return 1;
    }
    CICacheScope icache;
    TL_Init();
    TL_AddTraceSamples(1, &currentPc);
    std::vector<double> chunkMs;
    const Clock::time_point f0 = Clock::now();
    const double feedCpu0 = ThreadCpuMs();
    for (U64 i = 0; i < buffer->count; i += kChunk) {
        const double c0 = ThreadCpuMs();
        TL_AddTraceSamples(kChunk, buffer->PCs + i);
        chunkMs.push_back(ThreadCpuMs() - c0);
    }
    const double feedMs = ThreadCpuMs() - feedCpu0;
    const double feedWall = Ms(f0, Clock::now());

    // The plain peer over the same PCs and function table, after the model, so that both find the
    // instructions decoded alike.
    U32 funcCount = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&funcCount);
    CPlainSpans plain(funcs, funcCount);
    plain.Add(1, &currentPc);
    std::vector<double> plainChunkMs;
    const Clock::time_point q0 = Clock::now();
    const double plainCpu0 = ThreadCpuMs();
    for (U64 i = 0; i < buffer->count; i += kChunk) {
        const double c0 = ThreadCpuMs();
        plain.Add(kChunk, buffer->PCs + i);
        plainChunkMs.push_back(ThreadCpuMs() - c0);
    }
    const double plainMs = ThreadCpuMs() - plainCpu0;
    const double plainWall = Ms(q0, Clock::now());
    const double plainWorst = *std::max_element(plainChunkMs.begin(), plainChunkMs.end());
    const size_t worstAt = size_t(std::max_element(chunkMs.begin(), chunkMs.end()) - chunkMs.begin());
    const double worstChunk = chunkMs[worstAt];
    std::vector<double> sorted = chunkMs;
    std::sort(sorted.begin(), sorted.end());
    const double medianChunk = sorted[sorted.size() / 2];
    const double p95Chunk = sorted[sorted.size() * 95 / 100];

    U64 tableBytes = 0;
    for (U32 level = 0; level < TL_LEVEL_COUNT; ++level)
        tableBytes += U64(TL_GetSpanTable(U8(level)).capacity) * sizeof(TL_FRAME_INFO);
    U32 segments = 0;
    TL_GetSegments(&segments);
    std::printf("timeline: fed %llu PCs in %u chunks: %.1f ms CPU (wall %.1f ms); a chunk: median %.2f ms, "
                "95th percentile %.2f ms, worst %.2f ms (chunk %zu)\n",
                static_cast<unsigned long long>(TL_GetNow()), U32(buffer->count / kChunk), feedMs, feedWall,
                medianChunk, p95Chunk, worstChunk, worstAt);
    std::printf("timeline: plain peer (sorted function table, call or return by the instruction, spans in "
                "vectors): %.1f ms CPU (wall %.1f ms), worst chunk %.2f ms, %llu spans; ratio %.2f\n",
                plainMs, plainWall, plainWorst, static_cast<unsigned long long>(plain.Spans()),
                feedMs / std::max(plainMs, 1e-3));
    std::printf("timeline: floor, one pass over the same 40 MB: %.1f ms CPU (wall %.1f ms; checksum %llx, %u "
                "jumps); ratio %.1f\n",
                passCpu, passMs, static_cast<unsigned long long>(checksum), changes,
                feedMs / std::max(passCpu, 1e-3));
    std::printf("timeline: %llu spans on levels %u..%u (%u levels), %u segment(s), span tables %.1f MB, "
                "peak memory %.0f MB\n",
                static_cast<unsigned long long>(TL_GetTotal()), TL_GetBase(), TL_GetTop(),
                U32(TL_GetTop() - TL_GetBase() + 1), segments, double(tableBytes) / 1e6, PeakMb());
    std::printf("timeline goal: under 2000 ms in all and 25 ms a chunk (CPU time): %s\n",
                feedMs < 2000 && worstChunk < 25 ? "met" : "NOT met");
    TL_Exit();
    buffer->Clear();
    ElfWrap::Close();
    return 0;
}

// A slow ramp (runs of 1,000 equal samples) and a noisy signal (every sample new).
double Ramp(U64 i)
{
    return double(i / 1000);
}

double Noise(U64 i)
{
    U64 x = i * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return double(x % 20001) / 100.0 - 100.0;
}

constexpr U64 kSamples = 10000000;
constexpr U64 kStepUs = 10;

// The plain peer of a series: the same points and statistics on vectors. A run of equal values
// keeps its first and its latest sample; minimum, maximum and the time-weighted average follow
// each point; dropping the oldest erases from the front.
class CPlainSeries
{
public:
    std::vector<U64> times;
    std::vector<double> values;
    double minimum = 0;
    double maximum = 0;
    double average = 0;

    void Add(U64 time, double value)
    {
        const size_t n = times.size();
        if (n != 0) {
            if (times.back() >= time) return;
            if (std::fabs(value - values.back()) < CDataGraphSeries::kEqualEpsilon) {
                if (n >= 2 && std::fabs(value - values[n - 2]) < CDataGraphSeries::kEqualEpsilon) {
                    times.back() = time;
                    return;
                }
            } else if (n >= 2 && values[n - 1] == values[n - 2]) {
                times.pop_back();
                values.pop_back();
            }
        }
        times.push_back(time);
        values.push_back(value);
        if (times.size() == 1) {
            minimum = maximum = value;
            m_averagedUntil = time;
            return;
        }
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
        const size_t last = times.size() - 1;
        const U64 from = std::max(times[last - 1], m_averagedUntil);
        if (time > from) {
            average += (values[last - 1] - average) * double(time - from) / double(time);
            m_averagedUntil = time;
        }
    }

    void DropOldest()
    {
        const auto drop = std::ptrdiff_t(CDataGraphSeries::kDropCount);
        if (times.size() <= size_t(drop)) return;
        times.erase(times.begin(), times.begin() + drop);
        values.erase(values.begin(), values.begin() + drop);
    }

private:
    U64 m_averagedUntil = 0;
};

void SeriesAppend(const char* name, double (*signal)(U64))
{
    std::vector<double> source(kSamples);
    for (U64 i = 0; i < kSamples; ++i)
        source[i] = signal(i);
    double t0 = ThreadCpuMs();
    CDataGraphSeries series;
    for (U64 i = 0; i < kSamples; ++i)
        series.AddPoint((i + 1) * kStepUs, source[i]);
    const double seriesMs = (ThreadCpuMs() - t0);
    t0 = ThreadCpuMs();
    CPlainSeries plain;
    for (U64 i = 0; i < kSamples; ++i)
        plain.Add((i + 1) * kStepUs, source[i]);
    const double plainMs = (ThreadCpuMs() - t0);
    std::printf("series %-6s: %llu AddPoint %.1f ms CPU (%.1f ns each, %lld points kept, average %.3f); "
                "plain peer (vectors, same runs and statistics) %.1f ms (%zu points kept); ratio %.2f\n",
                name, static_cast<unsigned long long>(kSamples), seriesMs, seriesMs * 1e6 / double(kSamples),
                static_cast<long long>(series.GetPoints().size()), series.average, plainMs,
                plain.times.size(), seriesMs / std::max(plainMs, 1e-3));
}

void SeriesColumns()
{
    constexpr U64 kPoints = 1000000;
    constexpr int kColumns = 1600;
    CDataGraphSeries series;
    for (U64 i = 0; i < kPoints; ++i)
        series.AddPoint((i + 1) * kStepUs, Noise(i));
    const double first = double(series.GetPoints().first().time);
    const double last = double(series.GetPoints().last().time);
    const double width = (last - first) / kColumns;
    double check = 0;
    double t0 = ThreadCpuMs();
    for (int c = 0; c < kColumns; ++c) {
        const double from = first + c * width;
        const int index = series.FindIndex(from);
        const std::pair<double, double> range = series.GetMinMax(from, from + width);
        check += index + range.first + range.second;
    }
    const double columnsMs = (ThreadCpuMs() - t0);
    // The plain peer: one pass putting each point into its column, each column's minimum and
    // maximum.
    t0 = ThreadCpuMs();
    std::vector<double> low(kColumns, 1e308);
    std::vector<double> high(kColumns, -1e308);
    for (const CDataGraphSeries::POINT& point : series.GetPoints()) {
        const int c = std::min(int((double(point.time) - first) / width), kColumns - 1);
        low[size_t(c)] = std::min(low[size_t(c)], point.value);
        high[size_t(c)] = std::max(high[size_t(c)], point.value);
    }
    const double passMs = (ThreadCpuMs() - t0);
    double peerCheck = 0;
    for (int c = 0; c < kColumns; ++c)
        peerCheck += low[size_t(c)] + high[size_t(c)];
    std::printf(
        "series columns: %d FindIndex + GetMinMax over %lld points %.2f ms CPU; plain peer (one pass, "
        "column min/max) %.2f ms (check %.0f, %.0f); ratio %.2f\n",
        kColumns, static_cast<long long>(series.GetPoints().size()), columnsMs, passMs, check, peerCheck,
        columnsMs / std::max(passMs, 1e-3));
}

// 16 series taking kReads reads of 2,000 records each, the oldest points dropped after each read,
// in this thread's CPU time: the mean and the slowest read.
template <typename Series>
std::pair<double, double> Pump(const std::function<void(Series&, U64, double)>& add)
{
    constexpr int kSeries = 16;
    constexpr int kRecords = 2000;
    constexpr int kReads = 200;
    std::vector<Series> series(kSeries);
    double worst = 0;
    double total = 0;
    U64 time = 0;
    for (int read = 0; read < kReads; ++read) {
        const double t0 = ThreadCpuMs();
        for (int r = 0; r < kRecords; ++r) {
            time += kStepUs;
            for (int s = 0; s < kSeries; ++s)
                add(series[size_t(s)], time, s % 2 ? Noise(time + U64(s)) : Ramp(time / kStepUs));
        }
        for (Series& one : series)
            one.DropOldest();
        const double ms = ThreadCpuMs() - t0;
        worst = std::max(worst, ms);
        total += ms;
    }
    return {total / kReads, worst};
}

void SeriesPump()
{
    const auto [mean, worst] = Pump<CDataGraphSeries>(
        [](CDataGraphSeries& series, U64 time, double value) { series.AddPoint(time, value); });
    const auto [plainMean, plainWorst] =
        Pump<CPlainSeries>([](CPlainSeries& series, U64 time, double value) { series.Add(time, value); });
    std::printf("series pump: 16 series x 2000 records, 200 reads: mean %.3f ms CPU, worst %.3f ms a read; "
                "plain peer (vectors) mean %.3f ms, worst %.3f ms; ratio %.2f\n",
                mean, worst, plainMean, plainWorst, mean / std::max(plainMean, 1e-6));
    std::printf("series goal: 16 series x 2,000 records under 1.5 ms a read (mean, CPU time): %s\n",
                mean < 1.5 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The trace buffer and the symbol layer log as they go; the bench times the models.
    qInstallMessageHandler(&Quiet);
    const int result = TimelinePart();
    SeriesAppend("ramp", &Ramp);
    SeriesAppend("noisy", &Noise);
    SeriesColumns();
    SeriesPump();
    std::printf("peak memory %.0f MB\n", PeakMb());
    return result;
}
