/*
 * Drives a source editor in a small window of its own and checks cursor movement, scrolling,
 * selection and what is painted. Most input goes as hand-made events straight to the editor's
 * handlers, and points are computed from rows and columns with the editor's own metrics. Painting
 * is judged on grabbed images, by sampling single pixels, looking for ink in a rectangle or
 * comparing two areas. Tests load their text first, because loading also stops the blinking cursor
 * and settles the scroll bars that positions and images depend on. A separate test without a
 * window compares the editor's font measurement with a slower one.
 */
#include "gui/source/SourceEditor.h"

#include "GuiTest.h"
#include "ScopedPreference.h"
#include "device/DeviceTestSupport.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString NumberedLines(int count, const QString& tail = QString())
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1%2\n").arg(i).arg(tail);
    return text;
}

// The editor in a window of its own with the two scroll bars the source window hands it.
class SourceEditorTest : public DisconnectedDeviceTest
{
protected:
    void SetUp() override
    {
        DisconnectedDeviceTest::SetUp();
        auto* layout = new QGridLayout(&host);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new CSourceEditor(&host);
        vertical = new QScrollBar(Qt::Vertical, &host);
        horizontal = new QScrollBar(Qt::Horizontal, &host);
        layout->addWidget(editor, 0, 0);
        layout->addWidget(vertical, 0, 1);
        layout->addWidget(horizontal, 1, 0);
        // The bars have to exist by now. The editor, like the tests, works on these two objects
        // and does not lay them out itself.
        editor->SetScrollBars(vertical, horizontal);
        host.resize(420, 300);
        host.show();
    }
    void TearDown() override
    {
        // The gutter test switches both on through static calls, which outlive the fixture, so
        // they are switched off here for the next test.
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        DeviceTest::TearDown();
    }
    void Load(const QString& text, const QString& path = QStringLiteral("test.c"))
    {
        editor->SetText(text, path);
        // A blinking cursor could differ between two grabs of the same view and make an image
        // comparison fail by chance.
        editor->GetBlinkTimer().stop();
        Settle();
    }
    // Lays out the scroll bars the way the paint leaves them.
    void Settle()
    {
        // The first update may show or hide a bar, which changes the size of the canvas once the
        // layout has run. The second one computes the ranges for that final size.
        editor->UpdateScrollBars();
        QApplication::processEvents();
        editor->UpdateScrollBars();
    }
    void Focus()
    {
        host.activateWindow();
        // A widget gets keyboard focus only in the active window, so the window is activated
        // before the canvas asks for focus.
        QApplication::setActiveWindow(&host);
        editor->GetCanvas()->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(editor->HasFocus());
    }
    // Calls the handler directly, so the key acts whether or not the canvas has focus and does not
    // pass through Qt's event delivery.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        editor->OnKeyPressed(&event);
    }
    void Press(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(QEvent::MouseButtonPress, point, editor->GetCanvas()->mapToGlobal(point),
                          Qt::LeftButton, Qt::LeftButton, modifiers);
        editor->OnMouseButtonClicked(&event);
    }
    void Drag(QPoint point)
    {
        // Qt reports a move with no causing button and the held buttons in the set, which is what
        // marks it as a drag. It extends the selection begun by an earlier Press.
        QMouseEvent event(QEvent::MouseMove, point, editor->GetCanvas()->mapToGlobal(point), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        editor->OnMouseMoved(&event);
    }
    // Gives the canvas point at the left edge of a column, 2 pixels below the top of its row. The
    // horizontal bar counts pixels and the vertical bar counts rows: with the vertical value at 1,
    // row 3 is found at two line heights plus 2.
    QPoint PointOf(int column, int row) const
    {
        return QPoint(editor->GetTextLeft() + column * editor->GetCharWidth() -
                          editor->GetHScrollBar()->value(),
                      (row - vertical->value()) * editor->GetLineHeight() + 2);
    }
    // Renders the canvas at once, without waiting for a paint event. The fixed format lets images
    // be compared pixel by pixel.
    QImage Grab() { return editor->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Whether the pixels of a rectangle hold anything but the colour.
    static bool HasInk(const QImage& image, QRect rect, QRgb background)
    {
        // Clipping keeps the pixel reads inside the image; a rectangle wholly outside it has no
        // ink.
        rect = rect.intersected(image.rect());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) return true;
        return false;
    }

    // Parent of the three widgets below, which it deletes with itself; the fixture must not delete
    // them.
    QWidget host;
    CSourceEditor* editor = nullptr;
    QScrollBar* vertical = nullptr;
    QScrollBar* horizontal = nullptr;
};

TEST_F(SourceEditorTest, KeyTableMovesCursorAndView)
{
    // Row 99 is wide enough to scroll horizontally.
    Load(NumberedLines(99) + QString(200, u'w'));
    Focus();
    // The paging cases are written in terms of this number, so they hold for any font height that
    // leaves more than 5 rows.
    const int visible = editor->GetVisibleRowCount();
    ASSERT_GT(visible, 5);
    const int last = editor->GetRowCount() - 1;
    struct Case
    {
        const char* name;
        QPoint start;
        int key;
        Qt::KeyboardModifiers modifiers;
        QPoint cursor;
    };
    const Case cases[] = {
        {"page down", {3, 0}, Qt::Key_PageDown, Qt::NoModifier, {3, visible - 2}},
        {"page up", {3, 60}, Qt::Key_PageUp, Qt::NoModifier, {3, 62 - visible}},
        {"page up at top", {0, 2}, Qt::Key_PageUp, Qt::NoModifier, {0, 0}},
        {"page down at end", {0, last - 1}, Qt::Key_PageDown, Qt::NoModifier, {0, last}},
        {"home", {4, 10}, Qt::Key_Home, Qt::NoModifier, {0, 10}},
        {"ctrl home", {4, 50}, Qt::Key_Home, Qt::ControlModifier, {0, 0}},
        {"end", {0, 10}, Qt::Key_End, Qt::NoModifier, {6, 10}},
        {"ctrl end", {0, 10}, Qt::Key_End, Qt::ControlModifier, {199, last}},
        {"right wraps at row end", {6, 4}, Qt::Key_Right, Qt::NoModifier, {0, 5}},
        {"left wraps at row start", {0, 5}, Qt::Key_Left, Qt::NoModifier, {6, 4}},
        {"right on the last row goes one further", {199, last}, Qt::Key_Right, Qt::NoModifier, {200, last}},
        {"down keeps the desired column", {3, 2}, Qt::Key_Down, Qt::NoModifier, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the start three rows below the top of the view, or as near as the top of the text
        // allows, so that each case begins with its cursor on screen.
        vertical->setValue(std::max(0, c.start.y() - 3));
        editor->SetCursorPos(c.start);
        Key(c.key, c.modifiers);
        EXPECT_EQ(editor->GetCursorPos(), c.cursor);
        // Whatever the key did, the view must have followed: the cursor's row has to be one of the
        // visible ones.
        const int index = editor->GetVisibleIndexOfRow(editor->GetCursorPos().y());
        EXPECT_GE(index, 0);
        EXPECT_LT(index, visible);
    }

    // A real key event moves the cursor once, though it reaches both canvas and editor.
    editor->SetCursorPos(QPoint(0, 10));
    QTest::keyClick(editor->GetCanvas(), Qt::Key_Down);
    EXPECT_EQ(editor->GetCursorPos(), QPoint(0, 11));

    vertical->setValue(10);
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(vertical->value(), 11);
    Key(Qt::Key_Up, Qt::ControlModifier);
    // The second step goes past the starting value, which shows that the key scrolls back and does
    // not merely undo the step before.
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(vertical->value(), 9);
    ASSERT_GT(horizontal->maximum(), 0);
    // A scroll bar does not go below its minimum, so the two steps back come out as expected only
    // while a single step is no larger than 5.
    horizontal->setValue(5);
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(horizontal->value(), 5 + horizontal->singleStep());
    Key(Qt::Key_Left, Qt::ControlModifier);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(horizontal->value(), 5 - horizontal->singleStep());
}

TEST_F(SourceEditorTest, WheelNotchScrollsThreeRows)
{
    Load(NumberedLines(200));
    vertical->setValue(20);
    // Qt counts 120 units per wheel notch, negative when turning towards the user, so the view
    // moves down from row 20 to row 23.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    editor->OnMouseWheelScrolled(&down);
    EXPECT_EQ(vertical->value(), 23);
    // With 100 units this event stays short of a full notch, so the view must not move, not even
    // by a part of the three rows.
    QWheelEvent small(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 100), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    editor->OnMouseWheelScrolled(&small);
    EXPECT_EQ(vertical->value(), 23);
}

TEST_F(SourceEditorTest, ShiftClickExtendsAndAltDragCopiesOnePiecePerRow)
{
    Load(QStringLiteral("abcdefgh\nijklmnop\nqrstuvwx\n"));
    Press(PointOf(2, 0));
    // The selection runs from the first press to this one and leaves out the character at its end:
    // from column 2 of the first row up to, but not including, column 3 of the second.
    Press(PointOf(3, 1), Qt::ShiftModifier);
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("cdefgh\nijk"));

    // A stream selection from the file's first character extends too.
    Press(PointOf(0, 0));
    Drag(PointOf(4, 0));
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("abcd"));

    // Alt makes the selection a rectangle: columns 1 to 3 of each of the three rows, with column 4
    // left out. The pieces are joined by line feeds, with none after the last.
    Press(PointOf(1, 0), Qt::AltModifier);
    Drag(PointOf(4, 2));
    EXPECT_TRUE(editor->IsBlockSelection());
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("bcd\njkl\nrst"));
    editor->OnActionCopyTriggered();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bcd\njkl\nrst"));
}

TEST_F(SourceEditorTest, CursorRowColourFollowsFocus)
{
    Load(NumberedLines(20));
    const QColor pc = Gui::GetColor(Gui::COLOR_PC_ACTIVE);
    editor->SetLineHighlight(CSrcLoc(0, 4, 0), pc);
    editor->SetCursorPos(QPoint(0, 3));
    const QPoint sample(editor->width() - 30, 3 * editor->GetLineHeight() + editor->GetLineHeight() / 2);
    editor->GetCanvas()->clearFocus();
    ASSERT_FALSE(editor->HasFocus());
    EXPECT_EQ(QColor(Grab().pixel(sample)), pc) << "without focus the PC colour shows";
    Focus();
    EXPECT_EQ(QColor(Grab().pixel(sample)), Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
    // The cursor has not moved. Being on the PC's line and following it is what brings the PC
    // colour back while the editor keeps its focus.
    editor->SetPcLoc(CSrcLoc(0, 4, 0));
    editor->SetFollowPc(true);
    EXPECT_EQ(QColor(Grab().pixel(sample)), pc) << "a cursor following the PC keeps the PC colour";
}

TEST_F(SourceEditorTest, GutterStaysWhenTextScrollsHorizontally)
{
    // The expansion bar is part of the gutter under test, and it is shown once the device is
    // connected and halted.
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetHalted(true);
    ASSERT_TRUE(editor->IsExpansionBarShown());
    Load(NumberedLines(40, QString(300, u'=')));
    const int gutter = editor->GetTextLeft() - 3; // the bar's right edge gets a separator once scrolled
    const QImage before = Grab();
    horizontal->setValue(horizontal->maximum() / 2);
    ASSERT_GT(horizontal->value(), 0);
    const QImage after = Grab();
    // Left of the edge the pixels must be identical. The area right of it has to differ, since the
    // image would also stay the same if nothing had scrolled.
    EXPECT_EQ(before.copy(0, 0, gutter, before.height()), after.copy(0, 0, gutter, after.height()));
    EXPECT_NE(before.copy(gutter + 1, 0, 100, 40), after.copy(gutter + 1, 0, 100, 40));
}

TEST_F(SourceEditorTest, NumberColumnGrowsWithTheLargestNumberOnScreen)
{
    Load(NumberedLines(1000));
    const int charWidth = editor->GetCharWidth();
    const QColor separator = Gui::GetColor(Gui::COLOR_LINE_NUMBER_SEPARATOR);
    // Looks halfway down the canvas for the separator, whose position follows from the number of
    // digits. Each call grabs anew, so it sees the view as scrolled by then.
    auto separatorAt = [&](int digits) {
        const int x = digits * charWidth + CSourceEditor::kMargin + 2;
        return QColor(Grab().pixel(x, editor->GetCanvas()->height() / 2)) == separator;
    };
    EXPECT_EQ(editor->GetLineNumberWidth(), 2 * charWidth);
    EXPECT_TRUE(separatorAt(2));
    vertical->setValue(1000 - editor->GetVisibleRowCount());
    EXPECT_EQ(editor->GetLineNumberWidth(), 4 * charWidth);
    EXPECT_TRUE(separatorAt(4));
}

TEST_F(SourceEditorTest, FrequencyModeThreeNumbersEveryFifthLineAndTheCursorRow)
{
    // Set before the text is loaded and painted; the previous value returns when the test ends.
    ScopedPreference frequency(PREF_LINE_NUMBER_FREQ, 3);
    Load(NumberedLines(20));
    editor->SetCursorPos(QPoint(0, 6));
    const QImage image = Grab();
    const QRgb base = Gui::GetBaseColor().rgb();
    const int width = editor->GetLineNumberWidth() + CSourceEditor::kMargin;
    for (int row = 0; row < 16; ++row) {
        const int line = row + 1;
        const bool numbered = line % 5 == 0 || line == 7;
        EXPECT_EQ(
            HasInk(image, QRect(0, row * editor->GetLineHeight(), width, editor->GetLineHeight()), base),
            numbered)
            << "line " << line;
    }
}

// Odd files open, paint, scroll to both ends and give their characters back.
TEST_F(SourceEditorTest, OddTextsPaintScrollAndCopy)
{
    struct Case
    {
        const char* name;
        QString text;
    };
    // The last bytes of the wide text encode one character that takes two UTF-16 units, so the
    // editor must not lose half of it. The long line has 1 << 20 characters, over a million, and
    // the empty text has no row for the cursor to stand on.
    const Case cases[] = {
        {"replacement characters", QString::fromUtf8("ok \xef\xbf\xbd\xef\xbf\xbd end\nsecond\n")},
        {"NUL bytes",
         QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0) + QStringLiteral("\nnext")},
        {"CRLF", QStringLiteral("one\r\ntwo\r\nthree\r\n")},
        {"no final line feed", QStringLiteral("alpha\nbeta")},
        {"one long line", QString(1 << 20, u'x') + QStringLiteral("\nshort\n")},
        {"wide characters", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 mixed \xf0\x9f\x98\x80 text\n")},
        {"empty", QString()},
    };
    Focus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        Grab();
        Key(Qt::Key_End, Qt::ControlModifier);
        Key(Qt::Key_End);
        horizontal->setValue(horizontal->maximum());
        Grab();
        // Has to bring both bars back to 0 after the jump to the end and the full scroll to the
        // right.
        Key(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(vertical->value(), 0);
        EXPECT_EQ(horizontal->value(), 0);
        editor->SelectAll();
        // A copy, because remove changes the string and the case is const. Carriage returns are
        // dropped on both sides, so the comparison leaves open whether a selection keeps them.
        QString expected = c.text;
        EXPECT_EQ(editor->GetSelectedText().remove(u'\r'), expected.remove(u'\r'));
    }
}

TEST_F(SourceEditorTest, ControlCharactersKeepTheirColumn)
{
    // The first row holds a, NUL, b and CR in columns 0 to 3, the second a, b and CR in columns 0
    // to 2.
    Load(QStringLiteral("a") + QChar(0) + QStringLiteral("b\r\n") + QStringLiteral("ab\r\n"));
    const QImage image = Grab();
    const QRgb base = Gui::GetBaseColor().rgb();
    const int left = editor->GetTextLeft();
    const int w = editor->GetCharWidth();
    const int h = editor->GetLineHeight();
    EXPECT_TRUE(HasInk(image, QRect(left + w, 0, w, h), base)) << "NUL shows a mark";
    EXPECT_FALSE(HasInk(image, QRect(left + 3 * w, 0, 3 * w, h), base))
        << "the CR at the row's end shows nothing";
    // The b after the NUL sits where the b of the next row's column 2 would be: column 2.
    EXPECT_EQ(image.copy(left + 2 * w, 0, w, h), image.copy(left + 1 * w, h, w, h));
}

// Fonts whose ASCII glyphs keep to the columns are drawn a run at a time. The one layout the
// editor measures must agree with twenty of each character in a row, for monospaced fonts spaced
// out as the editor spaces them, an unspaced fractional advance, a proportional font and a width
// that is not the font's.
TEST(SourceEditorFont, UniformAdvanceAgreesWithRowsOfEachCharacter)
{
    // Adds the difference between the rounded and the exact advance to each character: an advance
    // of 7.8 pixels rounds to 8 and gets 0.2 of spacing. Columns then fall on whole pixels.
    const auto spaced = [](QFont font) {
        const int width = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
        if (!qFuzzyCompare(advance, qreal(width)))
            font.setLetterSpacing(QFont::AbsoluteSpacing, width - advance);
        return font;
    };
    // The slow reference: measures a row of 20 for each printable ASCII character. Repetition
    // makes a small error visible, as a drift of 0.03 pixels per character adds up to 0.6 and
    // exceeds the tolerance of 0.5.
    const auto rows = [](const QFont& font, int width) {
        const QFontMetricsF metrics(font);
        for (char c = 0x20; c < 0x7F; ++c) {
            if (std::abs(metrics.horizontalAdvance(QString(20, QLatin1Char(c))) - 20.0 * width) >= 0.5)
                return false;
        }
        return true;
    };
    // Qt substitutes another family when a font is not installed, and the expected results below
    // hold for the named fonts.
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    struct Case
    {
        QFont font;
        // Added to the font's own width. With 1, a row of 20 characters is about 20 pixels shorter
        // than its columns, so even an evenly spaced font must be refused.
        int widthDelta;
        bool uniform;
    };
    const Case cases[] = {
        {spaced(QFont(mono, 8)), 0, true},
        {spaced(QFont(mono, 10)), 0, true},
        {spaced(QFont(mono, 13)), 0, true},
        {QFont(mono, 10), 0, false}, // 10 pt advances a fraction of a pixel more than its width
        {spaced(QFont(mono, 10)), 1, false},
        {QFont(QStringLiteral("DejaVu Sans"), 10), 0, false},
    };
    for (const Case& c : cases) {
        const int width = QFontMetrics(c.font).horizontalAdvance(QLatin1Char('0')) + c.widthDelta;
        SCOPED_TRACE(c.font.toString().toStdString() + " width " + std::to_string(width));
        // The first check ties the quick answer to the reference, the second ties it to a fixed
        // value, so a mistake shared by both measurements would still be noticed.
        EXPECT_EQ(CSourceEditor::AdvancesUniformly(c.font, width), rows(c.font, width));
        EXPECT_EQ(CSourceEditor::AdvancesUniformly(c.font, width), c.uniform);
    }
    // A column width of 0 is refused even for a font that keeps to its columns.
    EXPECT_FALSE(CSourceEditor::AdvancesUniformly(spaced(QFont(mono, 10)), 0));
}

} // namespace
