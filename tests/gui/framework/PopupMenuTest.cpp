/*
 * Checks popup menus on real Qt widgets: looking up an action by the start of its text, icons for
 * copy and paste, plain and titled separators, and the parent widget taken from a screen point.
 * The menus are built and inspected directly. The one menu that is executed takes its answer from
 * the scripted prompter, so that answer has to be queued before the call.
 */
#include "ScriptedPrompter.h"

#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "ui_MenuSeparator.h"

#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

TEST(PopupMenu, FindActionMatchesThePrefixWithoutAmpersands)
{
    QMenu menu;
    // Contains "Copy" but does not start with it, so a search anywhere in the text would wrongly
    // stop here.
    QAction* pasteCopy = menu.addAction(QStringLiteral("Paste Copy"));
    QAction* copyValue = menu.addAction(QStringLiteral("&Copy Value"));
    menu.addAction(QStringLiteral("Copy"));
    // The first match in menu order wins: "Copy" gives "&Copy Value", not the exact "Copy" added
    // after it. Case counts, so "copy" finds nothing.
    const std::pair<const char*, QAction*> cases[] = {{"Copy", copyValue},
                                                      {"Copy V", copyValue},
                                                      {"copy", nullptr},
                                                      {"Value", nullptr},
                                                      {"Paste", pasteCopy}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CPopupMenu::FindAction(&menu, QString::fromUtf8(text)), expected) << text;
    EXPECT_EQ(CPopupMenu::FindAction(nullptr, QStringLiteral("Copy")), nullptr);
}

TEST(PopupMenu, AddActionsGivesCopyAndPasteTheirIcons)
{
    QMenu other;
    QAction* refresh = other.addAction(QStringLiteral("Refresh"));
    // With neither action present the call must add no entry and leave the others' icons alone.
    CPopupMenu::AddCopyPasteActions(&other);
    EXPECT_EQ(other.actions().size(), 1);
    EXPECT_TRUE(refresh->icon().isNull());

    QAction copy(QStringLiteral("&Copy"));
    QAction paste(QStringLiteral("&Paste"));
    QAction clear(QStringLiteral("Clear"));
    CPopupMenu menu(QPoint(-1000, -1000));
    menu.AddActions({&clear, &copy, &paste});
    EXPECT_EQ(menu.actions(), (QList<QAction*>{&clear, &copy, &paste}));
    EXPECT_FALSE(copy.icon().isNull());
    EXPECT_FALSE(paste.icon().isNull());
    EXPECT_TRUE(clear.icon().isNull());
}

TEST(PopupMenu, SeparatorsPlainAndTitled)
{
    // A null menu must be tolerated; the check is that the call returns.
    Gui::AddMenuSeparator(nullptr, QStringLiteral("Display"));
    QMenu menu;
    // Without a title nothing is added to an empty menu, so no menu starts with a bare line. A
    // titled separator is added even as the first entry.
    Gui::AddMenuSeparator(&menu, QString());
    EXPECT_TRUE(menu.actions().isEmpty());
    Gui::AddMenuSeparator(&menu, QStringLiteral("Display"));
    ASSERT_EQ(menu.actions().size(), 1);
    auto* titled = qobject_cast<QWidgetAction*>(menu.actions()[0]);
    ASSERT_NE(titled, nullptr);
    auto* separator = qobject_cast<CMenuSeparator*>(titled->defaultWidget());
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->ui->label->text(), QStringLiteral("Display"));
    EXPECT_EQ(titled->parent(), &menu);
    Gui::AddMenuSeparator(&menu, QString());
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[1]->parent(), &menu);

    menu.addAction(QStringLiteral("Hex"));
    CScriptedPrompter::Get().ExpectMenu(QStringLiteral("Hex"));
    EXPECT_EQ(Prompt::ExecMenu(&menu, QPoint())->text(), QStringLiteral("Hex"));
    EXPECT_EQ(CScriptedPrompter::Get().lastMenuEntries, (QStringList{"- Display -", "-", "Hex"}));
}

TEST(PopupMenu, ParentIsTheWidgetUnderThePoint)
{
    QTreeView tree;
    tree.setGeometry(100, 100, 300, 200);
    tree.show();
    // A widget can be found by its screen position only once its window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QPoint point = tree.viewport()->mapToGlobal(QPoint(20, 20));
    CPopupMenu menu(point);
    // The viewport covers the tree at this point, so the innermost widget is expected, not the
    // tree.
    EXPECT_EQ(menu.parentWidget(), tree.viewport());
    CPopupMenu nowhere(QPoint(-500, -500));
    EXPECT_EQ(nowhere.parentWidget(), nullptr);
}

} // namespace
