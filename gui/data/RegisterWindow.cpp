#include "gui/data/RegisterWindow.h"

#include "app/ScriptConst.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceJob.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "probe/TarvoRegs.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "script/PluginListView.h"
#include "script/Project.h"
#include "ui_RegisterWindow.h"

#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

namespace {

// The data role of a row's raw value, the key that change marking compares.
constexpr int kRegRoleRawValue = Qt::UserRole + 1;
// The change level of a row that shows no change.
constexpr U8 kRegLevelUnchanged = 4;
constexpr U8 kRegStateRequested = 2;

// The device families whose CPU description files are looked for, in the order of the search:
// of several names the core name contains, the last one wins.
constexpr int kRegCoreFamilies[] = {DF_CORTEX_M0, DF_CORTEX_M1, DF_CORTEX_M3, DF_CORTEX_M4,
                                    DF_ARM7,      DF_ARM9,      DF_ARM10,     DF_ARM11,
                                    DF_CORTEX_A5, DF_CORTEX_A8, DF_CORTEX_R4};

CCopReg NoCopReg()
{
    return CCopReg(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
}

CCopReg CopRegOf(const ARM_CPR* id)
{
    return id ? CCopReg(id->CpNum, id->CRn, id->CRm, id->Op1, id->Op2) : NoCopReg();
}

} // namespace

CRegisterWindow::CRegisterWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("Registers"), flags),
      m_form(std::make_unique<Ui::RegisterWindow>())
{
    SetView(new CTreeView(this), true);
    // The tree keeps the description files' order.
    SetSortingEnabled(false);
    m_registers = new CRegistersDataModel(this);
    SetModel(m_registers);
    SetColumnHighlightChanges(1, true);
    SetupUi();
    // Hiding the window keeps its tree and values; a disconnect keeps the tree for the next session
    // and empties the values.
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    // Loading description files resets the model: the rows take the place of the empty text.
    connect(m_registers, &QAbstractItemModel::modelReset, this, &CWindow::ContentChanged);
    m_registers->ResetModel();
    CModelViewWindow::Clear();
    IRegisterServices::Set(this);
    UpdateContent();
}

CRegisterWindow::~CRegisterWindow()
{
    if (IRegisterServices::Get() == this) IRegisterServices::Set(nullptr);
}

CRegisterWindow* CRegisterWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CRegisterWindow>(parent);
}

void CRegisterWindow::SetupUi()
{
    m_form->setupUi(this);
    Action::LinkWindowActions(this);
    setWindowTitle(QStringLiteral("Registers"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetColumnMonospaced(0, 2);
    SetColumnMonospaced(1, 1);
    // A few group names share the name column: a fit to most rows would cut the longest of them.
    SetColumnFitWidest(0, true);
}

// ---- Description files --------------------------------------------------------------------------

void CRegisterWindow::Init()
{
    QElapsedTimer timer;
    timer.start();
    Reset();
    if (CDevice::GetInstance()->GetConfigParam(DCP_DEVICE_INDEX) < 0) return;
    m_registers->AddSvdFile(GetSvdFiles());
    emit ContentChanged();
    CollapseAll();
    ExpandItem(MapFromSource(m_registers->index(0, 0)));
    qDebug().noquote() << "Register window initialized in " + QString::number(timer.elapsed()) + " ms";
}

void CRegisterWindow::Clear()
{
    m_registers->ResetModel();
    CModelViewWindow::Clear();
}

void CRegisterWindow::Reset()
{
    m_registers->ResetValues();
    CModelViewWindow::Reset();
}

void CRegisterWindow::Update(U32 pc)
{
    CModelViewWindow::Update(pc);
}

QStringList CRegisterWindow::GetSvdFiles()
{
    QStringList files;
    for (const QString& file : CProject::Instance()->GetSvdFiles()) {
        const QString resolved = TvFile::ResolvePath(file);
        if (!resolved.isEmpty()) files.append(resolved);
    }
    return files;
}

QString CRegisterWindow::GetDefaultCpuSvdFile()
{
    return GetSVDFilePathForCore(QString::fromLatin1(CDevice::GetInstance()->GetCoreName()));
}

QString CRegisterWindow::GetSVDFilePathForCore(QString core)
{
    QString path;
    for (int family : kRegCoreFamilies) {
        const QString text = QString::fromLatin1(Script::GetConstText(Util::DeviceFamilyName(family)));
        if (!text.isEmpty() && core.contains(text)) path = text + QStringLiteral(".svd");
    }
    if (path.isEmpty()) {
        // No name at all names no file: the finder would take ".svd" for a search.
        if (core.isEmpty()) return QString();
        path = core + QStringLiteral(".svd");
    }
    return TvFile::ResolvePath(path);
}

bool CRegisterWindow::UpdateCpuSvdFile(QStringList& files)
{
    files.clear();
    const QStringList list = GetSvdFiles();
    for (const QString& file : list) {
        if (m_registers->HasPeripheralSvdFile(file)) files.append(file);
    }
    files.append(GetDefaultCpuSvdFile());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i >= files.size() || TvFile::GetFileName(list[i]) != TvFile::GetFileName(files[i])) return true;
    }
    return false;
}

// ---- Names and values ---------------------------------------------------------------------------

QString CRegisterWindow::GetRegName(int position)
{
    if (m_registers->HasCpuSvdFile()) return m_registers->GetRegName(position);
    for (const TARVO_REG_DESC& reg : g_aTarvoCmRegs) {
        if (int(reg.index) == position) return QString::fromLatin1(reg.sName);
    }
    return QString();
}

int CRegisterWindow::GetTarvoRegIdx(QString name)
{
    return FindItemByName(name);
}

int CRegisterWindow::GetRegIdx(QString name)
{
    const int index = FindItemByName(name);
    return index < 0 ? -1 : CDevice::GetInstance()->MapRegIndexForMode(index);
}

int CRegisterWindow::FindItemByName(const QString& name)
{
    // Without a CPU register description the probe's core register names still resolve.
    return m_registers->HasCpuSvdFile() ? m_registers->FindItemByName(name)
                                        : IRegisterServices::FindItemByName(name);
}

CCopReg CRegisterWindow::GetCopReg(const QString& name)
{
    return m_registers ? m_registers->FindCopReg(name) : NoCopReg();
}

U32 CRegisterWindow::GetValue(QModelIndex index, bool& valid)
{
    valid = false;
    const RegItem* item = m_registers ? CRegistersDataModel::ItemOf(index) : nullptr;
    if (!index.isValid() || !item) return 0;
    if (item->kind == RI_REGISTER) return U32(m_registers->GetRegisterValue(item, &valid));
    if (item->kind == RI_FIELD) return U32(m_registers->GetFieldValue(item, &valid));
    return 0;
}

I64 CRegisterWindow::GetRegValue(int index)
{
    return m_registers && index >= 0 ? m_registers->GetCachedRegValue(U32(index)) : -1;
}

void CRegisterWindow::SetRegValues(U32 count, U32* indexes, I64* values)
{
    if (m_registers) m_registers->SetRegValues(count, indexes, values, false);
}

bool CRegisterWindow::HasCpuSvdFile(const QString& path)
{
    return m_registers && m_registers->HasCpuSvdFile(path);
}

bool CRegisterWindow::HasCpuSvdFile()
{
    return HasCpuSvdFile(QString());
}

bool CRegisterWindow::HasPeripheralSvdFile(QString path)
{
    return m_registers && m_registers->HasPeripheralSvdFile(path);
}

bool CRegisterWindow::HasPeripheralSvdFile()
{
    return HasPeripheralSvdFile(QString());
}

// ---- Frame, task and title ----------------------------------------------------------------------

bool CRegisterWindow::IsCurrentFrameSelected()
{
    if (!m_registers) return true;
    if (CCallStack::GetInstance()->selectedFrame > 0) return false;
    return IsCurrentTaskSelected();
}

bool CRegisterWindow::IsCurrentTaskSelected()
{
    if (!m_registers) return true;
    // The task list is plugin window 0: another task than the running one selected there shows
    // that task's registers, not the core's.
    const IPluginListView* tasks = Plugin::FindWindowById(0);
    if (tasks == nullptr) return true;
    const int selected = tasks->GetSelectedRow();
    return selected < 0 || selected == tasks->GetActiveTaskRow();
}

bool CRegisterWindow::IsEmpty()
{
    if (!CDevice::GetInstance()->IsConnected()) return true;
    return !m_registers || m_registers->rowCount() == 0;
}

void CRegisterWindow::UpdateWindowTitle()
{
    QString suffix;
    const CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && device->IsHalted()) {
        const U32 selected = CCallStack::GetInstance()->selectedFrame;
        ELF_SYM_HANDLE function = 0;
        I64 pc = -1;
        if (selected == 0) {
            // The innermost frame is the core's state, known at the halt before any unwinding.
            function = device->GetPCFunction();
            pc = device->GetRegCache(CDevice::kRegPC);
        } else if (const CCallFrame* frame = CCallStack::GetFrame(I32(selected), 0)) {
            function = frame->function;
            pc = frame->regs[CCallFrame::kRegPC];
        }
        if (function != 0)
            suffix = ElfWrap::GetSymQualifiedName(function, false);
        else if (pc >= 0 && pc < I64(0xFFFFFFFF))
            suffix = QStringLiteral("%1").arg(U32(pc), 8, 16, QLatin1Char('0')).toUpper();
    }
    SetWindowTitle(suffix.isEmpty() ? GetName() : GetName() + QStringLiteral(" @ ") + suffix);
}

void CRegisterWindow::UpdateActions(bool field)
{
    CModelViewWindow::UpdateActions();
    if (!field || !m_registers) return;
    const int format = m_registers->GetFieldDisplayFormat();
    const std::pair<QAction*, int> checks[] = {{actionWinSetDisplayFormatAuto, 0},
                                               {actionWinSetDisplayFormatBinary, 2},
                                               {actionWinSetDisplayFormatChar, 8},
                                               {actionWinSetDisplayFormatDec, 10},
                                               {actionWinSetDisplayFormatHex, 16}};
    for (const auto& [action, value] : checks) {
        if (action) action->setChecked(format == value);
    }
}

// ---- View events --------------------------------------------------------------------------------

void CRegisterWindow::OnUpdateTimerTimeout()
{
    if (!IsVisible()) return;
    if (CDevice::GetInstance()->IsHalted()) CModelViewWindow::OnUpdateTimerTimeout();
}

void CRegisterWindow::OnDisplayFormatChanged(int format)
{
    if (!m_registers) return;
    const RegItem* current = CRegistersDataModel::ItemOf(MapToSource(GetCurrentIndex(-1)));
    if (current && current->kind == RI_FIELD) {
        // Fields share one format; the registers keep the window's.
        m_registers->SetFieldDisplayFormat(format);
        UpdateActions(true);
    } else {
        CWindow::OnDisplayFormatChanged(format);
        UpdateActions(false);
    }
    AutoSizeColumn(1, true);
    if (m_view) m_view->viewport()->update();
}

void CRegisterWindow::OnVisibilityChanged(bool visible)
{
    if (visible && m_registers) {
        // Values are taken only while the window shows: those kept from before it was hidden (or
        // never shown) may be from another halt. Everything on screen is read anew.
        Reset();
    }
    CModelViewWindow::OnVisibilityChanged(visible);
}

void CRegisterWindow::OnItemExpanded(QModelIndex index)
{
    CModelViewWindow::OnItemExpanded(index);
    const QModelIndex source = MapToSource(index);
    const RegItem* item = CRegistersDataModel::ItemOf(source);
    if (!source.isValid() || !item || item->kind != RI_REGISTER) return;
    // Fields coming into view take their value as it is, so they do not show as changed.
    for (int row = 0; row < m_registers->rowCount(source); ++row) {
        const QModelIndex child = m_registers->index(row, 1, source);
        bool ok = false;
        const qint64 value = child.data(kRegRoleRawValue).toLongLong(&ok);
        if (ok && value >= 0) m_itemValueKeys.insert(child.internalId(), U32(value));
        m_itemChangeLevels.insert(child.internalId(), kRegLevelUnchanged);
    }
}

void CRegisterWindow::OnItemClicked(QModelIndex index)
{
    const QModelIndex source = MapToSource(index);
    const RegItem* item = m_registers && source.isValid() ? CRegistersDataModel::ItemOf(source) : nullptr;
    if (item) {
        if (CRegistersDataModel::IsPeripheralRegister(item)) {
            emit InstrSelected(I64(CRegistersDataModel::GetItemAddress(item)));
        } else if (item->kind == RI_REGISTER || item->kind == RI_FIELD) {
            bool valid = false;
            const U32 value = GetValue(source, valid);
            if (valid) emit InstrSelected(I64(value));
        }
    }
    CModelViewWindow::OnItemClicked(index);
}

void CRegisterWindow::OnContextMenuRequested(QPoint /*point*/)
{
    if (!m_view || !m_registers || IsEmpty()) return;
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    FillContextMenu(menu);
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, at);
    delete menu;
}

void CRegisterWindow::FillContextMenu(QMenu* menu)
{
    const QModelIndex current = MapToSource(GetCurrentIndex(-1));
    if (current.isValid()) {
        if (const RegItem* item = CRegistersDataModel::ItemOf(current)) {
            const bool field = item->kind == RI_FIELD;
            UpdateActions(field);
            for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly, Action::CMD_ViewData})
                if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
            if (!menu->isEmpty()) Gui::AddMenuSeparator(menu, QString());
            CModelViewWindow::CreateDisplayFormatMenu(menu);
            // Fields follow the fields' common format: only "Display All As" changes it.
            const QList<QAction*> entries = menu->actions();
            if (field && entries.size() >= 2) entries[entries.size() - 2]->setEnabled(false);
        }
    } else {
        CWindow::CreateDisplayFormatMenu(menu);
    }
    Gui::AddMenuSeparator(menu, QString());
    AddViewActions(menu);
    if (current.isValid() && !menu->isEmpty()) {
        Gui::AddMenuSeparator(menu, QString());
        AddFindAction(menu);
    }
}

void CRegisterWindow::OnCallFrameEvaluated(int index)
{
    if (!TakesValues() || !m_registers || index < 0 || index >= CCallStack::GetInstance()->GetFrameCount())
        return;
    // As after a reset: the title follows the frame and the values cached for the previous frame
    // go, so painting requests them again, from the call stack for a caller's frame.
    const I64 pc = CDevice::GetInstance()->GetRegCache(CDevice::kRegPC);
    OnDeviceResetDone(U32(std::max<I64>(pc, 0)), RM_RESET_HALT);
}

// ---- Device events ------------------------------------------------------------------------------

bool CRegisterWindow::TakesValues()
{
    return IsVisible() && IsEnabled() && !IsEmpty();
}

bool CRegisterWindow::TakesRegValues()
{
    // A caller's frame shows the call stack's values, not the core's.
    return TakesValues() && IsCurrentFrameSelected();
}

void CRegisterWindow::OnDeviceDisconnectDone()
{
    Reset();
    emit ContentChanged();
    CWindow::OnDeviceDisconnectDone();
}

void CRegisterWindow::OnDeviceReadLocDone(const ELF_SYM_LOC& location, U32 size, U8* data)
{
    if (!data || (size != 1 && size != 2 && size != 4 && size != 8)) return;
    if (location.kind == ELF_LOC_REG || location.kind == ELF_LOC_REG_OFFSET) {
        U64 value = 0;
        for (U32 i = size; i > 0; --i)
            value = (value << 8) | data[i - 1];
        const int reg = CDevice::GetInstance()->MapRegIndex(location.reg, CDevice::kCurrentCpuMode);
        if (reg >= 0) OnDeviceReadRegDone(U32(reg), I64(value));
    } else if (location.kind == ELF_LOC_MEM || location.kind == ELF_LOC_MEM_OFFSET) {
        U8 states[8] = {};
        OnDeviceReadMemDone(location.address, size, data, states);
    }
}

void CRegisterWindow::OnJobEvent(DEVICE_JOB* job)
{
    CModelViewWindow::OnJobEvent(job);
    if (job && DeviceJobTable::IsWriteType(job->type) && m_registers) m_registers->ReadBackWrittenRegisters();
}

void CRegisterWindow::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status)
{
    if (TakesValues()) m_registers->SetMemValues(address, size, data, status);
}

void CRegisterWindow::OnDeviceReadRegDone(U32 reg, I64 value)
{
    if (TakesRegValues()) m_registers->SetRegValue(reg, value, false);
}

void CRegisterWindow::OnDeviceReadRegsDone(U32 count, U32* regs, I64* values)
{
    if (TakesRegValues()) m_registers->SetRegValues(count, regs, values, false);
}

void CRegisterWindow::OnDeviceReadRegFailed(U32 reg, I64 value)
{
    if (TakesRegValues()) m_registers->SetRegValue(reg, value, true);
}

void CRegisterWindow::OnDeviceReadRegsFailed(U32 count, U32* regs)
{
    if (TakesRegValues()) m_registers->SetRegValues(count, regs, nullptr, true);
}

void CRegisterWindow::OnDeviceReadCPRDone(const ARM_CPR* id, I64 value)
{
    if (TakesValues()) m_registers->SetCopRegValue(CopRegOf(id), value, false);
}

void CRegisterWindow::OnDeviceReadCPRFailed(const ARM_CPR* id)
{
    if (TakesValues()) m_registers->SetCopRegValue(CopRegOf(id), -1, true);
}

void CRegisterWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // Whatever was taken while the program ran freely (an answer read at a stop it ran on from)
    // is not this halt's: the rows are read anew, as they showed no value while it ran.
    if (m_ranFreely && m_registers) m_registers->ResetValues();
    m_ranFreely = false;
    UpdateWindowTitle();
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CRegisterWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    UpdateWindowTitle();
    Reset();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CRegisterWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // Every value reads "--------" while the target runs, and none is kept for the next halt: a
    // paint between that halt and its reads would show the values of this one as if current.
    if (mode == GO_USER && m_registers) {
        m_ranFreely = true;
        m_registers->ResetValues();
    }
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegisterWindow::OnDeviceConnectDone(CONNECT_MODES /*mode*/)
{
    Reset();
    emit ContentChanged();
    Repaint();
    UpdateActions();
}

void CRegisterWindow::OnDeviceCPUModeChanged(ARM_CPU_MODES mode)
{
    m_registers->OnCPUModeChanged(int(mode));
}

void CRegisterWindow::OnDeviceStepped(U32 pc)
{
    UpdateWindowTitle();
    CModelViewWindow::OnDeviceStepped(pc);
}
