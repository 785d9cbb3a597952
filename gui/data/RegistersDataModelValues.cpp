/*
 * Keeps the last known register values in hash tables beside the item tree and requests new ones
 * for the rows of the register window. UpdateItem leads to a read of a whole CPU group, or of a
 * single coprocessor or peripheral register; the Set methods store values and repaint the rows
 * concerned. CPU values are keyed by register index, coprocessor values by a key mixed from their
 * coordinates, and memory values by address. If another task or stack frame is selected, the
 * values come from the unwound frame instead of a read. Changing the processor mode rebuilds the
 * table from index to item on which name lookup and group repainting depend.
 */
#include "gui/data/RegisterWindow.h"
#include "gui/data/RegistersDataModel.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "probe/TarvoRegs.h"

#include <algorithm>

namespace {

// The current processor mode, as the device's register map takes it.
constexpr int kRegsCurrentMode = CDevice::kCurrentCpuMode;
// Peripheral register values are kept up to this many bytes.
constexpr U32 kMaxMemValueBytes = 128;
// A group's request is dropped when its registers would fill the whole shared index buffer.
constexpr U32 kMaxGroupRegs = 255;

// Works like a number in base 31, so registers differ in their keys as long as the last four parts
// stay below 31 and the sum does not wrap. CpNum 15, CRn 1 and zeros give 672353079; raising Op2
// by one gives the next number.
U32 CopRegKey(const ARM_CPR& cpr)
{
    return ((((cpr.CpNum + 713u) * 31u + cpr.CRn) * 31u + cpr.CRm) * 31u + cpr.Op1) * 31u + cpr.Op2;
}

// The search starts at the parent, so a peripheral does not own itself. Subgroups and enclosing
// registers are climbed through; a CPU group or root ends the climb with null.
const RegItem* OwningPeripheral(const RegItem* item)
{
    for (const RegItem* p = item ? item->parent : nullptr; p; p = p->parent) {
        if (p->kind == RI_PERIPHERAL) return p;
        if (p->kind == RI_CPU_GROUP || p->kind == RI_ROOT) return nullptr;
    }
    return nullptr;
}

// The size is in bits: 32 gives 4 bytes, 2048 gives 128 instead of 256. Below 8 bits the result is
// 0, and SetMemValues then finds no overlap.
U32 MemBytesOf(const RegItem* reg)
{
    return std::min<U32>(U32(static_cast<const RegRegister*>(reg)->size / 8), kMaxMemValueBytes);
}

// Null without a window and also when the window is of another class, so callers have to check.
CRegisterWindow* RegisterWindowOf(CTableModel* model)
{
    return qobject_cast<CRegisterWindow*>(model->GetWindow());
}

} // namespace

bool CRegistersDataModel::IsPeripheralRegister(const RegItem* item)
{
    return item && item->kind == RI_REGISTER && OwningPeripheral(item);
}

// A register needs a parent to count as either kind. Coprocessor number 0 means "none" here, which
// makes this test and IsCopRegister exclude each other.
bool CRegistersDataModel::IsCpuRegister(const RegItem* item)
{
    return item && item->kind == RI_REGISTER && item->parent && !OwningPeripheral(item) &&
           static_cast<const RegRegister*>(item)->copReg.CpNum == 0;
}

bool CRegistersDataModel::IsCopRegister(const RegItem* item)
{
    return item && item->kind == RI_REGISTER && item->parent && !OwningPeripheral(item) &&
           static_cast<const RegRegister*>(item)->copReg.CpNum != 0;
}

// A base of 0x40000000 and an offset of 0x14 give 0x40000014. Null and kinds without an address
// give 0, so a result of 0 cannot be told from a real address 0.
U32 CRegistersDataModel::GetItemAddress(const RegItem* item)
{
    if (!item) return 0;
    if (item->kind == RI_PERIPHERAL) return U32(static_cast<const RegPeripheral*>(item)->baseAddress);
    if (item->kind == RI_ADDRESS_BLOCK) {
        const RegItem* p = item->parent;
        return p && p->kind == RI_PERIPHERAL ? U32(static_cast<const RegPeripheral*>(p)->baseAddress +
                                                   static_cast<const RegAddressBlock*>(item)->offset)
                                             : 0;
    }
    if (item->kind != RI_REGISTER) return 0;
    // Subgroups of a peripheral add no address of their own: their registers' offsets count from
    // the peripheral's base.
    const RegItem* peripheral = OwningPeripheral(item);
    // For a register outside any peripheral the first term is 0 and the bare offset comes back.
    return U32(GetItemAddress(peripheral) + static_cast<const RegRegister*>(item)->addressOffset);
}

// The row is read from the item, not searched for, so whoever moves items must renumber them
// first.
QModelIndex CRegistersDataModel::IndexOfItem(const RegItem* item, int column) const
{
    if (!item) return QModelIndex();
    return createIndex(int(item->row), column, const_cast<RegItem*>(item));
}

void CRegistersDataModel::ResetValues()
{
    m_regValues.clear();
    m_copRegValues.clear();
    m_memValues.clear();
    m_memStates.clear();
    // With no items the last row would be -1, hence the test.
    if (!m_topLevelItems.isEmpty()) emit dataChanged(index(0, 0), index(int(m_topLevelItems.size()) - 1, 1));
}

int CRegistersDataModel::FindItemByName(const QString& name)
{
    // Aliases ignore letter case like the names do; a register that carries the alias itself as
    // its name is still found by it.
    QString wanted = name;
    for (auto it = m_regAliases.constBegin(); it != m_regAliases.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) wanted = it.value();
    }
    // The alias target is tried first and the name as typed second. If "R13" is an alias of "SP",
    // a register named SP wins, and one named R13 is found only when there is no SP. The result is
    // the register index, or -1.
    for (const QString& candidate : {wanted, name}) {
        for (auto it = m_regIndexItems.constBegin(); it != m_regIndexItems.constEnd(); ++it) {
            if (it.value()->name.compare(candidate, Qt::CaseInsensitive) == 0) return int(it.key());
        }
    }
    return -1;
}

// Several registers may share one index; the shortest non-empty name is taken, and the first one
// met on a tie. A position that maps to no known register gets a made-up name, such as R13 for 13.
QString CRegistersDataModel::GetRegName(int position) const
{
    const int mapped = CDevice::GetInstance()->MapRegIndex(position, kRegsCurrentMode);
    const QList<RegItem*> regs = mapped < 0 ? QList<RegItem*>() : m_regIndexItems.values(U32(mapped));
    if (regs.isEmpty()) return QStringLiteral("R") + QString::number(position);
    QString best;
    for (const RegItem* reg : regs) {
        if (!reg->name.isEmpty() && (best.isEmpty() || reg->name.size() < best.size())) best = reg->name;
    }
    return best;
}

// Text that parses is still refused unless a loaded description has a register with these
// coordinates. The refusal is a value with all parts set to U32(-1).
CCopReg CRegistersDataModel::FindCopReg(const QString& text) const
{
    const CCopReg none(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
    CCopReg parsed;
    if (parsed.FromString(text) != 0) return none;
    for (const RegItem* item : m_itemsByKind.value(RI_REGISTER)) {
        if (item->kind == RI_REGISTER && static_cast<const RegRegister*>(item)->copReg == parsed)
            return parsed;
    }
    return none;
}

// Walks depth first, so the registers of a subgroup appear at the subgroup's place. The list only
// points at items that stay in the tree.
QList<RegItem*> CRegistersDataModel::CollectRegisters(const RegItem* group)
{
    QList<RegItem*> regs;
    if (!group) return regs;
    for (RegItem* child : group->children) {
        if (child->kind == RI_REGISTER)
            regs.append(child);
        else if (child->kind == RI_SUBGROUP)
            regs.append(CollectRegisters(child));
    }
    return regs;
}

void CRegistersDataModel::OnCPUModeChanged(int mode)
{
    const CDevice* device = CDevice::GetInstance();
    const QList<RegItem*> groups = m_itemsByKind.value(RI_CPU_GROUP).values();
    for (RegItem* group : groups) {
        const auto* g = static_cast<const RegGroup*>(group);
        if (!g->cpuModeDependent) continue;
        for (qsizetype i = 0; i < group->children.size(); i++) {
            RegItem* child = group->children[i];
            if (child->kind != RI_REGISTER) continue;
            // The place in the children list is the register position handed to the device, so the
            // order in the description file matters, and a subgroup between registers uses up a
            // position too. A negative answer leaves the previous index in force.
            const int mapped = device->MapRegIndex(I64(i), mode);
            if (mapped >= 0) static_cast<RegRegister*>(child)->index = U32(mapped);
        }
    }
    // The keys are the indexes just changed, so the table is emptied and filled again after the
    // loop above; old entries would lead to the wrong registers.
    m_regIndexItems.clear();
    // Registers of subgroups keep their places in the table, as the reader filed them.
    for (const RegItem* group : groups) {
        for (RegItem* reg : CollectRegisters(group)) {
            if (IsCpuRegister(reg)) m_regIndexItems.insert(static_cast<RegRegister*>(reg)->index, reg);
        }
    }
    if (!m_topLevelItems.isEmpty()) emit dataChanged(index(0, 0), index(int(m_topLevelItems.size()) - 1, 1));
}

// An index shared by several registers yields them all, an unknown one adds nothing.
QList<RegItem*> CRegistersDataModel::GetItemsOfRegIdxs(U32 count, const U32* indexes) const
{
    QList<RegItem*> items;
    for (U32 i = 0; i < count; i++)
        items.append(m_regIndexItems.values(indexes[i]));
    return items;
}

QList<RegItem*> CRegistersDataModel::GetCpuGroupsOf(const QList<RegItem*>& items)
{
    QList<RegItem*> groups;
    for (const RegItem* item : items) {
        RegItem* p = item->parent;
        while (p && p->kind == RI_SUBGROUP)
            p = p->parent;
        if (p && p->kind == RI_CPU_GROUP && !groups.contains(p)) groups.append(p);
    }
    return groups;
}

// The value is 0 whenever valid is false, so callers who must tell a real zero apart need the
// flag.
I64 CRegistersDataModel::GetRegisterValue(const RegItem* reg, bool* valid) const
{
    bool ok = false;
    I64 value = 0;
    if (reg && reg->parent && reg->kind == RI_REGISTER) {
        const auto* r = static_cast<const RegRegister*>(reg);
        if (IsCpuRegister(reg) || IsCopRegister(reg)) {
            const I64 v = IsCpuRegister(reg) ? m_regValues.value(r->index, -1)
                                             : m_copRegValues.value(CopRegKey(r->copReg), -1);
            // -1 in 64 bits marks "no value". A register holding 0xFFFFFFFF is stored as
            // 4294967295 and stays distinct from it.
            if (v != -1) {
                ok = true;
                value = I64(U32(v));
            }
        } else if (IsPeripheralRegister(reg)) {
            const U32 address = GetItemAddress(reg);
            const QByteArray states = m_memStates.value(address);
            const QByteArray bytes = m_memValues.value(address);
            // Memory counts as valid only if states were stored and every one of them is 0. Bytes
            // without any stored states show no value.
            ok =
                !states.isEmpty() && std::all_of(states.begin(), states.end(), [](char s) { return s == 0; });
            const qsizetype n = std::min<qsizetype>({qsizetype(r->size / 8), bytes.size(), 8});
            U64 v = 0;
            // Runs from the last byte down because the lowest address holds the lowest byte: 78 56
            // 34 12 becomes 0x12345678.
            for (qsizetype i = n - 1; i >= 0; i--)
                v = (v << 8) | U8(bytes[i]);
            value = ok ? I64(U32(v)) : 0;
        }
    }
    if (valid) *valid = ok;
    return ok ? value : 0;
}

I64 CRegistersDataModel::GetFieldValue(const RegItem* field, bool* valid) const
{
    bool ok = false;
    I64 value = 0;
    if (field && field->kind == RI_FIELD && field->parent && field->parent->kind == RI_REGISTER) {
        const I64 v = GetRegisterValue(field->parent, &ok);
        const auto* f = static_cast<const RegField*>(field);
        // The mask sits at the field's place in the register, so it is applied before the shift:
        // 0x1234 with mask 0xF0 and lsb 4 gives 3.
        if (ok) value = I64((U64(v) & f->mask) >> f->lsb);
    }
    if (valid) *valid = ok;
    return value;
}

// Only rows now in view are touched. Callers change the value table first, since the repaint reads
// from it.
void CRegistersDataModel::RepaintShownRegisters(const std::function<bool(const RegItem*)>& concerned)
{
    CModelViewWindow* window = GetWindow();
    if (!window) return;
    for (const QModelIndex& row : window->GetVisibleRows(1)) {
        if (!concerned(ItemOf(row))) continue;
        window->SetItemState(row, 1, true);
        emit dataChanged(row, row);
    }
}

void CRegistersDataModel::SetRegValue(U32 index, I64 value, bool remove)
{
    if (remove)
        m_regValues.remove(index);
    else
        m_regValues.insert(index, value);
    RepaintShownRegisters([index](const RegItem* item) {
        return IsCpuRegister(item) && static_cast<const RegRegister*>(item)->index == index;
    });
}

void CRegistersDataModel::SetCopRegValue(const CCopReg& copReg, I64 value, bool remove)
{
    const U32 key = CopRegKey(copReg);
    if (remove)
        m_copRegValues.remove(key);
    else
        m_copRegValues.insert(key, value);
    RepaintShownRegisters([&copReg](const RegItem* item) {
        return IsCopRegister(item) && static_cast<const RegRegister*>(item)->copReg == copReg;
    });
}

void CRegistersDataModel::SetRegValues(U32 count, const U32* indexes, const I64* values, bool remove)
{
    if (!indexes) return;
    for (U32 i = 0; i < count; i++) {
        if (remove)
            m_regValues.remove(indexes[i]);
        else
            m_regValues.insert(indexes[i], values ? values[i] : -1);
    }
    CModelViewWindow* window = GetWindow();
    if (!window) return;
    // Every group that an answer holds registers of is repainted: a group read in several
    // requests would otherwise keep showing no value.
    for (RegItem* group : GetCpuGroupsOf(GetItemsOfRegIdxs(count, indexes))) {
        const QModelIndex groupIndex = IndexOfItem(group);
        window->SetItemState(groupIndex, 1, true);
        // The window's view works on mapped indexes, so the model index is translated before
        // asking whether the group is expanded. A collapsed group has no child rows to repaint.
        if (!group->children.isEmpty() && window->IsItemExpanded(window->MapFromSource(groupIndex)))
            emit dataChanged(index(0, 1, groupIndex), index(int(group->children.size()) - 1, 1, groupIndex));
    }
}

void CRegistersDataModel::SetMemValues(U32 address, U32 size, const U8* data, const U8* states)
{
    if (!data || (size != 1 && size != 2 && size != 4 && size != 8)) return;
    CModelViewWindow* window = GetWindow();
    // A model without a window has no viewport: every peripheral register counts as shown.
    QList<QModelIndex> rows;
    if (window) {
        rows = window->GetVisibleRows(0);
    } else {
        for (const RegItem* reg : m_itemsByKind.value(RI_REGISTER))
            if (IsPeripheralRegister(reg)) rows.append(IndexOfItem(reg));
    }
    for (const QModelIndex& row : rows) {
        const RegItem* item = ItemOf(row);
        // A visible field stands for its register, whose own row may be scrolled out of view;
        // without this step its new value would not be stored.
        if (item && item->kind == RI_FIELD) item = item->parent;
        if (!IsPeripheralRegister(item)) continue;
        const U32 ra = GetItemAddress(item);
        const U32 rn = MemBytesOf(item);
        // Only the overlap of answer and register is copied, so a register can be filled by
        // several answers. For a 4-byte register at 0x40000010 and 2 bytes read at 0x40000012, the
        // data goes to its bytes 2 and 3.
        const U32 start = std::max(address, ra);
        const U32 end = std::min(U32(ra + rn), U32(address + size));
        if (end <= start) continue;
        const auto merge = [&](QHash<U32, QByteArray>& table, const U8* bytes) {
            QByteArray value = table.value(ra);
            if (value.size() != qsizetype(rn)) value = QByteArray(qsizetype(rn), '\0');
            std::copy(bytes + (start - address), bytes + (end - address), value.begin() + (start - ra));
            table.insert(ra, value);
        };
        merge(m_memValues, data);
        if (states) merge(m_memStates, states);
        emit dataChanged(row, row);
        if (!window) continue;
        window->SetItemState(row, 1, true);
        // The fields below take their values from the register's bytes and have to be repainted
        // with it.
        const QList<QModelIndex> children = window->GetChildren(row.sibling(row.row(), 1), true, false);
        if (!children.isEmpty()) emit dataChanged(children.first(), children.last());
    }
}

bool CRegistersDataModel::UpdateItem(const QModelIndex& index)
{
    RequestItemValue(index);
    return false;
}

void CRegistersDataModel::RequestItemValue(const QModelIndex& index)
{
    CModelViewWindow* window = GetWindow();
    RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item || !window || !CDevice::GetInstance()->IsConnected()) return;
    // A field asks for its register only if the row above it is out of view. Otherwise that row,
    // the register or another field of it, makes the request, and one register is not read once
    // per visible field.
    if (item->kind == RI_FIELD) {
        const QModelIndex above = window->GetItemAbove(window->MapFromSource(index));
        if (above.isValid() && window->IsRangeVisible(above)) return;
        item = item->parent;
    }
    if (IsCpuRegister(item)) {
        RegItem* group = item->parent;
        while (group && group->kind == RI_SUBGROUP)
            group = group->parent;
        if (!group) return;
        // CPU registers are fetched by the group, so the group's row carries the request state,
        // not the register's.
        window->SetItemState(IndexOfItem(group), 2, true);
        RequestGroupValues(group);
    } else if (IsCopRegister(item) || IsPeripheralRegister(item)) {
        window->SetItemState(IndexOfItem(item), 2, false);
        RequestRegisterValue(item);
    }
}

void CRegistersDataModel::RequestGroupValues(RegItem* group)
{
    if (!group || group->kind != RI_CPU_GROUP || !CDevice::GetInstance()->IsHalted()) return;
    CRegisterWindow* window = RegisterWindowOf(this);
    // The frame whose values are asked for here is the one the title names: a write that unwinds
    // the stack again goes back to the core's frame without a frame event.
    if (window) window->UpdateWindowTitle();
    if (window && (!window->IsCurrentTaskSelected() || !window->IsCurrentFrameSelected())) {
        ShowFrameRegisters(int(CCallStack::GetInstance()->selectedFrame));
        return;
    }
    QList<U32> indexes;
    for (const RegItem* reg : CollectRegisters(group)) {
        if (!IsCpuRegister(reg)) continue;
        // A group of 255 registers passes; the 256th abandons the request before anything has been
        // sent.
        if (U32(indexes.size()) + 1 > kMaxGroupRegs) return;
        indexes.append(static_cast<const RegRegister*>(reg)->index);
    }
    CDeviceEventListener* listener = window;
    if (!listener) return;
    // The provider takes a limited number of indexes per request.
    U32* buffer = CDeviceDataProvider::GetRegIndices();
    // With a limit of 16, a group of 40 registers goes out as 16, 16 and 8. The request counter
    // rises for each part, not once for the group.
    for (qsizetype first = 0; first < indexes.size(); first += CDeviceDataProvider::kMaxRegsPerRead) {
        const U32 n = U32(std::min<qsizetype>(CDeviceDataProvider::kMaxRegsPerRead, indexes.size() - first));
        std::copy(indexes.begin() + first, indexes.begin() + first + n, buffer);
        ++m_regsRequests;
        CDeviceDataProvider::GetInstance()->ReadRegs(listener, n);
    }
}

void CRegistersDataModel::RequestRegisterValue(RegItem* reg)
{
    if (!reg || reg->kind != RI_REGISTER) return;
    auto* r = static_cast<RegRegister*>(reg);
    CDeviceEventListener* listener = RegisterWindowOf(this);
    // A register whose reading has a side effect is not read just for display, as that would
    // change the state of the device.
    if (r->readAction != RA_NONE || !listener) return;
    if (IsPeripheralRegister(reg)) {
        const U32 address = GetItemAddress(reg);
        // Address 0 is taken as "no address".
        if (address == 0) return;
        CDeviceDataProvider::GetInstance()->ReadMemEx(listener, address, U32(r->size / 8), 0, AW_AUTO,
                                                      MAF_NO_CACHE);
    } else if (IsCopRegister(reg)) {
        CDeviceDataProvider::GetInstance()->ReadCPR(listener, &r->copReg);
    }
}

void CRegistersDataModel::ShowFrameRegisters(int frameIndex)
{
    const CCallFrame frame = *CCallStack::GetFrame(frameIndex);
    // A frame without a known PC or SP leaves the stored values as they are.
    if (frame.regs[CCallFrame::kRegPC] < 0 || frame.regs[CCallFrame::kRegSP] < 0 || frame.index == -1) return;
    const CDevice* device = CDevice::GetInstance();
    QList<U32> indexes;
    QList<I64> values;
    const int n = frame.GetExcFrameWords();
    for (int i = 0; i < n; i++) {
        indexes.append(U32(device->MapRegIndex(i, kRegsCurrentMode)));
        // The exception frame may hold more words than the unwinder tracks; the surplus ones are
        // entered as unknown.
        values.append(i < CCallFrame::kNumRegs ? frame.regs[i] : -1);
    }
    const int family = device->GetDeviceFamily();
    if (family == DF_CORTEX_M0 || family == DF_CORTEX_M1 || family == DF_CORTEX_M3 ||
        family == DF_CORTEX_M4) {
        // The same views of xPSR that the probe gives for the innermost frame.
        const I64 psr = frame.regs[CCallFrame::kRegPSR];
        // Mask and view belong together by position, so both arrays must keep the same order. An
        // unknown status word makes all three views unknown.
        const U32 masks[] = {TARVO_APSR_MASK, TARVO_EPSR_MASK, TARVO_IPSR_MASK};
        const U32 views[] = {TARVO_CM_REG_APSR, TARVO_CM_REG_EPSR, TARVO_CM_REG_IPSR};
        for (int i = 0; i < 3; i++) {
            indexes.append(views[i]);
            values.append(psr < 0 ? -1 : I64(U32(psr) & masks[i]));
        }
    }
    // A register the unwinder could not recover shows no value rather than 0xFFFFFFFF.
    QList<U32> unknown;
    // Going backwards keeps the positions still to be visited valid after a removal: in 5, -1, -1,
    // entry 2 goes first, then entry 1.
    for (qsizetype i = values.size() - 1; i >= 0; --i) {
        if (values[i] != -1) continue;
        unknown.append(indexes[i]);
        indexes.removeAt(i);
        values.removeAt(i);
    }
    // Removal comes first, so if an index is in both lists, the known value remains.
    SetRegValues(U32(unknown.size()), unknown.data(), nullptr, true);
    SetRegValues(U32(indexes.size()), indexes.data(), values.data(), false);
}
