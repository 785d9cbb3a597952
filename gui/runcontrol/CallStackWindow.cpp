/*
 * Shows the call stack of the halted target as a flat table. The frames live in the CCallStack
 * singleton and the model reads them on demand, keeping just the last frame count and innermost
 * function to detect changes. Update() hands the cached registers to the unwinder and asks for one
 * frame; OnNextFrameUnwinded() then requests the next or ends the run, and OnCallStackUnwinded()
 * refreshes the rows and returns to frame 0. Clicking a row emits signals with that frame's
 * location, while OnCallFrameEvaluated() moves the current row without emitting them.
 */
#include "gui/runcontrol/CallStackWindow.h"

#include "app/ScriptConst.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ColumnHeader.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/ToolTip.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>

namespace {

// Indexed by column number, so the order has to match the model's column enumeration.
const char* const kCallStackTitles[CCallStackDataModel::kColumnCount] = {
    "Function", "Stack Info", "Source", "PC", "Return Address", "Return Address Location"};

// Register values are held in 64 bits with negative meaning not available. An address such as
// 0xFFFFFFFE is stored as 4294967294 and so still counts as a value.
bool HasValue(I64 value)
{
    return value >= 0;
}

// A line-table location that names a real source line.
bool IsShownSrcLoc(const CSrcLoc& location)
{
    return location.file != 0xFFFFFFFF && !(location.file == 0 && location.line == 0);
}

// Fills kNumRegs entries; the caller provides an array of at least that size.
void CachedRegisters(U64* regs)
{
    const CDevice* device = CDevice::GetInstance();
    for (int i = 0; i < CCallFrame::kNumRegs; ++i)
        regs[i] = U64(device->GetRegCache(i));
}

// The IPSR field of xPSR: exception numbers up to 511.
constexpr U32 kIpsrMask = 0x1FF;

} // namespace

// ---- Model ------------------------------------------------------------------------------------------

CCallStackDataModel::CCallStackDataModel(CCallStackWindow* window) : CTableModel(window), m_window(window)
{
    setObjectName(QStringLiteral("CallStackDataModel"));
    // The icons are made when the first row is drawn.
}

void CCallStackDataModel::LoadIcons()
{
    m_pcIcon = Gui::GetIcon(QStringLiteral("arrow-pc.png"));
    m_callerIcon = Gui::GetIcon(QStringLiteral("arrow-pc-yellow.png"));
}

void CCallStackDataModel::ResetModel()
{
    // rowCount() reads the frame list directly, so the list must be cleared between the begin and
    // end calls. Setting the count to 0 makes the next unwind that finds frames report a changed
    // stack.
    beginResetModel();
    CCallStack::GetInstance()->ClearFrames();
    m_lastFunction = 0;
    m_lastCount = 0;
    endResetModel();
}

void CCallStackDataModel::RefreshInnermostFrame(U32 n, const U64* values)
{
    CCallStack* stack = CCallStack::GetInstance();
    // Tested before the stack is touched, because Qt wants an insertion announced before the row
    // exists. An existing row 0 is just repainted.
    const bool appends = stack->GetFrameCount() == 0;
    if (appends) beginInsertRows(QModelIndex(), 0, 0);
    stack->RefreshInnermostFrame(n, values);
    if (appends) {
        endInsertRows();
        // Keeps the count in step with the inserted row, so that an unwind ending with one frame
        // is not taken for a change of depth.
        m_lastCount = 1;
    } else {
        emit dataChanged(index(0, 0), index(0, kColumnCount - 1));
    }
}

// Returns 0 when depth and innermost function are unchanged, 1 when the number of frames changed,
// and 2 when the depth is the same but the innermost function is another. Going from 3 to 5 frames
// gives 1; 3 frames before and after with a new function on top gives 2.
int CCallStackDataModel::RefreshAfterUnwind()
{
    CCallStack* stack = CCallStack::GetInstance();
    const U32 count = U32(stack->GetFrameCount());
    const ELF_SYM_HANDLE function = CCallStack::GetFrame(0)->function;
    int result = 0;
    if (count != m_lastCount) {
        // The frame list has already changed by now, so inserted or removed rows can no longer be
        // announced in advance; the whole model is reset instead.
        ResetNow();
        result = 1;
    } else {
        if (function != m_lastFunction) result = 2;
        // Even with the same depth and function, registers and caller frames can differ, so the
        // full table is repainted.
        if (count > 0) emit dataChanged(index(0, 0), index(int(count) - 1, kColumnCount - 1));
    }
    m_lastCount = count;
    m_lastFunction = function;
    return result;
}

QString CCallStackDataModel::GetExceptionText(const CCallFrame& frame)
{
    if (!frame.IsExceptionFrame()) return QString();
    const I64 psr = frame.regs[CCallFrame::kRegPSR];
    // The exception number is the low nine bits of xPSR: 0x2100000F gives 15. An unavailable xPSR
    // is treated as number 0.
    const int number = HasValue(psr) ? int(U32(psr) & kIpsrMask) : 0;
    return QString::fromLatin1(Script::GetConstText(Util::ExceptionName(number)));
}

QString CCallStackDataModel::GetFunctionText(const CCallFrame& frame)
{
    if (frame.IsExceptionFrame())
        return QLatin1Char('<') + GetExceptionText(frame) + QStringLiteral(" Exception>");
    // The frame's own function: inlined frames and their callers share one PC.
    const I64 pc = frame.regs[CCallFrame::kRegPC];
    // A known PC without a symbol is shown by address, 0x8000123 as "@ 08000123"; without a PC
    // just the "@ " remains.
    if (HasValue(pc)) {
        if (frame.function != 0) return ElfWrap::GetSymScopedName(frame.function);
        return QStringLiteral("@ ") + GetAddressText(pc);
    }
    return QStringLiteral("@ ");
}

QString CCallStackDataModel::GetSourceText(const CCallFrame& frame)
{
    const CSrcLoc location = frame.GetSrcLoc();
    return IsShownSrcLoc(location) ? location.GetDisplayText() : QString();
}

QString CCallStackDataModel::GetAddressText(I64 value)
{
    // Shows the low 32 bits, zero-padded to eight digits: 0x1F4 becomes 000001F4.
    return HasValue(value) ? QString::asprintf("%.8X", U32(value)) : QStringLiteral("N/A");
}

QString CCallStackDataModel::GetStackInfoText(int row)
{
    CCallStack* stack = CCallStack::GetInstance();
    if (row < 0 || row >= stack->GetFrameCount()) return QStringLiteral("N/A");
    const CCallFrame& frame = *CCallStack::GetFrame(row);
    const I64 sp = frame.regs[CCallFrame::kRegSP];
    if (!HasValue(sp)) return QStringLiteral("N/A");
    const U32 largest = stack->GetLargestFrameSize();
    // Pads the sizes to the digits of the largest frame so that the @ signs line up in the
    // monospaced column. With a largest frame of 128 the width is 3, and a size of 24 gets one
    // leading space. The width is a minimum, so sizes above 9999 are still printed in full.
    const int width = largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : 4;
    return QStringLiteral("%1 @ %2").arg(frame.frameSize, width).arg(GetAddressText(sp));
}

QString CCallStackDataModel::GetToolTip(const CCallFrame& frame, int row) const
{
    QStringList names{QStringLiteral("Function")};
    QStringList values{frame.IsExceptionFrame() ? GetExceptionText(frame) : GetFunctionText(frame)};
    const QString source = GetSourceText(frame);
    // Names and values are matched by position, so the source line is added to both lists or to
    // neither.
    if (!source.isEmpty()) {
        names << QStringLiteral("Source");
        values << source;
    }
    names << QStringLiteral("Stack") << QStringLiteral("PC");
    values << GetStackInfoText(row) << GetAddressText(frame.regs[CCallFrame::kRegPC]);
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = QStringLiteral("Call Frame");
    tip->SetLines(names, values);
    return tip->GetText();
}

int CCallStackDataModel::rowCount(const QModelIndex& parent) const
{
    // A frame has no child rows; anything but 0 for a valid parent would turn the table into a
    // tree.
    return parent.isValid() ? 0 : CCallStack::GetInstance()->GetFrameCount();
}

int CCallStackDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

bool CCallStackDataModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount(parent) > 0;
}

Qt::ItemFlags CCallStackDataModel::flags(const QModelIndex& index) const
{
    // The window marks the current frame itself: rows are never selected.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant CCallStackDataModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // The unwinder changes the frame list before the model announces it, so the view may still ask
    // for a row that no longer exists.
    if (!index.isValid() || row >= CCallStack::GetInstance()->GetFrameCount()) return QVariant();
    const CCallFrame& frame = *CCallStack::GetFrame(row);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kColumnFunction:
            return GetFunctionText(frame);
        case kColumnStackInfo:
            return GetStackInfoText(row);
        case kColumnSource:
            return GetSourceText(frame);
        case kColumnPC:
            return GetAddressText(frame.regs[CCallFrame::kRegPC]);
        case kColumnReturnAddress:
            return GetAddressText(frame.returnAddress);
        case kColumnReturnLocation:
            return QString::fromLatin1(frame.GetReturnAddressLocationText());
        default:
            return QVariant();
        }
    case Qt::DecorationRole: {
        if (column != kColumnFunction || !m_window) return QVariant();
        // The icons are made at the first drawing, inside a const method, hence the cast.
        if (m_pcIcon.isNull()) const_cast<CCallStackDataModel*>(this)->LoadIcons();
        const QModelIndex current = m_window->GetCurrentIndex(0);
        // Without a current row the innermost frame carries the PC arrow. Otherwise just the
        // current row has an icon: with row 2 current, row 2 shows the caller arrow and row 0
        // shows none.
        if (!current.isValid()) return row == 0 ? QVariant(m_pcIcon) : QVariant();
        if (current.row() != row) return QVariant();
        return row == 0 ? m_pcIcon : m_callerIcon;
    }
    case Qt::BackgroundRole: {
        // The colour marks a chosen caller while the window lacks its focus look. Row 0 is left
        // plain.
        if (!m_window || m_window->HasSelectionLook() || row == 0) return QVariant();
        const QModelIndex current = m_window->GetCurrentIndex(0);
        if (!current.isValid() || current.row() != row) return QVariant();
        return Gui::ResolveColor(Gui::GetColorValue(Gui::COLOR_CALL_SITE_INACTIVE));
    }
    case Qt::FontRole:
        return m_window ? QVariant(m_window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        return m_window ? QVariant(m_window->GetItemSizeHint(index)) : QVariant();
    case Qt::ToolTipRole:
        return GetToolTip(frame, row);
    default:
        return QVariant();
    }
}

QVariant CCallStackDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return ColumnHeaderData(m_window, kCallStackTitles, kColumnCount, section, orientation, role);
}

// ---- Window -----------------------------------------------------------------------------------------

CCallStackWindow::CCallStackWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CallStackWindow"), flags)
{
    // The view may be created later than the window, so its setup is passed as a callback.
    SetTreeViewWhenShown([](CTreeView* view) {
        view->setRootIsDecorated(false);
        // Their shortcuts work while the view has the focus.
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
            if (QAction* action = Action::GetQAction(id)) view->addAction(action);
    });
    // Several methods use a view row directly as a frame number, which holds as long as sorting
    // stays off.
    SetSortingEnabled(false);
    m_frames = new CCallStackDataModel(this);
    SetModelWhenShown(m_frames);

    resize(220, 245);
    setWindowIcon(Gui::GetIcon(QStringLiteral("edit-vertical-alignment.png")));
    setFocusPolicy(Qt::WheelFocus);
    SetWindowTitle(QStringLiteral("Call Stack"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Their shortcuts work while the window or its view has the focus.
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
        if (QAction* action = Action::GetQAction(id)) addAction(action);

    for (int column : {CCallStackDataModel::kColumnFunction, CCallStackDataModel::kColumnSource})
        SetColumnMonospaced(column, 2);
    for (int column : {CCallStackDataModel::kColumnStackInfo, CCallStackDataModel::kColumnPC,
                       CCallStackDataModel::kColumnReturnAddress, CCallStackDataModel::kColumnReturnLocation})
        SetColumnMonospaced(column, 1);
    // At most 51 rows: every name is shown whole.
    SetColumnFitWidest(CCallStackDataModel::kColumnFunction, true);
    SetUpdateMode(WIN_UPDATE_ALWAYS);
    SetClearOnHide(false);
    SetClearOnDisconnect(true);

    // If the form is not built yet, BuildDeferredForm() sets these widths later.
    if (IsFormBuilt()) SizeColumns();
    for (int column : {CCallStackDataModel::kColumnPC, CCallStackDataModel::kColumnReturnAddress,
                       CCallStackDataModel::kColumnReturnLocation}) {
        SetColumnVisible(column, false);
        AutoSizeColumns(false);
    }
    ConnectSignals();
    m_frames->ResetModel();
    emit CallStackChanged();
    emit ContentChanged();
}

CCallStackWindow::~CCallStackWindow() = default;

void CCallStackWindow::SizeColumns()
{
    // There is no header as long as the view has not been made.
    QHeaderView* header = GetHeaderView();
    if (!header) return;
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Eight digits are the length of an address as GetAddressText() writes it.
    const int digits = Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QStringLiteral("00000000"));
    header->resizeSection(CCallStackDataModel::kColumnFunction,
                          Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QStringLiteral("0000000000")) + 30);
    header->resizeSection(CCallStackDataModel::kColumnPC, digits);
    header->resizeSection(CCallStackDataModel::kColumnReturnAddress, digits);
}

void CCallStackWindow::BuildDeferredForm()
{
    // The view, its model and the first widths come before the header state and columns given
    // meanwhile.
    MakePendingView();
    // A view that already has a model keeps it.
    if (QAbstractItemView* view = GetView(); view && !view->model()) SetModel(m_frames);
    SizeColumns();
    CModelViewWindow::BuildDeferredForm();
}

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCallStackWindow>(parent);
}

void CCallStackWindow::ConnectSignals()
{
    // The bases made their own connections in their constructors (the unwinder's evaluation and
    // completion signals among them): only this window's one is added.
    Connect(CCallStack::GetInstance(), SIGNAL(UnwindNextFrameDone()), this, SLOT(OnNextFrameUnwinded()));
}

bool CCallStackWindow::HasSelectionLook()
{
    return HasFocus() || IsFocusLook();
}

// ---- Window operations ------------------------------------------------------------------------------

void CCallStackWindow::Clear()
{
    // This also empties the frame list in CCallStack, so other users of that list lose the frames
    // too; the signals follow once it is empty.
    if (m_frames) m_frames->ResetModel();
    emit CallStackChanged();
    emit ContentChanged();
}

void CCallStackWindow::Update(U32 /*pc*/)
{
    if (!CDevice::GetInstance()->IsHalted()) return;
    U64 regs[CCallFrame::kNumRegs];
    CachedRegisters(regs);
    CCallStack* stack = CCallStack::GetInstance();
    // Noted before unwinding starts, because OnNextFrameUnwinded() uses it to decide whether a
    // window that is not open may continue.
    m_unwindingHidden = IsBuildingAsShown();
    // The registers describe the innermost frame and are the starting point for the callers, so
    // Init() has to precede the first unwind step.
    stack->Init(CCallFrame::kNumRegs, regs);
    stack->UnwindNextFrame();
}

void CCallStackWindow::SetColor(int /*id*/, QColor& /*color*/)
{
    // Icons not made yet need no reload, as the first drawing will create them.
    if (m_frames && m_frames->HasIcons()) m_frames->LoadIcons();
}

bool CCallStackWindow::IsEmpty()
{
    // Being empty depends on the connection and not on the rows: a connected device with no frames
    // does not count as empty.
    return m_frames == nullptr || !CDevice::GetInstance()->IsConnected();
}

bool CCallStackWindow::IsVisible()
{
    const QWidget* parent = parentWidget();
    // isHidden() reports explicit hiding, so a window whose parent is merely covered still counts
    // as visible. A window without a parent counts as visible too.
    return IsBuildingAsShown() || parent == nullptr || !parent->isHidden();
}

void CCallStackWindow::OnVisibilityChanged(bool visible)
{
    // The parent's state decides here rather than the argument, which is just passed on. Once the
    // parent is hidden the frames are dropped.
    if (IsVisible())
        CModelViewWindow::OnVisibilityChanged(visible);
    else
        Clear();
}

void CCallStackWindow::OnContextMenuRequested(QPoint /*point*/)
{
    if (IsEmpty() || !GetCurrentIndex(0).isValid()) return;
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
        if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    Prompt::ExecMenu(menu, at);
    delete menu;
}

void CCallStackWindow::OnItemClicked(QModelIndex index)
{
    CModelViewWindow::OnItemClicked(index);
    // Set while OnCallFrameEvaluated() moves the current row. Without this test, following a frame
    // would send the selection signals again as if the user had clicked.
    if (m_followingFrame) return;
    if (!index.isValid()) {
        // A click outside the rows goes back to the innermost frame.
        emit CallSiteSelected(0);
        return;
    }
    const CCallFrame& frame = *CCallStack::GetFrame(index.row());
    const I64 pc = frame.regs[CCallFrame::kRegPC];
    if (!HasValue(pc)) return;
    // The source signal needs a source file at the PC, while the other two are sent for any frame
    // with a known PC.
    if (ElfWrap::HasSourceFileAtAddr(U32(pc))) emit SrcLocSelected(frame.GetSrcLoc(), 0);
    emit CallSiteSelected(index.row());
    emit InstrSelected(pc);
}

namespace {

// The disassembly window, when one is shown or covered by another tab.
bool IsDisassemblyOpen()
{
    // The window can be docked inside another widget, so all widgets are searched and not just the
    // top-level ones.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() != QLatin1String("DisassemblyWindow")) continue;
        if (CWindow* window = qobject_cast<CWindow*>(widget); window && window->IsOpen()) return true;
    }
    return false;
}

} // namespace

void CCallStackWindow::OnItemDoubleClicked(QModelIndex index)
{
    if (!index.isValid()) return;
    // Sorting is off: rows of the view are rows of the model.
    const CCallFrame& frame = *CCallStack::GetFrame(index.row());
    const I64 pc = frame.regs[CCallFrame::kRegPC];
    const QString address = CCallStackDataModel::GetAddressText(pc);
    const CSrcLoc location = frame.GetSrcLoc();
    // With source available, the disassembly follows along if its window is already open. Without
    // source, the disassembly command runs whether or not that window is open.
    if (HasValue(pc) && ElfWrap::HasSourceFileAtAddr(U32(pc)) && IsShownSrcLoc(location)) {
        if (IsDisassemblyOpen()) Action::Execute(Action::CMD_ViewDisassembly, address);
        Action::Execute(Action::CMD_ViewSource, location.ToString());
    } else {
        Action::Execute(Action::CMD_ViewDisassembly, address);
    }
}

void CCallStackWindow::OnCallFrameEvaluated(int index)
{
    // The evaluated frame may lie outside the rows now shown, for instance after the stack was
    // cleared; it is then ignored.
    if (index < 0 || index >= m_frames->rowCount()) return;
    CCallStack::GetInstance()->selectedFrame = U32(index);
    m_chosenFrame = U32(index);
    const QModelIndex current = GetCurrentIndex(0);
    // With no current row the innermost frame already carries the PC arrow, so nothing has to be
    // selected.
    if (index == 0 && !current.isValid()) return;
    const QModelIndex row = MapFromSource(m_frames->index(index, 0));
    if (current == row) return;
    m_followingFrame = true;
    SetCurrentIndex(row);
    m_followingFrame = false;
}

void CCallStackWindow::OnCallStackUnwinded()
{
    m_unwindingHidden = false;
    // The rows follow the new frame list before a row of it is made current.
    const bool callerChosen = m_chosenFrame != 0;
    const int change = m_frames->RefreshAfterUnwind();
    // With at least one row this sets m_chosenFrame to 0, so the earlier choice has to be read
    // before it.
    OnCallFrameEvaluated(0);
    // A caller's frame was chosen and the stack was unwound again without a halt (a register
    // written): every window hears that the innermost frame is the chosen one now, or it would
    // keep the caller's title and values.
    if (callerChosen) CCallStack::GetInstance()->EvalFrame(0);
    // For 0 no signal is sent and the widths stay; the repaint in the model is enough.
    if (change == 1) {
        emit ContentChanged();
        emit CallStackChanged();
        // Other rows, other widths: a deeper stack brings longer names.
        AutoSizeColumns(true);
    } else if (change == 2) {
        emit CallStackChanged();
        AutoSizeColumns(true);
    }
}

void CCallStackWindow::OnNextFrameUnwinded()
{
    // Unwinding advances one frame per signal. If the window was disabled or closed meanwhile, the
    // run is completed here with the frames found so far, rather than left waiting for a next
    // step.
    CCallStack* stack = CCallStack::GetInstance();
    if (IsEnabled() && (IsOpen() || m_unwindingHidden))
        stack->UnwindNextFrame();
    else
        stack->OnUnwindComplete();
}

// ---- Device events ----------------------------------------------------------------------------------

void CCallStackWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // The choice is reset before the base class handles the halt. With m_chosenFrame at 0, the
    // unwind that follows does not evaluate frame 0 again as it does after a caller was chosen.
    CCallStack::GetInstance()->selectedFrame = 0;
    m_chosenFrame = 0;
    m_unwindingHidden = false;
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CCallStackWindow::OnDeviceStepped(U32 pc)
{
    // A step starts from the innermost frame again, as a halt does.
    CCallStack::GetInstance()->selectedFrame = 0;
    m_chosenFrame = 0;
    CModelViewWindow::OnDeviceStepped(pc);
}

void CCallStackWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    // A caller chosen before the reset has no meaning in the new stack.
    CCallStack::GetInstance()->selectedFrame = 0;
    m_chosenFrame = 0;
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

void CCallStackWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    ClearCurrentIndex();
    // Resuming in another mode leaves the rows in place until a later update replaces them; just
    // the current row is cleared.
    if (mode == GO_USER) Clear();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CCallStackWindow::RefreshInnermostFrame()
{
    // Updates row 0 from the register cache without unwinding, so the rows of the callers stay as
    // they were.
    U64 regs[CCallFrame::kNumRegs];
    CachedRegisters(regs);
    m_frames->RefreshInnermostFrame(CCallFrame::kNumRegs, regs);
}

void CCallStackWindow::OnDeviceEvalBPCondition(U32 /*address*/)
{
    RefreshInnermostFrame();
}

void CCallStackWindow::OnDeviceSetTargetExecStateDone(U32 /*count*/, I64* /*values*/)
{
    // The arguments are not needed, since the registers are taken from the device's cache again.
    RefreshInnermostFrame();
}
