#include "gui/framework/DockWindow.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/framework/Window.h"
#include "script/Action.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSettings>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionDockWidget>
#include <QStylePainter>

#include <utility>

namespace {

void OpenPersistentStateGroup(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(QStringLiteral("Windows"));
    settings.beginGroup(QStringLiteral("HasPersistentState"));
}

// The titles of the docks shown since their records were last written. A settings write waits
// for the disk (its lock file and the file itself are synced): the records go with the next save
// of the layout instead of at a dock's first show, which may come in the middle of a halt.
QStringList& ShownTitles()
{
    static QStringList titles;
    return titles;
}

bool IsTitleButton(const QObject* object)
{
    const QString name = object->objectName();
    return name == QLatin1String("qt_dockwidget_closebutton") ||
           name == QLatin1String("qt_dockwidget_floatbutton");
}

// The dock frame makes its title buttons and shows them in its constructor, and a widget is
// polished when it is shown, even inside a hidden parent: under the main window's style sheet
// that is a style sheet match per button, for docks most of which stay hidden. While a frame is
// made its buttons' polish is held back; the frame polishes them before it is first shown.
class CTitleButtonPolishHold : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::Polish && IsTitleButton(watched) &&
               qobject_cast<QDockWidget*>(watched->parent());
    }

    // Returns the parent, so that the frame's constructor can call it before the base class's.
    QWidget* Begin(QWidget* parent)
    {
        if (m_depth++ == 0) QCoreApplication::instance()->installEventFilter(this);
        return parent;
    }

    void End()
    {
        if (--m_depth == 0) QCoreApplication::instance()->removeEventFilter(this);
    }

private:
    int m_depth = 0;
};

CTitleButtonPolishHold& TitleButtonPolishHold()
{
    static CTitleButtonPolishHold hold;
    return hold;
}

// Showing a window polishes it with all its children, hidden docks and their windows included:
// under the main window's style sheet a style sheet match per widget, for docks most of which stay
// hidden. The polish of a frame hidden when its window shows, and of the widgets inside a frame
// that has not been shown yet, waits: the frame keeps them and polishes itself and them, in the
// same order, before it is first shown. Windows inside a frame (menus, dialogs) are polished as
// they show.
class CContentPolishHold : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) return false;
        if (auto* dock = qobject_cast<CDockWindow*>(widget)) return dock->HoldOwnPolish();
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* dock = qobject_cast<CDockWindow*>(parent)) return dock->HoldPolish(widget);
            if (parent->isWindow()) break;
        }
        return false;
    }
};

void InstallContentPolishHold()
{
    static CContentPolishHold* hold = [] {
        auto* filter = new CContentPolishHold();
        // Gone with the application, whose event filter it is.
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }();
    Q_UNUSED(hold);
}

// The application's style, asked once for the picture of the title bar's normal (float) button.
class CFrameHostStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (pixmap != SP_TitleBarNormalButton) return QProxyStyle::standardIcon(pixmap, option, widget);
        if (m_floatIcon.isNull()) m_floatIcon = QProxyStyle::standardIcon(pixmap, option, widget);
        return m_floatIcon;
    }

private:
    mutable QIcon m_floatIcon;
};

} // namespace

QStyle* CDockWindow::FrameHostStyle()
{
    // One for the application, made again should its style change; the widgets that use it go
    // before the application.
    static QPointer<CFrameHostStyle> style;
    const QString name = QApplication::style()->name();
    if (name.isEmpty()) return nullptr;
    if (!style || style->baseStyle()->name() != name) {
        QStyle* base = QStyleFactory::create(name);
        if (!base) return nullptr;
        style = new CFrameHostStyle(base);
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

CDockWindow::CDockWindow(QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(TitleButtonPolishHold().Begin(parent), flags)
{
    TitleButtonPolishHold().End();
    InstallContentPolishHold();
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    setFocusPolicy(Qt::StrongFocus);
}

void CDockWindow::PolishTitleButtons()
{
    if (m_titleButtonsPolished) return;
    m_titleButtonsPolished = true;
    // What showing them would have done, with the style the frame has now.
    for (QObject* child : children()) {
        auto* button = qobject_cast<QWidget*>(child);
        if (!button || !IsTitleButton(button) || button->testAttribute(Qt::WA_WState_Polished)) continue;
        QEvent polish(QEvent::Polish);
        QCoreApplication::sendEvent(button, &polish);
        QChildEvent polished(QEvent::ChildPolished, button);
        QCoreApplication::sendEvent(this, &polished);
    }
}

bool CDockWindow::HoldOwnPolish()
{
    if (m_shown || !isHidden()) return false;
    m_ownPolishHeld = true;
    return true;
}

bool CDockWindow::HoldPolish(QWidget* widget)
{
    // The title buttons have their own hold.
    if (m_shown || IsTitleButton(widget)) return false;
    m_heldPolish.append(widget);
    return true;
}

void CDockWindow::PolishHeldWidgets()
{
    m_shown = true;
    if (std::exchange(m_ownPolishHeld, false) && !testAttribute(Qt::WA_WState_Polished)) {
        QEvent polish(QEvent::Polish);
        QCoreApplication::sendEvent(this, &polish);
    }
    if (m_heldPolish.isEmpty()) return;
    // What showing them would have done, in the order it would have done it.
    for (const QPointer<QWidget>& widget : std::exchange(m_heldPolish, {})) {
        if (!widget || widget->testAttribute(Qt::WA_WState_Polished)) continue;
        QEvent polish(QEvent::Polish);
        QCoreApplication::sendEvent(widget, &polish);
    }
}

void CDockWindow::setVisible(bool visible)
{
    // A style sheet costs a style of its own per dock: a dock gets its title style when it first
    // shows, before it is polished, rather than for every hidden dock at start.
    // The form's frame holds a placeholder until its window is set.
    if (visible && qobject_cast<CWindow*>(GetContent()) == nullptr) emit ContentWanted();
    if (visible && !property("focused").isValid()) UpdateStyleSheet(m_focused);
    // A window that put off its form builds it before it is first seen.
    if (CWindow* window = visible ? qobject_cast<CWindow*>(GetContent()) : nullptr) window->EnsureForm();
    if (visible) PolishHeldWidgets();
    if (visible && m_pendingContent) QDockWidget::setWidget(std::exchange(m_pendingContent, nullptr));
    if (visible) PolishTitleButtons();
    QDockWidget::setVisible(visible);
}

void CDockWindow::SetContent(QWidget* content)
{
    if (isHidden()) {
        // Held as a child of the frame, out of its layout, until the frame shows.
        if (content) content->setParent(this);
        m_pendingContent = content;
        return;
    }
    m_pendingContent = nullptr;
    setWidget(content);
}

QWidget* CDockWindow::GetContent() const
{
    return m_pendingContent ? m_pendingContent.data() : widget();
}

QString CDockWindow::NormalStyleSheet()
{
    return QStringLiteral("QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
                          "QDockWidget::close-button {background: transparent}"
                          "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
                          "QDockWidget::close-button {subcontrol-position:right}"
                          "QDockWidget::float-button {padding: 0px; icon-size:0px}"
                          "QDockWidget::float-button {subcontrol-position:right}"
                          "QDockWidget::title {text-align: left}"
                          "QDockWidget::title {padding-left: 3px}"
                          "QDockWidget::title {padding-bottom: 1px}"
                          "QDockWidget::title {padding-top: 1px}"
                          "QDockWidget::title {border-top: 1px solid palette(light)}"
                          "QDockWidget::title {border-bottom: 1px solid palette(dark)}");
}

QString CDockWindow::FocusedStyleSheet(const QColor& color)
{
    // The rules of the focused title on top of the normal ones; they hold while the dock's
    // "focused" property is true.
    const QString name = color.name();
    return QStringLiteral(
               "QDockWidget[focused=\"true\"] {titlebar-close-icon: "
               "url(:/Resources/Icons/titlebar-close-icon-white.png)}"
               "QDockWidget[focused=\"true\"]::title {border-top: 1px solid dark blue}"
               "QDockWidget[focused=\"true\"]::title {background: qlineargradient(spread:pad, x1:0, y1:0, "
               "x2:1, y2:0, stop:0.140704 ") +
           name + QStringLiteral(", stop:1 ") + name +
           QStringLiteral(")}QDockWidget[focused=\"true\"] {font-weight:bold; color: white}");
}

QString CDockWindow::TitleStyleSheet(const QColor& focusedColor)
{
    return NormalStyleSheet() + FocusedStyleSheet(focusedColor);
}

void CDockWindow::UpdateStyleSheet(bool focused)
{
    const QVariant shown = property("focused");
    // The focused rules match the property when it is true: unset and false select the same
    // title, and a dock first shown unfocused needs no restyle (a polish of its own, besides the
    // one showing gives it).
    const bool titleChanges = focused != shown.toBool();
    m_focused = focused;
    if (!shown.isValid() || titleChanges) setProperty("focused", focused);
    // One sheet holds both titles: a change of focus polishes the dock alone again, where a new
    // sheet would polish every widget of its window. The main window may hold the sheet for all
    // its docks; a dock elsewhere sets its own.
    const QString sheet = TitleStyleSheet(Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK));
    const QWidget* host = parentWidget();
    if ((!host || !host->styleSheet().contains(sheet)) && sheet != styleSheet()) {
        setStyleSheet(sheet);
    } else if (titleChanges) {
        style()->unpolish(this);
        style()->polish(this);
        // The close button takes the icon of the new title.
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(this, &styleChange);
        update();
    }
}

QSize CDockWindow::GetTitleWidth() const
{
    // Asked again for the same font and title (the main window applies its fonts to a dock as it
    // first shows, and the show asks once more): the bold text is measured once.
    const QString title = windowTitle();
    if (m_titleWidth < 0 || m_titleWidthTitle != title || m_titleWidthFont != font()) {
        QFont bold = font();
        m_titleWidthFont = bold;
        m_titleWidthTitle = title;
        bold.setBold(true);
        m_titleWidth = QFontMetrics(bold).horizontalAdvance(title + QStringLiteral("----"));
    }
    return QSize(m_titleWidth, 38);
}

bool CDockWindow::HasPersistentState() const
{
    if (ShownTitles().contains(windowTitle())) return true;
    QSettings settings;
    OpenPersistentStateGroup(settings);
    return settings.value(windowTitle(), false).toBool();
}

void CDockWindow::SetPersistentState()
{
    if (!ShownTitles().contains(windowTitle())) ShownTitles().append(windowTitle());
}

void CDockWindow::WritePersistentStates(QSettings& settings)
{
    QStringList& titles = ShownTitles();
    if (titles.isEmpty()) return;
    OpenPersistentStateGroup(settings);
    // A record already there is not written again.
    for (const QString& title : titles) {
        if (!settings.value(title, false).toBool()) settings.setValue(title, true);
    }
    for (int group = 0; group < 3; ++group)
        settings.endGroup();
    titles.clear();
}

bool CDockWindow::HasStyledFrame() const
{
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = QRect(QPoint(0, 0), QPoint(2, 2));
    {
        QPainter painter(&image);
        style()->drawPrimitive(QStyle::PE_IndicatorDockWidgetResizeHandle, &option, &painter, this);
    }
    const QRgb centre = image.pixel(1, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (image.pixel(x, y) != centre) return true;
    return false;
}

void CDockWindow::showEvent(QShowEvent* event)
{
    UpdateStyleSheet(false);
    // A frame shown with its parent, not through setVisible.
    PolishHeldWidgets();
    PolishTitleButtons();
    SetPersistentState();
    setMinimumSize(GetTitleWidth());
    QDockWidget::showEvent(event);
}

void CDockWindow::closeEvent(QCloseEvent* event)
{
    // The command hides the dock; the dock never closes itself.
    event->ignore();
    const CWindow* window = qobject_cast<CWindow*>(GetContent());
    const QString name = window ? window->windowTitle() : windowTitle();
    Action::Execute(Action::CMD_WindowClose, name);
}

void CDockWindow::keyPressEvent(QKeyEvent* event)
{
    CWindow* window = qobject_cast<CWindow*>(GetContent());
    if (!window) return;
    const QString text = Gui::GetKeyText(event);
    if (text.isEmpty()) return;
    // The key text orders modifiers its own way: compare sequences, not texts.
    const QKeySequence key(text, QKeySequence::PortableText);
    const QList<QAction*> actions = window->actions();
    for (QAction* action : actions) {
        if (!action->shortcut().isEmpty() && action->shortcut() == key) action->trigger();
    }
}

void CDockWindow::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    if (isFloating()) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameDockWidget, frame);
    }
    QStyleOptionDockWidget title;
    initStyleOption(&title);
    // The window may decorate its title (an address, a count); the bar shows it as it is now.
    if (const QWidget* content = GetContent(); content && !content->windowTitle().isEmpty())
        title.title = content->windowTitle();
    painter.drawControl(QStyle::CE_DockWidgetTitle, title);
}
