// The main window's welcome screen and About box: what the default prompter runs, and Help.About.
#include "MainWindowSupport.h"
#include "gui/framework/Fonts.h"
#include "gui/main/WelcomeScreen.h"
#include "ui_WelcomeScreen.h"

namespace {

// Without a scripted answer for the whole question, the default prompter runs the real welcome
// screen, whose dialog the script then answers.
TEST_F(MainWindowTest, DefaultPrompterRunsTheWelcomeScreen)
{
    // The order matters: the first entry is what buttonLoadRecent must return, and the menu case
    // picks the last, so a screen that ignored the menu choice and took the first would fail.
    const QStringList projects{"/p/newest.tvdebug", "/p/older.tvdebug", "/p/oldest.tvdebug"};
    const struct
    {
        const char* button;
        // An empty string means the button opens no menu.
        const char* menuEntry;
        int code;
        // Stays empty for buttonCreateNew, which reports its choice through the code 1 alone.
        QString project;
    } cases[] = {
        {"buttonLoadRecent", "", 3, projects[0]},
        {"buttonDropDown", "/p/oldest.tvdebug", 3, projects[2]},
        {"buttonCreateNew", "", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Set only inside the dialog's callback, so the check after the run also fails if the
        // callback never got that far.
        bool bold = false;
        Script().ExpectDialog("What do you want to do?", {Answer::Inspect([&](QDialog* d) {
                                  auto* screen = qobject_cast<CWelcomeScreen*>(d);
                                  ASSERT_NE(screen, nullptr);
                                  EXPECT_EQ(screen->parentWidget(), window);
                                  bold = screen->ui->labelTitle->font().bold();
                                  // Queued before the click, because the menu opens while click()
                                  // is still running.
                                  if (*c.menuEntry) Script().ExpectMenu(c.menuEntry);
                                  screen->findChild<QAbstractButton*>(c.button)->click();
                              })});
        CPrompter real;
        QString project;
        EXPECT_EQ(real.RunWelcomeScreen(window, projects, Gui::GetFont(Gui::FONT_APP), &project), c.code);
        EXPECT_EQ(project, c.project);
        EXPECT_TRUE(bold);
        // A dialog or menu answer left unused here would spill into the next case.
        EXPECT_EQ(Script().PendingCount(), 0);
    }
}

TEST_F(MainWindowCommandsTest, HelpAboutShowsTheAboutBoxUntilOkIsReleased)
{
    // Asked for during a session: the demo open, the target halted.
    OpenDemoWithSources();
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ConnectHalted();
    // Sampled between press and release, to show that the press alone leaves the box open.
    bool openAfterPress = false;
    Script().ExpectDialog("About Zelvo", {Answer::Inspect([&](QDialog* d) {
                              EXPECT_EQ(d->parentWidget(), window);
                              // Subtracting half the dialog's size centres it: over a window at
                              // 0,0 with centre 549,349, a 400x300 dialog has centre 199,149 and
                              // moves to 350,200.
                              d->move(window->geometry().center() - d->rect().center());
                              EXPECT_FALSE(SaveComposite(d, QStringLiteral("AboutOverHaltedSession")).isEmpty());
                              auto* ok = d->findChild<QPushButton*>("buttonClose");
                              QTest::mousePress(ok, Qt::LeftButton);
                              openAfterPress = d->isVisible();
                              QTest::mouseRelease(ok, Qt::LeftButton);
                          })});
    Command(Action::CMD_HelpAbout)->trigger();
    EXPECT_TRUE(openAfterPress);
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_TRUE(Action::GetError(Action::CMD_HelpAbout).isEmpty());
    TvFile::ClearFileFinder();
}

} // namespace
