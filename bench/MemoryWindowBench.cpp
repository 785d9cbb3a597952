// The memory window paging down through 1 MiB of the demo's flash (0 to 0x100000) on the simulated
// Cortex-M3, then 64 KiB of arrow-Down line scrolls, shown offscreen at a fixed size. Each page or
// line is timed from the key press to the painted rows. A plain peer in the same run: the same pages
// through CDeviceDataProvider::ReadMemEx from an equally cold cache, each formatted as rows of an
// address, hex bytes and characters and drawn with QPainter::drawText into an image of the
// canvas's size in its font; the read alone is printed as a floor. The line scrolls have the same
// kind of peer: each new line read alone from a cold cache and the page drawn again. Goal: the
// window adds under 3 ms a page or a line to the read (means; medians beside).
#include "BenchTarget.h"
#include "DevicePump.h"
#include "PaintCounter.h"

#include "app/App.h"
#include "device/DeviceDataProvider.h"
#include "device/MCACHE.h"
#include "gui/data/MemoryWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr U32 kMain = 0x80;
constexpr U32 kSpan = 0x100000;
constexpr U32 kLineSpan = 0x10000;

// Counts the answers the peer's reads get and keeps the bytes of the last.
class CReadCounter : public CDeviceEventListener
{
public:
    int answers = 0;
    std::vector<U8> bytes;
    void OnDeviceReadMemDone(U32, U32 size, U8* data, U8*) override
    {
        bytes.assign(data, data + size);
        ++answers;
    }
    void OnDeviceReadMemFailed(U32, U32) override
    {
        bytes.clear();
        ++answers;
    }
};

// The plain peer's paint of one page: per row the address, the hex bytes and the characters.
void PaintRows(QImage& image, const QFont& font, U32 address, const std::vector<U8>& bytes, U32 line)
{
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int y = metrics.ascent();
    for (size_t row = 0; row * line < bytes.size(); ++row, y += metrics.lineSpacing()) {
        QString text =
            QStringLiteral("%1 ").arg(address + U32(row * line), 8, 16, QLatin1Char('0')).toUpper();
        QString chars;
        for (size_t i = row * line; i < std::min(bytes.size(), (row + 1) * line); ++i) {
            text += QStringLiteral(" %1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
            chars += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QChar(bytes[i]) : QChar('.');
        }
        painter.drawText(0, y, text + QStringLiteral("  ") + chars);
    }
}

// Both event kinds until the whole view is read and painted; false after 20 s.
bool Settle(CMemoryWindow& window, const CPaintCounter& counter, int paints)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        CDeviceEventProcess(1000);
        const CMemBuffer& buffer = window.GetBuffer();
        if (!window.IsReadPending() && window.GetPendingScroll() == 0 && counter.paints > paints &&
            std::none_of(buffer.status.begin(), buffer.status.end(), [](U8 s) { return s >= 2; }))
            return true;
        if (timer.elapsed() > 20000) return false;
        std::this_thread::yield();
    }
}

bool Key(CMemoryWindow& window, CPaintCounter& counter, int key, std::vector<double>& times)
{
    const int paints = counter.paints;
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window.GetCanvas(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window.GetCanvas(), &release);
    if (!Settle(window, counter, paints)) return false;
    times.push_back(ElapsedMs(timer));
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Sum(const std::vector<double>& values)
{
    double total = 0;
    for (double v : values)
        total += v;
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    CDevice* device = CDevice::GetInstance();
    CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
    CBenchListener listener;
    CDemoFirmware program;
    if (!program.Load("demo_cm3.elf") || !PrimeSimulator(program, "Cortex-M3")) {
        fprintf(stderr, "cannot load demo_cm3.elf into the simulated target\n");
        return 1;
    }
    UseSimulatedTarget("Cortex-M3");
    if (device->ScheduleConnect(CM_DOWNLOAD_RESET) != 0 || !Pump([&] { return device->IsConnected(); }, 10)) {
        fprintf(stderr, "no connection\n");
        return 1;
    }
    SetConfig(DCP_BREAK_AT_SYMBOL_ADDR, int(kMain));
    listener.breakAt = kMain;
    if (device->ScheduleReset(RM_BREAK_AT_SYMBOL) != 0 || !Pump([&] { return listener.halts > 0; })) {
        fprintf(stderr, "the start at main failed\n");
        return 1;
    }

    CMemoryWindow window;
    window.show();
    window.OnContentChanged();
    window.resize(760, 400);
    QCoreApplication::processEvents();
    CPaintCounter counter;
    window.GetCanvas()->viewport()->installEventFilter(&counter);
    window.SetStartAddress(0, true);
    if (!Settle(window, counter, counter.paints - 1)) {
        fprintf(stderr, "the first page did not arrive\n");
        return 1;
    }
    const U32 page = window.GetVisibleBytes();
    const U32 line = window.GetBytesPerLine();
    std::vector<double> pages;
    while (window.GetViewStart() + page < kSpan) {
        if (!Key(window, counter, Qt::Key_PageDown, pages)) {
            fprintf(stderr, "page %zu did not arrive\n", pages.size());
            return 1;
        }
    }
    // Line scrolls from the last fully shown row, so every Down reads one new line.
    window.SetCursor(window.GetViewStart() + (window.GetVisibleRows() - 2) * line, 0);
    const U32 linesViewStart = window.GetViewStart();
    std::vector<double> lines;
    for (U32 done = 0; done < kLineSpan; done += line) {
        if (!Key(window, counter, Qt::Key_Down, lines)) {
            fprintf(stderr, "line %zu did not arrive\n", lines.size());
            return 1;
        }
    }

    // The same pages through the provider alone, from a cold cache.
    MCACHE_SetState(0, kSpan, 3);
    CReadCounter reads;
    std::vector<double> reference;
    std::vector<double> peer;
    QImage image(window.GetCanvas()->viewport()->size(), QImage::Format_RGB32);
    const QFont font = window.GetCanvas()->font();
    for (U32 address = 0; address + page <= kSpan + page && address < kSpan; address += page) {
        const int answers = reads.answers;
        QElapsedTimer timer;
        timer.start();
        provider->ReadMemEx(&reads, address, page, line, AW_AUTO, 8);
        if (!Pump([&] { return reads.answers > answers; })) {
            fprintf(stderr, "the peer's read at %X did not arrive\n", address);
            return 1;
        }
        reference.push_back(ElapsedMs(timer));
        PaintRows(image, font, address, reads.bytes, line);
        peer.push_back(ElapsedMs(timer));
    }
    // The line scrolls' peer: the same lines below the same view, each read alone from a cold
    // cache, the page kept as bytes and drawn again.
    MCACHE_SetState(linesViewStart, page + kLineSpan, 3);
    std::vector<U8> pageBytes;
    const int pageAnswers = reads.answers;
    provider->ReadMemEx(&reads, linesViewStart, page, line, AW_AUTO, 8);
    if (!Pump([&] { return reads.answers > pageAnswers; })) return 1;
    pageBytes = reads.bytes;
    std::vector<double> lineReads;
    std::vector<double> linePeer;
    for (size_t i = 0; i < lines.size(); ++i) {
        const U32 view = linesViewStart + U32(i + 1) * line;
        const int answers = reads.answers;
        QElapsedTimer timer;
        timer.start();
        provider->ReadMemEx(&reads, view + page - line, line, line, AW_AUTO, 8);
        if (!Pump([&] { return reads.answers > answers; })) {
            fprintf(stderr, "the peer's line read at %X did not arrive\n", view + page - line);
            return 1;
        }
        lineReads.push_back(ElapsedMs(timer));
        pageBytes.erase(pageBytes.begin(), pageBytes.begin() + std::min<size_t>(line, pageBytes.size()));
        pageBytes.insert(pageBytes.end(), reads.bytes.begin(), reads.bytes.end());
        PaintRows(image, font, view, pageBytes, line);
        linePeer.push_back(ElapsedMs(timer));
    }

    const double perPage = Sum(pages) / double(pages.size());
    const double perRead = Sum(reference) / double(reference.size());
    const double perPeerPage = Sum(peer) / double(peer.size());
    printf("memory window: %zu pages of %u bytes, %.3f ms a page, median %.3f ms (key to painted rows)\n",
           pages.size(), page, perPage, Median(pages));
    printf("plain peer: ReadMemEx, rows formatted and drawn, %.3f ms a page, median %.3f ms; ratio %.2f\n",
           perPeerPage, Median(peer), perPage / perPeerPage);
    printf("floor: ReadMemEx of the same pages alone, %.3f ms a page, median %.3f ms\n", perRead,
           Median(reference));
    const double perLine = Sum(lines) / double(lines.size());
    const double perLineRead = Sum(lineReads) / double(lineReads.size());
    const double perPeerLine = Sum(linePeer) / double(linePeer.size());
    printf("line scrolls: %zu lines of %u bytes, %.3f ms a line, median %.3f ms\n", lines.size(), line,
           perLine, Median(lines));
    printf(
        "plain peer: ReadMemEx of the new line, the page drawn again, %.3f ms a line, median %.3f ms; ratio "
        "%.2f\n",
        perPeerLine, Median(linePeer), perLine / perPeerLine);
    printf("floor: ReadMemEx of the same lines alone, %.3f ms a line, median %.3f ms\n", perLineRead,
           Median(lineReads));
    printf("window adds %.3f ms a page and %.3f ms a line to the read (goal under 3 ms): %s\n",
           perPage - perRead, perLine - perLineRead,
           perPage - perRead < 3 && perLine - perLineRead < 3 ? "met" : "NOT met");
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    return 0;
}
