// The data graph's commands and context menus: the four menus and the choice submenus, zoom in,
// Show Only, Goto Time, the hand-over of the sample between the tabs, the tab bar's height and the
// Reset View key.
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Drives a real, shown CDataGraphWindow through its actions, menu handlers and key presses, then
// checks the widgets and view fields they change. CommandsWindow builds the window with known
// records, so expected times and sample indexes follow from 10 ms steps. Menus and dialogs are
// answered by a prompter: either the scripted one, whose expectations must be queued before the
// call that opens the prompt, or CSubmenuPrompter, which replaces the current prompter while it
// lives. The tests share the window's selectedSeries, sampleCursorTime and scroll state, and set
// these directly where a command needs a starting point.
constexpr int kCmdRecords = 300;
constexpr U32 kCmdPeriod = 10000; // 10 ms between records: 3 s in all
// Index in comboBoxTimeScale just after "10 s / Div" (18). Zooming in from it lands on 18, while
// zooming out stops at 18 and does not reach it.
constexpr int kCmdAutoDiv = 19;

// A shown window with two graphs and 3 s of records on the Graphs page.
struct CommandsWindow
{
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    CommandsWindow()
    {
        // Each record is 8 bytes: a 4-byte stamp in microseconds, then a 4-byte value. Record 20,
        // for example, starts at byte 160 with stamp 200000 and value 3.
        std::vector<U8> bytes(kCmdRecords * 8);
        for (int i = 0; i < kCmdRecords; ++i) {
            const U32 stamp = U32(i) * kCmdPeriod;
            const U32 value = U32(i % 17);
            memcpy(bytes.data() + i * 8, &stamp, 4);
            memcpy(bytes.data() + i * 8 + 4, &value, 4);
        }
        // The single 4-byte range has to match the one value word per record written above. It is
        // set before AddData, which needs the layout to split the bytes into records.
        window->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
        EXPECT_GT(window->hssBuffer.AddData(bytes.data(), U32(bytes.size())), 0u);
        for (const char* name : {"g_ticks", "g_level"}) {
            // The series get their points directly, with the same times and values as the ring's
            // records, so the graphs have data without any expression being evaluated.
            auto item = std::make_unique<CDataGraphSeries>();
            for (int i = 0; i < kCmdRecords; ++i)
                item->AddPoint(U64(i) * kCmdPeriod, double(i % 17));
            window->setupModel->AppendRow(CExpression(name), std::move(item));
        }
        // The time limits are filled in by hand because the records were put straight into the
        // ring. They become 0 and 2990000 us, the last record being 299 steps of 10 ms after the
        // first.
        window->firstSampleTime = window->GetRelativeTimestamp(0);
        window->lastSampleTime = window->GetLastRelativeTimestamp();
        window->resize(900, 500);
        window->show();
        // The canvas and row geometry used by the tests depends on a window that is really on
        // screen. EXPECT is used since gtest's ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
        QCoreApplication::processEvents();
    }
    // The destructor body runs before the members are destroyed, so the window still exists when
    // its actions are unlinked.
    ~CommandsWindow() { Action::UnlinkWindowActions(window.get()); }
    CDataGraphWindow* operator->() const { return window.get(); }
    // The middle of the canvas in the window's coordinates.
    QPoint CanvasCentre() const
    {
        QWidget* canvas = window->ui->Canvas;
        return canvas->mapTo(window.get(), canvas->rect().center());
    }
    // The scroll bar's value alone is not the current sample: centring sample 150 leaves 150 minus
    // half the visible rows in it. The row offset has to be added to get the sample's index.
    int CurrentSample() const
    {
        return window->ui->verticalScrollBarSamples->value() + window->samplesRowOffset;
    }
};

// Picks an entry of a submenu of the next menu, as a user would through the menu's submenu.
class CSubmenuPrompter : public CPrompter
{
public:
    // Installs itself at once and keeps the prompter it replaces, so an instance must be scoped
    // tightly around the call that opens the menu.
    CSubmenuPrompter(QString submenu, QString entry)
        : m_submenu(std::move(submenu)), m_entry(std::move(entry))
    {
        m_previous = Prompt::Install(this);
    }
    ~CSubmenuPrompter() override { Prompt::Install(m_previous); }
    // Stands in for running the menu: it looks for the submenu by its exact text, then for the
    // entry in it. No real menu is shown, so it triggers the entry itself before returning it. A
    // missing entry fails the test and returns null, as QMenu::exec does for a dismissed menu.
    QAction* ExecMenu(QMenu* menu, const QPoint&) override
    {
        for (QAction* action : menu->actions()) {
            if (!action->menu() || action->text() != m_submenu) continue;
            for (QAction* entry : action->menu()->actions()) {
                if (entry->text() == m_entry) {
                    // Read before the trigger, which may change the checked state.
                    checkedBefore = entry->isChecked();
                    entry->trigger();
                    return entry;
                }
            }
        }
        ADD_FAILURE() << "No entry " << m_submenu.toStdString() << " / " << m_entry.toStdString();
        return nullptr;
    }
    bool checkedBefore = false;

private:
    QString m_submenu;
    QString m_entry;
    CPrompter* m_previous = nullptr;
};

TEST(DataGraphMenus, EachMenuOffersItsEntries)
{
    CommandsWindow w;
    CScriptedPrompter& prompts = ScriptedPrompts();

    prompts.ExpectMenu(QString());
    w->OnContextMenuRequested(w.CanvasCentre());
    EXPECT_EQ(prompts.lastMenuEntries,
              (QStringList{"Sampling Freq.", "Time Scale", "Clear Event", "-", "Draw Points", "Goto Time...",
                           "-", "Clear Data", "Export..."}));
    // The flag must be down again once the menu has returned, or the window would still count as
    // having a menu open.
    EXPECT_FALSE(w->contextMenuOpen);

    // Show Only is offered for a selected row alone.
    prompts.ExpectMenu(QString());
    w->OnContextMenuLegendRequested(QPoint());
    EXPECT_EQ(prompts.lastMenuEntries,
              (QStringList{"Show All", "Hide All", "-", "Set Color...", "Reset Colors"}));
    w->selectedSeries = 1;
    // selectedSeries was assigned directly, so the actions have to be refreshed by hand before the
    // legend menu is built. Row 1 is "g_level", the second name appended.
    w->UpdateActions();
    prompts.ExpectMenu(QString());
    w->OnContextMenuLegendRequested(QPoint());
    EXPECT_EQ(prompts.lastMenuEntries, (QStringList{"Show Only \"g_level\"", "Show All", "Hide All", "-",
                                                    "Set Color...", "Reset Colors"}));

    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
    prompts.ExpectMenu(QString());
    w->OnContextMenuRequested(w.CanvasCentre());
    EXPECT_EQ(prompts.lastMenuEntries, (QStringList{"Goto Time...", "Export..."}));

    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSetup);
    QCoreApplication::processEvents();
    prompts.ExpectMenu(QString());
    w->OnContextMenuRequested(QPoint(20, 60));
    EXPECT_EQ(prompts.lastMenuEntries,
              (QStringList{"Display All As", "-", "Add Symbol...", "Remove All", "-", "Clear Data"}));
    // The point clicked stays the same as before; making row 0 current is what adds Remove and
    // Display As.
    w->ui->treeViewSetup->setCurrentIndex(w->ui->treeViewSetup->model()->index(0, 0));
    prompts.ExpectMenu(QString());
    w->OnContextMenuRequested(QPoint(20, 60));
    EXPECT_EQ(prompts.lastMenuEntries, (QStringList{"Remove", "-", "Display As", "Display All As", "-",
                                                    "Add Symbol...", "Remove All", "-", "Clear Data"}));
}

// The main window hands a right click over as a point of the window, whichever page is shown.
TEST(DataGraphMenus, TheMainWindowsRightClickFindsThePagesMenu)
{
    CommandsWindow w;
    CScriptedPrompter& prompts = ScriptedPrompts();
    prompts.ExpectMenu(QString());
    w->ShowContextMenu(w.CanvasCentre());
    // The first entry is enough to tell the plot's menu from the others. QStringList::value gives
    // an empty string for an empty list, so a missing menu fails the comparison instead of
    // asserting.
    EXPECT_EQ(prompts.lastMenuEntries.value(0), "Sampling Freq.");

    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
    // Lets the newly shown page be laid out before its viewport's centre is mapped into window
    // coordinates.
    QCoreApplication::processEvents();
    QWidget* viewport = w->ui->treeViewSamples->viewport();
    prompts.ExpectMenu(QString());
    w->ShowContextMenu(viewport->mapTo(w.window.get(), viewport->rect().center()));
    EXPECT_EQ(prompts.lastMenuEntries, (QStringList{"Goto Time...", "Export..."}));
}

TEST(DataGraphMenus, ChoiceSubmenusSetTheirComboBoxes)
{
    CommandsWindow w;
    {
        CSubmenuPrompter prompter(QStringLiteral("Clear Event"), QStringLiteral("Clear Never"));
        w->OnContextMenuRequested(w.CanvasCentre());
        EXPECT_FALSE(prompter.checkedBefore);
    }
    // Both ends are checked: the combo box took the choice, and the window's own clearEvent
    // followed it.
    EXPECT_EQ(w->ui->comboBoxClearEvent->currentIndex(), 2);
    EXPECT_EQ(w->clearEvent, 2);
    {
        // The current choice is the checked one.
        CSubmenuPrompter prompter(QStringLiteral("Time Scale"), QStringLiteral("1 s / Div"));
        w->OnContextMenuRequested(w.CanvasCentre());
        EXPECT_TRUE(prompter.checkedBefore);
    }
    {
        CSubmenuPrompter prompter(QStringLiteral("Time Scale"), QStringLiteral("20 ms / Div"));
        w->OnContextMenuRequested(w.CanvasCentre());
    }
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentText(), "20 ms / Div");
    // The time per division is in microseconds: 20 ms is 20000.
    EXPECT_EQ(w->GetTimePerDiv(), 20000u);

    // A text no item has changes nothing.
    QAction stray(QStringLiteral("20 MS / Div"));
    w->OnTimeScaleMenuActionTriggered(&stray);
    w->OnTimeScaleMenuActionTriggered(nullptr);
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentText(), "20 ms / Div");
}

// Each trigger lowers the combo box's index by one, down to 0, where it stays. It also switches
// the zoom tool off, even when the scale cannot change.
TEST(DataGraphMenus, ZoomInStopsBeforeAutoDivAndAtTheSmallestScale)
{
    CommandsWindow w;
    QComboBox* combo = w->ui->comboBoxTimeScale;
    const struct
    {
        int from;
        int to;
    } cases[] = {{kCmdAutoDiv, 18}, {18, 17}, {15, 14}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        combo->setCurrentIndex(c.from);
        // Switched on again for each case, so that the trigger is what clears it.
        w->actionDataGraphZoomIntoRegion->setChecked(true);
        w->actionDataGraphZoomIn->trigger();
        EXPECT_EQ(combo->currentIndex(), c.to) << c.from;
        EXPECT_FALSE(w->actionDataGraphZoomIntoRegion->isChecked());
    }
    combo->setCurrentIndex(kCmdAutoDiv);
    w->actionDataGraphZoomIn->trigger();
    EXPECT_EQ(combo->currentText(), "10 s / Div");
    combo->setCurrentIndex(0);
    w->actionDataGraphZoomIn->trigger();
    EXPECT_EQ(combo->currentText(), "10 us / Div");
    // Out by steps: never past "10 s / Div" either.
    w->ZoomIn(-40);
    EXPECT_EQ(combo->currentIndex(), 18);
}

TEST(DataGraphMenus, GotoTimeMovesTheCursorAndCentresTheSamples)
{
    CommandsWindow w;
    // A marker that no accepted text produces, so a cursor still at this value shows that the
    // input was refused.
    const double unchanged = 123456;
    // A bare number counts as seconds, so "2.5" gives 2500000 us, and spaces around the text are
    // ignored. A finite negative time becomes 0, but "-inf" is refused like the other non-finite
    // texts. "1e20" would be 1e26 us, far beyond the 64-bit range of about 1.8e19.
    const struct
    {
        const char* text;
        double time;
    } cases[] = {{"2.5", 2500000},   {"250 ms", 250000}, {" 1.5 ", 1500000},  {"1500us", 1500},   {"-3", 0},
                 {"nan", unchanged}, {"inf", unchanged}, {"-inf", unchanged}, {"1e20", unchanged}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        w->sampleCursorTime = unchanged;
        // The value range scrolled away from 0 first.
        w->SetViewCenter(w->sampleCursorTime, 1000 * w->valuePerPixel);
        // Guards the later check that the view returns to the value 0: if the view were still near
        // 0 here, that check would pass without any movement.
        ASSERT_GT((w->visValueMin + w->visValueMax) / 2, 100 * w->valuePerPixel);
        ScriptedPrompts().ExpectDialog(
            QStringLiteral("Goto Time"),
            {Answer::Inspect([](QDialog* dialog) {
                 EXPECT_EQ(dialog->windowTitle(), " Goto Time");
                 const auto* label = dialog->findChild<QLabel*>(QStringLiteral("labelText"));
                 // An ASSERT inside the lambda leaves only the lambda, so the typing and the
                 // button press still follow.
                 ASSERT_NE(label, nullptr);
                 EXPECT_EQ(label->text(), "Time:");
                 const auto* help = dialog->findChild<QLabel*>(QStringLiteral("labelHelp"));
                 ASSERT_NE(help, nullptr);
                 EXPECT_TRUE(help->text().startsWith("Enter a (real) number followed by a time dimension."));
             }),
             Answer::Type(QString::fromLatin1(c.text)), Answer::Press(QDialogButtonBox::Ok)});
        w->actionDataGraphGotoTime->trigger();
        EXPECT_DOUBLE_EQ(w->sampleCursorTime, c.time);
        if (c.time == unchanged) continue;
        const I64 sample = w->FindSampleAtTime(c.time);
        // The samples position must follow even though the Graphs page is the one shown. "250 ms"
        // falls on record 25, for instance; a negative search result counts as sample 0.
        EXPECT_EQ(w.CurrentSample(), std::max<I64>(sample, 0));
        // The view is centred on the time, where it can be.
        if (c.time > w->visTimeMax - w->visTimeMin) {
            EXPECT_NEAR((w->visTimeMin + w->visTimeMax) / 2, c.time, 2 * w->usPerPixel);
        }
        // ... and on the value 0.
        EXPECT_NEAR((w->visValueMin + w->visValueMax) / 2, 0.0, 2 * w->valuePerPixel);
    }
    // Cancelled: nothing moves.
    w->sampleCursorTime = unchanged;
    ScriptedPrompts().ExpectDialog(QStringLiteral("Goto Time"), {Answer::Press(QDialogButtonBox::Cancel)});
    w->actionDataGraphGotoTime->trigger();
    EXPECT_DOUBLE_EQ(w->sampleCursorTime, unchanged);
}

TEST(DataGraphMenus, CenterSamplesOnClampsToTheRecordsAndHalvesTheRows)
{
    CommandsWindow w;
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
    QCoreApplication::processEvents();
    QScrollBar* bar = w->ui->verticalScrollBarSamples;
    // The range is widened to the full record count so that the bar's own maximum does not cut off
    // the values under test.
    bar->setRange(0, kCmdRecords);
    const I64 rows = I64(w->GetVisibleSampleRows());
    // At least three rows are needed for half of them to make a visible difference.
    ASSERT_GT(rows, 2);
    // With 20 visible rows, sample 150 gives 140. Sample 340 is first limited to the last record,
    // 299, and gives 289. Sample -7 is limited to 0, and the bar's minimum absorbs the half page
    // above it.
    const struct
    {
        I64 sample;
        int value;
    } cases[] = {{150, int(150 - rows / 2)}, {-7, 0}, {kCmdRecords + 40, int(kCmdRecords - 1 - rows / 2)}};
    for (const auto& c : cases) {
        w->CenterSamplesOn(c.sample);
        EXPECT_EQ(bar->value(), c.value) << c.sample;
    }
}

TEST(DataGraphMenus, ShowOnlyAndResetScaleActOnTheSelectedRow)
{
    CommandsWindow w;
    w->selectedSeries = -1;
    // With no row selected, Show Only hides every graph.
    w->actionDataGraphShowGraph->trigger();
    EXPECT_FALSE(w->GetSeries(0).visible);
    EXPECT_FALSE(w->GetSeries(1).visible);

    w->selectedSeries = 1;
    // Both graphs are hidden at this point, so the action has to switch the selected one back on,
    // not merely hide the others.
    w->actionDataGraphShowGraph->trigger();
    EXPECT_FALSE(w->GetSeries(0).visible);
    EXPECT_TRUE(w->GetSeries(1).visible);

    // Two different scales, neither of them 1, show which row the reset touched.
    w->GetSeries(0).verticalScale = 4;
    w->GetSeries(1).verticalScale = 3;
    w->actionDataGraphResetYScale->trigger();
    EXPECT_EQ(w->GetSeries(0).verticalScale, 4);
    EXPECT_EQ(w->GetSeries(1).verticalScale, 1);
    w->selectedSeries = 7; // out of range: nothing
    w->actionDataGraphResetYScale->trigger();
    EXPECT_EQ(w->GetSeries(0).verticalScale, 4);
}

TEST(DataGraphMenus, NoPlotMenuWhileTheZoomToolIsOn)
{
    CommandsWindow w;
    w->actionDataGraphZoomIntoRegion->trigger();
    ASSERT_TRUE(w->actionDataGraphZoomIntoRegion->isChecked());
    // The canvas cursor reflects the tool: it differs from the arrow while the tool is on and is
    // the arrow again after the second trigger.
    EXPECT_NE(w->ui->Canvas->cursor().shape(), Qt::ArrowCursor);
    // Any menu now would be an unscripted prompt and fail the test.
    w->OnContextMenuRequested(w.CanvasCentre());
    EXPECT_FALSE(w->contextMenuOpen);

    w->actionDataGraphZoomIntoRegion->trigger();
    EXPECT_EQ(w->ui->Canvas->cursor().shape(), Qt::ArrowCursor);
    ScriptedPrompts().ExpectMenu(QString());
    w->OnContextMenuRequested(w.CanvasCentre());
}

TEST(DataGraphMenus, TheSampleSurvivesARoundOfTheTabs)
{
    CommandsWindow w;
    const int sample = 150;
    // The cursor is put 5 us past the record's stamp, at 1500005 us, so the hand-over has to
    // resolve a time between two records to sample 150.
    w->sampleCursorTime = double(w->GetRelativeTimestamp(sample)) + 5;
    for (int page :
         {CDataGraphWindow::kPageSetup, CDataGraphWindow::kPageGraphs, CDataGraphWindow::kPageSamples}) {
        w->ui->tabWidget->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w.CurrentSample(), sample);
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
    QCoreApplication::processEvents();
    // Coming back from the Samples page may alter the exact time, but it must still resolve to the
    // same sample.
    EXPECT_EQ(w->FindSampleAtTime(w->sampleCursorTime), sample);
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
    // No events are processed after this switch, so the position has to be set during the page
    // change itself.
    EXPECT_EQ(w.CurrentSample(), sample);
}

TEST(DataGraphMenus, TabBarHeightFollowsTheFont)
{
    CommandsWindow w;
    // The bar is 8 pixels higher than the font's line. The style sheet's top offset is the height
    // less its truncated 80 %: for 23 that is 23 - 18 = 5, and 24 and 25 give 5 as well.
    const struct
    {
        int lineHeight;
        int barHeight;
    } cases[] = {{15, 23}, {16, 24}, {17, 25}};
    for (const auto& c : cases) {
        // A size whose line height is the case's; fonts grow in uneven steps.
        QFont font = w->font();
        bool found = false;
        // The window's own family is tried first; the others are a fallback, since a single family
        // may skip a wanted line height.
        const QStringList families = QStringList{font.family()} + QFontDatabase::families();
        for (qsizetype f = 0; f < families.size() && !found; ++f) {
            font.setFamily(families.at(f));
            for (int pixels = 8; pixels < 30 && !found; ++pixels) {
                font.setPixelSize(pixels);
                found = QFontMetrics(font).height() == c.lineHeight;
            }
        }
        ASSERT_TRUE(found) << c.lineHeight;
        w->setFont(font);
        // Applied explicitly, after setFont, because the heights are worked out from the window's
        // font.
        w->ApplyTabBarStyle();
        EXPECT_EQ(w->ui->tabWidget->maximumHeight(), c.barHeight) << c.lineHeight;
        EXPECT_EQ(w->ui->frameToolBar->maximumHeight(), c.barHeight) << c.lineHeight;
        EXPECT_TRUE(w->ui->tabWidget->styleSheet().contains(
            QStringLiteral("top:%1px}").arg(c.barHeight - int(c.barHeight * 0.8))));
        EXPECT_FALSE(w->ui->tabWidget->usesScrollButtons());
    }
}

TEST(DataGraphMenus, CtrlOneResetsTheView)
{
    CommandsWindow w;
    // Zoom history, scroll position and zoom tool are all given a state other than the default, so
    // that the reset has something to undo in each.
    w->zoomStack.push_back(QRectF(0, 0, 1000, 10));
    w->ui->comboBoxTimeScale->setCurrentIndex(6);
    w->SetViewCenter(2000000, 0);
    ASSERT_GT(w->scrollX, 0);
    // The scroll bar counts pixels while scrollX is in microseconds, hence the division by
    // usPerPixel.
    EXPECT_EQ(w->ui->horizontalScrollBar->value(), int(w->scrollX / w->usPerPixel));
    w->actionDataGraphZoomIntoRegion->setChecked(true);
    // Qt matches window shortcuts only in the active window, so the key press has to wait for
    // activation.
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w->ui->Canvas->setFocus();
    QTest::keyClick(w->ui->Canvas, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(w->zoomStack.empty());
    EXPECT_EQ(w->scrollX, 0);
    EXPECT_EQ(w->scrollY, 0);
    EXPECT_EQ(w->ui->horizontalScrollBar->value(), 0);
    EXPECT_FALSE(w->actionDataGraphZoomIntoRegion->isChecked());
}

} // namespace
