#pragma once

#include "gui/analysis/TimelineSpans.h"
#include "gui/framework/Window.h"

#include <QFontMetrics>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <memory>

class QComboBox;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPainter;
class QTimer;
class QWheelEvent;
namespace Ui {
class TimelineWindow;
}

// The Timeline window: the call frames rebuilt from the instruction trace as nested bars over an
// instruction axis, the outermost caller at the bottom, the oldest traced instruction at the left
// and the instruction at which the CPU stopped at the right. It feeds the process-wide trace
// buffer into the span model 100,000 PCs per 1 ms tick, and asks the probe for older trace only
// while the user scrolls towards it. View x counts instructions forwards from the oldest one fed;
// relative level k occupies the rows k + 1 to k + 2. GUI thread only.
class CTimelineWindow : public CWindow
{
    Q_OBJECT

public:
    static constexpr int kStepCount = 20;
    static constexpr int kFirstStep = 9;
    static constexpr U32 kChunk = 100000;
    static constexpr U64 kLazyReadFrom = 1000000;
    static constexpr int kWorkDelay = 1;
    static constexpr int kTooltipDelay = 50;
    static constexpr int kTooltipFirstDelay = 400;

    explicit CTimelineWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CTimelineWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CTimelineWindow* GetInstance(QWidget* parent = nullptr);

    // Instructions per division of a zoom step; the step's text in the combo box.
    static double GetStepSize(int index);
    static QString GetStepText(int index);
    // An axis label: the distance back from the newest instruction at a division size.
    static QString FormatAxisValue(double value, double divSize);
    // The cursor label of a cursor distance.
    static QString FormatCursorLabel(double distance);

    // The view state, for the tests and the benchmark.
    QWidget* GetCanvas() const;
    QComboBox* GetZoomComboBox() const { return m_zoomBox; }
    QLabel* GetStatusLabel() const { return m_statusLabel; }
    QTimer* GetWorkTimer() const { return m_workTimer; }
    QTimer* GetTooltipTimer() const { return m_tooltipTimer; }
    QAction* GetAction(const char* objectName) const;
    double GetDivSize() const { return m_divSize; }
    double GetInstPerPixel() const { return m_instPerPixel; }
    double GetRowHeight() const { return m_rowHeight; }
    QRectF GetDataRect() const { return m_dataRect; }
    QRectF GetViewRect() const { return m_viewRect; }
    double GetCursorDistance() const { return m_cursorDistance; }
    double GetCursorX() const { return DataEnd() - m_cursorDistance; }
    const TL_FRAME_INFO& GetSelectedFrame() const { return m_selectedFrame; }
    U32 GetReadPosition() const { return m_readPosition; }
    bool IsRestartPending() const { return m_restart; }
    bool IsDraggingMarker() const { return m_dragging; }
    // The frames the last paint drew.
    U32 GetPaintedFrameCount() const { return m_paintedFrames; }
    // The trace index the cursor last handed to the instruction trace window; -2 before any.
    I64 GetSyncedInst() const { return m_syncedInst; }
    // The pixel of a view point and the view point of a pixel.
    QPointF DataToPixel(const QPointF& p) const { return m_dataToPixel.map(p); }
    QPointF PixelToData(const QPointF& p) const { return m_pixelToData.map(p); }

    // Hit tests: 0 with the frame, -1 when there is none.
    int GetFrameAt(U32 k, double x, TL_FRAME_INFO* frame);
    int GetFrameAtPoint(const QPoint& p, TL_FRAME_INFO* frame);
    int GetDeepestFrameInColumn(const QPoint& p, TL_FRAME_INFO* frame);
    int GetNextFrame(U32 k, double x, TL_FRAME_INFO* frame);
    int GetPrevFrame(U32 k, double x, TL_FRAME_INFO* frame);
    QString GetFuncName(U32 function) const;
    QString GetFrameStatsText(const TL_FRAME_INFO& frame) const;
    // More trace is wanted from the probe.
    bool ShouldReadMore();
    // The canvas is repainted: something visible changed since the last repaint.
    bool NeedsRepaint();

    // Overrides of the window base.
    void UpdateActions() override;
    void ConnectSignals() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Device events.
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 allRead, U32 restarted, U32* pcs) override;

public slots:
    bool IsEmpty() override;
    void Clear() override;
    virtual void Init();
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    virtual void ScrollTo(double x, double y);
    virtual void ScrollBy(double dx, double dy);
    void ScrollToLeft() override;
    void ScrollToRight() override;
    virtual void SetDivSizeX(int index);
    virtual int GetDivSizeX();
    virtual void SelectInst(I64 index);
    virtual void SelectFrame(TL_FRAME_INFO* frame);
    virtual void SetZoomCursorPos(double x);
    virtual void AddData(U32 count, U32* pcs);
    virtual void OnPaint();
    virtual void OnWindowClicked(QMouseEvent* event);
    virtual void OnWindowDoubleClicked(QMouseEvent* event);
    virtual void OnMouseButtonReleased(QMouseEvent* event);
    virtual void OnMouseMoved(QMouseEvent* event);
    virtual void OnMouseWheelScrolled(QWheelEvent* event);
    virtual void OnKeyPressed(QKeyEvent* event);
    virtual void OnArrowKeyPressed(QKeyEvent* event);
    virtual void OnPageKeyPressed(QKeyEvent* event);
    virtual void OnHomeEndKeyPressed(QKeyEvent* event);
    virtual void OnFrameSelectionChanged();
    void OnContextMenuRequested(QPoint point) override;
    void OnSizeChanged(int width, int height) override;
    void OnFocusChanged(bool focused) override;
    void OnVisibilityChanged(bool visible) override;
    virtual void OnScrollBarActionTriggered(int action);
    virtual void OnTooltipDelayTimeout();
    virtual void OnScrollBarValueChanged();
    virtual void OnActionZoomInTriggered();
    virtual void OnActionZoomOutTriggered();
    virtual void OnActionGotoFuncStartTriggered();
    virtual void OnActionGotoFuncEndTriggered();
    virtual void OnActionGotoNextFuncTriggered();
    virtual void OnActionGotoPrevFuncTriggered();
    virtual void OnDoWorkTimerTimeout();
    void Repaint() override;

private:
    double DataEnd() const { return m_dataRect.x() + m_dataRect.width(); }
    double PixelsToInst(double pixels) const { return pixels * m_instPerPixel; }
    void ResetView();
    void UpdateDataRect();
    void UpdateViewGeometry(bool checkData);
    // Layout with the data check, scroll bars, layout again.
    void Relayout();
    void UpdateScrollBars();
    void RequestTraceData();
    void RequestMoreIfWanted();
    void UpdateStatusLabel();
    void ShowFrameToolTip(const QPoint& p);
    void HideToolTip();
    void ArmToolTip();
    void UpdateZoomCursor(double x, bool clamp, bool sync);
    void SetSelectedFrame(const TL_FRAME_INFO& frame);
    bool HasSelection() const;
    void EnsureCursorVisible(double m1, double m2);
    void MoveCursorTo(double x, double m1);
    void MoveCursorByDivision(int direction);
    void GotoNextFrame(double from);
    void GotoPrevFrame(double from);
    // Tells the instruction trace window the trace index under the cursor.
    void SyncTraceWindow(I64 index);
    void DrawSegments(QPainter& painter);
    void DrawAxis(QPainter& painter);
    void DrawFrames(QPainter& painter);
    void DrawFrame(QPainter& painter, const TL_FRAME_INFO& frame, bool selected);
    void DrawFrameLabel(QPainter& painter, const TL_FRAME_INFO& frame, const QRectF& pixels);
    // A text laid out once in a font, drawn as the painter's text calls would draw it.
    struct LAID_TEXT;
    std::shared_ptr<LAID_TEXT> LayOut(const QString& text, const QFont& font) const;
    const LAID_TEXT& GetNameText(U32 function, const QString& name);
    const LAID_TEXT& GetAxisText(const QString& label);
    void DrawCursor(QPainter& painter);
    void DrawLabelBox(QPainter& painter, const QPoint& anchor, const QString& text);
    QColor GetFrameColor(const TL_FRAME_INFO& frame, bool selected) const;
    bool IsExceptionHandler(U32 function) const;
    QRect GetMarkerRect() const;
    void UpdateFontMetrics();
    void BuildDeferredForm() override;
    // The actions of the window's commands, made at registration.
    void MakeActions();
    // The canvas, the scroll bars and the tool bar: made by the constructor, or on the first show
    // of a window made hidden.
    void BuildForm();
    // The zoom box and the status label of the tool bar: made with the form.
    void BuildToolBarBoxes();
    // The zoom step, shown by the zoom box once there is one.
    void SetZoomIndex(int index);

    // Null until the form is made.
    std::unique_ptr<Ui::TimelineWindow> ui;
    QAction* actionMemoryShowToolbar = nullptr;
    QAction* actionTimelineZoomIn = nullptr;
    QAction* actionTimelineZoomOut = nullptr;
    QAction* actionTimelineGotoFuncStart = nullptr;
    QAction* actionTimelineGotoFuncEnd = nullptr;
    QAction* actionTimelineGotoNextFunc = nullptr;
    QAction* actionTimelineGotoPrevFunc = nullptr;
    QComboBox* m_zoomBox = nullptr;
    int m_zoomIndex = kFirstStep;
    QLabel* m_statusLabel = nullptr;
    QTimer* m_workTimer = nullptr;
    QTimer* m_tooltipTimer = nullptr;
    bool m_restart = false;
    bool m_menuOpen = false;
    U32 m_lastReadCount = 0;

    QRect m_canvasRect;
    int m_left = 0;
    int m_top = 0;
    int m_right = 0;
    int m_bottom = 0;
    double m_divSize = 0;
    double m_instPerPixel = 0;
    double m_rowHeight = 0;
    double m_rowsPerPixel = 0;
    QRectF m_dataRect;
    QRectF m_viewRect;
    QRectF m_visibleDataRect;
    QTransform m_dataToPixel;
    QTransform m_pixelToData;
    double m_cursorDistance = 0;
    TL_FRAME_INFO m_selectedFrame;
    int m_axisBaseline = 0;
    bool m_dragging = false;
    bool m_clickPending = false;
    QPoint m_lastMousePos;
    QPoint m_pressPos;
    int m_pressScrollX = 0;
    int m_pressScrollY = 0;
    U32 m_readPosition = 0;
    U64 m_lastDataEnd = 0;
    QHash<U32, QString> m_funcNames;
    QFont m_font;
    QFontMetrics m_metrics;
    int m_fontHeight = 0;
    int m_zeroWidth = 0;
    // Laid-out names by function and axis labels by text, while the font stays.
    static constexpr qsizetype kKeptTexts = 4096;
    QHash<U32, std::shared_ptr<LAID_TEXT>> m_nameTexts;
    QHash<QString, std::shared_ptr<LAID_TEXT>> m_axisTexts;
    I64 m_syncedInst = -2;
    U32 m_paintedFrames = 0;

    // What the last repaint showed.
    struct PAINTED
    {
        double rightGap = -1;
        double topGap = -1;
        double cursorDistance = -1;
        int zoom = -1;
        TL_FRAME_INFO frame{};
        U64 now = 0;
        bool valid = false;
    } m_painted;
};
