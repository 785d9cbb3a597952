// The texts the symbol windows and tool tips show for an item. Computed on demand: nothing is
// cached, so each text follows the selected call frame.
#include "expr/Symbol.h"

#include "app/ByteOrder.h"
#include "app/NumberText.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "elf/ELF_ConstValue.h"
#include "elf/ElfWrap.h"

#include <QMutexLocker>

namespace {

// "+1c" or "-8": the sign and the magnitude in lower-case hexadecimal.
QString SignedHex(I32 offset)
{
    const U32 magnitude = offset < 0 ? U32(0) - U32(offset) : U32(offset);
    return QString::asprintf("%c%x", offset < 0 ? '-' : '+', magnitude);
}

} // namespace

QString CSymbol::GetTypeText() const
{
    return m_typeText + Util::FormatBitRange(int(m_bitOffset), int(m_bitWidth));
}

QString CSymbol::GetSizeText(bool withUnit) const
{
    if (m_bitWidth != 0) return QString::number(m_bitWidth) + (withUnit ? QStringLiteral(" Bit") : QString());
    return CUtil::FormatUInt(GetSize(), true, kThousandsSeparator) +
           (withUnit ? QStringLiteral(" Bytes") : QString());
}

char CSymbol::GetKindChar() const
{
    if (GetName().isEmpty() || m_typeText.isEmpty()) return 0;
    if (m_name == QLatin1StringView(kInheritedMembers)) return 'i';
    if (IsFunctionItem()) return 'f';
    if (HasParent()) return 'm';
    if (m_loc.kind == ELF_LOC_CONST || !m_constText.isEmpty()) return 'c';
    if (!IsRootDataSymbol()) return 0;
    return IsLocal() ? 'l' : 'g';
}

bool CSymbol::IsTextValueShown() const
{
    const QStringList declarators = m_typeDesc->GetDeclarators();
    const bool pointerLike = declarators.size() == 1 && (m_typeDesc->IsPointer() || m_typeDesc->IsArray());
    const bool plain = declarators.isEmpty() && m_typeDesc->GetMetaType() != -1;
    if (!pointerLike && !plain) return false;
    switch (m_typeDesc->GetMetaType()) {
    case BT_CHAR:
    case BT_UCHAR:
        return SYSVAR_IsOn(pointerLike ? PREF_SHOW_CHAR_PTR_TEXT : PREF_SHOW_CHAR_TEXT);
    case BT_SHORT:
    case BT_USHORT:
        return SYSVAR_IsOn(pointerLike ? PREF_SHOW_SHORT_PTR_TEXT : PREF_SHOW_SHORT_TEXT);
    case BT_INT:
    case BT_UINT:
        return SYSVAR_IsOn(pointerLike ? PREF_SHOW_INT_PTR_TEXT : PREF_SHOW_INT_TEXT);
    default:
        return false;
    }
}

QString CSymbol::GetLocationText() const
{
    if (!m_constText.isEmpty()) return QStringLiteral("const");
    const ELF_SYM_LOC l = GetLocation();
    if (l.kind == ELF_LOC_NONE && IsUnderPointer()) return QStringLiteral("<null>");
    switch (l.kind) {
    case ELF_LOC_MEM:
    case ELF_LOC_MEM_OFFSET:
        return QString::asprintf("%.8X", l.address);
    case ELF_LOC_REG:
        return QStringLiteral("R%1").arg(l.reg);
    case ELF_LOC_REG_OFFSET:
        return QStringLiteral("R%1").arg(l.reg) + SignedHex(l.offset);
    case ELF_LOC_MEM_INNER: // the register and offset of kind 6 are the inner words
        return QStringLiteral("[R%1]").arg(l.innerReg) + SignedHex(l.innerOffset);
    case ELF_LOC_CONST:
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FB_OFFSET:
    case ELF_LOC_CFA_OFFSET:
        return QStringLiteral("const");
    case ELF_LOC_ENTRY_VALUE:
    case ELF_LOC_UNAVAILABLE:
    case ELF_LOC_EXPR:
        return NotAvailableText();
    case ELF_LOC_IMPLICIT_PTR: // a pointer that is nowhere
        return QString();
    default:
        return QStringLiteral("<outofscope>");
    }
}

QString CSymbol::NotAvailableText()
{
    return QStringLiteral("not available");
}

QString CSymbol::GetValueText() const
{
    static const QString outOfScope = QStringLiteral("<outofscope>");
    const QString location = GetLocationText();
    if (location == outOfScope) return location;
    return GetValueTextInRadix(DISPLAY_FORMAT_AUTO, true);
}

QString CSymbol::ValueNumberText(U64 value, int radix, bool withText) const
{
    const int type = int(m_typeCode);
    QString text;
    if (radix != DISPLAY_FORMAT_CHAR) {
        text = Util::FormatValue(&value, type, radix, 0, true, true);
        if (IsTextValueShown() && withText) {
            text += m_stringText.isEmpty()
                        ? QStringLiteral(" (") +
                              Util::FormatValue(&value, type, DISPLAY_FORMAT_CHAR, 3, false, true) + u')'
                        : u' ' + Util::Quote(m_stringText);
        }
    } else {
        text = m_stringText.isEmpty() ? Util::FormatValue(&value, type, DISPLAY_FORMAT_CHAR, 3, false, true)
                                      : Util::Quote(m_stringText);
    }
    const auto name = m_enumNames.constFind(U32(value));
    if (name != m_enumNames.cend()) text = *name + u' ' + Util::Parenthesize(text);
    return text;
}

QString CSymbol::GetValueTextInRadix(int radix, bool withText) const
{
    if (!m_constText.isEmpty()) {
        U64 number = 0;
        if (!Util::ReadUnsigned(m_constText, ~0ull, &number, 0)) return m_constText;
        return Util::FormatValue(&number, BT_UINT, radix, 0, true, true);
    }
    const U32 kind = GetLocation().kind;
    if (kind == ELF_LOC_ENTRY_VALUE || kind == ELF_LOC_UNAVAILABLE || kind == ELF_LOC_EXPR) {
        // An object made of pieces (a structure split over registers) is known as far as its
        // members are: they show which of them this stop knows, as gdb prints {id = 7, gain =
        // <optimized out>}.
        if (kind != ELF_LOC_ENTRY_VALUE && IsMadeOfPieces()) return {};
        return NotAvailableText();
    }
    if (kind == ELF_LOC_IMPLICIT_PTR) {
        // A pointer or reference to an object in no memory has no value but the object's, as gdb
        // shows it: "<synthetic pointer>: ns::Kind::A".
        static const QString synthetic = QStringLiteral("<synthetic pointer>");
        const CSymbol* referred = FindCachedChild(0);
        const QString text =
            referred && referred->HasValue() ? referred->GetValueTextInRadix(radix, withText) : QString();
        return text.isEmpty() ? synthetic : synthetic + QStringLiteral(": ") + text;
    }
    if (kind == ELF_LOC_NONE || !HasValue()) return {};
    if (IsArray()) {
        if (IsTextValueShown() && withText && !m_stringText.isEmpty()) return Util::Quote(m_stringText);
        return {};
    }
    bool ok = false;
    U64 value = GetValueAsU64(&ok, true);
    if (!ok) return {};
    if (m_typeCode == TC_REFERENCE) {
        // The address as a pointer shows it, then the object referred to once its value is read;
        // until then, or where it has no value of its own, the address alone.
        const QString address = u'@' + Util::FormatValue(&value, TC_POINTER, radix, 0, true, true);
        const CSymbol* referred = FindCachedChild(0);
        const QString text =
            referred && referred->HasValue() ? referred->GetValueTextInRadix(radix, withText) : QString();
        return text.isEmpty() ? address : address + QStringLiteral(": ") + text;
    }
    // A bit field and an enumeration narrower than its number carry a negative value in fewer
    // bits: a signed one, or an enumeration whose enumerator names know the negative value, is
    // sign-extended, so that -3 in 7 bits reads -3 rather than 125.
    const U32 bits = m_bitWidth != 0 ? m_bitWidth : m_typeCode == TC_ENUM ? m_size * 8 : 0;
    if (bits > 0 && bits < 64) {
        const U64 extended = U64(I64(value << (64 - bits)) >> (64 - bits));
        if (extended != value &&
            (IsSigned() || (m_typeCode == TC_ENUM && m_enumNames.contains(U32(extended)))))
            value = extended;
    }
    return ValueNumberText(value, radix, withText);
}

QString CSymbol::GetToolTipText(bool headerFromExpression) const
{
    const QString header = headerFromExpression ? m_expression : GetName();
    const QString dec = GetValueTextInRadix(DISPLAY_FORMAT_DEC, false);
    QString hex = GetValueTextInRadix(DISPLAY_FORMAT_HEX, false);
    QString text = Util::RemoveControlChars(GetValueTextInRadix(DISPLAY_FORMAT_CHAR, true));
    const int metaType = m_typeDesc->GetMetaType();
    if (m_typeDesc->GetDeclarators().isEmpty() && (metaType == BT_DOUBLE || metaType == BT_FLOAT)) {
        hex.clear();
        text.clear();
    }
    QString lines;
    if (!dec.isEmpty()) lines += QStringLiteral(" Dec:   ") + dec + QStringLiteral("  \n");
    if (!hex.isEmpty()) lines += QStringLiteral(" Hex:   ") + hex + QStringLiteral("  \n");
    if (!text.isEmpty()) lines += QStringLiteral(" Text:  ") + text + QStringLiteral("  \n");
    QString tip = header + QStringLiteral(" \n\n") + lines;
    if (!lines.isEmpty()) tip += u'\n';
    tip += QStringLiteral(" Location:  ") + GetLocationText() + QStringLiteral("  \n");
    tip += QStringLiteral(" Size:      ") + GetSizeText(true) + QStringLiteral("  \n");
    tip += QStringLiteral(" Type:      ") + GetTypeText();
    return tip;
}

QString CSymbol::GetConstantText(ELF_SYM_HANDLE handle) const
{
    QByteArray data;
    if (handle != 0) {
        QMutexLocker lock(&ElfWrapMutex());
        data = ELF_GetSymConstValueData(handle);
    }
    const int type = int(m_typeCode);
    const qsizetype count = data.size();
    if (count < 1) {
        if (m_loc.kind != ELF_LOC_CONST) return {};
        const U64 number = ByteOrderLoad(m_loc.data, sizeof(m_loc.data), false);
        return number == 0 ? QString()
                           : Util::FormatValue(&number, type, DISPLAY_FORMAT_AUTO, 0, true, false);
    }
    if (count == 1 || count == 2 || count == 4 || count == 8) {
        const U64 number = ByteOrderLoad(reinterpret_cast<const U8*>(data.constData()), U32(count), false);
        return Util::FormatValue(&number, type, DISPLAY_FORMAT_AUTO, 0, true, false);
    }
    return QString::fromLatin1(data.constData(), std::min<qsizetype>(count, 256));
}
