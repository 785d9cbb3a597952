// The start-up question: the choice codes of the buttons, the recent-projects menu, the keys and
// the fonts.
#include "gui/main/WelcomeScreen.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "gui/framework/Fonts.h"
#include "ui_WelcomeScreen.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Newest first, the order in which the menu must offer them again: index 0 is what the recent
// button takes, index 2 the third menu entry.
const QStringList kThreeProjects{QStringLiteral("/work/newest.tvdebug"),
                                 QStringLiteral("/work/middle.tvdebug"),
                                 QStringLiteral("/work/oldest.tvdebug")};

// The parent is a fixture member and each screen a local of the test body, so the screen is
// destroyed first. It thereby leaves its Qt parent's child list and is deleted just once.
class WelcomeScreenTest : public testing::Test
{
protected:
    // The screen over a shown parent, as the main window runs it.
    std::unique_ptr<CWelcomeScreen> Make(const QStringList& projects)
    {
        // A fixed geometry gives the centring check a known target: x runs from 100 to 899 and y
        // from 100 to 699, so the centre is (499, 399).
        parent.setGeometry(100, 100, 800, 600);
        parent.show();
        auto screen = std::make_unique<CWelcomeScreen>(&parent);
        screen->SetRecentProjects(projects);
        screen->ApplyFont(Gui::GetFont(Gui::FONT_APP));
        return screen;
    }
    static CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }

    QWidget parent;
};

TEST_F(WelcomeScreenTest, EachWayOutGivesItsCodeAndTheRecentProject)
{
    using Act = std::function<void(CWelcomeScreen&)>;
    // The menu answer is queued before the click, since the click itself opens the menu and needs
    // the answer at once.
    const Act dropDownThird = [](CWelcomeScreen& s) {
        Script().ExpectMenu(kThreeProjects[2]);
        s.ui->buttonDropDown->click();
    };
    // Code 3 goes with a project path; 0, 1 and 2 leave the path empty. Code 0 stands for three
    // ways out: the empty project, the title-bar close, and the recent button when there is
    // nothing recent to load.
    const struct
    {
        const char* name;
        QStringList projects;
        Act act;
        int code;
        QString project;
    } cases[] = {
        {"recent button takes the newest", kThreeProjects, [](auto& s) { s.ui->buttonLoadRecent->click(); },
         3, kThreeProjects[0]},
        {"third menu entry", kThreeProjects, dropDownThird, 3, kThreeProjects[2]},
        {"recent button without projects", {}, [](auto& s) { s.ui->buttonLoadRecent->click(); }, 0, {}},
        {"empty project", kThreeProjects, [](auto& s) { s.ui->buttonStartEmpty->click(); }, 0, {}},
        {"new project", kThreeProjects, [](auto& s) { s.ui->buttonCreateNew->click(); }, 1, {}},
        {"existing project", kThreeProjects, [](auto& s) { s.ui->buttonLoadExisting->click(); }, 2, {}},
        {"title-bar close", kThreeProjects, [](auto& s) { s.close(); }, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each row, so that no choice or selected project carries over from the
        // row before.
        auto screen = Make(c.projects);
        // An empty list disables the drop-down button alone. The recent button must stay enabled,
        // because click() does nothing on a disabled button and the row without projects would
        // then never close the dialog.
        EXPECT_EQ(screen->ui->buttonDropDown->isEnabled(), !c.projects.isEmpty());
        screen->show();
        c.act(*screen);
        EXPECT_FALSE(screen->isVisible());
        EXPECT_EQ(screen->GetChoice(), c.code);
        EXPECT_EQ(screen->GetSelectedProject(), c.project);
        EXPECT_EQ(Script().PendingCount(), 0);
    }
    // The menu offered the projects newest first.
    EXPECT_EQ(Script().lastMenuEntries, kThreeProjects);
}

// Return and Enter click the focused button after its short animation; no other key reaches the
// dialog, so Escape leaves it open.
TEST_F(WelcomeScreenTest, ReturnClicksTheFocusedButtonOtherKeysAreSwallowed)
{
    const struct
    {
        // A member pointer, because the button does not exist until the loop has built that row's
        // screen.
        QPushButton* Ui_WelcomeScreen::*button;
        Qt::Key key;
        int code;
    } cases[] = {
        {&Ui_WelcomeScreen::buttonCreateNew, Qt::Key_Return, 1},
        {&Ui_WelcomeScreen::buttonLoadExisting, Qt::Key_Enter, 2},
        {&Ui_WelcomeScreen::buttonStartEmpty, Qt::Key_Return, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto screen = Make(kThreeProjects);
        screen->show();
        // Shown, the dialog hands the focus to the recent button.
        EXPECT_EQ(screen->focusWidget(), screen->ui->buttonLoadRecent);
        QPushButton* button = (*screen->ui).*c.button;
        // Without this the recent button would keep the focus, and Return would choose code 3 in
        // each row.
        button->setFocus();
        for (Qt::Key other : {Qt::Key_Escape, Qt::Key_X, Qt::Key_F4}) {
            QTest::keyClick(button, other);
            EXPECT_TRUE(screen->isVisible()) << other;
        }
        QTest::keyClick(button, c.key);
        EXPECT_TRUE(button->isDown()) << "the click is animated";
        // The wait runs the event loop, which the animation needs to finish and release the
        // button. The 30 seconds are an upper bound, and the assertion stops the test before a
        // choice is read from a dialog that is still open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 30000));
        EXPECT_EQ(screen->GetChoice(), c.code);
        EXPECT_TRUE(screen->GetSelectedProject().isEmpty());
    }
}

TEST_F(WelcomeScreenTest, FontKeepsTheTitleBoldAndButtonsThreeLinesHigh)
{
    auto screen = Make(kThreeProjects);
    const QFont& font = Gui::GetFont(Gui::FONT_APP);
    // Make has applied this font already; applying it again must still leave the title bold and
    // the other texts plain.
    screen->ApplyFont(font);
    screen->show();
    EXPECT_TRUE(screen->ui->labelTitle->font().bold());
    // Compared on the scale of Gui::FromQtWeight, where bold is 75, and not by the number QFont
    // itself stores.
    EXPECT_EQ(Gui::FromQtWeight(screen->ui->labelTitle->font().weight()), 75);
    EXPECT_FALSE(screen->ui->labelSubTitle->font().bold());
    EXPECT_FALSE(screen->ui->buttonCreateNew->font().bold());
    EXPECT_EQ(screen->ui->labelTitle->font().family(), font.family());
    EXPECT_EQ(screen->ui->labelTitle->font().pointSize(), font.pointSize());
    for (QPushButton* button : {screen->ui->buttonStartEmpty, screen->ui->buttonCreateNew,
                                screen->ui->buttonLoadExisting, screen->ui->buttonLoadRecent}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Measured with the button's own font, so the bound grows with it: a line spacing of 15
        // pixels asks for a height of at least 45.
        EXPECT_GE(button->height(), 3 * button->fontMetrics().lineSpacing());
        // The icon stands 10 pixels in from the left.
        EXPECT_EQ(button->iconSize(), QSize(26, 16));
    }
    // Centred on its parent, to a pixel of rounding on each side.
    const QPoint offset = screen->geometry().center() - parent.geometry().center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    EXPECT_FALSE(SaveWidgetPng(screen.get(), QStringLiteral("WelcomeScreen")).isEmpty());
}

} // namespace
