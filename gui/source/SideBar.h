#pragma once

#include "app/AddrRange.h"
#include "app/Types.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class QMainWindow;

// The gutter beside the source and disassembly texts: a marker picture per visible line and,
// when the code profile is shown, each line's execution count and coverage colour. The owner
// computes a state number and an address range per visible line (line 0 is the first row it
// shows) and hands both over as lists; the bar reports mouse presses back.
class CSideBar : public QWidget
{
    Q_OBJECT

public:
    // Pictures of the line states; the icons are loaded under the numbers of the plain states.
    enum STATE
    {
        STATE_NONE = 0,
        STATE_BP = 1,
        STATE_BP_CALL_SITE = 2,
        STATE_BP_PC = 3,
        STATE_BP_DISABLED = 4,
        STATE_BP_DISABLED_CALL_SITE = 5,
        STATE_BP_DISABLED_PC = 6,
        STATE_INST_BP = 7,
        STATE_INST_BP_DISABLED = 8,
        STATE_CALL_SITE = 11,
        STATE_PC = 12,
        STATE_CODE = 14
    };

    explicit CSideBar(QWidget* parent = nullptr);
    ~CSideBar() override;

    void Clear();
    // The owner's row height; icons are scaled to it less 5 pixels.
    void SetFontSize(int lineHeight);
    void LoadIcons();
    void ScaleIcons(int size);
    // Lists of unequal length are ignored.
    void SetBreakpoints(const QList<int>& lines, const QList<int>& states);
    void SetLineMarkers(const QList<int>& lines, const QList<U32>& starts, const QList<U32>& ends);

    void SetShowExecCounts(bool show) { m_showExecCounts = show; }
    bool IsShowingExecCounts() const { return m_showExecCounts; }
    // Selects the tint of the arrows at the next LoadIcons.
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    int GetLineHeight() const { return m_lineHeight; }
    int GetDigitWidth() const { return m_digitWidth; }
    int GetWidth();
    int GetCounterDigits();
    // The range of a visible line; {0, 0} for a line without one.
    CAddrRange GetLineRange(int line) const { return m_lineRanges.value(line); }
    bool HasLineRange(int line) const { return m_lineRanges.contains(line); }
    CAddrRange GetUnionRange() const { return m_unionRange; }
    int GetLineState(int line) const { return m_lineStates.value(line); }
    // The scaled picture under an icon number; null when there is none.
    QPixmap GetScaledIcon(int icon) const;
    bool AreIconsRead() const { return m_iconsRead; }
    void StopToolTipTimer() { m_toolTipTimer.stop(); }
    QTimer& UpdateTimer() { return m_updateTimer; }
    QTimer& ToolTipTimer() { return m_toolTipTimer; }

    // Fills and shows the shared tool tip with the profile counters of the line under pos.
    void ShowExecProfileTooltip(const QPoint& pos);

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;

signals:
    void MouseClicked(int line, int button);
    void StateChanged();
    void SizeChanged();

public slots:
    void OnUpdateTimerTimeout();
    void OnToolTipDelayTimerTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool IsDisassemblyBar() const;
    // The visible line at a y position; -1 while the line height is 0.
    int LineAt(int y) const;
    int VisibleLineCount() const;
    void PaintExecProfile(QPainter& painter);
    void PaintIcons(QPainter& painter);

    int m_lineHeight = 0;
    int m_digitWidth = 0;
    int m_width = 20;
    bool m_showExecCounts = false;
    bool m_active = false;
    QMap<int, int> m_lineStates;
    QHash<int, CAddrRange> m_lineRanges;
    CAddrRange m_unionRange;
    // The pictures, read on first use after LoadIcons, and scaled to the last size asked for.
    void ReadIcons() const;
    void ScaleReadIcons() const;
    mutable bool m_iconsRead = false;
    bool m_iconsActive = false;
    int m_iconSize = 0;
    mutable QMap<int, QPixmap> m_icons;
    mutable QMap<int, QPixmap> m_scaledIcons;
    QTimer m_updateTimer;
    QTimer m_toolTipTimer;
    QMainWindow* m_ownerWindow = nullptr;
    // Kept per bar: a shared copy would let the source and disassembly bars swallow each
    // other's size announcements and repaints.
    int m_announcedWidth = -1;
    int m_repaintCountdown = 0;
    U64 m_lastProfileTotal = 0;
};
