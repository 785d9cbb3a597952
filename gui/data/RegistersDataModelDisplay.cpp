/*
 * Turns tree items into what a view shows: cell text, icons, fonts, colours, edit flags and
 * tooltips. data() picks the answer by role and takes values from the caches through
 * GetRegisterValue and GetFieldValue, whose valid flag tells a missing value from a real one.
 * Painting also drives reading, because the background role requests the values of items the
 * window wants updated. The window supplies register formats, size hints and change levels.
 * Tooltips are built by item kind and put together in the one shared CToolTip.
 */
#include "gui/data/RegistersDataModel.h"

#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/ToolTip.h"

#include <QBrush>
#include <algorithm>
#include <cstring>

namespace {

// "--------": a value that cannot be shown while connected.
const QString& NoValueText()
{
    static const QString text = QStringLiteral("--------");
    return text;
}

// An unlisted mode comes out as MODE_UND, so the result is never null and can go straight to
// GetConstText.
const char* ModeConstName(int mode)
{
    switch (mode) {
    case MODE_USR:
        return "MODE_USR";
    case MODE_SYS:
        return "MODE_SYS";
    case MODE_FIQ:
        return "MODE_FIQ";
    case MODE_IRQ:
        return "MODE_IRQ";
    case MODE_ABT:
        return "MODE_ABT";
    case MODE_SVC:
        return "MODE_SVC";
    default:
        return "MODE_UND";
    }
}

QString RegValueText(U64 value, int type, int radix, int digits)
{
    return Util::FormatValue(&value, type, radix, digits, true, true);
}

// The range is tested before the cast to 16 bits; without that, 0x10041 would be cut to 0x41 and
// pass as the letter A.
bool IsPrintableCode(I64 value)
{
    return value >= 1 && value <= 254 && QChar(char16_t(value)).isPrint();
}

// Only the digits are put in upper case, after padding to eight: 0x4000a00c gives 0x4000A00C, and
// 0x1c gives 0x0000001C.
QString AddressText(U32 address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

// The kind decides the cast, since read actions are taken from registers and fields only; other
// items count as having none.
U32 ReadActionOf(const RegItem* item)
{
    if (item->kind == RI_REGISTER) return static_cast<const RegRegister*>(item)->readAction;
    if (item->kind == RI_FIELD) return static_cast<const RegField*>(item)->readAction;
    return RA_NONE;
}

} // namespace

QVariant CRegistersDataModel::data(const QModelIndex& index, int role) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item) return QVariant();
    // data() is const, but requesting a value changes the model, so the calls below need a
    // non-const pointer.
    auto* self = const_cast<CRegistersDataModel*>(this);
    CModelViewWindow* window = self->GetWindow();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? GetItemName(index) : GetValueText(index, true);
    case Qt::EditRole:
        return column == 0 ? GetItemName(index) : GetValueText(index, false);
    case Qt::DecorationRole:
        return column == 0 ? QVariant(GetItemIcon(index)) : QVariant();
    case Qt::ToolTipRole:
        return GetToolTip(index);
    case Qt::FontRole:
        // The value column keeps its fixed-width font even without a window, so digits line up
        // from row to row.
        if (column == 1) return Gui::GetFont(Gui::FONT_APP_MONO);
        return window ? QVariant(window->GetColumnFont(column)) : QVariant();
    case Qt::BackgroundRole:
        if (!window) return QVariant();
        // A view asks for the background while it draws a cell, so this is where a drawn item gets
        // its value requested. It stands before the highlight test because the request is needed
        // whether or not changes are coloured.
        if (window->ShouldUpdateItem(index)) self->RequestItemValue(index);
        // The focus test takes the index mapped by MapFromSource, while the change level is asked
        // with the model's own index. The focused current row gets no change background, though
        // its text colour below still follows the change level.
        if (window->IsColumnHighlightChanges(column) &&
            !window->IsFocusedCurrentRow(window->MapFromSource(index)))
            return QBrush(Gui::GetStateColor(window->GetItemChangeLevel(index), false));
        return QVariant();
    case Qt::ForegroundRole:
        if (window && window->IsColumnHighlightChanges(column))
            return QBrush(Gui::GetStateColor(window->GetItemChangeLevel(index), true));
        return QVariant();
    case Qt::SizeHintRole:
        return window ? QVariant(window->GetItemSizeHint(index)) : QVariant();
    // The raw value for callers that want a number instead of text. Taking the low 32 bits as
    // unsigned keeps a register full of ones at 4294967295, distinct from the -1 that stands for
    // no value.
    case Qt::UserRole + 1: {
        bool valid = false;
        const I64 value =
            item->kind == RI_FIELD ? GetFieldValue(item, &valid) : GetRegisterValue(item, &valid);
        return valid ? QVariant(U64(U32(value))) : QVariant(-1);
    }
    default:
        return QVariant();
    }
}

QVariant CRegistersDataModel::headerData(int section, Qt::Orientation /*orientation*/, int role) const
{
    if (role == Qt::DisplayRole) {
        if (section == 0) return QStringLiteral("Name");
        if (section == 1) return QStringLiteral("Value");
        return QVariant();
    }
    if (role == Qt::SizeHintRole) {
        CModelViewWindow* window = const_cast<CRegistersDataModel*>(this)->GetWindow();
        return window ? QVariant(window->GetHeaderSizeHint(section)) : QVariant();
    }
    // 0 is Qt::AscendingOrder.
    if (role == Qt::InitialSortOrderRole) return 0;
    return QVariant();
}

// Both flags are first taken away from what the base class grants, then editing is given back to
// value cells whose access is write-only or read-write. Another access value leaves the cell
// read-only, and the name column cannot be edited.
Qt::ItemFlags CRegistersDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = CTableModel::flags(index) & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable);
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (item && index.column() == 1 && (item->access == AT_WRITE_ONLY || item->access == AT_READ_WRITE))
        result |= Qt::ItemIsEditable;
    return result;
}

QString CRegistersDataModel::GetItemName(const QModelIndex& index) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    return item ? GetDisplayName(item) : QString();
}

QIcon CRegistersDataModel::GetItemIcon(const QModelIndex& index) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    const char* name = nullptr;
    // Registers and a missing item end in the default branch with an empty icon, so name is set
    // whenever the switch is left by a break.
    switch (item ? item->kind : 0) {
    case RI_ROOT:
    case RI_PERIPHERAL:
        name = "memory2.png";
        break;
    case RI_CPU_GROUP:
        name = "cpu2.png";
        break;
    case RI_SUBGROUP:
    case RI_PERIPHERAL_GROUP:
        name = "folder-small-horizontal.png";
        break;
    case RI_FIELD:
        name = "flag-small.png";
        break;
    default:
        return QIcon();
    }
    return Gui::GetIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(name));
}

// The order of the tests matters: a running target and a read action both hide a value even when
// one is cached. While disconnected, a cached value is still shown, and a missing one gives an
// empty cell instead of dashes.
QString CRegistersDataModel::GetValueText(const QModelIndex& index, bool withFlags) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item) return QString();
    const CDevice* device = CDevice::GetInstance();
    if (item->kind != RI_REGISTER && item->kind != RI_FIELD) {
        // A group whose registers depend on the CPU mode shows the current mode as its value;
        // other groups and peripherals have none.
        if (item->kind == RI_CPU_GROUP && static_cast<const RegGroup*>(item)->cpuModeDependent)
            return QString::fromLatin1(Script::GetConstText(ModeConstName(device->GetCPUMode())));
        return QString();
    }
    const bool connected = device->IsConnected();
    if (connected && device->IsRunning()) return NoValueText();
    // Reading such an item has a side effect on the hardware, so its cell never shows a value.
    if (ReadActionOf(item) != RA_NONE) return connected ? NoValueText() : QString();
    bool valid = false;
    const I64 value = item->kind == RI_FIELD ? GetFieldValue(item, &valid) : GetRegisterValue(item, &valid);
    if (!valid) return connected ? NoValueText() : QString();

    int format = m_fieldDisplayFormat;
    // Registers can each have a format of their own, kept by the window; fields share
    // m_fieldDisplayFormat.
    if (item->kind == RI_REGISTER) {
        CModelViewWindow* window = const_cast<CRegistersDataModel*>(this)->GetWindow();
        format = window ? int(window->GetItemDisplayFormat(index)) : int(DISPLAY_FORMAT_AUTO);
    }
    if (format == DISPLAY_FORMAT_AUTO) format = DISPLAY_FORMAT_HEX;
    const int bits = item->kind == RI_FIELD ? static_cast<const RegField*>(item)->width
                                            : int(static_cast<const RegRegister*>(item)->size & 0xFF);
    // Values are kept in 64 bits: a wider register shows its low 64.
    const int width = std::min(bits, 64);
    // Hex rounds up to whole digits: 32 bits need 8, and a 5-bit field needs (5 + 3) / 4 = 2.
    // Binary takes one digit per bit.
    const int digits = format == DISPLAY_FORMAT_HEX      ? (width + 3) / 4
                       : format == DISPLAY_FORMAT_BINARY ? width
                                                         : 0;
    QString text = RegValueText(U64(value), item->type, format, digits);
    // Letters are for display only: the edit text is asked for without them, so an editor starts
    // with the bare value.
    if (withFlags && item->kind == RI_REGISTER && !IsPeripheralRegister(item)) {
        const QString letters = GetFlagsText(item);
        if (!letters.isEmpty()) text += QStringLiteral(" (") + letters + QLatin1Char(')');
    }
    if (item->kind == RI_FIELD) {
        // The step of 5 covers four digits and the blank just inserted. 0b10110011 gets a blank at
        // position 6 and becomes 0b1011 0011; the next position, 11, equals the new length, so no
        // blank trails.
        if (format == DISPLAY_FORMAT_BINARY) {
            // After the two-character prefix the digits stand in groups of four.
            for (qsizetype pos = 6; pos < text.size(); pos += 5)
                text.insert(pos, QLatin1Char(' '));
        }
        // A named enum value replaces the number altogether, in the edit text too; one without a
        // name leaves the number standing.
        const auto& enums = static_cast<const RegField*>(item)->enumValues;
        const auto found = enums.constFind(U64(value));
        if (found != enums.constEnd() && !found->name.isEmpty()) text = found->name;
    }
    return text;
}

// Writes one letter per named one-bit field, in the order of the children: the first letter of its
// name, upper case when the bit is set and lower case when clear. With N and C set and Z clear,
// the fields N, Z, C give NzC.
QString CRegistersDataModel::GetFlagsText(const RegItem* reg) const
{
    QString letters;
    if (!reg) return letters;
    int oneBitFields = 0;
    for (const RegItem* child : reg->children) {
        if (child->kind == RI_FIELD && static_cast<const RegField*>(child)->width == 1) ++oneBitFields;
    }
    // More than ten one-bit fields give no letters at all. Nameless fields count towards this
    // limit although they add no letter.
    if (oneBitFields > 10) return letters;
    bool valid = false;
    const U64 value = U64(GetRegisterValue(reg, &valid));
    if (!valid) return letters;
    for (const RegItem* child : reg->children) {
        // The cast comes before the kind is known, so the next line must test the kind first;
        // width and mask are then read from fields only.
        const auto* field = static_cast<const RegField*>(child);
        if (child->kind != RI_FIELD || field->width != 1 || child->name.isEmpty()) continue;
        const QChar letter = child->name.at(0);
        letters += (value & field->mask) ? letter.toUpper() : letter.toLower();
    }
    return letters;
}

QString CRegistersDataModel::GetDisplayName(const RegItem* item)
{
    if (!item) return QString();
    if (item->kind == RI_REGISTER) {
        const QString& displayName = static_cast<const RegRegister*>(item)->displayName;
        if (!displayName.isEmpty()) return displayName;
    }
    return item->name;
}

// The item must not be null, as its description is read at once.
QString CRegistersDataModel::GetToolTipHeading(const RegItem* item)
{
    QString wrapped;
    if (!item->description.isEmpty())
        wrapped = CUtil::WrapText(item->description, 46).join(QStringLiteral("\n "));
    QString heading = GetDisplayName(item);
    // A description that merely repeats the display name, letter case aside, is left out.
    if (!wrapped.isEmpty() && item->description.compare(heading, Qt::CaseInsensitive) != 0)
        heading += QStringLiteral("\n\n ") + wrapped;
    return heading.trimmed();
}

namespace {

// Names and values pair up by position, so callers must add to both lists together. The tip object
// is shared, and its title and lines are overwritten on each call.
QString ToolTipText(const QString& heading, const QStringList& names, const QStringList& values)
{
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = heading;
    // Always replaced, so that an item without lines shows no lines of the one before.
    tip->SetLines(names, values);
    return tip->GetText();
}

} // namespace

// The column plays no part, so both cells of a row show the same tip; groups and the root have
// none.
QString CRegistersDataModel::GetToolTip(const QModelIndex& index) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item) return QString();
    if (item->kind == RI_REGISTER) return GetRegisterToolTip(item);
    if (item->kind == RI_FIELD) return GetFieldToolTip(item);
    if (item->kind == RI_PERIPHERAL) return GetPeripheralToolTip(item);
    return QString();
}

QString CRegistersDataModel::GetRegisterToolTip(const RegItem* reg) const
{
    QStringList names, values;
    const auto* r = static_cast<const RegRegister*>(reg);
    bool valid = false;
    const I64 value = GetRegisterValue(reg, &valid);
    // The read action is tested first, so the tip names the side effect in place of a cached
    // value.
    if (r->readAction != RA_NONE) {
        names << QStringLiteral("read side effect");
        values << SvdReadActionText(r->readAction);
    } else if (valid && (r->type == BT_FLOAT || r->type == BT_DOUBLE) && r->children.isEmpty()) {
        const U32 bits = U32(value);
        float f = 0;
        // Copies the bit pattern instead of converting the number: 0x3F800000 shows as 1, not as
        // 1065353216.
        std::memcpy(&f, &bits, sizeof f);
        names << QStringLiteral("value");
        values << QString::number(double(f), 'g', 20);
    } else if (valid) {
        names << QStringLiteral("hex") << QStringLiteral("dec");
        values << RegValueText(U64(value), BT_UINT, 16, 8)
               << RegValueText(U64(value), BT_UINT, 10, int(r->size / 8));
        if (IsPrintableCode(value)) {
            names << QStringLiteral("ascii");
            values << QString(QChar(char16_t(value)));
        }
    }
    // An address of 0 counts as no address, which keeps the line out of the tips of CPU registers.
    const U32 address = GetItemAddress(reg);
    if (address != 0) {
        names << QStringLiteral("Address");
        values << AddressText(address);
    }
    return ToolTipText(GetToolTipHeading(reg), names, values);
}

QString CRegistersDataModel::GetFieldToolTip(const RegItem* field) const
{
    QStringList names, values;
    const auto* f = static_cast<const RegField*>(field);
    bool valid = false;
    const I64 value = GetFieldValue(field, &valid);
    if (f->readAction != RA_NONE) {
        names << QStringLiteral("read side effect");
        values << SvdReadActionText(f->readAction);
    } else if (valid) {
        // Enum values are keyed by the field's own value, already taken out of the register, so no
        // shift or mask is needed here. A match shows the decimal number followed by the
        // description.
        const auto found = f->enumValues.constFind(U64(value));
        const QString decimal = CUtil::FormatUInt64(U64(value), true, kThousandsSeparator);
        if (found != f->enumValues.constEnd()) {
            names << QStringLiteral("value");
            // 0 and 1 read the same in hex, decimal and binary, so one line is enough.
            values << decimal + QLatin1Char(' ') + Util::Parenthesize(found->description);
        } else if (value == 0 || value == 1) {
            names << QStringLiteral("value");
            values << decimal;
        } else {
            names << QStringLiteral("hex") << QStringLiteral("dec") << QStringLiteral("bin");
            values << RegValueText(U64(value), BT_UINT, 16, f->width / 8)
                   << RegValueText(U64(value), BT_UINT, 10, f->width / 8)
                   << Util::FormatBinary(value, f->width, false, 4);
            if (IsPrintableCode(value)) {
                names << QStringLiteral("ascii");
                values << QString(QChar(char16_t(value)));
            }
        }
    }
    return ToolTipText(GetToolTipHeading(field), names, values);
}

// The base address is cut to 32 bits before the test, and a result of 0 leaves the address line
// out.
QString CRegistersDataModel::GetPeripheralToolTip(const RegItem* peripheral) const
{
    QStringList names, values;
    const U32 address = U32(static_cast<const RegPeripheral*>(peripheral)->baseAddress);
    if (address != 0) {
        names << QStringLiteral("Address");
        values << AddressText(address);
    }
    return ToolTipText(GetToolTipHeading(peripheral), names, values);
}
