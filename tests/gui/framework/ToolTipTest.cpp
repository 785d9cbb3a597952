/*
 * Checks the tool tip's text layout, its filtering and delay of requests, its size and its place
 * on the screen. The tests share one tool tip instance, so the fixture resets it before and after
 * each of them. ShowText and Clear leave a request pending on a timer; the tests call
 * OnTimerTimeout themselves to carry it out, so they need not wait.
 */
#include "gui/framework/ToolTip.h"
#include "gui/framework/Fonts.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

class ToolTipTest : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Hides the tip and forgets its state through its own hide request.
    void Reset()
    {
        tip->title.clear();
        tip->Clear();
        tip->OnTimerTimeout();
        // Clear may have started the timer, and calling the timeout by hand need not stop it; left
        // running, it could fire during a later test.
        tip->Timer().stop();
    }
    // Shows the text at once, as the timer would.
    void ShowNow(const QPoint& point, const QString& text)
    {
        tip->ShowText(point, text);
        tip->OnTimerTimeout();
    }
    CToolTip* tip = CToolTip::GetInstance();
};

TEST_F(ToolTipTest, ValuesStartAfterTheLongestNameAndColon)
{
    tip->title = QStringLiteral("Registers");
    tip->SetLines({QStringLiteral("PC"), QStringLiteral("Stack Pointer")},
                  {QStringLiteral("0x08000120"), QStringLiteral("0x20001FF8")});
    const QStringList lines = tip->GetText().split(QLatin1Char('\n'));
    // Title, empty line, then one line for each name.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Registers"));
    EXPECT_EQ(lines[1], QString());
    // With a title, rows start with one blank: 1 + 13 for "Stack Pointer" + 1 for the colon + 2
    // blanks = column 17.
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("0x08000120")), 17);
    EXPECT_EQ(lines[3].indexOf(QStringLiteral("0x20001FF8")), 17);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(" PC:")));
}

TEST_F(ToolTipTest, LongValueWrapsWithIndentedContinuations)
{
    QStringList words;
    for (int i = 0; i < 24; ++i)
        words << QStringLiteral("word");
    const QString value = words.join(QLatin1Char(' ')); // 119 characters
    tip->title = QStringLiteral("T");
    tip->SetLines({QStringLiteral("Expression")}, {value + QLatin1Char('s')});
    const QStringList lines = tip->GetText().split(QLatin1Char('\n')).mid(2);
    // The value has 120 characters with the added "s", and three lines of 38 hold just 114, so at
    // least four are needed.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(" Expression:  word")));
    for (int i = 0; i < lines.size(); ++i) {
        // The value column: 1 blank + 10 for "Expression" + colon + 2 blanks = 14.
        const QString part = lines[i].mid(14);
        EXPECT_LE(part.size(), 38) << i;
        if (i > 0) {
            EXPECT_EQ(lines[i].left(14), QString(14, QLatin1Char(' ')));
            EXPECT_NE(part[0], QLatin1Char(' '));
        }
    }
}

TEST_F(ToolTipTest, WithoutTitleNoLeadingBlanksAndMissingValuesAreEmpty)
{
    tip->SetLines({QStringLiteral("Name"), QStringLiteral("Address")}, {QStringLiteral("counter")});
    // Values start at 7 for "Address" + colon + 2 blanks = 10. A name without a value gets no
    // colon.
    EXPECT_EQ(tip->GetText(), QStringLiteral("Name:     counter\nAddress"));
}

TEST_F(ToolTipTest, MovesBelowThreePixelsAreIgnored)
{
    const QPoint origin(100, 100);
    ShowNow(origin, QStringLiteral("first"));
    ASSERT_EQ(tip->GetShownText(), QStringLiteral("first"));
    // Three pixels on one axis are enough. (-2, 2) is still ignored, so the distances on the two
    // axes are not added up.
    const std::pair<QPoint, bool> cases[] = {
        {QPoint(2, 0), false}, {QPoint(-2, 2), false}, {QPoint(3, 0), true}, {QPoint(0, -3), true}};
    for (const auto& [delta, pending] : cases) {
        tip->ShowText(origin + delta, QStringLiteral("second"));
        EXPECT_EQ(tip->IsRequestPending(), pending) << delta.x() << "," << delta.y();
        // Restores the same shown tip, so a case does not start from the previous one's request.
        Reset();
        ShowNow(origin, QStringLiteral("first"));
    }
    tip->ShowText(origin + QPoint(5, 5), QStringLiteral("first"));
    EXPECT_FALSE(tip->IsRequestPending()); // same text
}

TEST_F(ToolTipTest, RequestsWaitOnTheTimer)
{
    tip->ShowText(QPoint(50, 50), QStringLiteral("x"));
    EXPECT_TRUE(tip->Timer().isActive());
    EXPECT_EQ(tip->Timer().interval(), 30);
    EXPECT_FALSE(tip->isVisible());
    tip->OnTimerTimeout();
    EXPECT_TRUE(tip->isVisible());

    tip->Clear();
    EXPECT_EQ(tip->Timer().interval(), 60);
    // Stopping the timer keeps the hide request pending, so a restart by the second Clear would
    // show as an active timer.
    tip->Timer().stop();
    tip->Clear(); // a hide request is pending already: no new start
    EXPECT_FALSE(tip->Timer().isActive());
    tip->OnTimerTimeout();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(tip->GetShownText().isEmpty());
}

TEST_F(ToolTipTest, SizeFollowsTheMonoFont)
{
    ShowNow(QPoint(50, 50), QStringLiteral("ab\nabcdef\n"));
    const QFontMetrics metrics(Gui::GetFont(Gui::FONT_APP_MONO));
    const int zero = Gui::GetTextWidth(Gui::FONT_APP_MONO, QStringLiteral("0"));
    EXPECT_EQ(tip->sizeHint().width(), metrics.boundingRect(QStringLiteral("abcdef")).width() + 2 * zero);
    // The cast cuts the fraction off: a line height of 15 gives 56.25, so 56.
    EXPECT_EQ(tip->sizeHint().height(), int(3.75 * Gui::GetLineHeight(Gui::FONT_APP_MONO)));
    EXPECT_EQ(tip->size(), tip->sizeHint());
}

TEST_F(ToolTipTest, PlacedBesideThePointAndKeptOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString text = QStringLiteral("a tip of some width");
    ShowNow(QPoint(100, 100), text);
    const QSize size = tip->size();
    // Normally 12 right of the point and 17 below it.
    EXPECT_EQ(tip->pos(), QPoint(112, 117));
    struct Case
    {
        QPoint point;
        QPoint expected;
    };
    // Five pixels from the edge, the usual offset of 17 or 12 would start the tip off the screen.
    const QPoint bottom(100, screen.bottom() - 5);
    const QPoint right(screen.right() - 5, 100);
    // The first sum comes to bottom.y() - height, so the tip ends right above the point. The
    // second comes to right.x() - width - 12, a gap of 12 to the left of it.
    const Case cases[] = {
        {bottom, QPoint(112, bottom.y() + 17 - (size.height() - 1) - 18)},
        {right, QPoint(right.x() + 12 - (size.width() - 1) - 25, 117)},
    };
    for (const Case& c : cases) {
        Reset();
        ShowNow(c.point, text);
        EXPECT_EQ(tip->pos(), c.expected);
    }
    Reset();
    ShowNow(bottom, text);
    EXPECT_LE(tip->pos().y() + tip->height(), bottom.y()); // above the point
}

} // namespace
