// The status bar: stored texts applied by the tick, the progress and its tail, status tips.
#include "gui/framework/StatusBar.h"
#include "app/Progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Time as the bar sees it, read through TestClock. It moves only when a test adds to it, so
// nothing waits for real milliseconds.
qint64 g_statusNow = 0;
qint64 TestClock()
{
    return g_statusNow;
}

// Gives each test a shown main window that owns the bar. The bar's own timer is stopped, so texts
// and progress move on only when a test calls OnTimerTimeout, directly or through TickAfter.
class StatusBar : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is set and installed before the bar is obtained, so whatever the bar times
        // from then on counts from 1000000.
        g_statusNow = 1000000;
        CStatusBar::SetClock(TestClock);
        window = new QMainWindow;
        bar = CStatusBar::_GetSingleton(window);
        window->setStatusBar(bar);
        bar->Timer().stop();
        window->show();
        // Taken before the first manual tick, since that tick rewrites the labels and would hide a
        // wrong starting text.
        initialConnectionText = bar->labelConnectionInfo->text();
        bar->OnTimerTimeout();
    }
    void TearDown() override
    {
        // The window owns its status bar, so this deletes the bar too and the bar pointer is dead
        // afterwards.
        delete window;
        CStatusBar::SetClock(nullptr);
    }
    // A tick some milliseconds later.
    void TickAfter(int ms)
    {
        // Time moves before the tick, so the tick already sees the new time.
        g_statusNow += ms;
        bar->OnTimerTimeout();
    }
    // isVisibleTo asks about the frame relative to the bar, so the answer does not depend on the
    // window being on screen.
    bool ProgressShown() const { return bar->frameProgressBar->isVisibleTo(bar); }

    QMainWindow* window = nullptr;
    CStatusBar* bar = nullptr;
    QString initialConnectionText;
};

TEST_F(StatusBar, TextsChangeOnlyAtTheTick)
{
    EXPECT_EQ(CStatusBar::_GetSingleton(), bar);
    EXPECT_EQ(bar->labelStatus->text(), "Ready");
    EXPECT_EQ(initialConnectionText, "Disconnected") << "before the first tick too";
    EXPECT_EQ(bar->labelConnectionInfo->text(), "Disconnected");
    EXPECT_EQ(bar->labelWindowStatus->text(), "Ln 0  Ch 0");
    EXPECT_FALSE(ProgressShown());

    // Storing the text that is already there is no change and must not mark the bar dirty.
    bar->SetStatusMessage(QStringLiteral("Ready"));
    EXPECT_FALSE(bar->IsDirty());
    bar->SetStatusMessage(QStringLiteral("Loading"));
    bar->SetConnectionInfo(QStringLiteral("Connected"));
    bar->SetActiveWindowStatus(QStringLiteral("Ln 3  Ch 7"));
    EXPECT_TRUE(bar->IsDirty());
    EXPECT_EQ(bar->labelStatus->text(), "Ready");
    TickAfter(200);
    EXPECT_FALSE(bar->IsDirty());
    EXPECT_EQ(bar->labelStatus->text(), "Loading");
    EXPECT_EQ(bar->labelConnectionInfo->text(), "Connected");
    EXPECT_EQ(bar->labelWindowStatus->text(), "Ln 3  Ch 7");
}

// A status text wider than the bar is cut; the cursor and connection fields keep their whole text
// from the tick that sets it on, and the window keeps its width.
TEST_F(StatusBar, LongStatusLeavesTheCursorAndConnectionFieldsWhole)
{
    window->resize(520, 200);
    // Delivers the resize, so the fields are laid out for a width of 520 before the first case.
    QCoreApplication::processEvents();
    const struct
    {
        const char* status;
        const char* cursor;
    } cases[] = {
        {"Ready", "Ln 44  Ch 17"},
        {"Loading /home/user/projects/firmware/build/debug/output/application_with_a_long_name.elf "
         "(program data segments, symbols and line tables)",
         "Ln 44  Ch 17"},
        {"Ready", "Ln 12345  Ch 678"},
    };
    // The cases share one bar, so each starts from the layout the last one left: the third has to
    // widen a cursor field sized for "Ln 44  Ch 17".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        bar->SetStatusMessage(QLatin1String(c.status));
        bar->SetConnectionInfo(QStringLiteral("Connected @ 4 MHz"));
        bar->SetActiveWindowStatus(QLatin1String(c.cursor));
        // The tick lays the fields out again at once: a picture taken right after it is right.
        TickAfter(200);
        // A label narrower than its text's advance would cut it. The status label is left out
        // because it is the one allowed to be cut.
        for (QLabel* label : {bar->labelWindowStatus, bar->labelConnectionInfo})
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        EXPECT_EQ(window->width(), 520);
    }
}

TEST_F(StatusBar, ProgressShowsItsTextAndEndsAfterItsTail)
{
    bar->StartProgress(0, 40);
    bar->SetProgressValue(10);
    TickAfter(200);
    EXPECT_TRUE(ProgressShown());
    EXPECT_EQ(bar->GetProgressValue(), 10);
    EXPECT_EQ(bar->progressBar->maximum(), 40);
    // An empty progress text leaves the status text.
    EXPECT_EQ(bar->labelStatus->text(), "Ready");
    bar->SetProgressMessage(QStringLiteral("Downloading"));
    TickAfter(200);
    EXPECT_EQ(bar->labelStatus->text(), "Downloading");

    bar->OnButtonCancelClicked();
    EXPECT_TRUE(bar->WasCanceled());
    // Ending clears the cancel flag at once, but the frame stays for a tail: still shown after 200
    // ms, gone by 400.
    bar->EndProgress();
    EXPECT_FALSE(bar->WasCanceled());
    TickAfter(200);
    EXPECT_TRUE(ProgressShown());
    TickAfter(200);
    EXPECT_FALSE(ProgressShown());
    EXPECT_EQ(bar->labelStatus->text(), "Ready");

    // A new start during the tail keeps the bar.
    bar->StartProgress(0, 10);
    // Ending and then cancelling leaves both a running tail and a set cancel flag. The new start
    // must drop both, so the bar is still shown 400 ms later, and the value begins at the range's
    // minimum, 5.
    bar->EndProgress();
    bar->OnButtonCancelClicked();
    bar->StartProgress(5, 10);
    EXPECT_FALSE(bar->WasCanceled());
    TickAfter(400);
    EXPECT_TRUE(ProgressShown());
    EXPECT_EQ(bar->GetProgressValue(), 5);
}

TEST_F(StatusBar, StatusTipsShowInTheStatusLabel)
{
    bar->showMessage(QStringLiteral("Opens a document"));
    // A message held by QStatusBar itself would hide the ordinary widgets. The text goes to the
    // status label instead, so the other two fields stay visible.
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    TickAfter(200);
    EXPECT_EQ(bar->labelStatus->text(), "Opens a document");
    EXPECT_TRUE(bar->labelConnectionInfo->isVisible());
    EXPECT_TRUE(bar->labelWindowStatus->isVisible());

    // Leaving the entry sends an empty tip.
    bar->OnTempStatusMsgChanged(QString());
    TickAfter(200);
    EXPECT_EQ(bar->labelStatus->text(), "Ready");
}

TEST_F(StatusBar, IsTheProgressSinkOfTheCore)
{
    // The core's free functions take no bar, yet their calls must arrive at this one.
    App::ProgressStart(0, 100);
    App::ProgressMessage(QStringLiteral("Reading file"));
    App::ProgressValue(42);
    TickAfter(200);
    EXPECT_TRUE(ProgressShown());
    EXPECT_EQ(bar->GetProgressValue(), 42);
    EXPECT_EQ(bar->labelStatus->text(), "Reading file");
    App::ProgressEnd();
    TickAfter(300);
    EXPECT_FALSE(ProgressShown());

    // The font reaches every field at once.
    QFont font(QStringLiteral("DejaVu Sans"), 13);
    bar->SetFont(font);
    EXPECT_EQ(bar->labelConnectionInfo->font(), font);
    EXPECT_EQ(bar->GetWindowActionTextWidth(), bar->width() - bar->frameConnectionInfo->width() - 200);
}

} // namespace
