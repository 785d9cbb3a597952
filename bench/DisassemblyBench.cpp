// The disassembly window paging down through all of cm4_o2_dw4.elf's code and on into the erased
// flash after it, 5,000 rows, on the simulated Cortex-M4 (offscreen): each page timed from the
// Page Down key press to the painted rows, fetching included. Reference in the same run: the
// device's instruction walk (CDevice::DisassInsts) of the same requests alone, from an equally
// cold instruction cache. Prints both per page and the difference (goal: under 5 ms a page).
#include "DevicePump.h"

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

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 5000;
constexpr int kVisibleRows = 40;
constexpr const char* kProgram = "cm4_o2_dw4.elf";

double ElapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

class CBenchListener : public CDeviceEventListener
{
public:
    U32 breakAt = 0;
    int halts = 0;
    U32 haltPC = 0;
    std::vector<CAsmRequest> requests;

    void OnDeviceHaltDone(U32 pc, HALT_REASONS) override
    {
        ++halts;
        haltPC = pc;
    }
    void OnDeviceResetDone(U32, RESET_MODES mode) override
    {
        if (mode == RM_BREAK_AT_SYMBOL) CDevice::GetInstance()->ScheduleRunTo(breakAt);
    }
    void OnDeviceDisassInstsExDone(U32 address, U32 count, U32 before, U8*) override
    {
        requests.push_back(CAsmRequest{address, count, before});
    }
};

void SetConfig(DEV_CONFIG_PARAMS id, int value)
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(id, value);
    device->UnlockJobs();
}

bool PrimeSimulator(const CDemoFirmware& program)
{
    char error[256] = {};
    if (TARVOARM_EMU_SelectByUSBSN(TARVO_SIM_SN_FIRST) < 0 || TARVOARM_Open() ||
        TARVOARM_ExecCommand("device = Cortex-M4", error, sizeof(error)) < 0 || TARVOARM_Connect() != 0)
        return false;
    const bool ok = DownloadThroughApi(program) == 0 && TARVOARM_Reset() == 0;
    TARVOARM_Close();
    return ok;
}

bool StartAtMain(CBenchListener& listener, U32 main)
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
    CBenchListener listener;

    CDemoFirmware program;
    if (!program.Load(kProgram) || ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + kProgram) != 0) {
        fprintf(stderr, "cannot open %s\n", kProgram);
        return 1;
    }
    int kind = 0;
    const I64 main = ElfWrap::ResolveTextToAddr(QStringLiteral("main"), &kind);
    if (main < 0 || !PrimeSimulator(program)) {
        fprintf(stderr, "cannot load %s into the simulated target\n", kProgram);
        return 1;
    }
    SetConfig(DCP_HOST_IF, 1);
    SetConfig(DCP_USB_SERIAL_NO, 0);
    SetConfig(DCP_TARGET_IF, 1);
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M4");
    device->UnlockJobs();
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

    QWidget* canvas = window.GetCanvas();
    const int pages = kRows / window.GetVertScrollBar()->pageStep();
    listener.requests.clear();
    double windowTotal = 0;
    double keyTotal = 0;
    double settleTotal = 0;
    for (int i = 0; i < pages; ++i) {
        QElapsedTimer page;
        page.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
        keyTotal += ElapsedMs(page);
        if (!Settle(window)) {
            fprintf(stderr, "page %d did not arrive\n", i);
            return 1;
        }
        settleTotal += ElapsedMs(page);
        window.GetCanvas()->viewport()->repaint();
        windowTotal += ElapsedMs(page);
    }
    const I64 last = window.GetBottomAddress();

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

    const double windowPerPage = windowTotal / pages;
    const double walkPerPage = walkTotal / pages;
    printf("%d pages of %d rows (%d visible) from 0x%X to 0x%llX, %zu requests\n", pages,
           window.GetVertScrollBar()->pageStep(), kVisibleRows, extent.start, (long long)last,
           listener.requests.size());
    printf("window, key press to painted rows: %.3f ms per page (key handled after %.3f ms, rows there after "
           "%.3f ms)\n",
           windowPerPage, keyTotal / pages, settleTotal / pages);
    printf("DisassInsts of the same requests alone: %.3f ms per page\n", walkPerPage);
    printf("window adds %.3f ms per page (goal under 5 ms): %s\n", windowPerPage - walkPerPage,
           windowPerPage - walkPerPage < 5.0 ? "met" : "missed");

    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    return 0;
}
