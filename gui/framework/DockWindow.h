#pragma once

#include <QDockWidget>
#include <QFont>
#include <QList>
#include <QPointer>

class QSettings;

// The dock frame around a debug window. Its title bar shows the window's current title, dark with
// bold white text while the window has the focus; its close button runs the command
// "Window.Close"; keys that reach the dock itself trigger the window's actions of that shortcut.
// Showing it records under "AppData/Windows/HasPersistentState" that the dock has been shown: kept
// in memory until the next WritePersistentStates (the main window's save of its layout).
class CDockWindow : public QDockWidget
{
    Q_OBJECT

public:
    explicit CDockWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Stores the focus state and shows the focused or the normal title style.
    void UpdateStyleSheet(bool focused);
    bool IsFocused() const { return m_focused; }
    // The bold width of the title followed by "----", by 38: the dock's minimum size.
    QSize GetTitleWidth() const;
    bool HasPersistentState() const;
    void SetPersistentState();
    // Writes the records of the docks shown since the last call into the settings, at the group
    // the settings stand in.
    static void WritePersistentStates(QSettings& settings);
    // Whether the widget style draws a visible dock resize handle.
    bool HasStyledFrame() const;

    // The title's rules: the normal ones, the focused ones (selected by the dock's "focused"
    // property) and the dock's style sheet, both together.
    static QString NormalStyleSheet();
    static QString FocusedStyleSheet(const QColor& color);
    static QString TitleStyleSheet(const QColor& focusedColor);

    // The style for a window whose dock frames are made under a style sheet, set on it before its
    // sheet: the application's style, with the title bar's float-button picture made once. A
    // frame's constructor asks the style for that picture (Fusion parses a picture for each ask);
    // the sheet hides it (icon size 0). Null when the application's style has no name to make
    // another of.
    static QStyle* FrameHostStyle();

    // The window shown in the frame. A hidden dock lays it out when it first shows: showing a
    // widget polishes it and all its children, which a dock that stays hidden need not pay for.
    void SetContent(QWidget* content);
    // The window set, laid out or not yet.
    QWidget* GetContent() const;

    void setVisible(bool visible) override;

signals:
    // About to show without its window: a window made when its frame first shows is made now.
    void ContentWanted();

public:
    // Until the frame first shows, keeps the polish of a widget inside it for that show; false
    // when the widget is to be polished now.
    bool HoldPolish(QWidget* widget);
    // Keeps the frame's own polish for its first show while it is hidden and was never shown;
    // false when it is to be polished now.
    bool HoldOwnPolish();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Polishes the title buttons, whose polish waited for the frame's first show.
    void PolishTitleButtons();
    // Polishes the frame and the widgets whose polish waited for its first show; from then on
    // nothing waits.
    void PolishHeldWidgets();

    bool m_focused = false;
    bool m_titleButtonsPolished = false;
    // The last GetTitleWidth answer and what it was measured for.
    mutable int m_titleWidth = -1;
    mutable QString m_titleWidthTitle;
    mutable QFont m_titleWidthFont;
    QPointer<QWidget> m_pendingContent;
    bool m_shown = false;
    bool m_ownPolishHeld = false;
    QList<QPointer<QWidget>> m_heldPolish;
};
