#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "device/DeviceEventListener.h"
#include "elf/ELF.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include <functional>

class CDockWindow;
class QAction;
class QActionGroup;
class QDragEnterEvent;
class QDropEvent;
class QKeySequence;
class QMenu;

// Which windows refresh after a halt, a reset or a step.
enum WIN_UPDATE_MODES : int
{
    WIN_UPDATE_IF_VISIBLE = 0, // only while something of the window can be seen
    WIN_UPDATE_IF_OPEN = 1,    // also while its shown dock is covered
    WIN_UPDATE_ALWAYS = 2      // whenever the window is enabled
};

// The base of every debug window and of the main window: a QMainWindow whose central widget is
// the content, and a device listener, so every window hears connects, halts, steps and resets.
// The slots form the fixed set of operations through which the main window and the commands
// drive any window found by its name; derived windows override what they need. GUI thread only.
class CWindow : public QMainWindow, public CDeviceEventListener
{
    Q_OBJECT

public:
    // The state an empty window shows a text for: running, halted, not connected.
    enum WindowState
    {
        STATE_RUNNING = 0,
        STATE_HALTED = 1,
        STATE_NOT_CONNECTED = 2
    };

    explicit CWindow(QWidget* parent = nullptr, const QString& name = QString(),
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWindow() override;

    // The other names under which a window may be asked for ("Threads" is also "Tasks").
    static QStringList GetNameAliases(const QString& name);
    // The empty-window state of the device's connected and halted flags.
    static int GetWindowState();

    QSize sizeHint() const override { return QSize(250, 200); }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The standard actions of the form "Window".
    QAction* actionWinSetDisplayFormatAuto = nullptr;
    QAction* actionWinSetDisplayFormatBinary = nullptr;
    QAction* actionWinSetDisplayFormatDec = nullptr;
    QAction* actionWinSetDisplayFormatHex = nullptr;
    QAction* actionWinSetDisplayFormatChar = nullptr;
    QAction* actionWinClear = nullptr;
    QAction* actionWinAdd = nullptr;

    QString GetEmptyWindowText(int state) const { return m_emptyTexts.value(state); }
    WIN_UPDATE_MODES GetUpdateMode() const { return m_updateMode; }
    bool IsClearOnHide() const { return m_clearOnHide; }
    bool IsClearOnDisconnect() const { return m_clearOnDisconnect; }
    bool IsConfirmClear() const { return m_confirmClear; }
    QActionGroup* GetDisplayFormatGroup() const { return m_displayFormatGroup; }

    // Windows made while this is set put off their form (the widgets beyond the Designer form's,
    // views, tool bars, fonts and whatever only a shown window needs) until they are first shown
    // or a call first needs it; their registration (actions, settings, listeners) is done at once.
    static void SetFormsDeferred(bool deferred);
    // Builds a form that was put off; nothing when it is built.
    void EnsureForm();
    bool IsFormBuilt() const { return !m_formDeferred; }
    // Builds the contents of a window whose dock is hidden as its first show would, for a command
    // that reaches it: with the window counting as visible, its form, the fill put off for it,
    // then what becoming visible does (its list and its values for the current stop). The dock
    // stays hidden; afterwards the window is hidden to device events again.
    void BuildAsShown(const std::function<void()>& fill);
    bool IsBuildingAsShown() const { return m_buildingAsShown; }

signals:
    void StatusTextChanged();
    void ContentChanged();
    void DisplayFormatChanged(int format);
    void SizeChanged(int width, int height);
    void FocusChanged(bool focused);
    void FloatingStateChanged(bool floating);
    void VisibilityChanged(bool visible);
    void StateChanged(bool enabled);
    void ActivationChanged(bool active);
    void InstrSelected(I64 address);
    void SrcLocSelected(CSrcLoc location, int flags = 0);
    void SymbolSelected(U64 symbol);
    void FuncSelected(ELF_SYM_HANDLE function);
    void CallSiteSelected(int index);
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);

public slots:
    virtual void Clear();
    virtual void Repaint();
    virtual void Update(U32 pc);
    virtual void SetFont(int id, QFont& font);
    virtual void SetColor(int id, QColor& color);
    virtual void SetPreference(int id, int value);
    virtual void SetWindowTitle(QString title);
    virtual void ShowContextMenu(QPoint point);
    virtual void SetClearOnHide(bool on);
    virtual void SetClearOnDisconnect(bool on);
    virtual void SetSrcLanguage(ELF_SRC_LANG language);
    virtual void SetUpdateMode(WIN_UPDATE_MODES mode);
    // State -1 sets the text of the halted and the not-connected states.
    virtual void SetEmptyWindowText(QString text, int state = -1);
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual void ScrollToTop();
    virtual void ScrollToBottom();
    virtual void ScrollToLeft();
    virtual void ScrollToRight();
    virtual void ScrollBy(int dx, int dy);
    virtual void ExpandAll();
    virtual void CollapseAll();
    virtual void SetDisplayFormat(int format);
    // Connects the signal to the method; an action's "triggered()" also gets the hooks that emit
    // ActionTriggered before the method runs and ActionPerformed after it.
    virtual void Connect(QObject* sender, const char* signal, QObject* receiver, const char* method);
    virtual void Disconnect(QObject* sender, const char* signal, QObject* receiver, const char* method);
    virtual int GetDisplayFormat();
    // The object name of the dock holding the window, else the window's own.
    virtual QString GetName();
    virtual QString GetClearAllPostfix();
    virtual QString GetStatusText();
    virtual bool HasFocus();
    virtual bool IsEmpty();
    virtual bool IsContentsModifiable();
    virtual bool IsEnabled();
    virtual bool IsOpen();
    virtual bool IsVisible();
    virtual bool IsObscured();
    virtual bool IsFloating();
    virtual bool IsActive();
    virtual I64 PerformAction(int id, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
                              const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant());
    virtual void OnPaint(QWidget* target);
    virtual void OnFocusChanged(bool focused);
    virtual void OnFocusChanged(QWidget* old, QWidget* now);
    virtual void OnDragEnter(QDragEnterEvent* event);
    virtual void OnDragDrop(QDropEvent* event);
    virtual void OnDisplayFormatChanged(int format);
    virtual void OnSizeChanged(int width, int height);
    virtual void OnStateChanged(bool enabled);
    virtual void OnStatusChanged();
    virtual void OnFloatingStateChanged(bool floating);
    virtual void OnVisibilityChanged(bool visible);
    virtual void OnActivationChanged(bool active);
    virtual void OnContextMenuRequested(QPoint point);
    virtual void OnTooltipRequested(QPoint point);
    virtual void OnSrcLocSelected(CSrcLoc location, int flags = 0);
    virtual void OnFuncSelected(ELF_SYM_HANDLE function);
    virtual void OnSymbolSelected(U64 symbol);
    virtual void OnInstrSelected(I64 address);
    virtual void OnContentChanged();
    virtual void OnActionAddTriggered();
    virtual void OnActionClearTriggered();
    virtual void OnActionTriggered();
    virtual void OnActionPerformed();
    virtual void OnActionSetDispFormTriggered();
    virtual void OnCallFrameEvaluated(int index);
    virtual void OnCallStackUnwinded();

    CDockWindow* GetDock();

public:
    virtual void UpdateContent();
    virtual void ConnectSignals();
    // Called on every show with 287 and the Add action and with 288 and the Clear action.
    virtual void CustomizeAction(int id, QAction* action);
    virtual void CreateDisplayFormatMenu(QMenu* menu);
    virtual void SetContentVisible(bool visible);
    virtual void UpdateActions();

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceSetBPDone(U32 address) override;
    void OnDeviceSetBPFailed(U32 address) override;
    void OnDeviceClearBPDone(U32 address) override;
    void OnDeviceClearBPFailed(U32 address) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    bool m_enabled = true;
    bool m_active = false;
    bool m_hasFocus = false;
    bool m_clearOnHide = true;
    bool m_clearOnDisconnect = true;
    bool m_confirmClear = false;
    bool m_contentsModifiable = false;
    QMap<int, QString> m_emptyTexts;
    WIN_UPDATE_MODES m_updateMode = WIN_UPDATE_IF_VISIBLE;
    int m_displayFormat = 0;

    // In a window's constructor: true when its form waits for EnsureForm (the window then builds it
    // in BuildDeferredForm), false when the constructor is to build it now.
    bool DeferForm();
    // The part of the form that was put off.
    virtual void BuildDeferredForm() {}
    // Runs at once a refresh the window has put off for a moment (a table's update timer).
    virtual void RunPendingUpdate() {}

    // An action of the window's commands, made with the window at registration as its form would
    // make it (its shortcut works while the window or a child of it has the focus), so that the
    // form's widgets can wait for the first show.
    struct ActionInfo
    {
        const char* name;
        const char* text;
        const char* toolTip;
        const char* icon; // a resource path, or nullptr
        const char* shortcut;
        bool checkable = false;
        bool checked = false;
        const char* statusTip = nullptr;
        bool enabled = true;
        Qt::ShortcutContext context = Qt::WidgetWithChildrenShortcut;
    };
    QAction* MakeAction(const ActionInfo& info);
    // The key sequence of a shortcut text, parsed once for all windows.
    static const QKeySequence& ParsedKey(const char* text);
    // The same with a shortcut that works anywhere in the main window, as the breakpoint windows'.
    QAction* MakeMainWindowAction(const char* name, const char* text, const char* toolTip,
                                  const char* statusTip, const char* icon, const char* shortcut,
                                  bool enabled);

private:
    void BuildForm();
    QAction* ActionOfFormat(int format) const;
    void LiftFixedSize();
    // The refresh after a halt, reset or step, dropped when a newer PC has superseded the event.
    void RefreshAt(U32 pc, bool reportStale, bool updateActions);

    QActionGroup* m_displayFormatGroup = nullptr;
    bool m_formDeferred = false;
    bool m_buildingAsShown = false;
};

namespace Gui {

// Makes the window of that class in its place (the main window's dock) when the window is asked
// for without a parent before it exists: the main window makes some windows only when first
// reached.
using WindowMaker = void (*)(const QMetaObject* kind);
void SetWindowMaker(WindowMaker maker);
WindowMaker GetWindowMaker();

// The one window of the class, created with the parent on first use and again after the last
// one was destroyed with its dock. Asked for without a parent, the window maker makes it first.
template <class T> T* GetWindowInstance(QWidget* parent)
{
    static QPointer<T> instance;
    if (!instance && parent == nullptr)
        if (WindowMaker maker = GetWindowMaker()) maker(&T::staticMetaObject);
    if (!instance) instance = new T(parent);
    return instance;
}

} // namespace Gui

// The first CWindow below the widget, searching all descendants.
CWindow* FindChildWindow(QWidget* widget);
// The widget itself or its nearest CWindow ancestor.
CWindow* FindParentWindow(QWidget* widget);
// The widget itself or its nearest CDockWindow ancestor.
CDockWindow* FindParentDockWindow(QWidget* widget);
