// The timeline window over 10,000,000 PCs of the demo traced on the simulated Cortex-M3: paints
// of a 1,920-pixel canvas fully zoomed out and, zoomed in, at the middle and at the oldest end
// (medians of several), each next to a plain peer over the same view: the time axis's band and
// labelled ticks, and per level the spans that overlap the visible range from the span table's
// range query, each drawn as a framed rectangle with its function's name elided to its width, one
// per pixel column and level; and 1,000 hit tests spread over the canvas. Paints are judged in
// CPU time, which the machine's load does not stretch. Goal: at most 16 ms a paint and at most 1
// times the peer, 1 ms a hit test.
#include "device/Device.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/DemoTrace.h"
#include "gui/analysis/TimelineWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

// The device's friend: the window draws only for a connected device with the trace on.
class CDeviceTestAccess
{
public:
    static void SetTracing(U32 pc)
    {
        CDevice* device = CDevice::GetInstance();
        device->m_connected.store(true);
        device->m_halted.store(true);
        device->m_straceEnabled.store(true);
        device->m_regCache[CDevice::kRegPC].store(pc);
    }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr U32 kTracePCs = 10000000;
constexpr U32 kChunk = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 400;
constexpr int kPaints = 15;
constexpr int kHits = 1000;
constexpr double kAreaLeft = 20; // where the window's data area starts on the canvas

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

// The median CPU time of kPaints paints of the canvas into a pixmap, the median wall time and the
// frames one paint drew.
double PaintMs(CTimelineWindow& window, U32* frames, double* wall)
{
    QWidget* canvas = window.GetCanvas();
    QPixmap target(canvas->size());
    std::vector<double> ms;
    std::vector<double> cpuMs;
    for (int i = 0; i < kPaints; ++i) {
        const double c0 = ThreadCpuMs();
        const Clock::time_point t0 = Clock::now();
        canvas->render(&target);
        ms.push_back(Ms(t0, Clock::now()));
        cpuMs.push_back(ThreadCpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    *wall = ms[ms.size() / 2];
    *frames = window.GetPaintedFrameCount();
    return cpuMs[cpuMs.size() / 2];
}

// The plain peer: the median of kPaints paints of the window's view, level by level, of the spans
// the range query returns, as framed rectangles with elided names; and the rectangles one paint drew.
double PeerMs(CTimelineWindow& window, U32* rectangles, double* wall)
{
    QPixmap target(kWidth, kHeight);
    const QRectF view = window.GetViewRect();
    const double instPerPixel = window.GetInstPerPixel();
    const double now = double(TL_GetNow());
    const U64 hi = U64(std::ceil(std::min(now - view.left(), now)));
    const U64 lo = now - view.right() < 0 ? 0 : U64(std::floor(now - view.right())) + 1;
    std::vector<double> ms;
    std::vector<double> cpuMs;
    for (int i = 0; i < kPaints; ++i) {
        const double c0 = ThreadCpuMs();
        const Clock::time_point t0 = Clock::now();
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::white);
        const QFontMetrics metrics(painter.font());
        const double rowHeight = metrics.lineSpacing() + 4;
        painter.setBrush(QColor(0xFF, 0xFC, 0xF4));
        // The time axis as the window has it: a band with a labelled tick every 100 pixels.
        const int axisTop = kHeight - metrics.height() - 6;
        painter.setPen(Qt::gray);
        painter.drawRect(QRect(-1, axisTop, kWidth + 1, metrics.height() + 11));
        for (int x = kWidth - 21; x >= kAreaLeft; x -= 100) {
            const QString label = QString::number(view.left() + (x - kAreaLeft) * instPerPixel, 'f', 0);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, kHeight - 3), label);
            painter.setPen(Qt::gray);
            painter.drawLine(QPointF(x, axisTop), QPointF(x, axisTop + 4));
        }
        U32 drawn = 0;
        for (U32 k = 0; k < TL_LEVEL_COUNT; ++k) {
            const U32 level = U32(TL_GetBase()) + k;
            U64 first = 0;
            U64 last = 0;
            if (level >= TL_LEVEL_NONE || TL_GetSpanRange(U8(level), hi, lo, &first, &last) != 0) break;
            // The window's rows: level k from the bottom of the data area up, scrolled by the view.
            const double top = kHeight - 8 + (view.top() - double(k) - 2) * rowHeight;
            // Spans narrower than a pixel behind one drawn in the same column are not drawn again.
            int drawnLeft = INT_MIN;
            int drawnRight = INT_MIN;
            for (U64 n = first; n <= last; ++n) {
                TL_FRAME_INFO frame;
                if (TL_GetSpan(U8(k), U32(n), &frame) != 0) continue;
                const double left =
                    std::max(kAreaLeft + (double(frame.firstTime) - view.left()) / instPerPixel, -20.0);
                const double right = std::min(
                    kAreaLeft + (double(frame.secondTime) - view.left()) / instPerPixel, kWidth + 20.0);
                const int leftColumn = int(std::floor(left));
                const int rightColumn = int(std::floor(right));
                if (right <= left ||
                    (leftColumn == rightColumn && (leftColumn == drawnLeft || leftColumn == drawnRight)))
                    continue;
                drawnLeft = leftColumn;
                drawnRight = rightColumn;
                const QRectF box(left, top, right - left, rowHeight);
                painter.setPen(Qt::gray);
                painter.drawRect(box);
                ++drawn;
                if (box.width() < 8) continue;
                painter.setPen(Qt::black);
                const QString name = window.GetFuncName(frame.function);
                painter.drawText(box.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                                 metrics.elidedText(name, Qt::ElideRight, int(box.width()) - 6));
            }
        }
        painter.end();
        ms.push_back(Ms(t0, Clock::now()));
        cpuMs.push_back(ThreadCpuMs() - c0);
        *rectangles = drawn;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    *wall = ms[ms.size() / 2];
    return cpuMs[cpuMs.size() / 2];
}

bool Measure(CTimelineWindow& window, const char* where)
{
    U32 frames = 0;
    double paintWall = 0;
    const double paint = PaintMs(window, &frames, &paintWall);
    U32 rectangles = 0;
    double peerWall = 0;
    const double peer = PeerMs(window, &rectangles, &peerWall);
    // Hit tests over a grid of the canvas, every row and column of it.
    const Clock::time_point h0 = Clock::now();
    int found = 0;
    for (int i = 0; i < kHits; ++i) {
        TL_FRAME_INFO frame;
        const QPoint p((i * 37) % kWidth, (i * 13) % kHeight);
        found += window.GetFrameAtPoint(p, &frame) == 0;
    }
    const double hitMs = Ms(h0, Clock::now()) / kHits;
    const double ratio = paint / std::max(peer, 1e-3);
    std::printf(
        "timeline paint %-28s zoom %2d: %.2f ms CPU (wall %.2f ms; %u frames); plain peer %.2f ms CPU "
        "(wall %.2f ms; %u rectangles with elided names); ratio %.2f; hit test %.4f ms (%d of %d on a "
        "frame)\n",
        where, window.GetDivSizeX(), paint, paintWall, frames, peer, peerWall, rectangles, ratio, hitMs,
        found, kHits);
    return paint <= 16 && ratio <= 1 && hitMs <= 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    CDemoTrace demo;
    const std::string error = demo.Start(kTracePCs + kChunk);
    if (!error.empty() || !demo.Run(kTracePCs)) {
        std::fprintf(stderr, "the demo did not run: %s\n", error.c_str());
        return 1;
    }
    const std::vector<U32> traced = demo.ReadTrace();
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    buffer->Clear();
    for (size_t i = 0; i < traced.size(); i += kChunk)
        buffer->AddData(U32(std::min<size_t>(kChunk, traced.size() - i)), traced.data() + i);
    if (buffer->count != kTracePCs) {
        std::fprintf(stderr, "traced %llu of %u PCs\n", static_cast<unsigned long long>(buffer->count),
                     kTracePCs);
        return 1;
    }
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")) != 0) {
        std::fprintf(stderr, "cannot open demo_cm3.elf\n");
        return 1;
    }
    CICacheScope icache;
    CDeviceTestAccess::SetTracing(demo.Pc());

    bool met = true;
    {
        CTimelineWindow window;
        window.GetCanvas()->setFixedSize(kWidth, kHeight);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return 1;
        window.Init();
        U32 pc = demo.Pc();
        window.OnDeviceReadSimpleTraceDone(kChunk, kChunk, 0, 1, &pc);
        // Untimed: the loading steps the work timer would run.
        do {
            window.GetWorkTimer()->stop();
            window.OnDoWorkTimerTimeout();
        } while (window.GetWorkTimer()->isActive());
        std::printf("timeline paint: %llu instructions loaded, levels %u..%u\n",
                    static_cast<unsigned long long>(TL_GetNow()), TL_GetBase(), TL_GetTop());
        window.SetDivSizeX(19);
        met &= Measure(window, "fully zoomed out");
        window.SetDivSizeX(12);
        window.ScrollTo(window.GetDataRect().center().x(), 0);
        met &= Measure(window, "at the middle");
        window.ScrollToRight();
        met &= Measure(window, "at the oldest end");
        window.SetDivSizeX(4);
        window.ScrollTo(window.GetDataRect().center().x(), 0);
        met &= Measure(window, "at the middle, zoomed in");
    }
    std::printf("timeline paint goal: at most 16 ms a paint and 1 times the peer, 1 ms a hit test: %s\n",
                met ? "met" : "NOT met");
    TL_Exit();
    buffer->Clear();
    ElfWrap::Close();
    return 0;
}
