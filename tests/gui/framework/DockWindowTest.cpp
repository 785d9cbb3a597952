// The dock frame: close through the command, key forwarding, the shown-once record, the minimum
// size and the styled-frame probe.
#include "ScopedSetting.h"
#include "WindowSupport.h"

#include "gui/framework/Colors.h"
#include "script/Action.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using DockWindow = WindowTest;

TEST_F(DockWindow, CloseButtonRunsWindowClose)
{
    CDockWindow* dock = host->watched->GetDock();
    dock->close();
    EXPECT_EQ(Action::GetArgs(Action::CMD_WindowClose), QStringList{"Watched Data"});
    EXPECT_TRUE(dock->isHidden());
    ASSERT_EQ(Action::Execute(Action::CMD_WindowShow, "Watched Data"), 0);
    EXPECT_FALSE(dock->isHidden());

    // A title no window answers to leaves the dock open.
    host->watched->setWindowTitle(QStringLiteral("Watched Data @ 0x20000000"));
    dock->close();
    EXPECT_EQ(Action::GetError(Action::CMD_WindowClose), "unknown window");
    EXPECT_FALSE(dock->isHidden());
}

TEST_F(DockWindow, KeyOnTheDockTriggersEveryActionWithThatShortcut)
{
    CDemoWindow* window = host->watched;
    int first = 0;
    int second = 0;
    int other = 0;
    for (int* count : {&first, &second, &other}) {
        QAction* action = new QAction(window);
        action->setShortcut(QKeySequence(count == &other ? "Ctrl+K" : "Ctrl+Shift+Alt+K"));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, [count] { ++*count; });
        window->addAction(action);
    }
    // The focus on the dock itself, as when its title bar was clicked; the modifiers in another
    // order than the key text puts them.
    window->GetDock()->setFocus();
    QTest::keyClick(window->GetDock(), Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 0);
}

// The record of a shown dock waits in memory for the next save of the layout: a show writes no
// settings file (which waits for the disk).
TEST_F(DockWindow, ShowingRecordsThePersistentState)
{
    CDockWindow* dock = host->callStack->GetDock();
    // The records written here go with the test: a later one finds none.
    const ScopedSetting records(QStringLiteral("AppData/Windows/HasPersistentState"));
    const QString key = QStringLiteral("AppData/Windows/HasPersistentState/Call Stack");
    EXPECT_TRUE(dock->HasPersistentState());
    EXPECT_FALSE(QSettings().value(key).toBool());
    {
        QSettings settings;
        CDockWindow::WritePersistentStates(settings);
    }
    EXPECT_TRUE(QSettings().value(key).toBool());
    EXPECT_TRUE(dock->HasPersistentState());

    CDockWindow fresh;
    fresh.setWindowTitle(QStringLiteral("Never Shown"));
    EXPECT_FALSE(fresh.HasPersistentState());
}

TEST_F(DockWindow, MinimumSizeIsTheBoldTitleWidth)
{
    for (int points : {7, 9, 14}) {
        CDockWindow* dock = host->watched->GetDock();
        QFont font = dock->font();
        font.setPointSize(points);
        dock->setFont(font);
        dock->hide();
        dock->show();
        font.setBold(true);
        const int width = QFontMetrics(font).horizontalAdvance("Watched Data----");
        EXPECT_EQ(dock->minimumSize(), QSize(width, 38)) << points;
    }
}

TEST_F(DockWindow, StyleSheetsAndFrameProbe)
{
    CDockWindow* dock = host->watched->GetDock();
    // One sheet holds both titles; the focus picks one through the dock's property, and only the
    // title turns bold.
    dock->UpdateStyleSheet(true);
    EXPECT_TRUE(dock->IsFocused());
    EXPECT_TRUE(dock->property("focused").toBool());
    const QString colour = Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK).name();
    const QString sheet = dock->styleSheet();
    EXPECT_TRUE(sheet.startsWith(CDockWindow::NormalStyleSheet()));
    EXPECT_TRUE(sheet.contains("stop:0.140704 " + colour + ", stop:1 " + colour + ")}"));
    EXPECT_TRUE(sheet.contains("titlebar-close-icon-white.png"));
    EXPECT_TRUE(dock->font().bold());
    EXPECT_FALSE(host->watched->font().bold());
    dock->UpdateStyleSheet(false);
    EXPECT_FALSE(dock->IsFocused());
    EXPECT_FALSE(dock->property("focused").toBool());
    EXPECT_EQ(dock->styleSheet(), sheet);
    EXPECT_FALSE(dock->font().bold());
}

struct CTitledPair
{
    QDockWidget* plain;
    CDockWindow* dock;
};

// A plain dock widget and one of ours with the same title, side by side in `frame` under the
// title sheet; ours is hidden.
CTitledPair MakeTitledPair(QMainWindow& frame)
{
    frame.setStyleSheet(CDockWindow::TitleStyleSheet(Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK)));
    auto* plain = new QDockWidget(QStringLiteral("Title"), &frame);
    auto* dock = new CDockWindow(&frame);
    dock->setWindowTitle(QStringLiteral("Title"));
    frame.addDockWidget(Qt::LeftDockWidgetArea, plain);
    frame.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    return {plain, dock};
}

// The title buttons a frame makes in its constructor are polished when the frame first shows,
// not while it stays hidden; shown, they look and measure as the buttons of a plain dock widget
// made under the same sheet, whose buttons were polished at once.
TEST_F(DockWindow, TitleButtonsArePolishedAtTheFirstShowAndLookTheSame)
{
    QMainWindow frame;
    const auto [plain, dock] = MakeTitledPair(frame);
    const auto buttons = [](QDockWidget* owner) {
        return QList<QWidget*>{owner->findChild<QWidget*>(QStringLiteral("qt_dockwidget_closebutton")),
                               owner->findChild<QWidget*>(QStringLiteral("qt_dockwidget_floatbutton"))};
    };
    for (QWidget* button : buttons(dock)) {
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->testAttribute(Qt::WA_WState_Polished));
    }
    frame.resize(400, 200);
    frame.show();
    for (QWidget* button : buttons(dock))
        EXPECT_FALSE(button->testAttribute(Qt::WA_WState_Polished));

    dock->show();
    QCoreApplication::processEvents();
    const QList<QWidget*> ours = buttons(dock);
    const QList<QWidget*> theirs = buttons(plain);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ours[i]->testAttribute(Qt::WA_WState_Polished));
        EXPECT_EQ(ours[i]->isVisible(), theirs[i]->isVisible());
        EXPECT_EQ(ours[i]->size(), theirs[i]->size());
        EXPECT_EQ(ours[i]->minimumSize(), theirs[i]->minimumSize());
        EXPECT_EQ(ours[i]->sizeHint(), theirs[i]->sizeHint());
        EXPECT_EQ(ours[i]->grab().toImage(), theirs[i]->grab().toImage());
    }
    // The close button takes its height from the sheet's rule.
    EXPECT_EQ(ours[0]->minimumHeight(), 16);
}

// Frames made in a window that has the frame host style ask the application's style once for the
// float button's picture; shown, a frame there looks, measures and has the buttons of one made in a
// window of the application's own style.
TEST_F(DockWindow, FramesUnderTheHostStyleShareTheFloatPictureAndLookTheSame)
{
    QMainWindow ownStyle;
    QMainWindow hostStyle;
    ASSERT_NE(CDockWindow::FrameHostStyle(), nullptr);
    hostStyle.setStyle(CDockWindow::FrameHostStyle());
    CDockWindow* theirs = MakeTitledPair(ownStyle).dock;
    CDockWindow* ours = MakeTitledPair(hostStyle).dock;
    auto* other = new CDockWindow(&hostStyle);
    other->hide();
    const auto floatIcon = [](const QDockWidget* owner) {
        return owner->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_floatbutton"))->icon();
    };
    EXPECT_EQ(floatIcon(ours).cacheKey(), floatIcon(other).cacheKey());
    EXPECT_NE(floatIcon(ours).cacheKey(), floatIcon(theirs).cacheKey());

    for (QMainWindow* frame : {&ownStyle, &hostStyle}) {
        frame->resize(400, 200);
        frame->show();
        frame->findChildren<CDockWindow*>().first()->show();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(floatIcon(ours).pixmap(16, 16).toImage(), floatIcon(theirs).pixmap(16, 16).toImage());
    EXPECT_EQ(ours->size(), theirs->size());
    EXPECT_EQ(ours->minimumSizeHint(), theirs->minimumSizeHint());
    EXPECT_EQ(ours->grab().toImage(), theirs->grab().toImage());
    for (const char* name : {"qt_dockwidget_closebutton", "qt_dockwidget_floatbutton"}) {
        SCOPED_TRACE(name);
        const auto* a = ours->findChild<QAbstractButton*>(QLatin1String(name));
        const auto* b = theirs->findChild<QAbstractButton*>(QLatin1String(name));
        EXPECT_EQ(a->geometry(), b->geometry());
        EXPECT_EQ(a->isVisible(), b->isVisible());
        EXPECT_EQ(a->icon().pixmap(16, 16).toImage(), b->icon().pixmap(16, 16).toImage());
    }
}

// A frame hidden when its window shows is polished at its own first show, not with the window;
// shown, it looks and measures as a plain dock widget made under the same sheet, polished at once.
TEST_F(DockWindow, HiddenFrameIsPolishedAtItsFirstShowAndLooksTheSame)
{
    QMainWindow frame;
    const auto [plain, dock] = MakeTitledPair(frame);
    frame.resize(400, 200);
    frame.show();
    EXPECT_TRUE(plain->testAttribute(Qt::WA_WState_Polished));
    EXPECT_FALSE(dock->testAttribute(Qt::WA_WState_Polished));

    dock->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->testAttribute(Qt::WA_WState_Polished));
    EXPECT_EQ(dock->palette(), plain->palette());
    EXPECT_EQ(dock->font(), plain->font());
    // The title bars, as wide as the narrower of the two (a plain dock without content is all
    // title).
    const QRect title(0, 0, std::min(dock->width(), plain->width()), plain->minimumSizeHint().height());
    EXPECT_EQ(dock->grab(title).toImage(), plain->grab(title).toImage());
}

// A small form whose look depends on the sheet: a styled button and a label in a box.
QWidget* MakeStyledContent()
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    auto* button = new QPushButton(QStringLiteral("Press"), content);
    button->setObjectName(QStringLiteral("button"));
    auto* label = new QLabel(QStringLiteral("Label"), content);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(button);
    layout->addWidget(label);
    return content;
}

constexpr const char* kContentSheet = "QPushButton {padding: 9px; color: red; background: yellow}"
                                      "QLabel {padding: 5px; color: blue}";

// The widgets inside a frame that was never shown are polished when it first shows, not when the
// main window shows (which polishes every widget below it, hidden ones too); shown, the window
// looks and measures as the same window in a plain dock widget. Shown through the main window
// (never hidden), through show(), and through a restored layout.
TEST_F(DockWindow, ContentIsPolishedAtTheFirstShowAndLooksTheSame)
{
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        QMainWindow frame;
        frame.setStyleSheet(QString::fromLatin1(kContentSheet));
        auto* plain = new QDockWidget(QStringLiteral("Title"), &frame);
        plain->setObjectName(QStringLiteral("plain"));
        plain->setWidget(MakeStyledContent());
        auto* dock = new CDockWindow(&frame);
        dock->setObjectName(QStringLiteral("ours"));
        dock->setWindowTitle(QStringLiteral("Title"));
        frame.addDockWidget(Qt::LeftDockWidgetArea, plain);
        frame.addDockWidget(Qt::RightDockWidgetArea, dock);
        // A layout in which the dock shows, as a restored perspective brings it.
        const QByteArray state = frame.saveState();
        if (path > 0) dock->hide();
        QWidget* content = MakeStyledContent();
        dock->SetContent(content);
        const QList<QWidget*> ours = {content, content->findChild<QWidget*>(QStringLiteral("button")),
                                      content->findChild<QWidget*>(QStringLiteral("label"))};
        frame.resize(500, 300);
        frame.show();
        if (path > 0) {
            for (QWidget* widget : ours)
                EXPECT_FALSE(widget->testAttribute(Qt::WA_WState_Polished)) << widget->objectName().toStdString();
            if (path == 1)
                dock->show();
            else
                ASSERT_TRUE(frame.restoreState(state));
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(dock->isVisible());
        const QWidget* theirContent = plain->widget();
        const QList<const QWidget*> theirs = {theirContent, theirContent->findChild<QWidget*>(QStringLiteral("button")),
                                              theirContent->findChild<QWidget*>(QStringLiteral("label"))};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(ours[i]->testAttribute(Qt::WA_WState_Polished));
            EXPECT_EQ(ours[i]->sizeHint(), theirs[i]->sizeHint());
            EXPECT_EQ(ours[i]->minimumSizeHint(), theirs[i]->minimumSizeHint());
            EXPECT_EQ(ours[i]->palette(), theirs[i]->palette());
        }
        EXPECT_EQ(ours[1]->grab().toImage(), const_cast<QWidget*>(theirs[1])->grab().toImage());
        // The frames' title bars differ in height: the part both labels show.
        const QRect both(QPoint(), ours[2]->size().boundedTo(theirs[2]->size()));
        EXPECT_EQ(ours[2]->grab(both).toImage(), const_cast<QWidget*>(theirs[2])->grab(both).toImage());
    }
}

// Counts the style changes a widget is sent.
class CStyleChangeCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) ++count;
        return false;
    }
    int count = 0;
};

// Under its host's sheet a dock first shown without the focus keeps the normal title it was
// polished with: no restyle of its own. The focus then switches the title and back.
TEST_F(DockWindow, FirstShowWithoutFocusRestylesNothing)
{
    QMainWindow frame;
    frame.setStyleSheet(CDockWindow::TitleStyleSheet(Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK)));
    auto* dock = new CDockWindow(&frame);
    dock->setWindowTitle(QStringLiteral("Title"));
    frame.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    frame.resize(400, 200);
    frame.show();
    CStyleChangeCounter counter;
    dock->installEventFilter(&counter);

    dock->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(dock->IsFocused());
    EXPECT_TRUE(dock->property("focused").isValid());
    EXPECT_FALSE(dock->property("focused").toBool());
    EXPECT_FALSE(dock->font().bold());
    EXPECT_EQ(dock->styleSheet(), "");

    dock->UpdateStyleSheet(true);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(dock->font().bold());
    dock->UpdateStyleSheet(true);
    EXPECT_EQ(counter.count, 1);
    dock->UpdateStyleSheet(false);
    EXPECT_EQ(counter.count, 2);
    EXPECT_FALSE(dock->font().bold());
    dock->removeEventFilter(&counter);
}

// Draws the dock resize handle as a one-pixel line, or not at all.
class CHandleStyle : public QProxyStyle
{
public:
    explicit CHandleStyle(bool draws) : QProxyStyle(QStringLiteral("Fusion")), m_draws(draws) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorDockWidgetResizeHandle) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        } else if (m_draws) {
            painter->fillRect(QRect(option->rect.topLeft(), QSize(1, option->rect.height())), Qt::black);
        }
    }

private:
    bool m_draws;
};

TEST_F(DockWindow, StyledFrameProbeLooksForAVisibleHandle)
{
    for (bool draws : {false, true}) {
        CHandleStyle style(draws);
        CDockWindow dock;
        dock.setStyleSheet(QString());
        dock.setStyle(&style);
        EXPECT_EQ(dock.HasStyledFrame(), draws);
    }
    CDockWindow* dock = host->watched->GetDock();
    EXPECT_EQ(dock->allowedAreas(),
              Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
}

} // namespace
