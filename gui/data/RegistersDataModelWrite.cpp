// The register write path of CRegistersDataModel: an edited value cell becomes a number, is
// checked against the register's write constraint, merged into the register by its write rule and
// written with the target commands of the action table.
#include "gui/data/RegistersDataModel.h"

#include "app/NumberText.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/ModelViewWindow.h"
#include "script/Action.h"

#include <bit>
#include <utility>

namespace {

constexpr U8 kWriteStateRequested = 2;

// Numbers travel to the commands as "0x" texts.
QString CommandHex(U32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

void TriggerWrite(int id, const QString& first, U32 value)
{
    Action::SetArgs(id, first, CommandHex(value));
    Action::Trigger(id);
}

const RegWriteConstraint* ConstraintOf(const RegItem* item)
{
    if (item->kind == RI_REGISTER) return &static_cast<const RegRegister*>(item)->writeConstraint;
    if (item->kind == RI_FIELD) return &static_cast<const RegField*>(item)->writeConstraint;
    return nullptr;
}

} // namespace

bool CRegistersDataModel::setData(const QModelIndex& /*index*/, const QVariant& value, int role)
{
    CModelViewWindow* window = GetWindow();
    if (role != Qt::EditRole || !window) return false;
    // The view edits its current row; the index handed in may be a proxy's.
    const QModelIndex edited = window->MapToSource(window->GetCurrentIndex(-1));
    const RegItem* item = edited.isValid() ? ItemOf(edited) : nullptr;
    if (!item) return false;
    QString text = value.toString();
    text.remove(QLatin1Char(' '));
    const I64 parsed = ParseEditValue(item, text);
    if (parsed < 0) return false;
    const RegItem* reg = item->kind == RI_FIELD && item->parent ? item->parent : item;
    const U32 current = U32(GetRegisterValue(reg, nullptr));
    if (item->kind == RI_REGISTER) {
        WriteItemValue(edited.siblingAtColumn(0), U32(parsed), 0xFFFFFFFFu, 0, current);
    } else if (item->kind == RI_FIELD && item->parent) {
        const auto* field = static_cast<const RegField*>(item);
        WriteItemValue(IndexOfItem(item->parent), U32(parsed), field->mask, field->lsb, current);
    }
    // The cell keeps its text until the register is read again.
    return false;
}

I64 CRegistersDataModel::ParseEditValue(const RegItem* item, const QString& text)
{
    if (!item) return -1;
    QString t = text;
    t.remove(QChar(0x2008));
    if (item->type == BT_UINT) {
        U64 value = 0;
        bool ok = false;
        if (t.contains(QStringLiteral("b'"))) {
            t.remove(QStringLiteral("b'"));
            ok = Util::ReadUnsigned(t, 0xFFFFFFFFu, &value, 2);
        } else if (t.contains(QStringLiteral("0x"))) {
            t.remove(QStringLiteral("0x"));
            ok = Util::ReadUnsigned(t, 0xFFFFFFFFu, &value, 16);
        } else {
            ok = Util::ReadUnsigned(t, 0xFFFFFFFFu, &value, 0);
        }
        return ok ? I64(value) : -1;
    }
    if (item->type == BT_FLOAT) {
        bool ok = false;
        const float value = t.toFloat(&ok);
        return ok ? I64(std::bit_cast<U32>(value)) : -1;
    }
    return -1;
}

void CRegistersDataModel::WriteItemValue(const QModelIndex& index, U32 value, U32 mask, U32 lsb, U32 current)
{
    const RegItem* reg = index.isValid() ? ItemOf(index) : nullptr;
    if (!reg || reg->kind != RI_REGISTER) return;
    const auto* r = static_cast<const RegRegister*>(reg);
    if (!CheckWriteConstraint(reg, value, lsb < 32 ? (current & mask) >> lsb : 0)) return;
    const U32 write = ComputeWriteValue(value, mask, lsb, current, r->modifiedWriteValues);
    // The register and its neighbours are read again after the write.
    if (CModelViewWindow* window = GetWindow())
        window->SetItemState(index.parent(), kWriteStateRequested, true);
    if (IsCpuRegister(reg)) {
        WriteCpuRegister(reg, write);
        return;
    }
    if (IsPeripheralRegister(reg))
        WritePeripheralRegister(reg, write);
    else if (IsCopRegister(reg))
        WriteCopRegister(reg, write);
    // Read back once the write has run: no write event follows a write before the program has
    // run, and the row would keep the old value until a refresh.
    m_writtenRegisters.append(QPersistentModelIndex(index.sibling(index.row(), 0)));
}

void CRegistersDataModel::ReadBackWrittenRegisters()
{
    const QList<QPersistentModelIndex> written = std::exchange(m_writtenRegisters, {});
    for (const QPersistentModelIndex& index : written) {
        if (index.isValid()) RequestRegisterValue(ItemOf(index));
    }
}

bool CRegistersDataModel::CheckWriteConstraint(const RegItem* item, U32 value, U32 old)
{
    if (!item) return false;
    // An unchanged value is not written, and says nothing.
    if (value == old) return false;
    const RegWriteConstraint none;
    const RegWriteConstraint* constraint = ConstraintOf(item);
    if (!constraint) constraint = &none;
    bool pass = true;
    if (constraint->useEnumeratedValues && item->kind == RI_FIELD) {
        pass = static_cast<const RegField*>(item)->enumValues.contains(value);
    } else if (constraint->writeAsRead) {
        pass = false;
    } else {
        pass = I64(value) >= I64(constraint->minimum) && I64(value) <= I64(constraint->maximum);
    }
    if (!pass)
        CConsoleWindow::Print(QStringLiteral("Cannot write register \"") + item->name +
                              QStringLiteral("\": value ") + CommandHex(value) +
                              QStringLiteral(" does not fulfill write constraint."));
    return pass;
}

U32 CRegistersDataModel::ComputeWriteValue(U32 value, U32 mask, U32 lsb, U32 current, U32 rule)
{
    const U32 f = lsb < 32 ? (value << lsb) & mask : 0;
    const U32 c = current;
    U32 merged = 0;
    switch (rule) {
    case MWV_ONE_TO_CLEAR:
        merged = c & ~f;
        break;
    case MWV_ONE_TO_SET:
        merged = c | f;
        break;
    case MWV_ONE_TO_TOGGLE:
        merged = c ^ f;
        break;
    case MWV_ZERO_TO_CLEAR:
        merged = c & f;
        break;
    case MWV_ZERO_TO_SET:
        merged = c | ~f;
        break;
    case MWV_ZERO_TO_TOGGLE:
        merged = c ^ ~f;
        break;
    case MWV_CLEAR:
        return c & ~mask;
    case MWV_SET:
        return c | mask;
    default:
        return (c & ~mask) | f;
    }
    // Outside the edited field the register's other bits get the value that leaves them as they
    // are under the rule: writing the content read back would clear or toggle every other set
    // flag of a register such as a fault status register.
    const U32 idle = rule <= MWV_ONE_TO_TOGGLE ? 0u : ~mask;
    return (merged & mask) | idle;
}

void CRegistersDataModel::WriteCpuRegister(const RegItem* reg, U32 value)
{
    if (reg) TriggerWrite(Action::CMD_TargetSetReg, reg->name, value);
}

void CRegistersDataModel::WriteCopRegister(const RegItem* reg, U32 value)
{
    if (reg && reg->kind == RI_REGISTER)
        TriggerWrite(Action::CMD_TargetSetReg, static_cast<const RegRegister*>(reg)->copReg.ToString(),
                     value);
}

void CRegistersDataModel::WritePeripheralRegister(const RegItem* reg, U32 value)
{
    if (!reg || reg->kind != RI_REGISTER) return;
    const U32 address = GetItemAddress(reg);
    if (address == 0) return;
    const U64 bytes = std::min<U64>(static_cast<const RegRegister*>(reg)->size / 8, 4);
    const QString where = CommandHex(address);
    if (bytes == 4)
        TriggerWrite(Action::CMD_TargetWriteU32, where, value);
    else if (bytes == 2)
        TriggerWrite(Action::CMD_TargetWriteU16, where, value);
    else if (bytes == 1)
        TriggerWrite(Action::CMD_TargetWriteU8, where, value);
}
