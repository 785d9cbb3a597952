// The disassembly window paging down through all of cm4_o2_dw4.elf's code and on into the erased
// flash after it, 5,000 rows, on the simulated Cortex-M4 (offscreen). Each page is timed from the
// Page Down key press to the painted rows, as the user sees it. The keys come at no particular
// moment of the window's 10 ms fetch timer (a pseudo-random pause before each), and the time of a
// page is split into the wait for that timer's tick, the device's walk with the delivery of its
// result, and the rest: the window's own work (key handling, applying the rows, painting).
// Reference in the same run: the device's instruction walk (CDevice::DisassInsts) of the same
// requests alone, from an equally cold instruction cache. Goal: the window adds under 5 ms a page.
#include "BenchTarget.h"
#include "DevicePump.h"
#include "PaintCounter.h"

#include "app/App.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "gui/source/DisassemblyWindow.h"
#include "probe/DemoDownload.h" // tests/probe
#include "probe/DemoFirmware.h" // tests/probe
#include "probe/TarvoApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 5000;
constexpr int kVisibleRows = 40;
constexpr const char* kProgram = "cm4_o2_dw4.elf";

// Also records the disassembly requests the window sends.
class CAsmBenchListener : public CBenchListener
{
public:
    std::vector<CAsmRequest> requests;

    void OnDeviceDisassInstsExDone(U32 address, U32 count, U32 before, U8*) override
    {
        requests.push_back(CAsmRequest{address, count, before});
    }
};

// GUI events until the canvas has been painted once more; false after 20 s.
bool WaitForPaint(const CPaintCounter& counter)
{
    const int paints = counter.paints;
    QElapsedTimer timer;
    timer.start();
    while (counter.paints == paints) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > 20000) return false;
    }
    return true;
}

bool StartAtMain(CAsmBenchListener& listener, U32 main)
{
    CDevice* device = CDevice::GetInstance();
    if (device->ScheduleConnect(CM_DOWNLOAD_RESET) != 0 || !Pump([&] { return device->IsConnected(); }, 10))
        return false;
    SetConfig(DCP_BREAK_AT_SYMBOL_ADDR, int(main));
    listener.breakAt = main;
    return device->ScheduleReset(RM_BREAK_AT_SYMBOL) == 0 &&
           Pump([&] { return listener.halts > 0 && listener.haltPC == main; });
}

// Events of both kinds until the rows on screen exist and nothing is pending.
bool Settle(CDisassemblyWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        CDeviceEventProcess(1000);
        const int rows = int(window.GetRange().lines.size());
        if (window.GetPendingRequests().isEmpty() && rows > 0 && window.GetTop() >= 0 &&
            window.GetTop() + window.GetVisibleRows() <= rows)
            return true;
        if (timer.elapsed() > 20000) return false;
        std::this_thread::yield();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    CDevice* device = CDevice::GetInstance();
    CAsmBenchListener listener;

    CDemoFirmware program;
    if (!program.Load(kProgram) || ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + kProgram) != 0) {
        fprintf(stderr, "cannot open %s\n", kProgram);
        return 1;
    }
    int kind = 0;
    const I64 main = ElfWrap::ResolveTextToAddr(QStringLiteral("main"), &kind);
    if (main < 0 || !PrimeSimulator(program, "Cortex-M4")) {
        fprintf(stderr, "cannot load %s into the simulated target\n", kProgram);
        return 1;
    }
    UseSimulatedTarget("Cortex-M4");
    if (!StartAtMain(listener, U32(main)) || ICACHE_Init() != 0) {
        fprintf(stderr, "the start on the simulated target failed\n");
        return 1;
    }

    CDisassemblyWindow window;
    window.show();
    window.resize(447, (kVisibleRows - 1) * window.GetLineHeight());
    QCoreApplication::processEvents();
    const CAddrRange extent = ElfWrap::GetProgramExtent();
    window.LoadInstructions(extent.start, 0);
    if (!Settle(window) || window.GetTop() != 0) {
        fprintf(stderr, "the first rows did not arrive\n");
        return 1;
    }

    QPlainTextEdit* canvas = window.GetCanvas();
    CPaintCounter counter;
    canvas->viewport()->installEventFilter(&counter);
    const int step = window.GetVertScrollBar()->pageStep();
    const int pages = kRows / step;
    listener.requests.clear();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 9999); // microseconds
    std::vector<double> totals;
    std::vector<double> firstPaints;
    // The parts of a page: the key handled and the scrolled view painted, the wait for the fetch
    // timer, the device's walk and the delivery of its result, applying the rows, painting them.
    double parts[5] = {};
    for (int i = 0; i < pages; ++i) {
        // The user's pause: the window's timers and events run on.
        QElapsedTimer idle;
        idle.start();
        const qint64 pauseNs = qint64(pause(random)) * 1000;
        while (idle.nsecsElapsed() < pauseNs)
            QCoreApplication::processEvents();

        QElapsedTimer page;
        page.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
        // The scrolled view first, its new rows still blank.
        if (!WaitForPaint(counter)) {
            fprintf(stderr, "page %d was not scrolled\n", i);
            return 1;
        }
        const double scrolled = ElapsedMs(page);
        while (window.GetPendingRequests().isEmpty()) {
            QCoreApplication::processEvents();
            if (page.elapsed() > 20000) {
                fprintf(stderr, "page %d was never asked for\n", i);
                return 1;
            }
        }
        const double asked = std::max(scrolled, ElapsedMs(page));
        const size_t answered = listener.requests.size();
        double delivering = asked;
        while (listener.requests.size() == answered) {
            delivering = ElapsedMs(page);
            CDeviceEventProcess(1000);
            if (page.elapsed() > 20000) {
                fprintf(stderr, "page %d did not arrive\n", i);
                return 1;
            }
        }
        const double applied = ElapsedMs(page);
        if (!WaitForPaint(counter)) {
            fprintf(stderr, "page %d was not painted\n", i);
            return 1;
        }
        const double painted = ElapsedMs(page);
        if (!window.GetPendingRequests().isEmpty() ||
            window.GetTop() + window.GetVisibleRows() > int(window.GetRange().lines.size())) {
            fprintf(stderr, "page %d is not complete\n", i);
            return 1;
        }
        totals.push_back(painted);
        firstPaints.push_back(scrolled);
        const double bounds[] = {0, scrolled, asked, delivering, applied, painted};
        for (int p = 0; p < 5; ++p)
            parts[p] += bounds[p + 1] - bounds[p];
    }
    const I64 end = window.GetEndAddress();

    // The same requests, alone, from a cold cache.
    if (ICACHE_Init() != 0) return 1;
    double walkTotal = 0;
    std::vector<U32> out;
    for (const CAsmRequest& r : listener.requests) {
        out.assign(std::max(r.count, r.before), 0);
        QElapsedTimer walk;
        walk.start();
        device->LockJobs();
        device->DisassInsts(r.address, r.count, r.before, U32(out.size()), out.data());
        device->UnlockJobs();
        walkTotal += ElapsedMs(walk);
    }

    double total = 0;
    for (double t : totals)
        total += t;
    std::vector<double> sorted = totals;
    std::sort(sorted.begin(), sorted.end());
    std::sort(firstPaints.begin(), firstPaints.end());
    const double perPage = total / pages;
    const double timerPerPage = parts[1] / pages;
    const double devicePerPage = parts[2] / pages;
    const double windowPerPage = (parts[0] + parts[3] + parts[4]) / pages;
    const double walkPerPage = walkTotal / pages;
    printf("%d pages of %d rows (%d visible) from 0x%X to 0x%llX, %zu requests\n", pages, step, kVisibleRows,
           extent.start, (long long)end, listener.requests.size());
    printf("key press to painted rows: %.3f ms per page (median %.3f, worst %.3f)\n", perPage,
           sorted[sorted.size() / 2], sorted.back());
    printf("key press to the scrolled view painted (new rows blank): median %.3f ms, worst %.3f\n",
           firstPaints[firstPaints.size() / 2], firstPaints.back());
    printf("  key handled, scrolled view painted:     %.3f ms\n", parts[0] / pages);
    printf("  waiting for the 10 ms fetch timer:      %.3f ms\n", timerPerPage);
    printf("  device walk and delivery of the result: %.3f ms\n", devicePerPage);
    printf("  rows applied:                           %.3f ms\n", parts[3] / pages);
    printf("  rows painted:                           %.3f ms\n", parts[4] / pages);
    printf("DisassInsts of the same requests alone: %.3f ms per page\n", walkPerPage);
    printf("the window's own work %.3f ms per page (goal under 5 ms): %s; with its fetch timer's wait "
           "%.3f ms\n",
           windowPerPage, windowPerPage < 5.0 ? "met" : "missed", windowPerPage + timerPerPage);

    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    return 0;
}
