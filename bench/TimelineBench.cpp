// Two models behind the analysis windows, each next to a plain pass over the same data.
// Timeline: 10,000,000 PCs of the demo traced on the simulated Cortex-M3 (read untimed into the
// instruction trace buffer in reads of 100,000), fed to the span model in chunks of 100,000,
// against one pass over the same 40 MB. Data graph series: 10,000,000 samples of a slow ramp and
// of a noisy signal, against a plain vector append; 1,600 plot columns (FindIndex and GetMinMax)
// over 1,000,000 points against one linear min/max pass; 16 series taking one read of 2,000
// records each.
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DemoTrace.h"
#include "gui/analysis/TimelineSpans.h"

#include <QCoreApplication>

#include <sys/resource.h>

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

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr U32 kTracePCs = 10000000;
constexpr U32 kChunk = 100000;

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

    // Reference: one pass over the same 40 MB in the same chunks.
    const Clock::time_point p0 = Clock::now();
    U64 checksum = 0;
    U32 changes = 0;
    for (U64 i = 0; i < buffer->count; i += kChunk) {
        const U32* pcs = buffer->PCs + i;
        for (U32 k = 0; k < kChunk; ++k) {
            checksum += pcs[k];
            changes += k && (pcs[k] ^ pcs[k - 1]) > 0x3F;
        }
    }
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
    for (U64 i = 0; i < buffer->count; i += kChunk) {
        const Clock::time_point c0 = Clock::now();
        TL_AddTraceSamples(kChunk, buffer->PCs + i);
        chunkMs.push_back(Ms(c0, Clock::now()));
    }
    const double feedMs = Ms(f0, Clock::now());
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
    std::printf("timeline: fed %llu PCs in %u chunks: %.1f ms; a chunk: median %.2f ms, 95th percentile "
                "%.2f ms, worst %.2f ms (chunk %zu)\n",
                static_cast<unsigned long long>(TL_GetNow()), U32(buffer->count / kChunk), feedMs,
                medianChunk, p95Chunk, worstChunk, worstAt);
    std::printf("timeline: plain pass over the same 40 MB: %.1f ms (checksum %llx, %u jumps); ratio %.1f\n",
                passMs, static_cast<unsigned long long>(checksum), changes, feedMs / passMs);
    std::printf("timeline: %llu spans on levels %u..%u (%u levels), %u segment(s), span tables %.1f MB, "
                "peak memory %.0f MB\n",
                static_cast<unsigned long long>(TL_GetTotal()), TL_GetBase(), TL_GetTop(),
                U32(TL_GetTop() - TL_GetBase() + 1), segments, double(tableBytes) / 1e6, PeakMb());
    std::printf("timeline goal: under 2000 ms in all and 25 ms a chunk: %s\n",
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

void SeriesAppend(const char* name, double (*signal)(U64))
{
    std::vector<double> source(kSamples);
    for (U64 i = 0; i < kSamples; ++i)
        source[i] = signal(i);
    Clock::time_point t0 = Clock::now();
    CDataGraphSeries series;
    for (U64 i = 0; i < kSamples; ++i)
        series.AddPoint((i + 1) * kStepUs, source[i]);
    const double seriesMs = Ms(t0, Clock::now());
    t0 = Clock::now();
    std::vector<U64> times;
    std::vector<double> values;
    for (U64 i = 0; i < kSamples; ++i) {
        times.push_back((i + 1) * kStepUs);
        values.push_back(source[i]);
    }
    const double plainMs = Ms(t0, Clock::now());
    std::printf("series %-6s: %llu AddPoint %.1f ms (%.1f ns each, %lld points kept, average %.3f); "
                "plain vector append %.1f ms; ratio %.1f\n",
                name, static_cast<unsigned long long>(kSamples), seriesMs, seriesMs * 1e6 / double(kSamples),
                static_cast<long long>(series.times.size()), series.average, plainMs, seriesMs / plainMs);
}

void SeriesColumns()
{
    constexpr U64 kPoints = 1000000;
    constexpr int kColumns = 1600;
    CDataGraphSeries series;
    for (U64 i = 0; i < kPoints; ++i)
        series.AddPoint((i + 1) * kStepUs, Noise(i));
    const double first = double(series.times.first());
    const double last = double(series.times.last());
    const double width = (last - first) / kColumns;
    double check = 0;
    Clock::time_point t0 = Clock::now();
    for (int c = 0; c < kColumns; ++c) {
        const double from = first + c * width;
        const int index = series.FindIndex(from);
        const std::pair<double, double> range = series.GetMinMax(from, from + width);
        check += index + range.first + range.second;
    }
    const double columnsMs = Ms(t0, Clock::now());
    t0 = Clock::now();
    double low = 1e308;
    double high = -1e308;
    for (double v : series.values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const double passMs = Ms(t0, Clock::now());
    std::printf("series columns: %d FindIndex + GetMinMax over %lld points %.2f ms; linear min/max pass "
                "%.2f ms (%.2f..%.2f, check %.0f); ratio %.1f\n",
                kColumns, static_cast<long long>(series.times.size()), columnsMs, passMs, low, high, check,
                columnsMs / passMs);
}

void SeriesPump()
{
    constexpr int kSeries = 16;
    constexpr int kRecords = 2000;
    constexpr int kReads = 200;
    std::vector<CDataGraphSeries> series(kSeries);
    double worst = 0;
    double total = 0;
    U64 time = 0;
    for (int read = 0; read < kReads; ++read) {
        const Clock::time_point t0 = Clock::now();
        for (int r = 0; r < kRecords; ++r) {
            time += kStepUs;
            for (int s = 0; s < kSeries; ++s)
                series[size_t(s)].AddPoint(time, s % 2 ? Noise(time + U64(s)) : Ramp(time / kStepUs));
        }
        for (CDataGraphSeries& one : series)
            one.DropOldest();
        const double ms = Ms(t0, Clock::now());
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("series pump: %d series x %d records, %d reads: mean %.3f ms, worst %.3f ms a read\n",
                kSeries, kRecords, kReads, total / kReads, worst);
    std::printf("series goal: 16 series x 2,000 records well within 3 ms: %s\n",
                total / kReads < 1.5 ? "met" : "NOT met");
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
