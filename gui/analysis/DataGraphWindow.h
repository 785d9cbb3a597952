#pragma once

#include "device/HSSBuffer.h"
#include "gui/framework/AxisLines.h"
#include "gui/framework/GlyphLabels.h"
#include "gui/framework/ModelViewWindow.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QTransform>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class CDataGraphSamplesDataModel;
class CDataGraphSeries;
class CDataGraphSetupDataModel;
class CExpression;
class CPopupMenu;
class QComboBox;
class QMenu;
class QScrollBar;
class QTextOption;
class QToolBar;
class QWheelEvent;
class QWidgetAction;

namespace Ui {
class DataGraphWindow;
}

// The Data Graph window: C expressions sampled at a fixed rate while the target runs, shown on three
// tabs: Setup (one row per expression), Graphs (a step plot of value over time) and Samples (one
// row per record of the sample ring). The window owns the ring; the setup model owns the
// expressions and their series. Times are microseconds relative to the setup model's time origin.
// GUI thread only.
class CDataGraphWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    static constexpr int kPrefSamplingSpeed = 14;
    static constexpr int kPageSetup = 0;
    static constexpr int kPageGraphs = 1;
    static constexpr int kPageSamples = 2;
    // Pixels of one plot division, in both directions.
    static constexpr int kDivision = 50;
    static constexpr double kNoTime = -3.4028234663852886e+38;
    static constexpr double kEpsilon = 1e-15;

    explicit CDataGraphWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDataGraphWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CDataGraphWindow* GetInstance(QWidget* parent = nullptr);

    // Milliseconds since the epoch; tests replace the clock (null restores the system's).
    using Clock = I64 (*)();
    static void SetClock(Clock clock);
    static I64 Now();

    // Null until the form is made.
    std::unique_ptr<Ui::DataGraphWindow> ui;

    // The window's actions.
    QAction* actionDataGraphResetView = nullptr;
    QAction* actionDataGraphRemove = nullptr;
    QAction* actionDataGraphReset = nullptr;
    QAction* actionDataGraphResetColors = nullptr;
    QAction* actionDataGraphShowGraph = nullptr;
    QAction* actionDataGraphHideAll = nullptr;
    QAction* actionDataGraphShowAll = nullptr;
    QAction* actionDataGraphZoomIntoRegion = nullptr;
    QAction* actionDataGraphZoomOut = nullptr;
    QAction* actionDataGraphConfigure = nullptr;
    QAction* actionDataGraphZoomIn = nullptr;
    QAction* actionDataGraphShowToolbar = nullptr;
    QAction* actionDataGraphScaleYUp = nullptr;
    QAction* actionDataGraphScaleYDown = nullptr;
    QAction* actionDataGraphResetYScale = nullptr;
    QAction* actionDataGraphSetColor = nullptr;
    QAction* actionDataGraphDrawPoints = nullptr;
    QAction* actionDataGraphGotoTime = nullptr;
    QAction* actionDataGraphExport = nullptr;

    // ---- Window state ----
    CHSSBuffer hssBuffer;
    double sampleCursorTime = 0;
    U64 wheelZoomTime = 0;
    bool contextMenuOpen = false;
    bool hoverEnabled = true;
    bool keepScrollBar = false;
    bool restartPending = false;
    // Set by a restart until the device confirms the new start: a read already under way then
    // still reports records of the old sampling, which belong to no series now.
    bool dropReadsBeforeStart = false;
    I32 selectedSeries = -1;
    I32 samplesRowOffset = 0;
    double hoverTime = kNoTime;
    QImage plotImage;
    // The axis labels drawn from glyphs laid out once; those of other characters laid out each and
    // kept, for the font they were laid out in.
    CGlyphLabels labelGlyphs;
    static constexpr qsizetype kKeptLabels = 512;
    QHash<QString, QStaticText> labelTexts;
    QFont labelFont;
    QPointF panStartCenter;
    U64 homeTimePerDiv = 0;
    U64 zoomTimePerDiv = 0;
    QPointF homeCenter;
    std::array<I32, 4> zoomBand{0, 0, -1, -1};
    std::vector<QRectF> zoomStack;
    QTransform dataToPixel;
    QTransform pixelToData;
    QString defaultDir;
    // The view block, recomputed by UpdateLayout.
    double scrollX = 0;
    double scrollY = 0;
    double visTimeMin = 0;
    double visTimeMax = 0;
    double visValueMin = 0;
    double visValueMax = 0;
    double timeMin = 0;
    double timeMax = 0;
    double axisValueMin = 0;
    double axisValueMax = 0;
    double valueMin = 0;
    double valueMax = 0;
    double usPerPixel = 0;
    double valuePerPixel = 0;
    U64 valueStep = 1;
    I32 timeLabelStride = 0;
    QList<int> gridXs;
    QList<int> gridYs;
    I32 marginChars = 2;
    U64 firstSampleTime = 0;
    U64 lastSampleTime = 0;
    I32 charWidth = 5;
    I32 charHeight = 5;
    bool cursorDrag = false;
    // Global position of the last press on the plot.
    QPoint pressPoint;
    bool legendDrag = false;
    QPoint legendDragStart;
    QPoint legendStartPos;
    struct LEGEND_DOCK
    {
        bool top = true;
        bool bottom = false;
        bool left = false;
        bool right = true;
    } legendDock;
    I32 clearEvent = 0;
    // The PC of the last completed Reset & Halt or run-to; the data are dropped when the target
    // sits there again. None until the first.
    U32 resetPC = 0;
    bool hasResetPC = false;
    // Timing of the update timer (milliseconds since the epoch).
    struct UPDATE_STATE
    {
        I64 lastPump = 0;
        I64 lastRefresh = 0;
        I64 lastFit = 0;
        I64 lastStatus = 0;
        bool newData = false;
        int lastAdded = 0;
    } updateState;
    // Empty reads since the count last passed kMaxEmptyReads.
    int emptyReads = 0;
    static constexpr int kMaxEmptyReads = 10;

    CDataGraphSetupDataModel* setupModel = nullptr;
    CDataGraphSamplesDataModel* samplesModel = nullptr;
    QTimer* readTimer = nullptr;
    QTimer* updateTimer = nullptr;
    QToolBar* toolBar = nullptr;
    QWidgetAction* comboBoxAction = nullptr;

    // ---- Time base ----
    // Record i's time stamp minus the time origin (0 out of range); asked for record 0 before the
    // ring has wrapped, it first moves the origin to record 0.
    U64 GetRelativeTimestamp(U64 index);
    U64 GetLastRelativeTimestamp();
    // The newest record not after the relative time; -1 before the oldest, with an empty ring or
    // without a setup model.
    I64 FindSampleAtTime(double time);

    // ---- Series ----
    int GetSeriesCount() const;
    CDataGraphSeries& GetSeries(int row);
    QString FormatValue(int row, double value, U32 format);

    // ---- Operations ----
    void AddSymbols(const QStringList& expressions);
    QStringList FilterNewExpressions(const QStringList& expressions) const;
    void SetDefaultDisplayFormats(int count);
    void SetSamplingFrequency(const QString& text);
    void UpdateTab(int page);
    void SelectTabView(int page);
    QString GetDefaultExportName() const;
    QString GetDefaultExportPath() const;
    QString GetDefaultDir() const;
    // The records of the ring as CSV (DataGraphWindowExport.cpp); false when the file could not be
    // written, which is reported on the console.
    bool WriteCsv(const QString& path);
    void LoadSettings();
    void SaveSettings();
    void ApplyTabBarStyle();
    void FitToolBar();
    void ZoomIn(int steps);
    void StopSampling();
    // Stops both timers and the sampling, drops the data and asks for a new start.
    void RestartSampling();

    // ---- Plot ----
    // The canvas less the margins for the labels.
    QRect GetPlotRect() const;
    void UpdateLayout();
    void UpdateTransforms();
    // The pixel row of value 0, or the row below the plot when 0 lies under the visible range.
    int ZeroLineY() const;
    // The value label of the horizontal grid line at pixel row y.
    QString GetValueLabel(int y) const;
    // An axis label with its base line at y.
    void DrawLabel(QPainter& painter, int x, int baseLine, const QString& label);
    U64 GetTimePerDiv() const;
    void SetTimeScaleFromDiv(U64 microseconds);
    QColor GetDefaultColor(int row) const;
    QColor GetSeriesColor(int row);
    QString FormatTimeLabel(double time) const;
    void PaintPlot();
    bool IsRepaintNeeded();
    void RefreshPlot();
    // Interaction layers of the paint order; the plot interaction fills them in.
    void UpdateHoverTime();
    void UpdateValueTexts();
    void LayoutValueBoxes();
    void ClampSampleCursor();
    void DrawHoverLine(QPainter& painter);
    void DrawTimeLabel(QPainter& painter, double time, bool cursorForm);
    void DrawSampleCursor(QPainter& painter);
    void DrawIndicators(QPainter& painter);
    void DrawValueBoxes(QPainter& painter);
    // The band the zoom tool is dragging, dotted; nothing when the band is empty.
    void DrawZoomBand(QPainter& painter);
    // Keeps the pixels of plotImage under a rectangle of the canvas (with a margin) that a layer
    // drawn over the grid and the graphs is about to cover, to be put back before the next paint.
    void KeepUnderOverlay(const QRectF& rect);
    // Puts back the pixels kept under the last paint's overlays: plotImage then holds the layer.
    void PutBackUnderOverlays();
    void UpdateScrollBars();
    // The sample cursor's handle in canvas pixels; empty without a time scale.
    QRect GetCursorHandleRect() const;
    // Whether the hover line, time and value boxes are shown.
    bool IsHoverActive() const;
    void SetHoverTime(double time);
    // The band between the last press and the global point, in canvas pixels.
    void UpdateZoomBand(QPoint globalPoint);
    void ZoomIntoBand();
    void ZoomOut();
    // Centres the visible ranges on a time and a value.
    void SetViewCenter(double time, double value);
    // The indicator check box of a series at the hover time; empty when the series has no point there.
    QRect GetIndicatorBox(const CDataGraphSeries& item) const;
    // The value box of a series on a side (true: right of its point); may flip the side.
    QRect GetValueBoxRect(const CDataGraphSeries& item, bool* right) const;
    // Spreads boxes between top and bottom, gap pixels apart where there is room.
    static void ArrangeBoxes(std::vector<QRect*> boxes, int top, int bottom, int gap);
    // The layout, scroll bars, transforms and hover layers again after a change of scale.
    void RelayoutPlot();
    // ---- Legend ----
    void PaintLegend();
    int GetLegendWidth() const;
    int GetLegendHeight() const;
    // The height of a legend row's contents: the plot font's, or more where the legend's own font
    // or the style's check box needs it.
    int GetLegendRowHeight() const;
    // Where row's check box, colour swatch and expression text lie in the legend.
    QRect GetLegendCheckRect(int row) const;
    QRect GetLegendSwatchRect(int row) const;
    QRect GetLegendTextRect(int row) const;
    // The legend frame sized to its rows; shown while there are any.
    void ResizeLegend();
    void SelectSeries(int row);
    // Places the legend, snapping it to the canvas edges it comes near and docking it there.
    void MoveLegend(QPoint position);
    // Keeps the legend on its docked edges after a change of size.
    void ReDockLegend();
    // ---- Samples list ----
    void PaintSamplesList();
    QScrollBar* GetSamplesScrollBar() const;
    QScrollBar* GetSamplesHorizontalScrollBar() const;
    U64 GetVisibleSampleRows() const;
    void UpdateSamplesScrollBar();
    // The list has no items for its header to measure: each value column is given the width of
    // the widest value in view (0 resets them, for the Setup page that shares the columns).
    void FitSampleValueColumns(bool reset = false);
    I32 GetCurrentSample() const;
    // Relative time in microseconds; 0 for a record out of range.
    double GetSampleTime(I32 record);
    // 0 for a record or an expression out of range.
    double GetSampleValue(I32 expression, I32 record);
    // Column -1 is the whole row; the null rectangle without the list.
    QRect GetSampleCellRect(I32 row, I32 column) const;
    static const QTextOption& GetCellTextOption();
    // The text of a record's cell: number, time, or the value of expression column - 2.
    QString GetSampleCellText(I32 record, int column);
    void ScrollSamplesTo(I32 sample);
    void ScrollSamplesBy(I32 rows);
    // ---- Commands and menus ----
    // The Samples list centred on a sample.
    void CenterSamplesOn(I64 sample);
    // The header's menu over a table's header, else OnContextMenuRequested in window coordinates.
    void ShowContextMenu(QPoint point) override;
    // Number of paints of the canvas, for tests of the repaint test.
    int GetPaintCount() const { return m_paintCount; }
    // Paints that drew the grid and the graphs, not taken from the kept layer.
    int GetLayerPaintCount() const { return m_layerPaintCount; }
    // Paints that took the kept layer and drew again only the columns from the first one that
    // new points of a series may change.
    int GetLayerAppendCount() const { return m_layerAppendCount; }

    // ---- Overrides ----
    void Clear() override;
    void Update(U32 pc) override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    QString GetName() override { return QStringLiteral("Data Graph"); }
    QString GetClearAllPostfix() override { return QStringLiteral("Data Graphs"); }
    QString GetStatusText() override;
    bool IsEmpty() override;
    // The Setup table's add row, whichever view is current.
    bool HasInputRow() override;
    void ConnectSignals() override;
    void UpdateActions() override;
    void Add(QString expression) override;
    void Remove(QString expression) override;
    void ClearCurrentIndex() override;

    // ---- Target events ----
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U32 pc) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceStartHSSDone(U32 count, U32* blocks, int period, int flags) override;
    void OnDeviceStartHSSFailed(U32 count, U32* blocks, int period, int flags) override;
    void OnDeviceReadHSSDone(U32 requested, U32 count, U8* data) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume() override;

public slots:
    bool eventFilter(QObject* watched, QEvent* event) override; // 0
    void showEvent(QShowEvent* event) override;                 // 1
    void OnContentChanged() override;                           // 2
    void OnScrollBarValueChanged() override;                    // 3
    void OnComboBoxTimeScaleIdxChanged(int index);              // 4
    void OnComboBoxSamplingRateValueChanged(int index);         // 5
    void OnComboBoxClearEventIndexChanged(int index);           // 6
    void OnTableSetupItemClicked(QModelIndex index);            // 7
    void OnScrollBarActionTriggered(int action);                // 8
    void OnItemClicked(QModelIndex index) override;             // 9
    void OnItemDoubleClicked(QModelIndex index) override;       // 10
    void OnWindowClicked(QMouseEvent* event);                   // 11
    void OnPlotButtonReleased(QMouseEvent* event);              // 12
    void OnPlotClicked(QMouseEvent* event);                     // 13
    void OnValueListClicked(QMouseEvent* event);                // 14
    void OnPlotMouseWheelScrolled(QWheelEvent* event);          // 15
    void OnValueListWheelScrolled(QWheelEvent* event);          // 16
    void OnPlotMouseMoved(QMouseEvent* event);                  // 17
    void OnLegendMouseMoved(QMouseEvent* event);                // 18
    void OnLegendMouseLeft();                                   // 19
    void OnSampleCursorHandleClicked();                         // 20
    void OnPlotMouseLeft(QMouseEvent* event);                   // 21
    void OnLegendClicked(QMouseEvent* event);                   // 22
    void OnLegendCheckboxClicked(int row);                      // 23
    void OnLegendIconClicked(int row);                          // 24
    void OnLegendItemClicked(int row);                          // 25
    void OnLegendKeyPressed(QKeyEvent* event);                  // 26
    void OnTableSetupKeyPressed(QKeyEvent* event);              // 27
    void OnWindowKeyPressed(QKeyEvent* event);                  // 28
    void OnExpIndicatorClicked(int row);                        // 29
    void OnTabIndexChanged(int page);                           // 30
    void OnValueListItemSelected(int row);                      // 31
    void OnDragEnter(QDragEnterEvent* event) override;          // 32
    void OnDragDrop(QDropEvent* event) override;                // 33
    void OnSizeChanged(int width, int height) override;         // 34
    void OnActionDrawPointsTriggered();                         // 35
    void OnActionGotoTimeTriggered();                           // 36
    void OnActionConfigureTriggered();                          // 37
    void OnActionShowToolbarTriggered();                        // 38
    void OnActionResetViewTriggered();                          // 39
    void OnActionResetTriggered();                              // 40
    void OnActionAddTriggered() override;                       // 41
    void OnActionClearTriggered() override;                     // 42
    void OnActionRemoveTriggered();                             // 43
    void OnActionHideAllTriggered();                            // 44
    void OnActionShowAllTriggered();                            // 45
    void OnActionShowGraphTriggered();                          // 46
    void OnActionSetColorTriggered();                           // 47
    void OnActionResetColorsTriggered();                        // 48
    void OnActionZoomToolTriggered();                           // 49
    void OnActionZoomInTriggered();                             // 50
    void OnActionZoomOutTriggered();                            // 51
    void OnActionScaleYUpTriggered();                           // 52
    void OnActionScaleYDownTriggered();                         // 53
    void OnActionResetYScaleTriggered();                        // 54
    void OnActionExportTriggered();                             // 55
    void OnReadTimerTimeout();                                  // 56
    void OnUpdateTimerTimeout() override;                       // 57
    void OnContextMenuRequested(QPoint point) override;         // 58
    void OnContextMenuPlotRequested(QPoint point);              // 59
    void OnContextMenuLegendRequested(QPoint point);            // 60
    void OnContextMenuSetupRequested(QPoint point);             // 61
    void OnContextMenuSamplesRequested(QPoint point);           // 62
    void OnScrollBarValueListValueChanged();                    // 63
    void OnValueListItemClicked(int row);                       // 64
    void OnValueListKeyPressed(QKeyEvent* event);               // 65
    void OnTimeScaleMenuActionTriggered(QAction* action);       // 66
    void OnSamplingFreqMenuActionTriggered(QAction* action);    // 67
    void OnClearEventMenuActionTriggered(QAction* action);      // 68

private:
    // Shows a context menu that has entries through the prompter, then deletes it.
    void ExecContextMenu(CPopupMenu* menu);
    // A submenu of the combo's items, the current one checked; null without the combo.
    QMenu* CreateChoiceMenu(QMenu* parent, QComboBox* combo, const QString& title,
                            void (CDataGraphWindow::*slot)(QAction*));
    static void SelectComboItemOf(QComboBox* combo, QAction* action);
    void BuildDeferredForm() override;
    // The actions of the window's commands, made at registration.
    void MakeActions();
    // The form (tabs, plot, tables, tool bar and combo boxes): made by the constructor, or on the
    // first show of a window made hidden.
    void SetUpForm();
    void ConnectFormSignals();
    // The shown tab, -1 without the form.
    int CurrentPage() const;
    void SetupViews();
    void BuildToolBar();
    void FillSampleRateCombo();
    // Makes the view with its model the framework's current view.
    void MakeCurrentView(QAbstractItemView* view, CTableModel* model);
    void DrawGrid(QPainter& painter);
    // The state of a step graph's walk at the start of one of its steps: enough to go on from
    // there. Kept every kWalkMarkSteps steps.
    struct WALK_MARK
    {
        double t = 0;
        double tp = 0;
        double vp = 0;
        qsizetype bound = 0;
        qsizetype advance = 0;
        int k = 0;
        int xp = 0;
        int yp = 0;
        bool onBar = false;
        int step = 0;
    };
    static constexpr int kWalkMarkSteps = 8;
    // fromX < 0 draws every graph and keeps the marks of its walk anew; else the graphs are drawn
    // from their last mark left of fromX on, the painter clipped to the columns from fromX.
    void DrawGraphs(QPainter& painter, int fromX = -1);
    void DrawStepGraph(QPainter& painter, CDataGraphSeries& item, std::vector<WALK_MARK>* marks, int fromX);
    void DrawPointGraph(QPainter& painter, CDataGraphSeries& item);

    // What the last paint showed, so that a refresh with nothing changed paints nothing.
    struct PAINTED_STATE
    {
        I64 cursorSample = -2;
        double timeMin = 0;
        double timeMax = 0;
        double hoverTime = kNoTime;
        QPoint mouse{-1, -1};
        U64 valueStep = 0;
        I32 timeLabelStride = -1;
        I32 marginChars = -1;
        double usPerPixel = 0;
        double valuePerPixel = 0;
        double scrollX = 0;
        double scrollY = 0;
        double visTimeMin = 0;
        double visTimeMax = 0;
        double visValueMin = 0;
        double visValueMax = 0;
    } m_painted;
    int m_paintCount = 0;

    // What the grid and the step graphs were painted from. A paint with the same inputs (as while
    // following the newest data with no new samples, or when only the hover or the cursor moved)
    // takes them from the kept layer and draws only what lies over them.
    struct LAYER_SERIES
    {
        std::pair<U64, U64> stamp;
        std::pair<U64, U64> appendStamp;
        qsizetype size = 0;
        QColor color;
        bool operator==(const LAYER_SERIES&) const = default;
    };
    struct LAYER_INPUTS
    {
        QSize imageSize;
        qreal pixelRatio = 0;
        QRect area;
        QRect plot;
        QBrush base;
        QColor text;
        QFont font;
        I32 charWidth = 0;
        I32 charHeight = 0;
        QList<int> gridXs;
        QList<int> gridYs;
        I32 timeLabelStride = 0;
        U64 timePerDiv = 0;
        // The bit patterns of the scales and the visible ranges.
        std::array<U64, 7> view{};
        QTransform dataToPixel;
        std::vector<LAYER_SERIES> series;
        bool operator==(const LAYER_INPUTS&) const = default;
    };
    LAYER_INPUTS GetLayerInputs();
    // Whether two paints' grids and scales are the same, whatever the series' points.
    static bool IsSameView(const LAYER_INPUTS& a, const LAYER_INPUTS& b);
    // The first column that the graphs of inputs may show otherwise than the kept layer, where
    // the series only had points appended since; -1 when another change needs a whole paint.
    int GetAppendColumn(const LAYER_INPUTS& inputs) const;
    // Per series row, the marks of the step graph's walk of the paint the layer holds.
    std::vector<std::vector<WALK_MARK>> m_walkMarks;
    // The memory plotImage paints in, for m_plotPixelCount pixels.
    std::unique_ptr<QRgb[]> m_plotPixels;
    size_t m_plotPixelCount = 0;
    // Room for a step graph's bars, one per column, between paints.
    std::vector<CAxisLineWriter::SPAN> m_columnSpans;
    int m_layerAppendCount = 0;
    // The inputs of the last paint; plotImage with the pixels under its overlays put back holds
    // their grid and graphs (the layer) while m_layerKept.
    LAYER_INPUTS m_layerInputs;
    // Pixels of plotImage under the overlays of the last paint, in the order they were kept.
    struct OVERLAY_PATCH
    {
        QPoint at;
        QImage pixels;
    };
    std::vector<OVERLAY_PATCH> m_overlayPatches;
    int m_layerPaintCount = 0;
    // The painter's pen after the layer, for the layers over it.
    QPen m_layerPen;
    bool m_layerKept = false;
};
