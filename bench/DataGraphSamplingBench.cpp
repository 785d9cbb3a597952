// The data graph's sampling on graph_cm3.elf, connected to the simulated Cortex-M3 and halted at
// main (the expression evaluator reads nothing without a connected target).
// 1. CDataGraphSetupDataModel::PumpSamples converting 2000 records into 16 series, against one plain
//    pass that decodes the same record bytes by offset, size and kind into vectors, each reported by
//    its first, best, median and worst run. Goal: a median pump under 3 ms of CPU.
// 2. The GUI thread's processor time over 10 s of the running program with the window shown on its
//    Graphs page: sampling 8 expressions at 10 kHz, against the same run without expressions.
//    Goal: under half a core.
#include "BenchTarget.h"
#include "RunSpread.h"

#include "app/App.h"
#include "app/SysVar.h"
#include "device/DeviceEventWorker.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr U64 kRecords = 2000;
constexpr int kRuns = 30;
constexpr int kMeasureMs = 10000;
// Seconds of processor time of the calling thread.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// How the plain pass reads one expression out of a record.
struct PLAIN_FIELD
{
    U32 offset;
    U32 size;
    bool isFloat;
    bool isSigned;
};

double DecodeField(const U8* record, const PLAIN_FIELD& f)
{
    if (f.isFloat) {
        if (f.size == 8) {
            double d;
            std::memcpy(&d, record + f.offset, 8);
            return d;
        }
        float v;
        std::memcpy(&v, record + f.offset, 4);
        return v;
    }
    U64 raw = 0;
    std::memcpy(&raw, record + f.offset, f.size);
    if (f.isSigned && f.size < 8 && (raw >> (f.size * 8 - 1)) != 0) raw |= ~U64(0) << (f.size * 8);
    return f.isSigned ? double(I64(raw)) : double(raw);
}

int PumpBench(CDataGraphWindow& window)
{
    static const char* const kTexts[] = {
        "g_s8",    "g_u8",     "g_s16",   "g_u16",   "g_s32",   "g_u32",     "g_s64",     "g_u64",
        "g_float", "g_double", "g_wordA", "g_wordB", "g_ticks", "g_counter", "g_pointer", "g_pair[1]"};
    CDataGraphSetupDataModel& model = *window.setupModel;
    for (const char* text : kTexts)
        model.AddExpression(QString::fromLatin1(text));
    model.mergedRanges = model.BuildAddressRanges();
    if (model.GetSeriesCount() != 16) {
        std::fprintf(stderr, "%d of 16 expressions added\n", model.GetSeriesCount());
        return 1;
    }
    CHSSBuffer& ring = window.hssBuffer;
    ring.SetSymbols(model.mergedRanges);
    const U32 recordSize = ring.recordSize;
    // The probe's records: a 32-bit stamp 100 us apart and changing value bytes.
    const U32 inSize = recordSize - 4;
    std::vector<U8> probe(kRecords * inSize);
    U32 seed = 12345;
    for (U64 i = 0; i < kRecords; ++i) {
        U8* in = probe.data() + i * inSize;
        const U32 stamp = U32(i * 100);
        std::memcpy(in, &stamp, 4);
        for (U32 b = 4; b < inSize; ++b) {
            seed = seed * 1103515245u + 12345u;
            in[b] = U8(seed >> 16);
        }
    }

    // Where each expression sits in a stored record (8-byte stamp, then the ranges in order).
    std::vector<PLAIN_FIELD> fields;
    for (int row = 0; row < model.GetSeriesCount(); ++row) {
        const CExpression& expression = model.GetExpression(row);
        const CAddrRange read = expression.GetReadRanges().constLast();
        U32 offset = 8;
        for (const CAddrRange& range : model.mergedRanges) {
            if (read.start >= range.start && read.start < range.start + range.size) {
                offset += read.start - range.start;
                break;
            }
            offset += range.size;
        }
        const CSymbol& result = expression.GetResultSymbol();
        const QString type = result.GetTypeText();
        fields.push_back({offset, read.size,
                          type.contains(QLatin1String("float")) || type.contains(QLatin1String("double")),
                          result.IsSigned()});
    }

    std::vector<RUN_MS> pumpRuns;
    int added = 0;
    for (int run = 0; run < kRuns; ++run) {
        model.ResetData();
        ring.Empty();
        ring.AddData(probe.data(), U32(probe.size()));
        pumpRuns.push_back(TimeOnce([&] { added = model.PumpSamples(); }));
    }
    if (ring.GetUnreadBytes() != 0) std::fprintf(stderr, "the pump left records unread\n");

    std::vector<RUN_MS> plainRuns;
    std::vector<std::vector<U64>> times(fields.size());
    std::vector<std::vector<double>> values(fields.size());
    double check = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (size_t k = 0; k < fields.size(); ++k) {
            times[k] = std::vector<U64>();
            values[k] = std::vector<double>();
        }
        plainRuns.push_back(TimeOnce([&] {
            for (U64 i = 0; i < kRecords; ++i) {
                const CHSSBuffer::RECORD record = ring.GetRecord(i);
                const U8* bytes = record.values - 8;
                U64 stamp;
                std::memcpy(&stamp, bytes, 8);
                for (size_t k = 0; k < fields.size(); ++k) {
                    times[k].push_back(stamp);
                    values[k].push_back(DecodeField(bytes, fields[k]));
                }
            }
        }));
        check += values[5].back();
    }
    // The expression evaluator alone on the same records, as every value went before plain numbers
    // were read directly.
    std::vector<double> evalMs;
    volatile double sink = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (U64 i = 0; i < kRecords; ++i)
            for (int row = 0; row < model.GetSeriesCount(); ++row)
                sink = sink + ring.GetValue(i, &model.expressions[row]);
        evalMs.push_back(ElapsedMs(timer));
    }
    const RUN_SPREAD pumpSpread = SpreadOf(pumpRuns);
    const RUN_SPREAD plainSpread = SpreadOf(plainRuns);
    // Judged in CPU time, which the machine's load stretches less than the wall time.
    const double pump = pumpSpread.medianCpu;
    const double plain = plainSpread.medianCpu;
    std::printf(
        "PumpSamples: %llu records x %d expressions (record %u bytes, %lld ranges): %d points added\n",
        static_cast<unsigned long long>(kRecords), model.GetSeriesCount(), recordSize,
        static_cast<long long>(model.mergedRanges.size()), added);
    std::printf("  pump, %d runs: ", kRuns);
    PrintSpread(pumpSpread);
    std::printf("\n  plain decode, %d runs: ", kRuns);
    PrintSpread(plainSpread);
    std::printf("\n  median CPU ratio %.0f (check %.0f)\n", pump / std::max(0.001, plain), check);
    std::printf("  the expression evaluator on every value of the same records: median %.2f ms\n",
                Median(evalMs));
    std::printf("  goal: the median pump under 3 ms of CPU: %s\n", pump < 3.0 ? "met" : "missed");
    return 0;
}

// The sample bytes the device delivers (the ring keeps only the newest 16 MB).
class CSampleCounter : public CDeviceEventListener
{
public:
    U64 bytes = 0;
    void OnDeviceReadHSSDone(U32 requested, U32 count, U8*) override { bytes += std::min(requested, count); }
};

// The GUI thread's processor seconds over kMeasureMs of the running program; the records sampled.
bool MeasureRun(CDataGraphWindow& window, const CBenchListener& listener, double* cpu, U64* records)
{
    CDevice* device = CDevice::GetInstance();
    static CSampleCounter counter;
    const U64 before = counter.bytes;
    if (device->ScheduleContinue(GO_USER) != 0) return false;
    QEventLoop loop;
    QTimer::singleShot(kMeasureMs, &loop, &QEventLoop::quit);
    const double t0 = ThreadCpuSeconds();
    loop.exec();
    *cpu = ThreadCpuSeconds() - t0;
    const U32 probeRecord = window.hssBuffer.recordSize > 4 ? window.hssBuffer.recordSize - 4 : 1;
    *records = (counter.bytes - before) / probeRecord;
    const int halts = listener.halts;
    if (device->ScheduleHalt() != 0) return false;
    QElapsedTimer wait;
    wait.start();
    while (listener.halts == halts && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return listener.halts > halts;
}

int GuiLoadBench(CDataGraphWindow& window, const CBenchListener& listener)
{
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), 10000, false);
    window.resize(1200, 700);
    window.show();
    window.ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
    QCoreApplication::processEvents();

    double idleCpu = 0;
    U64 idleRecords = 0;
    if (!MeasureRun(window, listener, &idleCpu, &idleRecords)) {
        std::fprintf(stderr, "the run without sampling failed\n");
        return 1;
    }
    window.AddSymbols({"g_ticks", "g_s16", "g_u32", "g_s64", "g_float", "g_double", "g_wordB", "g_pair[0]"});
    QElapsedTimer wait;
    wait.start();
    while (!window.readTimer->isActive() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window.readTimer->isActive()) {
        std::fprintf(stderr, "the sampling did not start\n");
        return 1;
    }
    double cpu = 0;
    U64 records = 0;
    if (!MeasureRun(window, listener, &cpu, &records)) {
        std::fprintf(stderr, "the run with sampling failed\n");
        return 1;
    }
    // The same on the Setup page: no plot is painted.
    window.ui->tabWidget->setCurrentIndex(0);
    double setupCpu = 0;
    U64 setupRecords = 0;
    if (!MeasureRun(window, listener, &setupCpu, &setupRecords)) {
        std::fprintf(stderr, "the run on the Setup page failed\n");
        return 1;
    }
    const double seconds = kMeasureMs / 1000.0;
    std::printf("GUI thread over %.0f s of the running program, Graphs page shown:\n", seconds);
    std::printf("  sampling 8 expressions at 10 kHz: %.2f s processor time (%.0f%% of a core), %llu records "
                "(%.0f a second), %lld points in the first series\n",
                cpu, 100 * cpu / seconds, static_cast<unsigned long long>(records), double(records) / seconds,
                static_cast<long long>(window.setupModel->GetSeries(0).GetPoints().size()));
    std::printf("  without sampling: %.2f s (%.0f%% of a core)\n", idleCpu, 100 * idleCpu / seconds);
    std::printf("  sampling with the Setup page shown instead: %.2f s (%.0f%% of a core), %llu records\n",
                setupCpu, 100 * setupCpu / seconds, static_cast<unsigned long long>(setupRecords));
    // The simulated core runs faster than real time, and so does its sampling clock.
    const double rate = double(records) / seconds;
    const double scaled = (idleCpu + (cpu - idleCpu) * 10000 / std::max(1.0, rate)) / seconds;
    std::printf(
        "  the simulated 10 kHz came at %.0f records a second; scaled to 10,000 a second: %.0f%% of a core\n",
        rate, 100 * scaled);
    std::printf("  goal: under half a core while sampling: %s as run, %s scaled to 10,000 records a second\n",
                cpu < seconds / 2 ? "met" : "missed", scaled < 0.5 ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    qInstallMessageHandler(&Quiet);
    CBenchListener listener;
    CDemoFirmware program;
    const char* why = "cannot load graph_cm3.elf";
    if (!program.Load("graph_cm3.elf") ||
        !StartAtMain(program, "Cortex-M3", program.Symbol("main"), listener, &why)) {
        std::fprintf(stderr, "%s\n", why);
        return 1;
    }
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/graph_cm3.elf")) != 0) {
        std::fprintf(stderr, "cannot open graph_cm3.elf\n");
        return 1;
    }
    InstallExpressionCalls();

    int result = 0;
    {
        CDataGraphWindow window;
        result = PumpBench(window);
        Action::UnlinkWindowActions(&window);
    }
    if (result == 0) {
        // The device's events reach the window as in the application: from a 1 ms timer.
        CDeviceEventWorker worker;
        CDataGraphWindow window;
        result = GuiLoadBench(window, listener);
        window.StopSampling();
        Action::UnlinkWindowActions(&window);
    }
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    ElfWrap::Close();
    return result;
}
