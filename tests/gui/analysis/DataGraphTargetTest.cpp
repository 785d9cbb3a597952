// The data graph window sampling graph_cm3.elf on the simulated Cortex-M3: expressions added while
// halted in main, the sampling started by the device, records read and pumped while it runs.
#include "ExportTestSupport.h"
#include "RunHaltSupport.h"

#include "app/ConsoleLines.h"
#include "app/SysVar.h"
#include "device/CallStack.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/ConsoleWindow.h"
#include "probe/TarvoApi.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include "GuiTest.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

class DataGraphTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        ASSERT_TRUE(m_program.Load("graph_cm3.elf"));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/graph_cm3.elf")), 0);
        InstallExpressionCalls();
    }
    void TearDown() override
    {
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), m_savedSpeed, false);
        if (m_window) {
            m_window->StopSampling();
            WaitIdle();
            Drain();
            Action::UnlinkWindowActions(m_window.get());
            m_window.reset();
        }
        CCallStack::GetInstance()->ClearFrames();
        ElfWrap::Close();
        RunHaltTest::TearDown();
    }

    // Delivers device events and runs the window's timers until the condition holds.
    template <typename Pred> bool PumpUntil(Pred pred)
    {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return pred();
        });
    }

    void RunToMain(CRunListener& listener)
    {
        ConnectAndDownload(m_program);
        device->SetProgramStarted(true);
        Run(device->ScheduleRunTo(m_program.Symbol("main")));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        listener.Clear();
    }

    // The window shown, sampling at the frequency in Hz.
    CDataGraphWindow& ShowWindow(U32 hertz)
    {
        m_window = std::make_unique<CDataGraphWindow>();
        m_window->resize(800, 500);
        m_window->show();
        const SYSVAR_INFO* speed = SYSVAR_GetInfo(VAR_HSS_SPEED);
        SYSVAR_GetValue(speed, &m_savedSpeed);
        SYSVAR_SetValue(speed, hertz, false);
        return *m_window;
    }
    void Resume(CRunListener& listener)
    {
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("ResumeDone(0)"); })) << Dump(listener);
    }
    void Halt(CRunListener& listener)
    {
        listener.Clear();
        Run(device->ScheduleHalt());
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    }

    // Halted at the address, frame 0 taken from the registers as the call stack window takes it.
    void HaltAt(CRunListener& listener, U32 address)
    {
        listener.Clear();
        Run(device->ScheduleRunTo(address));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        ASSERT_EQ(device->GetCurrentPC(), address);
        U64 regs[CCallFrame::kNumRegs];
        for (int i = 0; i < CCallFrame::kNumRegs; ++i)
            regs[i] = U64(device->GetRegCache(i));
        CCallStack::GetInstance()->RefreshInnermostFrame(CCallFrame::kNumRegs, regs);
    }

    // Once the reads after a halt are done: the records one period apart, but for the last, the
    // halt's own, at most a period after the one before it (a halt that comes within the
    // microsecond of a period's record shares its stamp: where a requested halt falls depends on
    // when the request reaches the running core).
    void ExpectPeriodsThenTheHalt(CDataGraphWindow& w, U64 period)
    {
        ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetUnreadBytes() == 0 && !w.readTimer->isActive(); }));
        const U64 count = w.hssBuffer.GetCount();
        ASSERT_GT(count, 2u);
        for (U64 i = 1; i + 1 < count; ++i)
            ASSERT_EQ(w.hssBuffer.GetTimestamp(i) - w.hssBuffer.GetTimestamp(i - 1), period) << i;
        const U64 last = w.hssBuffer.GetTimestamp(count - 1) - w.hssBuffer.GetTimestamp(count - 2);
        EXPECT_LE(last, period);
    }

    CDemoFirmware m_program;
    U32 m_savedSpeed = 1000;
    std::unique_ptr<CDataGraphWindow> m_window;
};

TEST_F(DataGraphTarget, SamplesOfTheRunningProgramReachTheSeries)
{
    CRunListener listener;
    RunToMain(listener);
    CDataGraphWindow& w = ShowWindow(1000);
    CConsoleWindow::GetInstance();
    CConsoleLines::Take();

    w.AddSymbols({"g_ticks", "g_u32", "g_s8", "g_double", "g_pointer", "g_point", "g_array", "g_union"});
    QStringList printed;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        printed.append(line.text.section(QLatin1Char('.'), 0, 0));
    EXPECT_EQ(printed, QStringList({"Invalid expression \"g_point\"", "Invalid expression \"g_array\"",
                                    "Invalid expression \"g_union\""}));
    CDataGraphSetupDataModel& model = *w.setupModel;
    ASSERT_EQ(model.GetSeriesCount(), 5);
    // g_ticks at 0x20000000, g_u32 at 0x20000010, g_s8 at 0x20000004, g_double, g_pointer.
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); })) << "the start was not done";
    EXPECT_TRUE(device->IsHSSStarted());
    EXPECT_EQ(w.hssBuffer.GetLayout().items, model.GetAddressRanges());

    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(PumpUntil([&] { return model.GetSeries(0).GetPoints().size() > 30; }))
        << model.GetSeries(0).GetPoints().size();
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);

    // The period of the sampling frequency (1 kHz), between every two records up to the halt's.
    ASSERT_NO_FATAL_FAILURE(ExpectPeriodsThenTheHalt(w, 1000));
    ASSERT_GT(w.hssBuffer.GetCount(), 30u);

    const CDataGraphSeries& ticks = model.GetSeries(0);
    for (qsizetype i = 1; i + 1 < ticks.GetPoints().size(); ++i)
        ASSERT_GT(ticks.GetPoints().at(i).value, ticks.GetPoints().at(i - 1).value) << i;
    EXPECT_GE(ticks.GetPoints().last().value, ticks.GetPoints().at(ticks.GetPoints().size() - 2).value);
    EXPECT_GT(ticks.changeCount, 10u);
    const CDataGraphSeries& u32 = model.GetSeries(1);
    EXPECT_GT(u32.changeCount, 10u);
    for (const CDataGraphSeries::POINT& point : u32.GetPoints())
        EXPECT_EQ(std::fmod(point.value, 1000.0), 0.0) << point.value;
    const CDataGraphSeries& dbl = model.GetSeries(3);
    for (const auto& [time, value] : dbl.GetPoints()) {
        EXPECT_EQ(std::fmod(value, 0.125), 0.0) << value;
        EXPECT_LE(std::abs(value), 12.5);
    }
    EXPECT_GT(dbl.changeCount, 10u);
    // The Setup cells follow the samples; the pointer row shows hex.
    EXPECT_EQ(model.index(0, 2).data().toString(), model.FormatValue(0, ticks.GetLastValue(), 10));
    const QString pointer = model.index(4, 2).data().toString();
    EXPECT_TRUE(pointer.startsWith("0x")) << pointer.toStdString();
    const U64 address = pointer.mid(2).toULongLong(nullptr, 16);
    EXPECT_GE(address, m_program.Symbol("g_array")) << pointer.toStdString();
    EXPECT_LT(address, m_program.Symbol("g_array") + 16) << pointer.toStdString();

    // The graphs of the run, as the user sees them after the halt.
    w.ui->tabWidget->setCurrentIndex(1);
    w.ui->comboBoxTimeScale->setCurrentIndex(w.ui->comboBoxTimeScale->findText(QStringLiteral("2 ms / Div")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(&w, QStringLiteral("DataGraphRunGraphs")).isEmpty());
}

// Plain numbers and pointers to unsigned integers at a fixed address are read from the record by
// offset, size and kind; on every sampled record they give what the expression evaluator gives,
// which still serves the rest.
TEST_F(DataGraphTarget, DirectReadsAgreeWithTheEvaluator)
{
    const std::vector<std::pair<const char*, bool>> rows = {
        {"g_s8", true},      {"g_u8", true},     {"g_s16", true},     {"g_u16", true},
        {"g_s32", true},     {"g_u32", true},    {"g_s64", true},     {"g_u64", true},
        {"g_float", true},   {"g_double", true}, {"g_pair[1]", true}, {"g_bits.mid", false},
        {"g_point.y", true}, {"g_pointer", true}};
    CRunListener listener;
    RunToMain(listener);
    CDataGraphWindow& w = ShowWindow(1000);
    QStringList texts;
    for (const auto& [text, direct] : rows)
        texts.append(QString::fromLatin1(text));
    w.AddSymbols(texts);
    CDataGraphSetupDataModel& model = *w.setupModel;
    ASSERT_EQ(model.GetSeriesCount(), int(rows.size()));
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));
    Resume(listener);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetCount() > 250; }));
    Halt(listener);

    for (int row = 0; row < model.GetSeriesCount(); ++row) {
        SCOPED_TRACE(rows[size_t(row)].first);
        EXPECT_EQ(model.FindRecordField(w.hssBuffer.items, row).offset >= 0, rows[size_t(row)].second);
        CExpression evaluated = model.GetExpression(row);
        std::set<double> seen;
        for (U64 i = 0; i < w.hssBuffer.GetCount(); ++i) {
            const double value = model.GetRecordValue(w.hssBuffer, i, row);
            ASSERT_EQ(value, w.hssBuffer.GetValue(i, &evaluated)) << i;
            seen.insert(value);
        }
        EXPECT_GT(seen.size(), 3u) << "the values change";
        if (row == 0) {
            EXPECT_LT(*seen.begin(), 0.0) << "negative values are sampled";
        }
    }
}

// A stack local added while halted in its function keeps that address: halted later in its caller,
// where the name still finds the local but the frame would place it elsewhere, the samples read the
// address it was added with.
TEST_F(DataGraphTarget, AStackLocalKeepsTheAddressItWasAddedWith)
{
    CRunListener listener;
    RunToMain(listener);
    // In Accumulate's loop, after its frame is made: "local" lives at [sp, #4].
    const U32 loop = m_program.Symbol("Accumulate") + 0x10;
    ASSERT_NO_FATAL_FAILURE(HaltAt(listener, loop));
    ElfWrap::SetScopePC(loop);
    const U32 address = U32(device->GetRegCache(CDevice::kRegSP)) + 4;
    CDataGraphWindow& w = ShowWindow(1000);
    w.AddSymbols({"local"});
    CDataGraphSetupDataModel& model = *w.setupModel;
    ASSERT_EQ(model.GetSeriesCount(), 1);
    EXPECT_EQ(model.GetAddressRanges(), QAddrRanges({CAddrRange(address, 4)}));
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));

    Resume(listener);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetCount() > 30; }));
    Halt(listener);
    // Back in main's loop: frame 0 is main's, where the same offset is main's saved return address.
    ASSERT_NO_FATAL_FAILURE(HaltAt(listener, m_program.Symbol("main") + 0x18));
    const U64 count = w.hssBuffer.GetCount();
    ASSERT_GT(count, 30u);
    for (U64 i = 0; i < count; ++i) {
        const double value = model.GetRecordValue(w.hssBuffer, i, 0);
        ASSERT_EQ(model.GetExpression(0).GetReadRanges(), QAddrRanges({CAddrRange(address, 4)})) << i;
        ASSERT_LE(value, 100.0) << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return model.GetSeries(0).changeCount > 3; }));
    for (const CDataGraphSeries::POINT& point : model.GetSeries(0).GetPoints())
        EXPECT_LE(point.value, 100.0);
}

// Clear Never keeps the data over a resume, Clear On Resume drops them; the eleventh empty read
// while halted stops the read timer and the next run starts it; a frequency chosen while halted
// restarts the sampling at the next resume.
TEST_F(DataGraphTarget, ClearEventsEmptyReadsAndAPendingRestart)
{
    CRunListener listener;
    RunToMain(listener);
    CDataGraphWindow& w = ShowWindow(1000);
    w.AddSymbols({"g_ticks"});
    const CDataGraphSeries& ticks = w.setupModel->GetSeries(0);
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));
    w.ui->comboBoxClearEvent->setCurrentIndex(2);
    ASSERT_EQ(w.clearEvent, 2);
    Resume(listener);
    ASSERT_TRUE(PumpUntil([&] { return ticks.GetPoints().size() > 5; }));
    Halt(listener);

    // While the device thread is held, one read waits in the queue and the ticks add no more.
    WaitIdle();
    Drain();
    device->LockJobs();
    for (int tick = 0; tick < 3; ++tick)
        w.OnReadTimerTimeout();
    EXPECT_EQ(device->CancelJobs(JT_READ_HSS, 4), 1);
    device->UnlockJobs();
    WaitIdle();
    Drain();

    w.readTimer->start();
    w.emptyReads = 0;
    for (int read = 1; read <= CDataGraphWindow::kMaxEmptyReads; ++read) {
        w.OnDeviceReadHSSDone(250000, 0, nullptr);
        ASSERT_TRUE(w.readTimer->isActive()) << read;
    }
    w.OnDeviceReadHSSDone(250000, 0, nullptr);
    EXPECT_FALSE(w.readTimer->isActive());
    EXPECT_EQ(w.emptyReads, 0);

    const qsizetype kept = ticks.GetPoints().size();
    Resume(listener);
    EXPECT_TRUE(w.readTimer->isActive()) << "the run starts the reads again";
    EXPECT_EQ(ticks.GetPoints().size(), kept) << "Clear Never";
    ASSERT_TRUE(PumpUntil([&] { return ticks.GetPoints().size() > kept + 3; }));
    Halt(listener);

    w.ui->comboBoxClearEvent->setCurrentIndex(0);
    Resume(listener);
    EXPECT_TRUE(ticks.GetPoints().isEmpty()) << "Clear On Resume";
    Halt(listener);

    // 10 kHz while halted: the sampling restarts at the next resume, 100 us apart.
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), 10000, false);
    w.SetPreference(CDataGraphWindow::kPrefSamplingSpeed, 10000);
    EXPECT_TRUE(w.restartPending);
    Resume(listener);
    EXPECT_FALSE(w.restartPending);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetCount() > 20; }));
    Halt(listener);
    ASSERT_NO_FATAL_FAILURE(ExpectPeriodsThenTheHalt(w, 100));
}

TEST_F(DataGraphTarget, ExportedRecordsOfARunAreOnePeriodApart)
{
    // graph_cm3.elf sampled at 1 kHz while it runs: one line per record, one period apart, then the
    // halt's own record.
    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(RunToMain(listener));
    CDataGraphWindow& w = ShowWindow(1000);
    w.AddSymbols({"g_ticks", "g_u32"});
    ASSERT_EQ(w.setupModel->GetSeriesCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetCount() > 40; }));
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetUnreadBytes() == 0 && !w.readTimer->isActive(); }));

    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    ASSERT_TRUE(w.WriteCsv(path));
    const QStringList lines = ReadExportLines(path);
    const U64 count = w.hssBuffer.GetCount();
    ASSERT_EQ(U64(lines.size()), count + 2) << "header, records and the empty text after the last line feed";
    EXPECT_EQ(lines[0], "Time;g_ticks;g_u32");
    EXPECT_TRUE(lines.last().isEmpty());
    for (U64 r = 0; r < count; ++r) {
        const QStringList fields = lines[qsizetype(r + 1)].split(';');
        ASSERT_EQ(fields.size(), 3) << r;
        if (r + 1 < count) {
            EXPECT_EQ(fields[0].toULongLong(), r * 1000) << r;
        } else {
            EXPECT_GT(fields[0].toULongLong(), (r - 1) * 1000);
            EXPECT_LE(fields[0].toULongLong(), r * 1000);
        }
        bool ticksOk = false;
        bool u32Ok = false;
        fields[1].toULongLong(&ticksOk);
        const U64 u32 = fields[2].toULongLong(&u32Ok);
        EXPECT_TRUE(ticksOk && u32Ok) << lines[qsizetype(r + 1)].toStdString();
        EXPECT_EQ(u32 % 1000, 0u) << r; // the program steps g_u32 by thousands
    }
}

// Sampled at 1 kHz, a counter that main steps far more often than that: every halt (a run to a
// breakpoint, a halt on request) ends the records with one of its own time holding the halt's values,
// in the series, the Samples list and the export, before any periodic sample (the first breakpoint
// comes within the first period) and between two of them.
TEST_F(DataGraphTarget, AHaltAddsASampleOfItsOwnTime)
{
    CRunListener listener;
    RunToMain(listener);
    CDataGraphWindow& w = ShowWindow(1000);
    w.AddSymbols({"g_counter"});
    ASSERT_EQ(w.setupModel->GetSeriesCount(), 1);
    w.ui->comboBoxClearEvent->setCurrentIndex(2); // Clear Never: the records of every run stay
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));
    const CDataGraphSeries& counter = w.setupModel->GetSeries(0);
    const auto counterNow = [this] {
        U32 value = 0;
        EXPECT_EQ(TARVOARM_ReadMemU32(m_program.Symbol("g_counter"), 1, &value, nullptr), 1);
        return value;
    };
    const auto pumped = [&](U64 records) {
        return PumpUntil(
            [&] { return w.hssBuffer.GetCount() >= records && w.hssBuffer.GetUnreadBytes() == 0; });
    };
    const U32 accumulate = m_program.Symbol("Accumulate");
    ASSERT_NO_FATAL_FAILURE(HaltAt(listener, accumulate));
    ASSERT_TRUE(pumped(1));
    ASSERT_EQ(w.hssBuffer.GetCount(), 1u) << "no period has passed";
    EXPECT_EQ(w.GetSampleValue(0, 0), 1.0);
    EXPECT_EQ(counterNow(), 1u);
    ASSERT_NO_FATAL_FAILURE(HaltAt(listener, accumulate));
    ASSERT_TRUE(pumped(2));
    ASSERT_EQ(w.hssBuffer.GetCount(), 2u);
    EXPECT_EQ(w.GetSampleValue(0, 1), 2.0);
    EXPECT_EQ(counter.GetPoints().last().value, 2.0);
    EXPECT_GT(w.GetSampleTime(1), 0.0);
    EXPECT_LT(w.GetSampleTime(1), 1000.0) << "both halts come within the first period";

    // A run of several periods halted on request: the periods, then the halt's own record.
    Resume(listener);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetCount() > 6; }));
    Halt(listener);
    const U32 atHalt = counterNow();
    U64 count = 0;
    ASSERT_TRUE(PumpUntil([&] {
        count = w.hssBuffer.GetCount();
        return count > 7 && w.GetSampleValue(0, I32(count - 1)) == double(atHalt) &&
               w.hssBuffer.GetUnreadBytes() == 0;
    })) << w.GetSampleValue(0, I32(w.hssBuffer.GetCount() - 1))
        << " " << atHalt;
    const double last = w.GetSampleTime(I32(count - 1));
    const double before = w.GetSampleTime(I32(count - 2));
    EXPECT_EQ(before - w.GetSampleTime(I32(count - 3)), 1000.0) << "a period";
    // Where the halt falls depends on when the request reaches the running core: within the
    // microsecond of a period's record it shares that record's stamp, and past 999 the cell
    // groups the digits.
    EXPECT_GE(last, before);
    EXPECT_LE(last, before + 1000.0);
    ASSERT_TRUE(pumped(count));
    EXPECT_EQ(counter.GetPoints().last().value, double(atHalt));
    EXPECT_EQ(w.GetSampleCellText(I32(count - 1), 2).remove(QRegularExpression(QStringLiteral("\\D"))),
              QString::number(atHalt));

    QTemporaryDir dir;
    const QString path = dir.filePath("halt.csv");
    ASSERT_TRUE(w.WriteCsv(path));
    const QStringList lines = ReadExportLines(path);
    ASSERT_EQ(U64(lines.size()), count + 2);
    EXPECT_EQ(lines[qsizetype(count)], QStringLiteral("%1;%2").arg(U64(last)).arg(atHalt));
}

// sh_newlib_cm3.elf from main to its exit on the simulated MPS2 board, its counter sampled with
// Clear on Resume: the counter grows between the host calls of printf, each served and run on from
// without a resume the window hears of, so the window keeps the whole run, every step of the
// counter in it.
TEST_F(DataGraphTarget, ACounterIsKeptOverARunWithHostCallsToTheProgramsExit)
{
    ASSERT_TRUE(m_program.Load("sh_newlib_cm3.elf"));
    ElfWrap::Close();
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/sh_newlib_cm3.elf")), 0);
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    CSemiHost* semi = CSemiHost::GetInstance();
    CDevice::SetSemiHostService(semi);
    semi->SetEnabled(true);
    std::atomic<bool> exited{false};
    QObject context;
    QObject::connect(
        semi, &CSemiHost::PrintDebug, &context,
        [&](const QString& text) {
            if (text.contains(QLatin1String("Target application exited"))) exited.store(true);
        },
        Qt::DirectConnection);
    const auto restore = qScopeGuard([&] {
        semi->OnTargetReset();
        semi->SetEnabled(false);
        semi->AbortInterrupt();
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
        device->UnlockJobs();
    });

    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(RunToMain(listener));
    // A period of 10 us: several records in each printf of the run.
    CDataGraphWindow& w = ShowWindow(100000);
    w.AddSymbols({"g_counter"});
    ASSERT_EQ(w.setupModel->GetSeriesCount(), 1);
    ASSERT_EQ(w.clearEvent, 0) << "Clear on Resume";
    ASSERT_TRUE(PumpUntil([&] { return w.readTimer->isActive(); }));
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(PumpUntil([&] { return exited.load() && !device->IsRunning(); })) << Dump(listener);
    ASSERT_TRUE(PumpUntil([&] { return w.hssBuffer.GetUnreadBytes() == 0 && !w.readTimer->isActive(); }));
    EXPECT_EQ(listener.Count("ResumeDone(0)"), 1) << Dump(listener);

    // The counter's values in the order sampled, each once: 0 at main, 1 + 2 + 3 + 4 + 5 at the exit.
    const CDataGraphSeries& counter = w.setupModel->GetSeries(0);
    std::vector<double> steps;
    for (const auto& [time, value] : counter.GetPoints()) {
        if (steps.empty() || steps.back() != value) steps.push_back(value);
    }
    EXPECT_EQ(steps, (std::vector<double>{0, 1, 3, 6, 10, 15})) << counter.GetPoints().size() << " samples";
}

} // namespace
