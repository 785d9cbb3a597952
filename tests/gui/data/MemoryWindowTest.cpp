// The memory window's layout, line text, merging, marks, navigation and editing, fed with answers
// directly while the device only looks connected: its read and write jobs stay queued.
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "device/DeviceTestSupport.h"
#include "device/MCACHE.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <memory>

namespace {

class MemoryWindowView : public MemoryWindowOffline
{
protected:
    // Shows the view at the address with every byte read.
    void ShowAt(U32 address, U8 first = 0)
    {
        window->SetStartAddress(address, true);
        FeedView(window.get(), first);
    }
    std::vector<DEVICE_JOB> Jobs(U32 type) { return CDeviceTestAccess::QueuedJobs(type); }
    // The queued read jobs that start at the address.
    int ReadsAt(U32 address)
    {
        int count = 0;
        for (const DEVICE_JOB& job : Jobs(JT_READ_MEM))
            count += job.arg0 == address ? 1 : 0;
        return count;
    }
    void Key(int key, const QString& text = QString(), QWidget* to = nullptr)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to ? to : window->GetCanvas(), &press);
    }
    void TypeIntoOverlay(const QString& digits)
    {
        for (QChar c : digits)
            QTest::keyClick(window->GetEditOverlay(), c.toLatin1());
    }
};

TEST(MemoryWindowLayout, BytesPerLineFollowTheColumnsAndTheItemSize)
{
    const struct
    {
        int columns;
        U32 bytes[3]; // for items of 1, 2 and 4 bytes
    } cases[] = {
        {80, {16, 16, 16}}, {120, {16, 16, 32}}, {600, {128, 128, 128}}, {24, {0, 0, 0}}, {25, {2, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        EXPECT_EQ(CMemoryWindow::ComputeBytesPerLine(c.columns, 1), c.bytes[0]);
        EXPECT_EQ(CMemoryWindow::ComputeBytesPerLine(c.columns, 2), c.bytes[1]);
        EXPECT_EQ(CMemoryWindow::ComputeBytesPerLine(c.columns, 4), c.bytes[2]);
    }
    EXPECT_EQ(CMemoryWindow::ComputeBytesPerLine(80, 0), 0u);
}

// The canvas in whole cells of the measured "0" of the value font.
TEST_F(MemoryWindowView, CanvasColumnsGiveTheLineLayout)
{
    ASSERT_GT(window->GetCharWidth(), 0);
    // The form keeps the canvas at 25 columns at least; the layout still refuses fewer.
    window->GetCanvas()->setMinimumWidth(0);
    const struct
    {
        int columns;
        U32 itemSize;
        U32 bytesPerLine;
        int lineLength;
    } cases[] = {
        {80, 1, 16, 75},   {80, 4, 16, 63},    {120, 2, 16, 67},
        {120, 4, 32, 115}, {600, 1, 128, 523}, {24, 1, 0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        window->SetBytesPerItem(c.itemSize);
        SizeCanvas(window.get(), c.columns, 16);
        EXPECT_EQ(window->GetBytesPerLine(), c.bytesPerLine);
        EXPECT_EQ(window->GetLineLength(), c.lineLength);
        EXPECT_EQ(window->GetVisibleRows(), 17u);
        EXPECT_EQ(window->GetVisibleBytes(), c.bytesPerLine * 17);
    }
    // Too narrow: no jump, nothing read.
    const size_t reads = Jobs(JT_READ_MEM).size();
    window->SetStartAddress(0x1000, true);
    EXPECT_EQ(window->GetViewStart(), 0u);
    EXPECT_EQ(Jobs(JT_READ_MEM).size(), reads);
}

TEST_F(MemoryWindowView, ItemsInBothByteOrders)
{
    window->SetBytesPerItem(2);
    ShowAt(0x1000);
    Feed(window.get(), 0x1000, {0x34, 0x12, 0x20, 0x41});
    Feed(window.get(), 0x1004, {0x99}, 1);
    const struct
    {
        int bigEndian;
        const char* text;
        int cursorColumn; // the high nibble of the byte 34
    } cases[] = {{0, "00001000  1234 4120 ----", 12}, {1, "00001000  3412 2041 ----", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bigEndian);
        window->OnDeviceConfigParamChanged(DCP_ENDIAN, c.bigEndian);
        const QString line = window->ComposeLine(0);
        EXPECT_TRUE(line.startsWith(QLatin1String(c.text))) << line.toStdString();
        // A blank and a failed byte both show a dot.
        EXPECT_EQ(line.mid(window->GetAsciiColumn(0x1000), 6), QStringLiteral("4..A.."));
        EXPECT_EQ(window->GetHexColumn(0x1000, 0), c.cursorColumn);
        EXPECT_EQ(window->GetAddressAt(0, c.cursorColumn), 0x1000u);
        EXPECT_FALSE(window->IsCursorInCharacters());
        EXPECT_EQ(window->GetItemValue(0x1000), c.bigEndian ? 0x3412 : 0x1234);
    }
    // The character column and the places that hold no byte.
    EXPECT_EQ(window->GetAddressAt(1, window->GetAsciiColumn(0x1013)), 0x1013u);
    EXPECT_TRUE(window->IsCursorInCharacters());
    for (int column : {0, 9, window->GetAsciiColumn(0x1000) - 1, window->GetLineLength()})
        EXPECT_EQ(window->GetAddressAt(0, column), ~U64(0)) << column;
    EXPECT_EQ(window->GetAddressAt(-1, 12), ~U64(0));
    EXPECT_EQ(window->GetAddressAt(int(window->GetVisibleRows()), 12), ~U64(0));
    EXPECT_EQ(window->GetRowAtY(window->GetLineHeight() * 15), 15);
    EXPECT_EQ(window->GetRowAtY(window->GetLineHeight() * 16), -1) << "the cut-off row";
}

TEST_F(MemoryWindowView, JumpsAndScrollsStopAtTheEndsOfTheAddressSpace)
{
    ASSERT_EQ(window->GetVisibleRows(), 17u);
    window->SetStartAddress(0xFFFFFFFF, true);
    EXPECT_EQ(window->GetViewStart(), 0xFFFFFEE0u);
    const std::vector<DEVICE_JOB> reads = Jobs(JT_READ_MEM);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().arg0, 0xFFFFFEE0u);
    EXPECT_EQ(reads.back().arg1, 272u);

    // Two lines left below the top: three asked for, two read, the buffer shifted by two.
    ShowAt(0xFFFFFEC0);
    window->ScrollLines(-3);
    EXPECT_EQ(window->GetPendingScroll(), -2);
    Feed(window.get(), 0xFFFFFFD0, std::vector<U8>(32, 0xEE));
    EXPECT_EQ(window->GetViewStart(), 0xFFFFFEE0u);
    EXPECT_EQ(window->GetPendingScroll(), 0);
    EXPECT_TRUE(window->ComposeLine(15).startsWith(QLatin1String("FFFFFFD0  EE EE")));
    EXPECT_TRUE(window->ComposeLine(0).startsWith(QLatin1String("FFFFFEE0  20 21")));
    // The address box follows the scroll, as the title does.
    EXPECT_EQ(window->windowTitle(), "Memory @ FFFFFEE0");
    EXPECT_EQ(window->GetAddressBox()->currentText(), "FFFFFEE0");
    window->ScrollLines(-1);
    EXPECT_EQ(window->GetPendingScroll(), 0) << "at the top nothing is read";
    Key(Qt::Key_PageDown);
    EXPECT_EQ(window->GetViewStart(), 0xFFFFFEE0u);

    ShowAt(0);
    window->ScrollLines(1);
    QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->GetCanvas()->viewport(), &notch);
    EXPECT_EQ(window->GetViewStart(), 0u);
    EXPECT_EQ(window->GetPendingScroll(), 0);
}

// An address typed and entered with Return, then five wheel notches down: the box keeps the focus
// but names the view's start as the title does, and still does after a click on the canvas.
TEST_F(MemoryWindowView, TheAddressBoxFollowsAScrollAfterAnAddressWasEntered)
{
    ShowAt(0x1000);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->ShowToolbar(true);
    QComboBox* box = window->GetAddressBox();
    QLineEdit* edit = box->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("0x20000000"));
    QTest::keyClick(edit, Qt::Key_Return);
    FeedView(window.get());
    ASSERT_EQ(window->GetViewStart(), 0x20000000u);
    EXPECT_EQ(box->currentText(), "20000000");
    for (int notch = 0; notch < 5; ++notch) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->GetCanvas()->viewport(), &event);
        ASSERT_EQ(window->GetPendingScroll(), -3);
        const DEVICE_JOB read = Jobs(JT_READ_MEM).back();
        Feed(window.get(), U32(read.arg0), std::vector<U8>(size_t(read.arg1), 0x5A));
    }
    EXPECT_EQ(window->windowTitle(), "Memory @ 200000F0");
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(box->currentText(), "200000F0");
    QTest::mouseClick(window->GetCanvas()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(box->currentText(), "200000F0");

    // A text being typed stays as it is while the view moves.
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("3000"));
    window->ScrollLines(1);
    Feed(window.get(), window->GetViewStart() - 16, std::vector<U8>(16, 0x5A));
    EXPECT_EQ(window->windowTitle(), "Memory @ 200000E0");
    EXPECT_EQ(box->currentText(), "3000");
}

// One notch forward is three lines towards lower addresses; half notches add up to one.
TEST_F(MemoryWindowView, WheelNotchesAccumulate)
{
    ShowAt(0x2000);
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->GetCanvas()->viewport(), &event);
    };
    wheel(60);
    EXPECT_EQ(window->GetPendingScroll(), 0);
    wheel(60);
    EXPECT_EQ(window->GetPendingScroll(), 3);
    Feed(window.get(), 0x2000 - 48, std::vector<U8>(48, 0x11));
    EXPECT_EQ(window->GetViewStart(), 0x2000u - 48);
}

TEST_F(MemoryWindowView, WritesOutsideTheViewMarkUpTo33BytesButNot32)
{
    ShowAt(0x1000);
    const struct
    {
        U32 size;
        bool marked;
    } cases[] = {{1, true}, {31, true}, {32, false}, {33, true}, {34, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        window->ClearChangeMarks();
        window->OnDeviceWriteMemDone(0x5000, c.size, nullptr);
        EXPECT_EQ(window->GetChangeLevel(0x5000), c.marked ? 1 : 0);
        EXPECT_EQ(window->GetChangeLevel(0x5000 + c.size - 1), c.marked ? 1 : 0);
        EXPECT_EQ(window->GetChangeLevel(0x5000 + c.size), 0);
    }
    // Inside the view a write marks nothing until its value is merged.
    window->ClearChangeMarks();
    window->OnDeviceWriteMemDone(0x1000, 4, nullptr);
    EXPECT_EQ(window->GetChangeLevel(0x1000), 0);
}

TEST_F(MemoryWindowView, ChangedBytesAreMarkedExceptAfterARunToSymbol)
{
    ShowAt(0x1000);
    window->OnDeviceRunToSymbolDone(0x80);
    FeedView(window.get(), 0x40);
    EXPECT_EQ(window->GetChangeLevel(0x1000), 0) << "the first full read after a run to a symbol";
    Feed(window.get(), 0x1002, {0x99});
    EXPECT_EQ(window->GetChangeLevel(0x1002), 1);
    EXPECT_EQ(window->GetChangeLevel(0x1001), 0);
    QList<CMemoryWindow::Span> spans;
    window->ComposeLine(0, &spans);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].column, window->GetHexColumn(0x1002, 0));
    EXPECT_EQ(spans[0].length, 2);
    EXPECT_EQ(spans[1].column, window->GetAsciiColumn(0x1002));
    EXPECT_EQ(spans[1].level, 1);
}

// A wider line moves the start to the new line width when it is painted.
TEST_F(MemoryWindowView, ResizeRealignsTheStartAtThePaint)
{
    ShowAt(0x1010);
    SizeCanvas(window.get(), 600, 16);
    ASSERT_EQ(window->GetBytesPerLine(), 128u);
    window->grab();
    EXPECT_EQ(window->GetViewStart(), 0x1000u);
}

TEST_F(MemoryWindowView, RightWalkThroughLittleEndianItems)
{
    window->SetBytesPerItem(2);
    ShowAt(0x1000);
    window->SetCursor(0x1001, 1);
    const std::pair<U32, U32> walk[] = {{0x1000, 0}, {0x1000, 1}, {0x1003, 0}, {0x1003, 1}, {0x1002, 0}};
    for (const auto& [address, nibble] : walk) {
        Key(Qt::Key_Right);
        EXPECT_EQ(window->GetCursorAddress(), address);
        EXPECT_EQ(window->GetCursorNibble(), nibble);
    }
    // And back.
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Left);
    EXPECT_EQ(window->GetCursorAddress(), 0x1001u);
    EXPECT_EQ(window->GetCursorNibble(), 1u);
}

TEST_F(MemoryWindowView, ArrowDownAtTheLastFullRowScrollsOneLine)
{
    ShowAt(0x1000);
    window->SetCursor(0x1000 + 14 * 16, 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetCursorAddress(), 0x1000u + 15 * 16);
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetPendingScroll(), -1);
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetPendingScroll(), -1) << "keys wait for the scroll";
    Feed(window.get(), 0x1000 + 17 * 16, std::vector<U8>(16, 0x5A));
    EXPECT_EQ(window->GetViewStart(), 0x1010u);
    EXPECT_EQ(window->GetCursorAddress(), 0x1000u + 16 * 16);
}

TEST_F(MemoryWindowView, TypedDigitsWriteTheItemInTheViewsByteOrder)
{
    const struct
    {
        int bigEndian;
        std::vector<U8> bytes;
    } cases[] = {{0, {0x34, 0x12}}, {1, {0x12, 0x34}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bigEndian);
        window->OnDeviceConfigParamChanged(DCP_ENDIAN, c.bigEndian);
        window->SetBytesPerItem(2);
        ShowAt(0x1000);
        // The item's leftmost digit: the byte at 0x1001 in little-endian order.
        window->SetCursor(c.bigEndian ? 0x1000 : 0x1001, 0);
        Key(Qt::Key_1, QStringLiteral("1"));
        ASSERT_TRUE(window->GetEditOverlay()->isVisible());
        TypeIntoOverlay(QStringLiteral("234"));
        QTest::keyClick(window->GetEditOverlay(), Qt::Key_Return);
        EXPECT_FALSE(window->GetEditOverlay()->isVisible());
        ASSERT_EQ(window->GetPendingEdits().size(), 1);
        const CMemBlock& edit = window->GetPendingEdits().front();
        EXPECT_EQ(edit.address, 0x1000u);
        EXPECT_EQ(edit.data, QByteArray(reinterpret_cast<const char*>(c.bytes.data()), 2));

        // Sent as one job after the edit timer.
        window->OnEditUpdateTimerTimeout();
        EXPECT_TRUE(window->GetPendingEdits().isEmpty());
        const std::vector<DEVICE_JOB> jobs = Jobs(JT_WRITE_MEM_MULTIPLE);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].arg0, 1u);
        EXPECT_EQ(jobs[0].arg3, device->CanAccessMemWhileRunning() ? 40u : 56u);
        device->CancelJobs(JT_ANY, 4);
    }
}

TEST_F(MemoryWindowView, FiveDigitsFlowIntoTheNextItem)
{
    window->SetBytesPerItem(2);
    ShowAt(0x1000);
    window->SetCursor(0x1001, 0);
    Key(Qt::Key_1, QStringLiteral("1"));
    TypeIntoOverlay(QStringLiteral("2345"));
    ASSERT_EQ(window->GetPendingEdits().size(), 1);
    EXPECT_EQ(window->GetPendingEdits().front().address, 0x1000u);
    EXPECT_EQ(window->GetPendingEdits().front().data, QByteArray("\x34\x12", 2));
    CEditOverlay* overlay = window->GetEditOverlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->GetItemAddress(), 0x1002u);
    EXPECT_EQ(overlay->text().left(1), QStringLiteral("5"));
    EXPECT_EQ(window->GetCursorAddress(), 0x1003u);
}

TEST_F(MemoryWindowView, EscapeWritesOnlyACompleteItem)
{
    const struct
    {
        const char* digits;
        int writes;
    } cases[] = {{"A", 0}, {"AB", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        ShowAt(0x1000);
        window->SetCursor(0x1004, 0);
        const QString digits = QLatin1String(c.digits);
        Key(Qt::Key_A, digits.left(1));
        TypeIntoOverlay(digits.mid(1));
        QTest::keyClick(window->GetEditOverlay(), Qt::Key_Escape);
        EXPECT_FALSE(window->GetEditOverlay()->isVisible());
        ASSERT_EQ(window->GetPendingEdits().size(), c.writes);
        if (c.writes) {
            EXPECT_EQ(window->GetPendingEdits().front().data, QByteArray("\xAB", 1));
        }
        window->OnEditUpdateTimerTimeout();
        device->CancelJobs(JT_ANY, 4);
    }
}

TEST_F(MemoryWindowView, CharactersTypedInTheCharacterColumn)
{
    ShowAt(0x1000);
    ASSERT_NE(window->GetAddressAt(0, window->GetAsciiColumn(0x1003)), ~U64(0));
    window->SetCursor(0x1003, 0);
    Key(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(window->GetItemValue(0x1003), 0x78);
    EXPECT_EQ(window->GetChangeLevel(0x1003), 1);
    EXPECT_EQ(window->GetCursorAddress(), 0x1004u);
    Key(Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(window->GetItemValue(0x1004), 0);
    EXPECT_EQ(window->GetCursorAddress(), 0x1003u);
    Key(Qt::Key_Escape, QStringLiteral("\x1b"));
    ASSERT_EQ(window->GetPendingEdits().size(), 2);
    EXPECT_EQ(window->GetPendingEdits()[0].data, QByteArray("x"));
    EXPECT_EQ(window->GetPendingEdits()[1].data, QByteArray(1, '\0'));
}

// Dragged to the middle (position 0): 0x7FFFFFFF down to a line, once the slider rests.
TEST_F(MemoryWindowView, SliderAtZeroShowsTheMiddleOfTheAddressSpace)
{
    ShowAt(0x1000);
    QScrollBar* bar = window->GetScrollBar();
    EXPECT_EQ(bar->value(), int(I32(0x1000 - 0x7FFFFFFFu)));
    {
        const QSignalBlocker block(bar);
        bar->setSliderPosition(0);
    }
    window->OnScrollbarActionTriggered(QAbstractSlider::SliderMove);
    window->SetStartAddress(0x3000, true);
    EXPECT_EQ(window->GetViewStart(), 0x3000u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetViewStart() == 0x7FFFFFF0u; }, 10000));
}

TEST_F(MemoryWindowView, NameShowsTheStartUntilTheViewHasAnAddress)
{
    window.reset(new CMemoryWindow());
    window->startAddress = 0x20000000;
    EXPECT_EQ(window->GetName(), "Memory @ 20000000");
    // Hidden: no layout, so no jump.
    window->SetStartAddress(0x2000ABCD, true);
    EXPECT_EQ(window->GetViewStart(), 0u);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->OnContentChanged();
    SizeCanvas(window.get(), 80, 16);
    window->SetStartAddress(0x2000ABCD, true);
    EXPECT_EQ(window->GetViewStart(), 0x2000ABC0u);
    EXPECT_EQ(window->selectedAddress, 0x2000ABCDu);
    EXPECT_EQ(window->GetName(), "Memory @ 2000ABC0");
    EXPECT_EQ(window->windowTitle(), "Memory @ 2000ABC0");
    // Nothing is read or written while the device is not connected.
    CDeviceTestAccess::SetConnected(false);
    EXPECT_EQ(window->SaveMemory(QStringLiteral("never.bin"), 0x20000000, 64), -1);
    EXPECT_FALSE(window->IsSavePending());
}

// Two blocks, the second running past the end of the address space: one job, its ranges clamped
// and only the bytes inside them.
TEST_F(MemoryWindowView, WriteMemBlocksSchedulesOneMultipleWrite)
{
    const QByteArray first(16, '\x11');
    const QByteArray second(32, '\x22');
    const int scheduled = CMemoryWindow::WriteMemBlocks(
        QMemBlocks{CMemBlock(0x20000000, 16, first), CMemBlock(0xFFFFFFF0, 32, second)}, 0, 0);
    const std::vector<DEVICE_JOB> jobs = Jobs(JT_WRITE_MEM_MULTIPLE);
    EXPECT_EQ(scheduled, 0);
    ASSERT_EQ(jobs.size(), 1u);
    const DEVICE_JOB& job = jobs.front();
    EXPECT_EQ(job.arg0, 2u);
    ASSERT_GE(job.size0, 16u);
    const U32* words = reinterpret_cast<const U32*>(job.buffer0);
    EXPECT_EQ(std::vector<U32>(words, words + 4),
              (std::vector<U32>{0x20000000, 0x20000010, 0xFFFFFFF0, 0xFFFFFFFF}));
    // The data buffer carries the 31 bytes inside the ranges (and the job's own terminator).
    const QByteArray data(reinterpret_cast<const char*>(job.buffer1), int(job.size1));
    EXPECT_EQ(data.left(31), first + second.left(15));
    EXPECT_LE(data.size(), 32);
    EXPECT_EQ(CMemoryWindow::WriteMemBlocks(QMemBlocks{}, 0, 0), -1);
}

// What the character column shows of each byte: printable Latin-1 (but not the soft hyphen) as
// itself, blanks, controls and the unread or failed bytes as dots.
TEST_F(MemoryWindowView, CharacterColumnShowsOnlyPrintableLatin1)
{
    ShowAt(0x1000);
    const struct
    {
        U8 value;
        U8 state;
        char shown;
    } cases[] = {{0x00, 0, '.'},    {0x1F, 0, '.'}, {0x20, 0, '.'}, {0x21, 0, '!'},    {0x7E, 0, '~'},
                 {0x7F, 0, '.'},    {0x80, 0, '.'}, {0xA0, 0, '.'}, {0xA1, 0, '\xA1'}, {0xAD, 0, '.'},
                 {0xFF, 0, '\xFF'}, {0x41, 1, '.'}, {0x41, 2, '.'}, {0x41, 3, '.'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.value) * 10 + c.state);
        Feed(window.get(), 0x1005, {c.value}, c.state);
        const QString line = window->ComposeLine(0);
        EXPECT_EQ(line.at(window->GetAsciiColumn(0x1005)), QChar(U8(c.shown)));
    }
}

// Page Down and Page Up drop the reads of the page left behind before the new page is asked
// for; a save whose read was dropped with them asks again.
TEST_F(MemoryWindowView, PageKeysCancelTheOldPagesReadsButNotASave)
{
    window->SetStartAddress(0x1000, true);
    ASSERT_EQ(window->SaveMemory(QStringLiteral("never.bin"), 0x30000000, 64), 0);
    ASSERT_EQ(ReadsAt(0x1000), 1);
    ASSERT_EQ(ReadsAt(0x30000000), 1);
    const U32 page = window->GetVisibleBytes();
    const struct
    {
        int key;
        U32 from;
        U32 to;
    } steps[] = {{Qt::Key_PageDown, 0x1000, 0x1000 + page}, {Qt::Key_PageUp, 0x1000 + page, 0x1000}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        Key(step.key);
        EXPECT_EQ(window->GetViewStart(), step.to);
        EXPECT_EQ(ReadsAt(step.from), 0);
        EXPECT_EQ(ReadsAt(step.to), 1);
        EXPECT_EQ(ReadsAt(0x30000000), 1);
        EXPECT_TRUE(window->IsSavePending());
    }
}

// Reads while the target runs halt it for the moment only where the target cannot be read
// running; the view's refresh and a save read alike.
TEST_F(MemoryWindowView, ReadsHaltARunningTargetOnlyWithoutBackgroundAccess)
{
    const bool backgroundAccess = device->CanAccessMemWhileRunning();
    ShowAt(0x1000);
    const struct
    {
        bool halted;
        bool background;
        U32 flags;
    } cases[] = {{true, false, CMemoryWindow::kReadFlags},
                 {false, true, CMemoryWindow::kReadFlags},
                 {false, false, CMemoryWindow::kReadFlagsHalting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halted * 10 + c.background);
        CDeviceTestAccess::SetHalted(c.halted);
        CDeviceTestAccess::SetCanAccessMemWhileRunning(c.background);
        CDeviceDataProvider::GetInstance()->Reset();
        device->CancelJobs(JT_ANY, 4);
        window->Refresh();
        ASSERT_EQ(window->SaveMemory(QStringLiteral("never.bin"), 0x30000000, 64), 0);
        const std::vector<DEVICE_JOB> jobs = Jobs(JT_READ_MEM);
        ASSERT_EQ(jobs.size(), 2u);
        for (const DEVICE_JOB& job : jobs)
            EXPECT_EQ(job.arg3, c.flags) << std::hex << job.arg0;
    }
    CDeviceTestAccess::SetHalted(true);
    CDeviceTestAccess::SetCanAccessMemWhileRunning(backgroundAccess);
}

// A save is never lost: its read, dropped unanswered by the provider's reset (a write, halt or
// resume in between), is asked for again and served by a hidden, disabled window; a save still
// waiting when the target goes away ends.
TEST_F(MemoryWindowView, ASaveOutlivesTheProvidersResetInAHiddenDisabledWindow)
{
    CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
    window->hide();
    window->SetEnabled(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.bin"));
    ASSERT_EQ(window->SaveMemory(path, 0x30000000, 64), 0);
    ASSERT_EQ(ReadsAt(0x30000000), 1);
    EXPECT_TRUE(provider->IsMemRequestPending(window.get(), 0x30000000, 64));
    provider->Reset();
    EXPECT_FALSE(provider->IsMemRequestPending(window.get(), 0x30000000, 64));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadsAt(0x30000000) == 2; }, 30000));
    EXPECT_TRUE(window->IsSavePending());

    std::vector<U8> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = U8(0xC0 + i);
    std::vector<U8> valid(64, MCACHE_VALID);
    provider->OnDeviceReadMemDone(0x30000000, 64, bytes.data(), valid.data());
    EXPECT_FALSE(window->IsSavePending());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(bytes.data()), 64));

    const QString never = dir.filePath(QStringLiteral("never.bin"));
    ASSERT_EQ(window->SaveMemory(never, 0x30001000, 64), 0);
    provider->Reset();
    CDeviceTestAccess::SetConnected(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsSavePending(); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(never));
}

// A new access width makes the cached view stale, so the view is read again with that width;
// widths other than 0, 1, 2 and 4 mean automatic.
TEST_F(MemoryWindowView, AccessWidthRereadsTheCachedViewWithTheNewWidth)
{
    ShowAt(0x1000);
    const U32 size = window->GetBuffer().size;
    const std::vector<U8> bytes(size, 0x5A);
    const std::vector<U8> valid(size, MCACHE_VALID);
    const struct
    {
        U32 width;
        U32 expected;
    } cases[] = {{AW_HALF_WORD, AW_HALF_WORD}, {AW_BYTE, AW_BYTE}, {3, AW_AUTO}, {AW_WORD, AW_WORD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        MCACHE_WriteRange(0x1000, size, bytes.data(), valid.data());
        const size_t before = Jobs(JT_READ_MEM).size();
        window->SetAccessWidth(c.width);
        EXPECT_EQ(window->GetAccessWidth(), c.expected);
        EXPECT_NE(MCACHE_GetState(0x1000, size), MCACHE_VALID);
        const std::vector<DEVICE_JOB> reads = Jobs(JT_READ_MEM);
        ASSERT_EQ(reads.size(), before + 1);
        EXPECT_EQ(reads.back().arg0, 0x1000u);
        EXPECT_EQ(reads.back().arg1, size);
        EXPECT_EQ(reads.back().width, c.expected);
        CDeviceDataProvider::GetInstance()->Reset();
        device->CancelJobs(JT_ANY, 4);
    }
}

// Clicks in the scroll bar's page area scroll by the visible rows once the delay has passed,
// reading only the rows that come into view; no read goes out during the delay.
TEST_F(MemoryWindowView, ScrollBarPageStepsScrollByTheVisibleRows)
{
    ShowAt(0x10000);
    const U32 bpl = window->GetBytesPerLine();
    const U32 rows = window->GetVisibleRows();
    const struct
    {
        int action;
        U32 read;
        U32 start;
    } steps[] = {{QAbstractSlider::SliderPageStepAdd, 0x10000 + rows * bpl, 0x10000 + rows * bpl},
                 {QAbstractSlider::SliderPageStepSub, 0x10000, 0x10000}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        // Reads still queued would take the new one in.
        CDeviceDataProvider::GetInstance()->Reset();
        device->CancelJobs(JT_ANY, 4);
        const size_t before = Jobs(JT_READ_MEM).size();
        window->OnScrollbarActionTriggered(step.action);
        window->Refresh();
        EXPECT_EQ(Jobs(JT_READ_MEM).size(), before) << "refused during the delay";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetPendingScroll() != 0; }, 10000));
        const std::vector<DEVICE_JOB> reads = Jobs(JT_READ_MEM);
        ASSERT_EQ(reads.size(), before + 1);
        EXPECT_EQ(reads.back().arg0, step.read);
        EXPECT_EQ(reads.back().arg1, rows * bpl);
        std::vector<U8> bytes(rows * bpl, 0x11);
        Feed(window.get(), step.read, bytes);
        EXPECT_EQ(window->GetViewStart(), step.start);
        EXPECT_EQ(window->GetPendingScroll(), 0);
    }
}

} // namespace
