// The data graph's plot painting 8 series of 1,000,000 points each into a 1,600 x 600 canvas, the
// whole extent in "Auto Div" and following the newest data at "1 ms / Div", each paint timed: the
// first two paints of the fresh window by themselves (the points as the appends left them, nothing
// read since) and the first after the view moved to the newest data, then series of paints reported
// by their first, median and slowest paint, with a sample more in each series before each paint, as
// while sampling, and following with no new sample, as the window's refreshes between two reads of
// the ring paint. Beside it a plain peer over the same points and the same visible range, as a
// plain plotter draws: the range's first and last point by binary search of the times, each pixel
// column's minimum and maximum over the points between, drawn as bars into an image of the same
// size; its cold first run is reported beside the window's first paint. Goals: under 15 ms every
// paint in "Auto Div", the first ones included, under 2 ms following, at most 0.5 times the peer.
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeries = 8;
constexpr int kPoints = 1000000;
// One sample every 10 us: 10 s of data.
constexpr U64 kPeriod = 10;
constexpr int kWidth = 1600;
constexpr int kHeight = 600;
constexpr int kPaints = 15;
constexpr int kAutoDiv = 19;
constexpr int kOneMsDiv = 6;

// Milliseconds of CPU time this thread has run: on a loaded machine the paint's own work.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Every sample differs from the one before, so the series keeps all of them.
double ValueOf(int series, int i)
{
    return double((I64(i) * 7919 + I64(series) * 104729) % 2000) - 1000.0 + series * 300.0;
}

double Median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

using SeriesCopies = std::vector<std::unique_ptr<CDataGraphSeries>>;

// A sample more in each series of the window and of the copies, as the next read of the ring gives.
void AddSample(CDataGraphWindow& window, const SeriesCopies& copies)
{
    const int i = int(window.lastSampleTime / kPeriod) + 1;
    for (int s = 0; s < kSeries; ++s) {
        window.GetSeries(s).AddPoint(U64(i) * kPeriod, ValueOf(s, i));
        copies[size_t(s)]->AddPoint(U64(i) * kPeriod, ValueOf(s, i));
    }
    window.lastSampleTime = U64(i) * kPeriod;
}

// Milliseconds of a series of runs, in run order: wall and CPU time.
struct RUNS
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

// One paint of the canvas, timed.
void PaintOnce(CDataGraphWindow& window, RUNS* runs)
{
    const double c0 = ThreadCpuMs();
    const Clock::time_point t0 = Clock::now();
    window.ui->Canvas->repaint();
    runs->wall.push_back(Ms(t0, Clock::now()));
    runs->cpu.push_back(ThreadCpuMs() - c0);
}

// kPaints paints of the canvas; with newSamples a sample more before each paint (not timed).
RUNS Paints(CDataGraphWindow& window, const SeriesCopies& copies, bool newSamples)
{
    RUNS runs;
    const int before = window.GetPaintCount();
    for (int i = 0; i < kPaints; ++i) {
        if (newSamples) AddSample(window, copies);
        PaintOnce(window, &runs);
    }
    if (window.GetPaintCount() - before != kPaints)
        std::fprintf(stderr, "the canvas did not paint each time\n");
    return runs;
}

// The plain peer: per series, the visible points found by binary search, each column's minimum and
// maximum over them, drawn as bars.
RUNS PeerRuns(const SeriesCopies& series, double from, double to, int count)
{
    RUNS runs;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int run = 0; run < count; ++run) {
        const double c0 = ThreadCpuMs();
        const Clock::time_point t0 = Clock::now();
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        const double columnsPerUs = kWidth / std::max(to - from, 1.0);
        std::vector<double> low(kWidth);
        std::vector<double> high(kWidth);
        for (const auto& s : series) {
            std::fill(low.begin(), low.end(), 1e300);
            std::fill(high.begin(), high.end(), -1e300);
            double valueMin = 1e300;
            double valueMax = -1e300;
            // Read only, straight from the array.
            using POINT = CDataGraphSeries::POINT;
            const POINT* points = s->GetPoints().constData();
            const POINT* end = points + s->GetPoints().size();
            const POINT* first = std::lower_bound(
                points, end, from, [](const POINT& p, double v) { return double(p.time) < v; });
            const POINT* last =
                std::upper_bound(first, end, to, [](double v, const POINT& p) { return v < double(p.time); });
            for (const POINT* p = first; p < last; ++p) {
                const double t = double(p->time);
                const int x = std::min(int((t - from) * columnsPerUs), kWidth - 1);
                const double v = p->value;
                low[x] = std::min(low[x], v);
                high[x] = std::max(high[x], v);
                valueMin = std::min(valueMin, v);
                valueMax = std::max(valueMax, v);
            }
            const double scale = kHeight / std::max(valueMax - valueMin, 1.0);
            painter.setPen(Qt::blue);
            for (int x = 0; x < kWidth; ++x)
                if (low[x] <= high[x])
                    painter.drawLine(x, int((valueMax - low[x]) * scale), x,
                                     int((valueMax - high[x]) * scale));
        }
        painter.end();
        runs.wall.push_back(Ms(t0, Clock::now()));
        runs.cpu.push_back(ThreadCpuMs() - c0);
    }
    return runs;
}

double Slowest(const std::vector<double>& ms)
{
    return *std::max_element(ms.begin(), ms.end());
}

// A series of runs as its first, median and slowest run, CPU time with the wall time beside.
void PrintRuns(const char* what, const RUNS& runs)
{
    std::printf("  %-44s CPU first %.2f, median %.2f, slowest %.2f ms; wall first %.2f, median %.2f, slowest "
                "%.2f ms\n",
                what, runs.cpu.front(), Median(runs.cpu), Slowest(runs.cpu), runs.wall.front(),
                Median(runs.wall), Slowest(runs.wall));
}

// The paints of one view against the peer's runs over the same visible range; judged in CPU time,
// which the machine's load does not stretch, by the slowest paint.
bool Measure(CDataGraphWindow& window, const SeriesCopies& series, bool newSamples, const char* where,
             double goal)
{
    const RUNS paints = Paints(window, series, newSamples);
    const RUNS peer = PeerRuns(series, window.visTimeMin, window.visTimeMax, kPaints);
    const Clock::time_point l0 = Clock::now();
    window.UpdateLayout();
    const double layout = Ms(l0, Clock::now());
    const double ratio = Median(paints.cpu) / std::max(Median(peer.cpu), 1e-3);
    const bool met = Slowest(paints.cpu) < goal && ratio <= 0.5;
    std::printf("data graph paint %s: visible %.0f..%.0f us, layout alone %.2f ms\n", where,
                window.visTimeMin, window.visTimeMax, layout);
    PrintRuns("window, each paint", paints);
    PrintRuns("plain peer (binary search, column min/max bars)", peer);
    std::printf("  median ratio %.2f; goal every paint under %.0f ms and ratio 0.5: %s\n", ratio, goal,
                met ? "met" : "NOT met");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);

    // The window keeps only a view of the series; the bench keeps its own copies for the reference.
    SeriesCopies copies;
    bool met = true;
    {
        CDataGraphWindow window;
        window.resize(kWidth + 200, kHeight + 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return 1;
        window.ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
        window.ui->Canvas->setFixedSize(kWidth, kHeight);
        QCoreApplication::processEvents();

        // The copies come from the same appends: a copy of the window's series would share its
        // lists, and the first new sample would copy them, which the application never does.
        for (int s = 0; s < kSeries; ++s) {
            auto item = std::make_unique<CDataGraphSeries>();
            auto copy = std::make_unique<CDataGraphSeries>();
            for (int i = 0; i < kPoints; ++i) {
                item->AddPoint(U64(i) * kPeriod, ValueOf(s, i));
                copy->AddPoint(U64(i) * kPeriod, ValueOf(s, i));
            }
            copies.push_back(std::move(copy));
            window.setupModel->AppendRow(CExpression(QStringLiteral("s%1").arg(s)), std::move(item));
        }
        window.firstSampleTime = 0;
        window.lastSampleTime = U64(kPoints - 1) * kPeriod;
        std::printf("data graph paint: %d series of %lld points, %dx%d canvas\n", kSeries,
                    static_cast<long long>(window.GetSeries(0).GetPoints().size()),
                    window.ui->Canvas->width(), window.ui->Canvas->height());

        // The fresh window's first paints, each by itself, and the peer's cold first run.
        window.ui->comboBoxTimeScale->setCurrentIndex(kAutoDiv);
        RUNS first;
        PaintOnce(window, &first);
        AddSample(window, copies);
        PaintOnce(window, &first);
        const RUNS peerFirst = PeerRuns(copies, window.visTimeMin, window.visTimeMax, 1);
        const bool firstMet = Slowest(first.cpu) < 15;
        std::printf(
            "data graph paint, the fresh window's first paints in Auto Div: first %.2f ms CPU (wall %.2f "
            "ms), second with a sample more %.2f ms CPU (wall %.2f ms); the plain peer's cold first run "
            "%.2f ms CPU (wall %.2f ms); goal under 15 ms each: %s\n",
            first.cpu[0], first.wall[0], first.cpu[1], first.wall[1], peerFirst.cpu[0], peerFirst.wall[0],
            firstMet ? "met" : "NOT met");
        met &= firstMet;
        met &= Measure(window, copies, true, "Auto Div, a sample more each paint", 15);

        window.ui->comboBoxTimeScale->setCurrentIndex(kOneMsDiv);
        window.ui->Canvas->repaint();
        QScrollBar* bar = window.ui->horizontalScrollBar;
        // As the user drags it to the end: the bar may stand there already without the view
        // having moved.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        RUNS moved;
        PaintOnce(window, &moved);
        const bool movedMet = moved.cpu[0] < 2;
        std::printf(
            "data graph paint, the first after the view moved to the newest data at 1 ms / Div: %.2f ms "
            "CPU (wall %.2f ms); goal under 2 ms: %s\n",
            moved.cpu[0], moved.wall[0], movedMet ? "met" : "NOT met");
        met &= movedMet;
        met &= Measure(window, copies, true, "following at 1 ms / Div, a sample more each paint", 2);
        met &= Measure(window, copies, false, "following at 1 ms / Div, no new sample", 2);
        Action::UnlinkWindowActions(&window);
    }
    std::printf(
        "data graph paint goal: every paint under 15 ms in Auto Div, the first ones included, under 2 "
        "ms following, at most 0.5 times the plain peer: %s\n",
        met ? "met" : "NOT met");
    return 0;
}
