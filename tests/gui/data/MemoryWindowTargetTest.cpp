// The memory window on the simulated target running the demo: what it shows equals the probe's
// reads, changes are marked and fade, scrolls read only the new lines and edits reach the target.
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "ScriptedPrompter.h"
#include "device/RunHaltSupport.h"
#include "gui/framework/DockWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cstring>
#include <memory>
#include <set>

namespace {

// The views start here. The address is a multiple of the 16 bytes of a line, so a view shown at
// kRam begins exactly there and no line alignment moves it.
constexpr U32 kRam = 0x20000000;

// Initialising this variable registers the environment during static initialisation, before the
// tests run. googletest takes ownership and deletes it, so the pointer must not be deleted here.
testing::Environment* const providerFirst = testing::AddGlobalTestEnvironment(new CDataProviderFirst);

// Counts finished write jobs, not bytes, and keeps the two kinds apart: typed edits arrive as one
// multiple write, a paste as a single one. A test can so tell one job for many bytes from many
// small jobs.
class CWriteCounter : public CDeviceEventListener
{
public:
    void OnDeviceWriteMemMultipleDone(U32, U32*, U8*, U8*) override { ++multiple; }
    void OnDeviceWriteMemDone(U32, U32, U8*) override { ++single; }
    int multiple = 0;
    int single = 0;
};

class MemoryWindowOnTarget : public RunHaltTest
{
protected:
    // The demo has to stand at main before the window exists, because ShowMemoryWindow asks for
    // content at once.
    void SetUp() override
    {
        RunHaltTest::SetUp();
        StartAtMain(listener);
        window = ShowMemoryWindow();
    }
    // The window goes before its host. In a dock it has two owners, this pointer and its Qt
    // parent: deleting the child first takes it off the parent's list, while deleting the host
    // first would leave the pointer to delete it a second time.
    void TearDown() override
    {
        window.reset();
        host.reset();
        RunHaltTest::TearDown();
    }

    // A failed ASSERT in here leaves only this helper, not the test that called it, so the test
    // goes on with a view that has not settled.
    void ShowAt(U32 address)
    {
        window->SetStartAddress(address, true);
        ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    }
    // Polled by WaitFor. Events are processed on each call so that timers and queued answers can
    // reach the window. Any byte in state 2 or 3 keeps the wait going, while a failed byte (state
    // 1) counts as settled. The size check matters because none_of is true for an empty buffer.
    bool Settled()
    {
        QCoreApplication::processEvents();
        if (window->IsReadPending() || window->GetPendingScroll() != 0) return false;
        const CMemBuffer& buffer = window->GetBuffer();
        return buffer.size != 0 && std::none_of(buffer.status.begin(), buffer.status.end(),
                                                [](U8 s) { return s == 3 || s == 2; });
    }
    // The range must lie inside the current buffer; nothing checks it. With the view at
    // 0x20000000, address 0x20000010 gives offset 16. The result is a copy, so a later refresh
    // does not change it.
    QByteArray Shown(U32 address, U32 size)
    {
        const CMemBuffer& buffer = window->GetBuffer();
        return QByteArray(reinterpret_cast<const char*>(buffer.data.data() + (address - buffer.address)),
                          int(size));
    }
    // The reference for Shown: it goes through RawRead and not through the window's buffer, so a
    // stale view shows up as a difference.
    static QByteArray Raw(U32 address, U32 size)
    {
        const Bytes raw = RawRead(address, size);
        return QByteArray(reinterpret_cast<const char*>(raw.data()), int(raw.size()));
    }
    // The event is delivered synchronously and straight to the widget, so the canvas needs no
    // keyboard focus. Only the press is sent, with no release.
    void Key(int key, const QString& text = QString(), QWidget* to = nullptr)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to ? to : window->GetCanvas(), &press);
    }
    // The bytes the queued read jobs ask for, the jobs held while the action runs.
    std::vector<std::pair<U32, U32>> ReadsOf(const std::function<void()>& action)
    {
        // With the jobs locked, a read that the action schedules stays in the queue long enough to
        // be copied. Nothing is cancelled: after the unlock the reads run, so callers wait for
        // Settled afterwards. Reads already queued would be listed too, hence the view is settled
        // before.
        device->LockJobs();
        action();
        std::vector<std::pair<U32, U32>> reads;
        for (const DEVICE_JOB& job : CDeviceTestAccess::QueuedJobs(JT_READ_MEM))
            reads.emplace_back(U32(job.arg0), U32(job.arg1));
        device->UnlockJobs();
        return reads;
    }
    // The listener is cleared first, or the "Stepped" of an earlier step would end the wait at
    // once. The grab at the end paints the window before the caller looks at its marks.
    void Step()
    {
        listener.Clear();
        ASSERT_EQ(device->ScheduleStepInst(), 0);
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("Stepped").empty(); })) << Dump(listener);
        ASSERT_TRUE(WaitFor([&] { return Settled(); }));
        window->grab();
    }

    CRunListener listener;
    // A dock host, when there is one, goes after the window it holds.
    std::unique_ptr<QMainWindow> host;
    std::unique_ptr<CMemoryWindow> window;
};

TEST_F(MemoryWindowOnTarget, ShowsWhatTheProbeReads)
{
    ShowAt(kRam);
    const U32 ticks = Demo().Symbol("g_ticks");
    const U32 counter = Demo().Symbol("g_counter");
    ASSERT_NE(ticks, 0u);
    EXPECT_EQ(Shown(ticks, 4), Raw(ticks, 4));
    EXPECT_EQ(Shown(counter, 4), Raw(counter, 4));
    // These are the 16 fully shown lines of 16 bytes; the buffer also holds the cut-off 17th.
    EXPECT_EQ(Shown(kRam, 256), Raw(kRam, 256));
    EXPECT_EQ(window->GetName(), QStringLiteral("Memory @ 20000000"));
}

// Bytes the run changed are level 1 at the halt and fade over three steps that leave them alone.
TEST_F(MemoryWindowOnTarget, ChangesOfARunFadeOverThreeSteps)
{
    ShowAt(kRam);
    const QByteArray before = Raw(kRam, window->GetBuffer().size);
    listener.Clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    // Settled alone can be met by the buffer from before the run, so the first word is compared
    // with the probe's as well.
    ASSERT_TRUE(WaitFor([&] { return Settled() && Shown(kRam, 4) == Raw(kRam, 4); }));
    QByteArray now = Raw(kRam, U32(before.size()));
    std::set<U32> changed;
    for (int i = 0; i < before.size(); ++i) {
        const U32 address = kRam + U32(i);
        EXPECT_EQ(window->GetChangeLevel(address), before[i] != now[i] ? 1 : 0) << std::hex << address;
        if (before[i] != now[i]) changed.insert(address);
    }
    ASSERT_FALSE(changed.empty());
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        const QByteArray last = now;
        Step();
        now = Raw(kRam, U32(before.size()));
        // The loop walks a copy because the body erases from the set, which would invalidate the
        // iterator in use.
        for (U32 address : std::set<U32>(changed)) {
            const int i = int(address - kRam);
            // A byte that this step wrote again starts over at level 1. It leaves the set, since
            // its age no longer matches the step count.
            if (now[i] != last[i]) {
                EXPECT_EQ(window->GetChangeLevel(address), 1);
                changed.erase(address);
                continue;
            }
            // An untouched byte was at level 1 at the halt, so it is at 2 after the first step and
            // 3 after the second. After the third it is unmarked or beyond the three shades.
            const int level = window->GetChangeLevel(address);
            if (step < 3)
                EXPECT_EQ(level, step + 1) << std::hex << address;
            else
                EXPECT_TRUE(level == 0 || level > 3) << std::hex << address << " " << level;
        }
    }
    // At least one byte must have been left alone by all three steps, or the fade was not followed
    // to its end.
    EXPECT_FALSE(changed.empty());
}

TEST_F(MemoryWindowOnTarget, ScrollsReadOnlyTheNewLines)
{
    ShowAt(kRam);
    // The last fully shown line, 0x200000F0; one more Down has to scroll.
    const U32 bottom = kRam + 15 * 16;
    window->SetCursor(bottom, 0);
    const auto down = ReadsOf([&] { Key(Qt::Key_Down); });
    ASSERT_EQ(down.size(), 1u);
    // The buffer held 17 lines, up to 0x2000010F. The line that becomes the last full one was
    // already there as the cut-off line, so only 0x20000110 is new.
    EXPECT_EQ(down[0], std::make_pair(kRam + 17 * 16, 16u));
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    EXPECT_EQ(window->GetViewStart(), kRam + 16);
    EXPECT_EQ(window->GetCursorAddress(), bottom + 16);
    EXPECT_EQ(Shown(kRam + 16, 272), Raw(kRam + 16, 272));

    // Three lines up: the line above the old view is in the cache already.
    const auto notch = ReadsOf([&] {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->GetCanvas()->viewport(), &event);
    });
    ASSERT_FALSE(notch.empty());
    for (const auto& [address, size] : notch) {
        // The view goes from kRam + 16 up three lines to kRam - 32. The reads must stay within
        // those 48 bytes.
        EXPECT_GE(address, kRam - 32);
        EXPECT_LE(address + size, kRam + 16);
    }
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    EXPECT_EQ(window->GetViewStart(), kRam - 32);
    // The view now starts 32 bytes below kRam, so 240 of its 272 bytes lie at or above kRam.
    EXPECT_EQ(Shown(kRam, 240), Raw(kRam, 240));
}

TEST_F(MemoryWindowOnTarget, PageDownCancelsTheOldPagesReads)
{
    ShowAt(0x100000);
    const U32 page = window->GetVisibleBytes();
    // Both keys fall into one locked action, so the first page's reads are still queued when the
    // second key arrives. With 272 bytes to a page, only reads from 0x100220 up to 0x100330 may
    // remain.
    const auto reads = ReadsOf([&] {
        Key(Qt::Key_PageDown);
        Key(Qt::Key_PageDown);
    });
    ASSERT_FALSE(reads.empty());
    for (const auto& [address, size] : reads) {
        EXPECT_GE(address, 0x100000 + 2 * page) << std::hex << address;
        EXPECT_LE(address + size, 0x100000 + 3 * page);
    }
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    EXPECT_EQ(window->GetViewStart(), 0x100000 + 2 * page);
}

TEST_F(MemoryWindowOnTarget, TypedDigitsAndCharactersReachTheTargetInOneJob)
{
    CWriteCounter writes;
    const U32 at = 0x20000100;
    ShowAt(at);
    window->SetCursor(at, 0);
    // The first digit goes to the canvas and opens the edit overlay; the following keys have to go
    // to the overlay itself.
    Key(Qt::Key_A, QStringLiteral("A"));
    QTest::keyClick(window->GetEditOverlay(), Qt::Key_B);
    QTest::keyClick(window->GetEditOverlay(), Qt::Key_Return);
    // Into the character column of the next byte.
    ASSERT_EQ(window->GetAddressAt(0, window->GetAsciiColumn(at + 1)), U64(at + 1));
    // The GetAddressAt lookup before this is more than a check: it also puts the cursor into the
    // character column, without which Z and y would not be taken as characters.
    window->SetCursor(at + 1, 0);
    Key(Qt::Key_Z, QStringLiteral("Z"));
    Key(Qt::Key_Y, QStringLiteral("y"));
    // One edit for the hex item and one for each character. They are merged into one job only when
    // sent.
    EXPECT_EQ(window->GetPendingEdits().size(), 3);
    Drain();
    EXPECT_EQ(writes.multiple, 0) << "sent once the typing pauses";
    // The edits are sent by a timer, so the wait must process events or nothing would ever go out.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return Raw(at, 3) == QByteArray("\xABZy", 3);
    }));
    EXPECT_TRUE(WaitFor([&] { return writes.multiple == 1; }));
    EXPECT_EQ(writes.single, 0);
}

TEST_F(MemoryWindowOnTarget, PasteWritesAtTheCursorButNeverPastTheTop)
{
    CWriteCounter writes;
    const U32 at = 0x20000120;
    ShowAt(at);
    window->SetCursor(at + 2, 0);
    QApplication::clipboard()->setText(QStringLiteral("Hello"));
    QTest::keyClick(window->GetCanvas(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Raw(at + 2, 5) == QByteArray("Hello"); }));
    EXPECT_TRUE(WaitFor([&] { return writes.single == 1; }));

    // Kept to show that the paste below does not wrap around to address 0.
    const QByteArray zero = Raw(0, 4);
    window->SetStartAddress(0xFFFFFFFF, true);
    // Three bytes are left from here to 0xFFFFFFFF, but the clipboard still holds the five of
    // "Hello". The paste is refused as a whole, not cut short.
    window->SetCursor(0xFFFFFFFD, 0);
    // ReadsOf serves for its job lock here: a write scheduled by the paste would still be in the
    // queue when the action looks for it.
    const auto jobs = ReadsOf([&] {
        QTest::keyClick(window->GetCanvas(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_WRITE_MEM).empty());
    });
    Drain();
    EXPECT_EQ(writes.single, 1);
    EXPECT_EQ(Raw(0, 4), zero);
}

// Docked as the user sees it: 4-byte items after the run to the loop and two steps, so the three
// shades, the cursor and the edit overlay show.
TEST_F(MemoryWindowOnTarget, Screenshots)
{
    window.reset();
    host = std::make_unique<QMainWindow>();
    auto* dock = new CDockWindow(host.get());
    dock->setObjectName(QStringLiteral("Memory1"));
    dock->setWindowTitle(QStringLiteral("Memory"));
    // The dock becomes the Qt parent while the fixture's pointer keeps owning the window too,
    // which is why TearDown resets it before the host.
    window.reset(new CMemoryWindow(dock));
    dock->setWidget(window.get());
    host->addDockWidget(Qt::BottomDockWidgetArea, dock);
    host->resize(760, 330);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    window->OnContentChanged();
    QCoreApplication::processEvents();
    window->SetBytesPerItem(4);
    ShowAt(kRam);
    listener.Clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    // Older marks fade with each step while newly typed characters start at level 1: three shades.
    auto typeAt = [&](U32 address, const char* text) {
        // Called for its effect, the result is dropped: the lookup switches the cursor to the
        // character column before SetCursor places it.
        window->GetAddressAt(window->GetRowOfAddress(address), window->GetAsciiColumn(address));
        window->SetCursor(address, 0);
        for (const char* c = text; *c; ++c)
            Key(Qt::Key_A, QString(QLatin1Char(*c)));
        // Waits until the edits have left the window and the first character is in the target, so
        // that the next step does not overtake the typing.
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return window->GetPendingEdits().isEmpty() && Raw(address, 1) == QByteArray(text, 1);
        }));
    };
    Step();
    typeAt(kRam + 0x68, "Memory");
    Step();
    typeAt(kRam + 0x78, "window");
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    // This text was typed after the last step and is still at level 1. The text at 0x68 has seen
    // one step and is at 2, while bytes changed by the run and left alone since have seen two and
    // are at 3.
    EXPECT_EQ(window->GetChangeLevel(kRam + 0x78), 1);
    EXPECT_EQ(window->GetChangeLevel(kRam + 0x68), 2);
    host->activateWindow();
    window->GetCanvas()->setFocus();
    // Called directly, so the window learns of the focus even where the platform does not activate
    // it.
    window->OnFocusChanged(nullptr, window->GetCanvas());
    // Typing left the cursor in the character column. This lookup takes it back to the hex digits,
    // where a key opens the overlay.
    window->GetAddressAt(window->GetRowOfAddress(kRam + 0x24), window->GetHexColumn(kRam + 0x24, 0));
    window->SetCursor(kRam + 0x24, 0);
    Key(Qt::Key_7, QStringLiteral("7"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->GetEditOverlay()->isVisible());
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("MemoryWindowHalted")).isEmpty());

    // The KVT buffer's text in a 1-byte view.
    QTest::keyClick(window->GetEditOverlay(), Qt::Key_Escape);
    // Escape closed the overlay after one digit of a 4-byte item, and an incomplete item is not
    // written.
    window->SetBytesPerItem(1);
    const U32 kvt = Demo().Symbol("s_up");
    ASSERT_NE(kvt, 0u);
    ShowAt(kvt);
    // The view starts at the line that holds the symbol, so the text is searched for in the whole
    // view, not expected at a fixed offset.
    EXPECT_TRUE(Shown(window->GetViewStart(), window->GetBuffer().size).contains("Hello from KVT"));
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("MemoryWindowKvt")).isEmpty());
}

// Two blocks of the demo's RAM written in one job and saved back through the data cache into a
// raw binary file.
TEST_F(MemoryWindowOnTarget, WriteMemBlocksAndSaveMemoryOfTheDemoRam)
{
    QByteArray bytes;
    // Steps of 7 do not repeat within 64 bytes (A0, A7, AE and so on), so a swapped or shifted
    // byte cannot go unnoticed.
    for (int i = 0; i < 64; ++i)
        bytes.append(char(0xA0 ^ (i * 7)));
    const U32 ram = 0x20000100;
    // The return value 0 only says that the job was scheduled. The queue must run empty before the
    // target is read back.
    ASSERT_EQ(
        CMemoryWindow::WriteMemBlocks(
            QMemBlocks{CMemBlock(ram, 32, bytes.left(32)), CMemBlock(ram + 32, 32, bytes.mid(32))}, 0, 0),
        0);
    WaitIdle();
    Drain();
    EXPECT_EQ(Raw(ram, 64), bytes);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ram.bin"));
    ASSERT_EQ(window->SaveMemory(path, ram, 64), 0);
    // SaveMemory returns before the data has arrived; the file may be read once the save is no
    // longer pending.
    ASSERT_TRUE(WaitFor([&] { return !window->IsSavePending(); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

// Refreshed every 200 ms while the demo runs: the counters come from the running core, change
// from refresh to refresh and are marked at level 1 by the refresh that saw them change.
TEST_F(MemoryWindowOnTarget, PeriodicRefreshWhileRunningShowsTheCountersChanging)
{
    ShowAt(kRam);
    const U32 ticks = Demo().Symbol("g_ticks");
    const U32 counter = Demo().Symbol("g_counter");
    ASSERT_NE(ticks, 0u);
    ASSERT_NE(counter, 0u);
    QComboBox* box = window->GetRefreshBox();
    const int rate = box->findText(QStringLiteral(" 200 ms"));
    // findText gives -1 for a missing entry. The entries' texts start with a blank, which has to
    // be part of the search.
    ASSERT_GE(rate, 0);
    box->setCurrentIndex(rate);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    EXPECT_TRUE(window->IsAutoUpdateActive());
    EXPECT_TRUE(window->windowTitle().endsWith(", 200 ms refresh")) << window->windowTitle().toStdString();

    std::set<U32> tickValues;
    std::set<U32> counterValues;
    bool ticksMarked = false;
    bool counterMarked = false;
    // Both counters must lie inside the view, as Shown does not check. Only the difference between
    // values matters, so the host's byte order is of no concern.
    auto word = [&](U32 address) {
        const QByteArray bytes = Shown(address, 4);
        U32 value = 0;
        memcpy(&value, bytes.constData(), 4);
        return value;
    };
    // One marked byte is enough: counting from 0x01 to 0x02 changes a single byte of the four.
    auto marked = [&](U32 address) {
        for (U32 i = 0; i < 4; ++i)
            if (window->GetChangeLevel(address + i) == 1) return true;
        return false;
    };
    const bool seen = WaitFor([&] {
        QCoreApplication::processEvents();
        // Sampled only between reads, when the last refresh has been merged. Zero is not counted
        // as a value, and the marks are remembered because a later refresh may change their level.
        if (!window->IsReadPending()) {
            if (word(ticks) != 0) tickValues.insert(word(ticks));
            if (word(counter) != 0) counterValues.insert(word(counter));
            ticksMarked = ticksMarked || marked(ticks);
            counterMarked = counterMarked || marked(counter);
        }
        return tickValues.size() >= 3 && counterValues.size() >= 3 && ticksMarked && counterMarked;
    });
    EXPECT_TRUE(seen) << "g_ticks values " << tickValues.size() << ", g_counter values "
                      << counterValues.size() << ", marks " << ticksMarked << counterMarked;
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted(); }));
    // The halt stops the refresh and takes the suffix off the title; the rate stays chosen.
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !window->IsAutoUpdateActive();
    }));
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("refresh")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(box->currentText(), " 200 ms");
}

// Over the GDB backend to QEMU, which holds the same demo: the halted flash shows the program's bytes.
class MemoryWindowOverGdb : public RunHaltTest
{
protected:
    // The base class tears down while the server still exists; only then does the server go. After
    // a skip the pointer is null and the reset does nothing.
    void TearDown() override
    {
        RunHaltTest::TearDown();
        m_server.reset();
    }
    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(MemoryWindowOverGdb, HaltedDemoShowsTheFlashBytes)
{
    std::string why;
    m_server = SelectQemu(device, &why);
    if (!m_server) GTEST_SKIP() << why;
    Drain();
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    ASSERT_TRUE(device->IsConnected());
    CMemoryWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.OnContentChanged();
    SizeCanvas(&window, 80, 16);
    window.SetStartAddress(0, true);
    // Stricter than Settled of the other fixture: a failed byte keeps the wait going, because
    // every byte is needed for the comparison. The size check is needed as all_of is true for an
    // empty buffer.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !window.IsReadPending() && window.GetBuffer().size != 0 &&
               std::all_of(window.GetBuffer().status.begin(), window.GetBuffer().status.end(),
                           [](U8 state) { return state == 0; });
    }));
    const CDemoFirmware::SEGMENT* flash = nullptr;
    for (const CDemoFirmware::SEGMENT& segment : Demo().Segments())
        if (segment.addr == 0) flash = &segment;
    ASSERT_NE(flash, nullptr);
    // The segment and the view can differ in size, so only the part both have is compared.
    const size_t count = std::min<size_t>(flash->data.size(), window.GetBuffer().size);
    EXPECT_TRUE(std::equal(flash->data.begin(), flash->data.begin() + std::ptrdiff_t(count),
                           window.GetBuffer().data.begin()));

    // The backend cannot read memory while the target runs: a refresh rate asks first, and
    // refused it stays off.
    ASSERT_FALSE(device->CanAccessMemWhileRunning());
    // The answer must be in place before the index changes, since the question comes up while that
    // call is running.
    ScriptedPrompts().ExpectDialog(QStringLiteral("Background Memory Access Unavailable"),
                                   {Answer::Press(QDialogButtonBox::No)});
    window.GetRefreshBox()->setCurrentIndex(1);
    EXPECT_EQ(window.GetRefreshBox()->currentText(), " off");
    EXPECT_FALSE(window.IsAutoUpdateActive());
}

} // namespace
