// The preferences and system-variable dialogs run by the main window's Edit commands: reopening
// the preferences after an application-font change, and a variable picked in the editor reaching
// the device through the main window's Edit.SysVar.
#include "MainWindowSupport.h"

#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/SysVarsEditor.h"
#include "gui/framework/Fonts.h"
#include "ui_PreferencesDialog.h"
#include "ui_SysVarsEditor.h"

#include <QTableWidget>

#include <algorithm>

namespace {

using namespace Action;

// W + trunc(W * 2.2) + 50, W being the widest page title in the font plus 90.
int PreferencesWidth(const CPreferencesDialog& dialog, const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const PREF_PAGE_INFO& page : dialog.GetPages())
        widest = std::max(widest, metrics.horizontalAdvance(page.title));
    // The cast cuts only the 2.2 share down to whole pixels. A widest title of 111 gives 201 + 442
    // + 50 = 693, as 201 * 2.2 is 442.2.
    return widest + 90 + int((widest + 90) * 2.2) + 50;
}

TEST_F(MainWindowCommandsTest, PreferencesReopenOnTheirPageInTheNewApplicationFont)
{
    ScopedSetting recentPage(QStringLiteral("AppData/PreferencesDialog/RecentPageID"));
    // Read before the command runs, because the first dialog changes the application font while it
    // is open.
    const QFont before = Gui::GetFont(Gui::FONT_APP);
    int firstWidth = 0;
    int secondWidth = 0;
    int expectedSecond = 0;
    // No page check below expects -1, so a second dialog that never appears fails the test instead
    // of passing on a leftover value.
    int secondPage = -1;
    // Both dialogs are scripted up front because the single preferences command below runs through
    // the two of them. The lambdas write to the locals above by reference.
    Script().ExpectDialog(
        QStringLiteral("Preferences"), {Answer::Inspect([&](QDialog* shown) {
            auto* dialog = qobject_cast<CPreferencesDialog*>(shown);
            // A failed ASSERT inside a lambda leaves only the lambda. The test body goes on, and
            // its later checks see the initial values.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(CPreferencesDialog::GetPageId(dialog->ui->treeWidget->currentItem()), 1);
            firstWidth = dialog->width();
            EXPECT_EQ(firstWidth, PreferencesWidth(*dialog, before));
            // Page 10 differs from page 1, on which the dialog opened, so finding 10 after the
            // reopening shows that the selection was carried over.
            dialog->ui->treeWidget->setCurrentItem(dialog->FindPageItem(10));
            EXPECT_EQ(RunCommand(CMD_EditFont, {"FONT_APP", "DejaVu Sans, 14pt, Normal"}), "");
            // The change reaches the widgets as a posted event.
            QCoreApplication::sendPostedEvents();
            // The font change itself takes the dialog down, which is why this script has no button
            // press.
            EXPECT_FALSE(dialog->isVisible());
        })});
    Script().ExpectDialog(QStringLiteral("Preferences"),
                          {Answer::Inspect([&](QDialog* shown) {
                               auto* dialog = qobject_cast<CPreferencesDialog*>(shown);
                               ASSERT_NE(dialog, nullptr);
                               secondPage =
                                   CPreferencesDialog::GetPageId(dialog->ui->treeWidget->currentItem());
                               secondWidth = dialog->width();
                               // Worked out here while the dialog and its pages are at hand, with
                               // the font read afresh so that it is the new one.
                               expectedSecond = PreferencesWidth(*dialog, Gui::GetFont(Gui::FONT_APP));
                           }),
                           Answer::Press(QDialogButtonBox::Cancel)});
    EXPECT_EQ(RunCommand(CMD_EditPreferences), "");
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(secondPage, 10);
    EXPECT_EQ(secondWidth, expectedSecond);
    // Without this, a font that never changed could still satisfy the width check above.
    EXPECT_GT(secondWidth, firstWidth);
    EXPECT_EQ(QApplication::font().pointSize(), 14);
    // The application font is shared by the whole process, so it is set to the small font before
    // other tests run. The EXPECT checks above don't stop the test, so a failure there still
    // reaches this line.
    Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
}

TEST_F(MainWindowCommandsTest, VariablePickedInTheEditorReachesTheDevice)
{
    OpenDemo();
    ConnectHalted();
    // If the speed were 2 MHz already, the final wait would succeed without any change.
    ASSERT_NE(device->GetTIFSpeedHz(), 2000000);
    CTriggerRecorder sysVar(CMD_EditSysVar);
    Script().ExpectDialog(QStringLiteral("System Variables"),
                          {Answer::Inspect([&](QDialog* shown) {
                               auto* editor = qobject_cast<CSysVarsEditor*>(shown);
                               ASSERT_NE(editor, nullptr);
                               QTableWidget* table = editor->ui->tableWidget;
                               // The leading space belongs to the cell text and an exact match
                               // needs it, whereas the command argument checked below has none.
                               const auto rows =
                                   table->findItems(QStringLiteral(" VAR_TIF_SPEED"), Qt::MatchExactly);
                               ASSERT_EQ(rows.size(), 1);
                               const QRect cell = table->visualItemRect(
                                   table->item(rows[0]->row(), CSysVarsEditor::COLUMN_VALUE));
                               // visualItemRect works in viewport coordinates, so the click goes
                               // to the viewport. It lands 8 pixels inside the right edge: a cell
                               // whose right is 200 is hit at x = 192.
                               QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                                                 QPoint(cell.right() - 8, cell.center().y()));
                           }),
                           Answer::Press(QDialogButtonBox::Close)});
    // Queued before the command starts, since the menu opens while the editor is still up.
    Script().ExpectMenu(QStringLiteral("2 MHz"));
    EXPECT_EQ(RunCommand(CMD_EditSysVars), "");
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(sysVar.args.size(), 1);
    EXPECT_EQ(sysVar.args.value(0).value(0), "VAR_TIF_SPEED");
    // Polled, so the new speed may arrive after the command has returned.
    EXPECT_TRUE(WaitUntil([&] { return device->GetTIFSpeedHz() == 2000000; }));
}

} // namespace

// Widgets with style sheets of their own take a new application font once they are shown.
TEST_F(MainWindowCommandsTest, StyledWidgetsTakeANewApplicationFont)
{
    // isVisible() is true for a child only when its ancestors are shown too, so the window must be
    // up before the widgets are gathered.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    std::vector<QWidget*> styled;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!child->styleSheet().isEmpty() && child->isVisible()) styled.push_back(child);
    // An empty list would let the loop below pass without checking anything. Stopping here also
    // comes before the font is touched, so nothing needs resetting.
    ASSERT_FALSE(styled.empty());
    EXPECT_EQ(RunCommand(CMD_EditFont, {"FONT_APP", "DejaVu Sans, 14pt, Normal"}), "");
    // Delivers the queued font changes before the widgets are examined.
    QCoreApplication::sendPostedEvents();
    for (QWidget* child : styled)
        EXPECT_EQ(child->font().pointSize(), 14)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
}
