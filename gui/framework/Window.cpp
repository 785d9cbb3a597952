/*
 * Provides the base behaviour of the program's windows: standard actions, window state, the text
 * of an empty window and the response to device events. Setters such as SetEnabled and
 * SetDisplayFormat emit a signal that ConnectSignals ties to a virtual slot, so a derived window
 * adapts by overriding the slot. Halt, reset and step events meet in RefreshAt, which decides
 * whether Update runs, and OnContentChanged shows or hides the central widget. The clear and
 * format actions run script commands with the window's name instead of acting directly. A form can
 * be put off, and EnsureForm builds it before a show or a command needs it.
 */
#include "gui/framework/Window.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/ToolTip.h"
#include "script/Action.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace {

// The display formats and the script constants the format actions run the command with.
struct FormatInfo
{
    int format;
    const char* constant;
};
// The numbers are the values m_displayFormat is compared with: 2, 10 and 16 match the number base,
// while 8 means characters, not octal.
constexpr FormatInfo kAuto{0, "DISPLAY_FORMAT_AUTO"};
constexpr FormatInfo kBinary{2, "DISPLAY_FORMAT_BINARY"};
constexpr FormatInfo kDec{10, "DISPLAY_FORMAT_DEC"};
constexpr FormatInfo kHex{16, "DISPLAY_FORMAT_HEX"};
constexpr FormatInfo kChar{8, "DISPLAY_FORMAT_CHAR"};

// A distance larger than any scroll range.
constexpr int kScrollAll = 65535;

// CustomizeAction gets these two commands as plain ints; if the command list shifts, the build
// stops here.
static_assert(Action::CMD_WinAdd == 287 && Action::CMD_WinClear == 288,
              "the customised actions keep their numbers");

bool IsTriggeredSignal(QObject* sender, const char* signal)
{
    // SIGNAL() may append the source location after a NUL; qstrcmp stops there.
    return qobject_cast<QAction*>(sender) && signal && qstrcmp(signal, "2triggered()") == 0;
}

// The clear question names what is cleared after the nearest window of the action.
QString ClearPostfixOfAction(QAction* action)
{
    // A null action, or one whose parent is no widget, leads to a null window and an empty
    // postfix.
    CWindow* window = FindParentWindow(qobject_cast<QWidget*>(action ? action->parent() : nullptr));
    return window ? window->GetClearAllPostfix() : QString();
}

// Starts at the widget itself, so a window or dock passed in is its own result.
template <class T> T* FindAncestorOrSelf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (T* found = qobject_cast<T*>(w)) return found;
    }
    return nullptr;
}

} // namespace

CWindow::CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    setObjectName(name);
    // QMainWindow makes itself a top-level window; Qt::Widget turns it back into a plain child
    // that can sit in a dock.
    setWindowFlags(Qt::Widget);
    // Makes the actions, so it has to come before the format group and ConnectSignals, which use
    // them.
    BuildForm();
    Action::LinkWindowActions(this);
    setFocusPolicy(Qt::StrongFocus);

    m_displayFormatGroup = new QActionGroup(this);
    m_displayFormatGroup->setExclusive(true);
    for (QAction* action :
         {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar,
          actionWinSetDisplayFormatDec, actionWinSetDisplayFormatHex})
        m_displayFormatGroup->addAction(action);

    // The texts are looked up by GetWindowState() when OnPaint finds the window empty of content
    // to draw over.
    m_emptyTexts[STATE_NOT_CONNECTED] = QStringLiteral("No target connection");
    m_emptyTexts[STATE_RUNNING] = QStringLiteral("Program running");
    m_emptyTexts[STATE_HALTED] = QStringLiteral("No data");

    // Each window sets the same function, so repeating the call changes nothing.
    MsgBox::SetClearPostfixLookup(ClearPostfixOfAction);
    CWindow::ConnectSignals();
}

namespace {
// Copied into a window when it calls DeferForm; a later change does not touch windows that have
// already asked.
bool g_formsDeferred = false;
}

namespace Gui {

namespace {
WindowMaker g_windowMaker = nullptr;
} // namespace

void SetWindowMaker(WindowMaker maker)
{
    g_windowMaker = maker;
}

WindowMaker GetWindowMaker()
{
    return g_windowMaker;
}

} // namespace Gui

void CWindow::SetFormsDeferred(bool deferred)
{
    g_formsDeferred = deferred;
}

// Returns whether the caller is to skip building its form now. After true, the form comes from
// BuildDeferredForm, by way of EnsureForm.
bool CWindow::DeferForm()
{
    m_formDeferred = g_formsDeferred;
    return m_formDeferred;
}

void CWindow::EnsureForm()
{
    if (!m_formDeferred) return;
    // Cleared before the build, so a nested EnsureForm call returns at once and the form is not
    // built twice.
    m_formDeferred = false;
    BuildDeferredForm();
}

void CWindow::BuildAsShown(const std::function<void()>& fill)
{
    EnsureForm();
    // While the flag is set IsVisible() answers true, so updates meant for visible windows run
    // although nothing is on screen. The rollback restores the old value on return.
    const QScopedValueRollback<bool> shown(m_buildingAsShown, true);
    if (fill) fill();
    emit VisibilityChanged(true);
    RunPendingUpdate();
}

// Every window makes the same standard actions: each key text is parsed once.
const QKeySequence& CWindow::ParsedKey(const char* text)
{
    // Filled as keys come up and kept for the life of the program. The returned reference is for
    // immediate use, since a later insert can move the entries.
    static QHash<QByteArray, QKeySequence> keys;
    const QByteArray key(text);
    auto found = keys.constFind(key);
    if (found == keys.constEnd()) found = keys.insert(key, QKeySequence(QLatin1String(text)));
    return *found;
}

// The action becomes a child of the window but, unlike those from BuildForm, is not added to it.
// Its shortcut works only once the caller has added it to a widget.
QAction* CWindow::MakeAction(const ActionInfo& info)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(info.name));
    action->setCheckable(info.checkable);
    action->setChecked(info.checked);
    if (info.icon) action->setIcon(Gui::GetIcon(QLatin1String(info.icon)));
    action->setText(QString::fromUtf8(info.text));
    if (info.toolTip) action->setToolTip(QString::fromUtf8(info.toolTip));
    if (info.statusTip) action->setStatusTip(QString::fromUtf8(info.statusTip));
    // The context first: a shortcut is registered anew each time its context changes.
    action->setShortcutContext(info.context);
    if (info.shortcut) action->setShortcut(ParsedKey(info.shortcut));
    action->setEnabled(info.enabled);
    return action;
}

QAction* CWindow::MakeMainWindowAction(const char* name, const char* text, const char* toolTip,
                                       const char* statusTip, const char* icon, const char* shortcut,
                                       bool enabled)
{
    // With Qt::WindowShortcut the key works anywhere in the top-level window, while the keys of
    // BuildForm need the focus inside their own window.
    return MakeAction({.name = name,
                       .text = text,
                       .toolTip = toolTip,
                       .icon = icon,
                       .shortcut = shortcut,
                       .statusTip = statusTip,
                       .enabled = enabled,
                       .context = Qt::WindowShortcut});
}

CWindow::~CWindow()
{
    // The registry must not keep pointers to the actions that go with the window.
    Action::UnlinkWindowActions(this);
}

void CWindow::BuildForm()
{
    // The constructor has already set the name it was given; this covers an empty one.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("Window"));
    resize(271, 236);
    setWindowTitle(QStringLiteral("Window"));

    auto make = [this](const char* name, const QString& text, bool checkable, const char* icon,
                       const char* key) {
        QAction* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setText(text);
        action->setCheckable(checkable);
        if (icon) action->setIcon(Gui::GetIcon(QLatin1String(icon)));
        // The key counts only while the focus is in this window or a child, so many windows can
        // carry the same Alt keys without a clash.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcut(ParsedKey(key));
        addAction(action);
        return action;
    };
    actionWinSetDisplayFormatAuto =
        make("actionWinSetDisplayFormatAuto", QStringLiteral("&Auto"), true, nullptr, "Alt+1");
    actionWinSetDisplayFormatAuto->setChecked(true);
    actionWinSetDisplayFormatBinary =
        make("actionWinSetDisplayFormatBinary", QStringLiteral("&Binary"), true, nullptr, "Alt+4");
    actionWinSetDisplayFormatDec =
        make("actionWinSetDisplayFormatDec", QStringLiteral("&Decimal"), true, nullptr, "Alt+3");
    actionWinSetDisplayFormatHex =
        make("actionWinSetDisplayFormatHex", QStringLiteral("&Hexadecimal"), true, nullptr, "Alt+2");
    actionWinSetDisplayFormatChar =
        make("actionWinSetDisplayFormatChar", QStringLiteral("&Character"), true, nullptr, "Alt+5");
    actionWinClear =
        make("actionWinClear", QStringLiteral("&Clear"), false, ":/Resources/Icons/broom.png", "Alt+Del");
    actionWinAdd = make("actionWinAdd", QStringLiteral("&Add..."), false,
                        ":/Resources/Icons/plus-small-white.png", "Alt++");
}

void CWindow::ConnectSignals()
{
    CCallStack* callStack = CCallStack::GetInstance();
    Connect(callStack, SIGNAL(EvalFrameDone(int)), this, SLOT(OnCallFrameEvaluated(int)));
    Connect(callStack, SIGNAL(EvalFrameFailed(int)), this, SLOT(OnCallFrameEvaluated(int)));
    Connect(callStack, SIGNAL(UnwindComplete()), this, SLOT(OnCallStackUnwinded()));
    Connect(actionWinAdd, SIGNAL(triggered()), this, SLOT(OnActionAddTriggered()));
    Connect(actionWinClear, SIGNAL(triggered()), this, SLOT(OnActionClearTriggered()));
    // All five share one slot, which tells them apart by sender().
    for (QAction* action :
         {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatDec,
          actionWinSetDisplayFormatHex, actionWinSetDisplayFormatChar})
        Connect(action, SIGNAL(triggered()), this, SLOT(OnActionSetDispFormTriggered()));

    // The window's own signals connect by member: every window makes them at start, and a
    // connection by name searches the window's long method table. The slots are virtual, so each
    // reaches the window's own; only the window emits these, so none comes while it is destroyed.
    connect(this, &CWindow::ContentChanged, this, &CWindow::OnContentChanged);
    connect(this, &CWindow::DisplayFormatChanged, this, &CWindow::OnDisplayFormatChanged);
    connect(this, &CWindow::SizeChanged, this, &CWindow::OnSizeChanged);
    connect(this, &CWindow::StateChanged, this, &CWindow::OnStateChanged);
    connect(this, &CWindow::ActivationChanged, this, &CWindow::OnActivationChanged);
    // Two slots have this name: the bool version follows the window's own signal, the two-widget
    // version the application's.
    connect(this, &CWindow::FocusChanged, this, qOverload<bool>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::VisibilityChanged, this, &CWindow::OnVisibilityChanged);
    connect(this, &CWindow::FloatingStateChanged, this, &CWindow::OnFloatingStateChanged);
    // By name: a connection by name is not delivered to a window in the middle of its
    // destruction, which the application's focus changes reach.
    Connect(qApp, SIGNAL(focusChanged(QWidget*, QWidget*)), this, SLOT(OnFocusChanged(QWidget*, QWidget*)));
}

QStringList CWindow::GetNameAliases(const QString& name)
{
    if (name == QLatin1String("Threads")) return {QStringLiteral("Tasks")};
    return {};
}

// The connection is tested first, so a device is asked whether it is halted only while connected.
int CWindow::GetWindowState()
{
    const CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return STATE_NOT_CONNECTED;
    return device->IsHalted() ? STATE_HALTED : STATE_RUNNING;
}

// ---- Operations ----------------------------------------------------------------------------------

void CWindow::Clear()
{
    // The signal leads to OnContentChanged, which reads IsEmpty(), so an override must drop its
    // data before it calls this version.
    emit ContentChanged();
}

void CWindow::Repaint()
{
    update();
}

void CWindow::Update(U32) {}
void CWindow::SetFont(int, QFont&) {}
void CWindow::SetColor(int, QColor&) {}
void CWindow::SetPreference(int, int) {}

void CWindow::SetWindowTitle(QString title)
{
    // An unchanged title stops here and spares the dock a repaint.
    if (title == windowTitle()) return;
    setWindowTitle(title);
    // The dock paints the window's title in its title bar.
    if (QWidget* parent = parentWidget()) parent->update();
}

void CWindow::ShowContextMenu(QPoint point)
{
    if (rect().contains(point)) OnContextMenuRequested(point);
}

void CWindow::SetClearOnHide(bool on)
{
    m_clearOnHide = on;
}

void CWindow::SetClearOnDisconnect(bool on)
{
    m_clearOnDisconnect = on;
}

void CWindow::SetSrcLanguage(ELF_SRC_LANG) {}

void CWindow::SetUpdateMode(WIN_UPDATE_MODES mode)
{
    m_updateMode = mode;
}

void CWindow::SetEmptyWindowText(QString text, int state)
{
    // -1 sets the halted and the not-connected text together and leaves the running text as it is.
    if (state == -1) {
        m_emptyTexts[STATE_HALTED] = text;
        m_emptyTexts[STATE_NOT_CONNECTED] = text;
    } else {
        m_emptyTexts[state] = text;
    }
}

// Apart from QWidget::setEnabled, this switches the window's own m_enabled. StateChanged then
// leads to OnContentChanged, which hides the central widget of a disabled window.
void CWindow::SetEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    emit StateChanged(enabled);
}

void CWindow::SetActive(bool active)
{
    if (active == m_active) return;
    m_active = active;
    emit ActivationChanged(active);
}

void CWindow::ScrollToTop()
{
    // The scroll bar limits the value to its range, so the oversized step ends exactly at the top.
    // The three methods below rely on the same.
    ScrollBy(0, -kScrollAll);
}

void CWindow::ScrollToBottom()
{
    ScrollBy(0, kScrollAll);
}

void CWindow::ScrollToLeft()
{
    ScrollBy(-kScrollAll, 0);
}

void CWindow::ScrollToRight()
{
    ScrollBy(kScrollAll, 0);
}

void CWindow::ScrollBy(int dx, int dy)
{
    // With more bars than one view has, it is unclear which to move.
    const QList<QScrollBar*> bars = findChildren<QScrollBar*>();
    if (bars.isEmpty() || bars.size() > 2) return;
    for (QScrollBar* bar : bars) {
        const int delta = bar->orientation() == Qt::Horizontal ? dx : dy;
        // Added in 64 bits, because a value near INT_MAX plus 65535 would overflow an int. A bar
        // at 300 scrolled to the top gets -65235, which setValue raises to its minimum.
        bar->setValue(int(qBound<qint64>(qint64(INT_MIN), qint64(bar->value()) + delta, qint64(INT_MAX))));
    }
}

void CWindow::ExpandAll() {}
void CWindow::CollapseAll() {}

// Only announces the format: m_displayFormat changes in OnDisplayFormatChanged, so an override
// that leaves out the base version also leaves GetDisplayFormat() unchanged.
void CWindow::SetDisplayFormat(int format)
{
    emit DisplayFormatChanged(format);
}

// Puts hooks around a slot for an action's triggered(). Qt runs slots in the order they were
// connected, so for a slot of this window a trigger runs EnsureForm, OnActionTriggered, the slot,
// then OnActionPerformed. The unique connection keeps EnsureForm single when an action gets
// several slots. Other signals are connected plainly.
void CWindow::Connect(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
    // The hooks connect by member: a connection by name searches the window's long method table.
    auto* action = IsTriggeredSignal(sender, signal) ? static_cast<QAction*>(sender) : nullptr;
    // A command reaching a window whose form was put off finds it built.
    if (action && receiver == this)
        QObject::connect(action, &QAction::triggered, this, &CWindow::EnsureForm, Qt::UniqueConnection);
    if (action) QObject::connect(action, &QAction::triggered, this, &CWindow::OnActionTriggered);
    QObject::connect(sender, signal, receiver, method);
    if (action) QObject::connect(action, &QAction::triggered, this, &CWindow::OnActionPerformed);
}

// Takes the hooks off together with the slot, so a triggered() slot made by Connect should be
// removed here and not by QObject::disconnect. EnsureForm stays connected and returns at once when
// the form exists.
void CWindow::Disconnect(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
    auto* action = IsTriggeredSignal(sender, signal) ? static_cast<QAction*>(sender) : nullptr;
    if (action) QObject::disconnect(action, &QAction::triggered, this, &CWindow::OnActionTriggered);
    QObject::disconnect(sender, signal, receiver, method);
    if (action) QObject::disconnect(action, &QAction::triggered, this, &CWindow::OnActionPerformed);
}

int CWindow::GetDisplayFormat()
{
    return m_displayFormat;
}

// A window in a dock goes by the dock's object name, and this is the name its commands carry. Its
// own name counts only without a parent.
QString CWindow::GetName()
{
    if (const QWidget* parent = parentWidget()) return parent->objectName();
    return objectName();
}

QString CWindow::GetClearAllPostfix()
{
    return GetName();
}

QString CWindow::GetStatusText()
{
    return QString();
}

bool CWindow::HasFocus()
{
    return m_hasFocus;
}

// The base is never empty. The answer of an override decides whether the content shows, whether
// the clear action is offered and whether device events repaint the window.
bool CWindow::IsEmpty()
{
    return false;
}

bool CWindow::IsContentsModifiable()
{
    return m_contentsModifiable;
}

bool CWindow::IsEnabled()
{
    return m_enabled;
}

bool CWindow::IsOpen()
{
    return IsVisible() || IsObscured();
}

// Unlike QWidget::isVisible(), this asks whether some part really shows: a dock behind another tab
// has an empty visible region and counts as not visible. A floating dock counts as visible in any
// case.
bool CWindow::IsVisible()
{
    if (m_buildingAsShown) return true;
    if (const QDockWidget* dock = qobject_cast<QDockWidget*>(parentWidget()))
        return dock->isFloating() || !dock->visibleRegion().isEmpty();
    return !visibleRegion().isEmpty();
}

// True for a window that is open but covered: its parent is not hidden, yet nothing of it shows.
// IsOpen() joins this case with the visible one.
bool CWindow::IsObscured()
{
    const QWidget* parent = parentWidget();
    if (!parent || parent->isHidden()) return false;
    return !IsVisible();
}

bool CWindow::IsFloating()
{
    const CDockWindow* dock = FindParentDockWindow(parentWidget());
    return dock && dock->isFloating();
}

bool CWindow::IsActive()
{
    return m_active;
}

I64 CWindow::PerformAction(int, const QVariant&, const QVariant&, const QVariant&, const QVariant&)
{
    return -1;
}

void CWindow::OnPaint(QWidget* target)
{
    // The main window and a central window never show the empty text.
    if (!target || !FindParentDockWindow(this)) return;
    // The state is read at paint time, so a change of the device shows only after a repaint.
    const QString text = m_emptyTexts.value(GetWindowState());
    const QColor background = palette().color(QPalette::Window);
    QPainter painter(target);
    if (text.isEmpty()) {
        // Without a text only the window itself gets a background; a watched widget is left to its
        // own painting.
        if (target == this) painter.fillRect(rect(), background);
        return;
    }
    painter.fillRect(target->rect(), background);
    // The text gets 20 pixels on the left and right and 10 above and below: one of 100 by 16 has a
    // box of 140 by 36.
    QRect box(0, 0, Gui::GetTextWidth(Gui::FONT_APP, text) + 40, Gui::GetLineHeight(Gui::FONT_APP) + 20);
    box.moveCenter(target->rect().center());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::gray));
    painter.setBrush(background.darker(101));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(Gui::GetFont(Gui::FONT_APP));
    painter.drawText(box, Qt::AlignCenter, text);
}

void CWindow::OnFocusChanged(bool focused)
{
    if (CDockWindow* dock = GetDock()) dock->UpdateStyleSheet(focused);
}

// Each window hears every focus change of the application and reacts only when it is the one that
// gains or loses the focus.
void CWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    auto windowOf = [](QWidget* widget) -> CWindow* {
        if (!widget) return nullptr;
        // A dock holds its window below it, so the search goes down first; a widget inside a
        // window is then resolved by going up.
        if (CWindow* below = FindChildWindow(widget)) return below;
        return FindParentWindow(widget);
    };
    CWindow* oldWindow = windowOf(old);
    CWindow* newWindow = windowOf(now);
    // A move between two widgets of one window is no change for it.
    if (oldWindow == newWindow) return;
    if (newWindow == this) {
        // Set before the signals, so their slots already get the new answer from HasFocus().
        m_hasFocus = true;
        emit FocusChanged(true);
        emit StatusTextChanged();
    } else if (oldWindow == this) {
        m_hasFocus = false;
        emit FocusChanged(false);
    }
}

void CWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (event && acceptDrops() && event->mimeData() &&
        event->mimeData()->hasFormat(QStringLiteral("text/plain")))
        event->acceptProposedAction();
}

void CWindow::OnDragDrop(QDropEvent*) {}

void CWindow::OnDisplayFormatChanged(int format)
{
    m_displayFormat = format;
    UpdateActions();
}

void CWindow::OnSizeChanged(int, int) {}

void CWindow::OnStateChanged(bool)
{
    // Enabling and disabling take the same path, since OnContentChanged reads IsEnabled() itself.
    OnContentChanged();
}

void CWindow::OnStatusChanged() {}
void CWindow::OnFloatingStateChanged(bool) {}

void CWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        // RefreshAt may have skipped the window while it was hidden, so it catches up with the
        // current PC here.
        Update(CDevice::GetInstance()->GetCurrentPC());
    } else if (m_clearOnHide) {
        Clear();
    }
}

void CWindow::OnActivationChanged(bool) {}
void CWindow::OnContextMenuRequested(QPoint) {}
void CWindow::OnTooltipRequested(QPoint) {}
void CWindow::OnSrcLocSelected(CSrcLoc, int) {}
void CWindow::OnFuncSelected(ELF_SYM_HANDLE) {}
void CWindow::OnSymbolSelected(U64) {}
void CWindow::OnInstrSelected(I64) {}

// Brings the window in line with its data: the central widget shows only while the window is
// enabled and not empty. Without a central widget just the size limits, the focus and the actions
// are handled.
void CWindow::OnContentChanged()
{
    LiftFixedSize();
    QWidget* content = centralWidget();
    if (IsEnabled() && !IsEmpty()) {
        if (content) SetContentVisible(true);
        QWidget* proxy = focusProxy();
        // A focused window passes the keyboard on to its proxy, unless the proxy already has it.
        if (HasFocus() && proxy && !proxy->hasFocus()) proxy->setFocus();
    } else if (content) {
        // The window keeps the keyboard focus while its content is hidden.
        const bool hadFocus = HasFocus();
        // Hiding a focused child makes Qt move the focus, which can clear m_hasFocus, so the state
        // is saved before this call.
        SetContentVisible(false);
        if (hadFocus) {
            // With a proxy set, setFocus() would go to that widget and not to the window, so the
            // proxy is dropped first.
            setFocusProxy(nullptr);
            setFocus();
        }
    }
    UpdateActions();
}

void CWindow::OnActionAddTriggered() {}

void CWindow::OnActionClearTriggered()
{
    QAction* action = qobject_cast<QAction*>(sender());
    // Any answer but 1 cancels the clear. Without m_confirmClear no question is asked.
    if (m_confirmClear && MsgBox::ConfirmClear(action) != 1) return;
    Action::Execute(Action::CMD_WindowClear, GetName());
}

void CWindow::OnActionTriggered()
{
    if (QAction* action = qobject_cast<QAction*>(sender())) emit ActionTriggered(action);
}

void CWindow::OnActionPerformed()
{
    if (QAction* action = qobject_cast<QAction*>(sender())) emit ActionPerformed(action);
}

// The command gets the name of the constant, for Hexadecimal DISPLAY_FORMAT_HEX and not 16. A
// sender that is none of the five actions runs nothing, and m_displayFormat is not touched here.
void CWindow::OnActionSetDispFormTriggered()
{
    const QObject* action = sender();
    const char* constant = nullptr;
    if (!action) return;
    if (action == actionWinSetDisplayFormatAuto)
        constant = kAuto.constant;
    else if (action == actionWinSetDisplayFormatBinary)
        constant = kBinary.constant;
    else if (action == actionWinSetDisplayFormatDec)
        constant = kDec.constant;
    else if (action == actionWinSetDisplayFormatHex)
        constant = kHex.constant;
    else if (action == actionWinSetDisplayFormatChar)
        constant = kChar.constant;
    if (!constant) return;
    Action::Execute(Action::CMD_WinSetDisplayFormat, GetName(), QString::fromLatin1(constant));
}

void CWindow::OnCallFrameEvaluated(int) {}
void CWindow::OnCallStackUnwinded() {}

CDockWindow* CWindow::GetDock()
{
    return FindParentDockWindow(this);
}

void CWindow::UpdateContent()
{
    OnContentChanged();
    // OnContentChanged is virtual, so this covers an override that does not end in the base
    // version.
    UpdateActions();
}

// showEvent calls this for the add and clear actions at each show, so an override must bear being
// run repeatedly on the same action.
void CWindow::CustomizeAction(int, QAction*) {}

void CWindow::CreateDisplayFormatMenu(QMenu* menu)
{
    if (!menu) return;
    // The submenu holds the window's own actions, so the check mark set by UpdateActions appears
    // here too. The order follows the keys Alt+1 to Alt+5.
    QMenu* sub = menu->addMenu(QStringLiteral("Display &All As"));
    for (QAction* action :
         {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatHex, actionWinSetDisplayFormatDec,
          actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar})
        sub->addAction(action);
}

void CWindow::SetContentVisible(bool visible)
{
    if (QWidget* content = centralWidget()) content->setVisible(visible);
}

QAction* CWindow::ActionOfFormat(int format) const
{
    if (format == kAuto.format) return actionWinSetDisplayFormatAuto;
    if (format == kBinary.format) return actionWinSetDisplayFormatBinary;
    if (format == kChar.format) return actionWinSetDisplayFormatChar;
    if (format == kDec.format) return actionWinSetDisplayFormatDec;
    if (format == kHex.format) return actionWinSetDisplayFormatHex;
    return nullptr;
}

void CWindow::UpdateActions()
{
    // An empty window has nothing to clear, so the action is hidden and disabled together.
    if (actionWinClear) {
        const bool on = !IsEmpty();
        actionWinClear->setVisible(on);
        Action::SetEnabled(actionWinClear, on);
    }
    // A format without an action, such as 3, gives null here, and the loop below then unchecks all
    // five.
    QAction* checked = ActionOfFormat(m_displayFormat);
    // An exclusive group refuses to uncheck its checked action, so it is lifted for the update.
    m_displayFormatGroup->setExclusive(false);
    // setChecked() does not emit triggered(), so this update runs no format command.
    for (QAction* action : m_displayFormatGroup->actions())
        action->setChecked(action == checked);
    m_displayFormatGroup->setExclusive(true);
}

// 0 and QWIDGETSIZE_MAX are Qt's own defaults, so no size limit set earlier keeps the window from
// being resized.
void CWindow::LiftFixedSize()
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// ---- Device events --------------------------------------------------------------------------------

void CWindow::RefreshAt(U32 pc, bool reportStale, bool updateActions)
{
    const U32 current = CDevice::GetInstance()->GetCurrentPC();
    // Bit 0 is left out on both sides, so 0x8001 and 0x8000 are the same place. Any other
    // difference means the device has moved on since the event, and the window is not filled for
    // an outdated PC.
    if ((pc & ~1u) != (current & ~1u)) {
        if (reportStale) qDebug("Not updating window as PC is superseeded");
        return;
    }
    if (!IsEnabled()) return;
    // Only these two modes hold an update back; in any other mode an enabled window is updated
    // even while hidden.
    if (m_updateMode == WIN_UPDATE_IF_VISIBLE && !IsVisible()) return;
    if (m_updateMode == WIN_UPDATE_IF_OPEN && !IsOpen()) return;
    Update(pc);
    // A window that is still empty shows the text of the device state, which may have just
    // changed.
    if (IsEmpty()) Repaint();
    if (updateActions) UpdateActions();
}

void CWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    Repaint();
    UpdateActions();
}

void CWindow::OnDeviceDisconnectDone()
{
    // Cleared before the repaint, so a window that becomes empty can show its text for the lost
    // connection.
    if (m_clearOnDisconnect) Clear();
    SetWindowTitle(GetName());
    Repaint();
    UpdateActions();
}

void CWindow::OnDeviceResumeDone(RESUME_MODES)
{
    // Only an empty window shows the state text, so only it needs a repaint to say that the
    // program runs.
    if (IsEmpty()) Repaint();
    UpdateActions();
}

void CWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS)
{
    RefreshAt(pc, true, true);
}

void CWindow::OnDeviceResetDone(U32 pc, RESET_MODES)
{
    RefreshAt(pc, true, true);
}

void CWindow::OnDeviceStepped(U32 pc)
{
    // Steps can follow each other quickly, so an outdated one is dropped without a message and the
    // actions are left as they are.
    RefreshAt(pc, false, false);
}

// The single breakpoint events pass through the list versions with a count of 1, so an override of
// those sees both kinds. The address is a local parameter and the pointer is good only during the
// call.
void CWindow::OnDeviceSetBPDone(U32 address)
{
    OnDeviceSetBPsDone(1, &address);
}

void CWindow::OnDeviceSetBPFailed(U32 address)
{
    OnDeviceSetBPsFailed(1, &address);
}

void CWindow::OnDeviceClearBPDone(U32 address)
{
    OnDeviceClearBPsDone(1, &address);
}

void CWindow::OnDeviceClearBPFailed(U32 address)
{
    OnDeviceClearBPsFailed(1, &address);
}

// ---- Widget events ---------------------------------------------------------------------------------

bool CWindow::eventFilter(QObject* watched, QEvent* event)
{
    // For widgets that have this window as their event filter. The background and text are painted
    // first, and the false at the end lets the widget then handle the same event itself.
    if (event->type() == QEvent::Paint) {
        OnPaint(qobject_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::MouseButtonPress) {
        CToolTip::GetInstance()->Clear();
    }
    return false;
}

void CWindow::paintEvent(QPaintEvent*)
{
    OnPaint(this);
}

void CWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit SizeChanged(width(), height());
}

void CWindow::showEvent(QShowEvent* event)
{
    // Its dock builds the form before showing; a window shown some other way builds it here.
    EnsureForm();
    // Size limits that came with the form are lifted before the window appears.
    LiftFixedSize();
    CustomizeAction(Action::CMD_WinAdd, actionWinAdd);
    CustomizeAction(Action::CMD_WinClear, actionWinClear);
    QMainWindow::showEvent(event);
}

void CWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget* content = centralWidget();
    // Hidden content cannot take the focus, so a click on the empty window gives it to the parent.
    if (content && content->isHidden() && parentWidget()) parentWidget()->setFocus();
    // An ignored press travels on to the parent widget.
    event->ignore();
}

// ---- Finders ------------------------------------------------------------------------------------------

CWindow* FindChildWindow(QWidget* widget)
{
    // findChild searches all levels below the widget but not the widget itself, so a window passed
    // in does not find itself.
    return widget ? widget->findChild<CWindow*>() : nullptr;
}

CWindow* FindParentWindow(QWidget* widget)
{
    return FindAncestorOrSelf<CWindow>(widget);
}

CDockWindow* FindParentDockWindow(QWidget* widget)
{
    // The widget itself counts, and null gives null, so callers can pass parentWidget() unchecked.
    return FindAncestorOrSelf<CDockWindow>(widget);
}
