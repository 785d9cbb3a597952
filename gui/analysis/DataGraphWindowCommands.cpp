// The data graph's command slots and context menus: zoom in, show one graph, reset the vertical
// scale, reset the view, Goto Time, the Samples list's centring and tab switching.
#include "app/NumberText.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "ui_DataGraphWindow.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// 2^64: the first time in microseconds that no longer fits a U64.
constexpr double kGotoTimeLimit = 18446744073709551616.0;

// The time a Goto Time text names, in microseconds; false when it names none the view can show.
bool GotoTimeOfText(const QString& text, double* time)
{
    bool whole = false;
    const double seconds = text.toDouble(&whole);
    if (!whole) {
        *time = double(Util::TextToTime(text));
        return true;
    }
    // Seconds become microseconds: "1.5" gives 1500000.
    const double us = seconds * 1000000.0;
    if (std::isnan(us) || std::isinf(us) || us >= kGotoTimeLimit) return false;
    *time = us < 0 ? 0.0 : us;
    return true;
}

} // namespace

// ---- View -----------------------------------------------------------------------------------------

void CDataGraphWindow::OnActionResetViewTriggered()
{
    // With no zoomed region left, `UpdateLayout` takes the vertical scale from the value step
    // again instead of from the last region's height.
    zoomStack.clear();
    firstSampleTime = 0;
    lastSampleTime = 0;
    marginChars = 2;
    scrollX = 0;
    scrollY = 0;
    // `scrollX` is already 0, so the bar is only brought into line with it. Its signal is blocked
    // because the bar's change would otherwise move the view a second time.
    if (QScrollBar* bar = ui ? ui->horizontalScrollBar : nullptr) {
        const QSignalBlocker block(bar);
        bar->setValue(0);
    }
    if (actionDataGraphZoomIntoRegion && actionDataGraphZoomIntoRegion->isChecked())
        actionDataGraphZoomIntoRegion->setChecked(false);
    // While this flag is set, `RelayoutPlot` skips `UpdateScrollBars` once. Cleared here, the next
    // layout fits the bar's range to the reset view.
    keepScrollBar = false;
    RefreshPlot();
}

void CDataGraphWindow::OnActionZoomInTriggered()
{
    // A zoom by steps ends region mode first, so that the next drag on the canvas is not taken for
    // a region. A positive argument zooms in; `ZoomOut` passes -1 to the same method.
    if (actionDataGraphZoomIntoRegion->isChecked()) actionDataGraphZoomIntoRegion->setChecked(false);
    ZoomIn(1);
}

void CDataGraphWindow::OnActionZoomToolTriggered()
{
    // The cursor follows the action's checked state, so this can be called at any time to bring
    // the two back together. The shape is also state that others read: `UpdateHoverTime` stops
    // while the canvas has the closed hand.
    QWidget* canvas = ui->Canvas;
    if (!canvas) return;
    if (actionDataGraphZoomIntoRegion->isChecked())
        canvas->setCursor(Gui::GetRectSelectCursor());
    else if (canvas->cursor().shape() != Qt::ArrowCursor)
        canvas->setCursor(Qt::ArrowCursor);
}

void CDataGraphWindow::OnLegendMouseLeft()
{
    // Over the legend the pointer shows the legend's own cursor, set by `OnLegendMouseMoved`; on
    // leaving it, the canvas cursor is chosen anew from the zoom tool's state.
    OnActionZoomToolTriggered();
}

void CDataGraphWindow::OnActionShowGraphTriggered()
{
    // Hiding must come first, or it would hide the selected graph again. If the selected series is
    // not valid, all graphs stay hidden.
    OnActionHideAllTriggered();
    CDataGraphSeries& item = GetSeries(selectedSeries);
    if (item.valid) item.visible = true;
    keepScrollBar = false;
    RefreshPlot();
}

void CDataGraphWindow::OnActionResetYScaleTriggered()
{
    CDataGraphSeries& item = GetSeries(selectedSeries);
    if (item.valid) item.verticalScale = 1.0;
    keepScrollBar = false;
    RefreshPlot();
}

// ---- Samples list ---------------------------------------------------------------------------------

void CDataGraphWindow::CenterSamplesOn(I64 sample)
{
    // The upper bound is applied before the lower one: with an empty ring, count - 1 is -1 and the
    // second test lifts it to 0. A negative index, which stands for no sample at that time, also
    // ends at 0.
    const I64 count = I64(hssBuffer.GetCount());
    if (sample >= count) sample = count - 1;
    if (sample < 0) sample = 0;
    // The bar holds the top row, so half the visible rows are taken off: sample 500 with 20
    // visible rows gives 490. Sample 3 gives -7, which the scroll bar limits to its own minimum.
    // The 64-bit result is clamped because a plain cast to int could wrap.
    if (QScrollBar* bar = GetSamplesScrollBar())
        bar->setValue(int(std::clamp<I64>(sample - I64(GetVisibleSampleRows() / 2), INT_MIN, INT_MAX)));
}

// ---- Tabs -----------------------------------------------------------------------------------------

void CDataGraphWindow::OnTabIndexChanged(int page)
{
    if (page == kPageGraphs) OnSizeChanged(width(), height());
    SelectTabView(page);
    UpdateTab(page);
    if (page == kPageSamples) {
        // The list is opened at the graph's sample cursor, so that both pages show the same
        // moment. `CenterSamplesOn` limits the index for itself; `ScrollSamplesTo` gets it as
        // found, negative values included.
        const I64 sample = FindSampleAtTime(sampleCursorTime);
        CenterSamplesOn(sample);
        ScrollSamplesTo(I32(std::clamp<I64>(sample, INT_MIN, INT_MAX)));
    } else if (page == kPageGraphs) {
        OnValueListItemSelected(GetCurrentSample());
    }
}

void CDataGraphWindow::OnItemClicked(QModelIndex index)
{
    // Clicks reach the base class on the Setup page only, as the other pages have no expression
    // rows to act on.
    if (CurrentPage() == kPageSetup) CModelViewWindow::OnItemClicked(index);
}

void CDataGraphWindow::OnItemDoubleClicked(QModelIndex /*index*/) {}

// ---- Goto Time ------------------------------------------------------------------------------------

void CDataGraphWindow::OnActionGotoTimeTriggered()
{
    CInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral(" Goto Time"));
    // The labels are looked up by object name. If one is renamed in the dialog's form, the lookup
    // gives null and the dialog just keeps its own text.
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(QStringLiteral("Time:"));
    if (auto* help = dialog.findChild<QLabel*>(QStringLiteral("labelHelp")))
        help->setText(QStringLiteral("Enter a (real) number followed by a time dimension. Supported time "
                                     "dimensions are: s, ms and us. When no dimension is given, second is "
                                     "assumed."));
    if (auto* frame = dialog.findChild<QWidget*>(QStringLiteral("frameHelp"))) frame->show();
    dialog.setWindowIcon(actionDataGraphGotoTime->icon());
    const QString text = dialog.GetText();
    // Only a null string ends here. Text that is empty but not null goes on to `GotoTimeOfText`.
    if (text.isNull()) return;
    double time = 0;
    // A text that names no usable time leaves the view, the list and the cursor as they were.
    if (!GotoTimeOfText(text, &time)) return;
    const I64 sample = FindSampleAtTime(time);
    CenterSamplesOn(sample);
    ScrollSamplesTo(I32(std::clamp<I64>(sample, INT_MIN, INT_MAX)));
    // The second argument puts value 0 at the middle of the plot's height, whatever the vertical
    // scroll was before.
    SetViewCenter(time, 0.0);
    // `SetViewCenter` at most requests a canvas update, so the paint that follows already sees
    // this time. That paint may still move it: `ClampSampleCursor` keeps the cursor's handle
    // inside the view, so time 0 ends up 6 pixels to the right of the view's start.
    sampleCursorTime = time;
}

// ---- Context menus --------------------------------------------------------------------------------

void CDataGraphWindow::ShowContextMenu(QPoint point)
{
    if (!rect().contains(point)) return;
    const QRect header = GetHeaderRect();
    // The table pages have a header with a menu of its own, which expects the point relative to
    // the header's corner.
    if (CurrentPage() != kPageGraphs && header.contains(point)) {
        OnHeaderContextMenuRequested(point - header.topLeft());
        return;
    }
    OnContextMenuRequested(point);
}

void CDataGraphWindow::ExecContextMenu(CPopupMenu* menu)
{
    // Takes ownership: the menu is deleted even when it is empty and never shown, so callers must
    // not touch it afterwards. While it is open, `contextMenuOpen` makes `IsHoverActive` false,
    // which keeps the hover line and value boxes off the plot.
    if (!menu->isEmpty()) {
        contextMenuOpen = true;
        Prompt::ExecMenu(menu, QCursor::pos());
        contextMenuOpen = false;
    }
    delete menu;
}

QMenu* CDataGraphWindow::CreateChoiceMenu(QMenu* parent, QComboBox* combo, const QString& title,
                                          void (CDataGraphWindow::*slot)(QAction*))
{
    // The submenu belongs to the parent menu and goes with it. The check marks are set once from
    // the combo's current index, which is enough because the menu is built anew for each opening.
    if (!combo) return nullptr;
    auto* menu = new QMenu(title, parent);
    for (int i = 0; i < combo->count(); ++i) {
        QAction* action = menu->addAction(combo->itemText(i));
        action->setCheckable(true);
        action->setChecked(i == combo->currentIndex());
    }
    // The slot gets just the chosen action; `SelectComboItemOf` finds the combo's entry again by
    // the action's text, so that text must stay the item's text.
    connect(menu, &QMenu::triggered, this, slot);
    parent->addMenu(menu);
    return menu;
}

void CDataGraphWindow::OnContextMenuRequested(QPoint point)
{
    const QPoint global = mapToGlobal(point);
    switch (CurrentPage()) {
    case kPageGraphs: {
        QWidget* legend = ui->frameLegend;
        // The legend lies over the canvas and must be tested first. A click on it ends here even
        // without data, so the plot's menu never opens through the legend.
        if (legend && legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(global))) {
            if (!IsEmpty()) OnContextMenuLegendRequested(global);
            return;
        }
        QWidget* canvas = ui->Canvas;
        // No plot menu in region mode, where the mouse is used to draw the zoom band.
        if (canvas && !actionDataGraphZoomIntoRegion->isChecked() &&
            canvas->rect().contains(canvas->mapFromGlobal(global)))
            OnContextMenuPlotRequested(global);
        return;
    }
    case kPageSetup:
        OnContextMenuSetupRequested(point);
        return;
    case kPageSamples:
        OnContextMenuSamplesRequested(global);
        return;
    default:
        return;
    }
}

void CDataGraphWindow::OnContextMenuSetupRequested(QPoint /*point*/)
{
    if (IsEmpty() || !IsVisible() || !setupModel) return;
    auto* menu = new CPopupMenu(QCursor::pos());
    // The view's index belongs to the model it shows; `MapToSource` turns it into one of the setup
    // model.
    const QModelIndex index = m_view ? MapToSource(m_view->currentIndex()) : QModelIndex();
    const bool valid = index.isValid();
    // An index with a valid parent is a child of an expression, and only whole expressions can be
    // removed.
    if (valid && !index.parent().isValid()) menu->addAction(actionDataGraphRemove);
    Gui::AddMenuSeparator(menu, QString());
    if (valid)
        CreateDisplayFormatMenu(menu);
    else
        CWindow::CreateDisplayFormatMenu(menu);
    if (valid) {
        // The separator only in front of an entry the framework adds.
        const qsizetype before = menu->actions().size();
        AddFindAction(menu);
        if (menu->actions().size() > before) menu->insertSeparator(menu->actions().at(before));
    }
    Gui::AddMenuSeparator(menu, QString());
    if (actionWinAdd) menu->addAction(actionWinAdd);
    if (!IsEmpty()) {
        if (actionWinClear) menu->addAction(actionWinClear);
        Gui::AddMenuSeparator(menu, QString());
        menu->addAction(actionDataGraphReset);
    }
    ExecContextMenu(menu);
}

void CDataGraphWindow::OnContextMenuPlotRequested(QPoint /*point*/)
{
    if (IsEmpty() || !IsVisible()) return;
    auto* menu = new CPopupMenu(QCursor::pos());
    CreateChoiceMenu(menu, ui->comboBoxSampleRate, QStringLiteral("Sampling Freq."),
                     &CDataGraphWindow::OnSamplingFreqMenuActionTriggered);
    CreateChoiceMenu(menu, ui->comboBoxTimeScale, QStringLiteral("Time Scale"),
                     &CDataGraphWindow::OnTimeScaleMenuActionTriggered);
    CreateChoiceMenu(menu, ui->comboBoxClearEvent, QStringLiteral("Clear Event"),
                     &CDataGraphWindow::OnClearEventMenuActionTriggered);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionDataGraphDrawPoints);
    menu->addAction(actionDataGraphGotoTime);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionDataGraphReset);
    menu->addAction(actionDataGraphExport);
    ExecContextMenu(menu);
    // The menu has closed by now and `contextMenuOpen` is false again, so a repaint can bring back
    // the hover line.
    RefreshPlot();
}

void CDataGraphWindow::OnContextMenuLegendRequested(QPoint /*point*/)
{
    if (!IsVisible()) return;
    auto* menu = new CPopupMenu(QCursor::pos());
    // The selection can be outside the rows, for example -1 for none; then there is no single
    // graph to show.
    if (selectedSeries >= 0 && selectedSeries < GetSeriesCount()) menu->addAction(actionDataGraphShowGraph);
    menu->addAction(actionDataGraphShowAll);
    menu->addAction(actionDataGraphHideAll);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionDataGraphSetColor);
    menu->addAction(actionDataGraphResetColors);
    ExecContextMenu(menu);
}

void CDataGraphWindow::OnContextMenuSamplesRequested(QPoint /*point*/)
{
    if (IsEmpty() || !IsVisible()) return;
    auto* menu = new CPopupMenu(QCursor::pos());
    menu->addAction(actionDataGraphGotoTime);
    menu->addAction(actionDataGraphExport);
    ExecContextMenu(menu);
}

// ---- Choice submenus ------------------------------------------------------------------------------

void CDataGraphWindow::SelectComboItemOf(QComboBox* combo, QAction* action)
{
    if (!combo || !action) return;
    // With two entries of the same text the first one is taken; an unknown text gives -1 and
    // leaves the combo alone.
    const int index = combo->findText(action->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
}

void CDataGraphWindow::OnTimeScaleMenuActionTriggered(QAction* action)
{
    SelectComboItemOf(ui->comboBoxTimeScale, action);
}

void CDataGraphWindow::OnSamplingFreqMenuActionTriggered(QAction* action)
{
    QComboBox* combo = ui->comboBoxSampleRate;
    // The index before the choice is kept so that picking the entry already in force sends
    // nothing.
    const int before = combo ? combo->currentIndex() : -1;
    SelectComboItemOf(combo, action);
    // The frequency is sent on the combo's activation only; a choice here is the user's too.
    if (combo && combo->currentIndex() != before) OnComboBoxSamplingRateValueChanged(combo->currentIndex());
}

void CDataGraphWindow::OnClearEventMenuActionTriggered(QAction* action)
{
    SelectComboItemOf(ui->comboBoxClearEvent, action);
}
