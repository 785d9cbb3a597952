// Where a symbol item lives in the selected call frame, and its value bytes.
#include "expr/Symbol.h"

#include "app/ByteOrder.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ELF_ConstValue.h"
#include "elf/ElfLocKind.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"

#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace {

U64 LoadLE(const QByteArray& bytes, int count)
{
    return ByteOrderLoad(reinterpret_cast<const U8*>(bytes.constData()), U32(count), false);
}

// DWARF tags of a member and of a base class in its derived class.
constexpr int kTagMember = 13;
constexpr int kTagInheritance = 28;
constexpr U8 kOpConstU = 0x10;

// A member or base whose place is an expression over the address of the object it is part of (a
// virtual base, whose offset the object's table holds): that expression evaluated with the
// object's address pushed first, reading target memory. Not available where the object is in no
// memory or the expression reads what cannot be read.
ELF_SYM_LOC PlaceInObject(const ELF_SYM_LOC& place, const ELF_SYM_LOC& object)
{
    const ELF_SYM_LOC unavailable = MakeSymLoc(ELF_LOC_UNAVAILABLE);
    ELF_EXPR expr;
    if ((object.kind != ELF_LOC_MEM && object.kind != ELF_LOC_MEM_OFFSET) ||
        !ElfWrap::GetLocExpr(place, &expr) || expr.isValue)
        return unavailable;
    ELF_EXPR_OP address{};
    address.op = kOpConstU;
    address.offset = 0xFFFFFFFF; // no branch lands on it
    address.operand1 =
        object.kind == ELF_LOC_MEM_OFFSET ? U32(object.address + U32(object.offset)) : object.address;
    expr.ops.insert(expr.ops.begin(), address);
    ELF_EXPR_ACCESS access;
    access.memory = [](U32 at, U32 size, U32* value) {
        U8 data[4] = {};
        if (CDeviceDataProvider::GetInstance()->ReadLoc(MakeSymLoc(ELF_LOC_MEM, at), size, data) != 0)
            return false;
        *value = U32(ByteOrderLoad(data, size, CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG));
        return true;
    };
    U32 result = 0;
    if (ELF_EvalLocExpr(expr, access, &result) != ELF_EXPR_ADDRESS) return unavailable;
    return MakeSymLoc(ELF_LOC_MEM, result);
}

// The object an implicit pointer refers to, offset bytes further: where the object's DIE places it
// at the frame's PC. An object in memory or in a register plus an offset is moved by the offset;
// within one that is a value (a constant, a register), only the object itself.
ELF_SYM_LOC ImplicitPtrObject(const CCallFrame& frame, const ELF_SYM_LOC& pointer, I32 offset)
{
    const ELF_SYM_HANDLE target = ELF_GetImplicitPtrTarget(pointer);
    const ELF_SYM_LOC atPC = ElfWrap::GetSymLoc(target, CCallStack::GetLocationPC(frame));
    ELF_SYM_LOC object = CCallStack::EvalDataLocation(frame, atPC);
    const I32 shift = pointer.offset + offset;
    switch (object.kind) {
    case ELF_LOC_MEM:
    case ELF_LOC_MEM_OFFSET:
        object.address += U32(shift);
        return object;
    case ELF_LOC_CONST:
    case ELF_LOC_REG:
        return shift == 0 ? object : MakeSymLoc(ELF_LOC_UNAVAILABLE);
    default:
        return object.kind == ELF_LOC_NONE ? MakeSymLoc(ELF_LOC_UNAVAILABLE) : object;
    }
}

} // namespace

// ---- Location -------------------------------------------------------------------------------------

ELF_SYM_LOC CSymbol::GetLocation() const
{
    if (IsFunctionItem()) {
        return MakeSymLoc(ELF_LOC_MEM, ElfWrap::GetSymAddrRange(m_handle).start);
    }
    if (IsLocal()) {
        const int frame = GetFrameIndex();
        if (frame >= 0) {
            const ELF_SYM_LOC l = ResolveLocation(*CCallStack::GetFrame(frame));
            // In its frame, but with no place at this PC: optimised away here.
            if (l.kind == ELF_LOC_NONE && !IsUnderPointer()) return MakeSymLoc(ELF_LOC_UNAVAILABLE, 0);
            return l;
        }
    }
    // Frame 0, or the empty frame when nothing was unwound.
    return ResolveLocation(*CCallStack::GetFrame(0));
}

int CSymbol::GetFrameIndex() const
{
    if (!IsLocal()) return -1;
    const ELF_SYM_HANDLE function = ElfWrap::GetSymParentFunc(GetRoot()->m_handle);
    if (function == 0) return -1;
    CCallStack* stack = CCallStack::GetInstance();
    const int selected = int(stack->selectedFrame);
    if (selected < stack->GetFrameCount() && CCallStack::GetFrame(selected)->function == function)
        return selected;
    if (CDevice::GetInstance()->GetPCFunction() == function) return 0;
    const int frame = stack->FindFrameByFunction(function);
    if (frame >= 0) return frame;
    // A variable the instance of an abstract function does not give a place is the abstract
    // function's own: it belongs to the frame of that instance.
    if (selected >= stack->GetFrameCount()) return -1;
    const ELF_SYM_HANDLE instance = CCallStack::GetFrame(selected)->function;
    QMutexLocker lock(&ElfWrapMutex());
    return instance != 0 && ELF_GetSymAbstrInstance(instance) == function ? selected : -1;
}

ELF_SYM_LOC CSymbol::ResolveLocation(const CCallFrame& frame) const
{
    ELF_SYM_LOC l = m_loc;
    m_valueSum = false;
    if (IsLocal()) {
        const U32 locationPC = CCallStack::GetLocationPC(frame);
        const ELF_SYM_LOC atPC = ElfWrap::GetSymLoc(m_handle, locationPC);
        m_valueSum = atPC.kind == ELF_LOC_REG_OFFSET;
        // A caller's variable whose place ends at its call, before the return: gone by then.
        if (atPC.kind == ELF_LOC_NONE && !GetOwner() && frame.regs[CCallFrame::kRegPC] >= 0 &&
            locationPC != U32(frame.regs[CCallFrame::kRegPC]) &&
            ElfWrap::GetSymLoc(m_handle, U32(frame.regs[CCallFrame::kRegPC])).kind != ELF_LOC_NONE)
            return ELF_SYM_LOC{};
        if (atPC.kind != ELF_LOC_NONE) {
            l = atPC;
            if (l.kind == ELF_LOC_MEM_FB_OFFSET && frame.frameBase < 0) {
                qWarning().noquote() << "Data location of local symbol " + GetName() +
                                            " depends on unsure frame base pointer";
            }
        }
    }
    const CSymbol* owner = GetOwner();
    if (l.kind == ELF_LOC_EXPR && owner) {
        const int tag = ElfWrap::GetSymType(m_handle);
        if (tag == kTagMember || tag == kTagInheritance)
            return PlaceInObject(l, owner->ResolveLocation(frame));
    }
    const ELF_SYM_LOC r = CCallStack::EvalDataLocation(frame, l);
    if (r.kind == ELF_LOC_PARENT_LOC) {
        if (!owner) return r;
        // A member of a value made of pieces (a structure split over registers): its own piece.
        I32 offset = r.offset;
        const CSymbol* whole = owner;
        ELF_SYM_LOC top = whole->FrameLocation(frame);
        while (top.kind == ELF_LOC_PARENT_LOC && whole->GetOwner()) {
            offset += top.offset;
            whole = whole->GetOwner();
            top = whole->FrameLocation(frame);
        }
        if (top.kind == ELF_LOC_EXPR && offset >= 0) {
            const ELF_SYM_LOC part = CCallStack::EvalDataLocationPiece(frame, top, U32(offset), GetSize());
            if (part.kind != ELF_LOC_NONE) return part;
        }
        ELF_SYM_LOC p = owner->ResolveLocation(frame);
        switch (p.kind) {
        case ELF_LOC_MEM:
        case ELF_LOC_MEM_OFFSET:
            p.address += U32(r.offset);
            break;
        case ELF_LOC_REG_OFFSET:
        case ELF_LOC_MEM_SP_OFFSET:
        case ELF_LOC_MEM_FB_OFFSET:
            p.offset += r.offset;
            break;
        default:
            break;
        }
        return p;
    }
    if (r.kind == ELF_LOC_PARENT_VALUE) {
        // What a pointer that is nowhere points to: the object it names, in this frame.
        const ELF_SYM_LOC pointer = owner ? owner->ResolveLocation(frame) : ELF_SYM_LOC{};
        if (pointer.kind == ELF_LOC_IMPLICIT_PTR) return ImplicitPtrObject(frame, pointer, r.offset);
        if (owner && owner->HasValue() && owner->m_value.size() >= 4) {
            const U32 address = U32(LoadLE(owner->m_value, 4)) + U32(r.offset);
            if (address != 0) {
                ELF_SYM_LOC p = r;
                p.kind = ELF_LOC_MEM;
                p.address = address;
                p.reg = 0;
                p.offset = 0;
                return p;
            }
        }
        return ELF_SYM_LOC{};
    }
    return r;
}

ELF_SYM_LOC CSymbol::FrameLocation(const CCallFrame& frame) const
{
    if (!IsLocal()) return m_loc;
    const ELF_SYM_LOC atPC = ElfWrap::GetSymLoc(m_handle, CCallStack::GetLocationPC(frame));
    return atPC.kind != ELF_LOC_NONE ? atPC : m_loc;
}

bool CSymbol::IsMadeOfPieces() const
{
    if (!IsArray() && m_typeCode != TC_STRUCT && m_typeCode != TC_CLASS && m_typeCode != TC_UNION)
        return false;
    const int frame = GetFrameIndex();
    const ELF_SYM_LOC whole = frame >= 0 ? FrameLocation(*CCallStack::GetFrame(frame)) : m_loc;
    ELF_EXPR expr;
    return whole.kind == ELF_LOC_EXPR && ElfWrap::GetLocExpr(whole, &expr) && ELF_HasPieces(expr);
}

I64 CSymbol::GetAddress() const
{
    const ELF_SYM_LOC l = GetLocation();
    return ELF_IsAddressLocKind(l.kind) ? I64(l.address) : -1;
}

I64 CSymbol::GetReferencedAddress() const
{
    if (IsPointer()) {
        bool ok = false;
        const U64 value = GetValueAsU64(&ok, true);
        return ok ? I64(value) : -1;
    }
    if (IsArray() || m_size == 1) return GetAddress();
    return -1;
}

I32 CSymbol::GetLocationOffset() const
{
    switch (m_loc.kind) {
    case ELF_LOC_MEM_OFFSET:
    case ELF_LOC_REG_OFFSET:
        return m_loc.offset;
    case ELF_LOC_MEM_INNER: // the register and offset of kind 6 are the inner words
        return m_loc.innerOffset;
    default:
        return 0;
    }
}

U32 CSymbol::GetSize() const
{
    return IsArray() ? m_array.totalSize : m_size;
}

// ---- Values ---------------------------------------------------------------------------------------

bool CSymbol::HasValue() const
{
    if (!m_constText.isEmpty()) return true;
    if (IsArray()) return !m_stringText.isEmpty();
    if (m_size == 0 || m_size > 8) return false;
    switch (m_typeCode) {
    case TC_NONE:
    case TC_STRUCT:
    case TC_UNION:
    case TC_CLASS:
    case TC_FUNCTION:
        return false;
    default:
        return U32(m_value.size()) >= m_size;
    }
}

bool CSymbol::LoadNumber(U64* raw) const
{
    if (U32(m_value.size()) < m_size) return false;
    switch (m_size) {
    case 1:
        // A bool is 0 or 1, whatever byte is stored.
        *raw = m_typeCode == BT_BOOL ? (m_value[0] != 0 ? 1 : 0) : LoadLE(m_value, 1);
        return true;
    case 2:
    case 4:
    case 8:
        *raw = LoadLE(m_value, int(m_size));
        return true;
    default:
        return false;
    }
}

U64 CSymbol::GetValueAsU64(bool* ok, bool bitField) const
{
    if (IsArray()) return U64(GetAddress());
    U64 value = 0;
    const bool good = LoadNumber(&value);
    if (ok) *ok = good;
    if (bitField && m_bitWidth != 0 && value != 0) {
        if (m_bitOffset >= 64) return 0;
        const U64 mask = m_bitWidth >= 64 ? ~0ull : (~0ull >> (64 - m_bitWidth));
        value = (value & (mask << m_bitOffset)) >> m_bitOffset;
    }
    return value;
}

I64 CSymbol::GetValueAsI64(bool* ok) const
{
    if (IsArray()) return GetAddress();
    U64 raw = 0;
    const bool good = LoadNumber(&raw);
    if (ok) *ok = good;
    if (!good || m_size == 8) return I64(raw);
    const U32 bits = 8 * m_size;
    return I64(raw << (64 - bits)) >> (64 - bits);
}

I64 CSymbol::GetValueAsInt(bool* ok) const
{
    if (IsArray() || m_size == 1 || m_size == 8 || m_signed != 0) return GetValueAsI64(ok);
    U64 raw = 0;
    const bool good = LoadNumber(&raw);
    if (ok) *ok = good;
    return I64(raw);
}

double CSymbol::GetValueAsDouble(bool* ok) const
{
    if (IsArray()) return double(GetAddress());
    bool good = false;
    double value = 0;
    if (U32(m_value.size()) >= m_size && m_size >= 4) {
        if (m_size < 8) {
            float f;
            std::memcpy(&f, m_value.constData(), sizeof(f));
            value = f;
        } else {
            std::memcpy(&value, m_value.constData(), sizeof(value));
        }
        good = true;
    }
    if (ok) *ok = good;
    return value;
}

bool CSymbol::SetValueData(const QByteArray& data)
{
    const bool aggregate = m_typeCode == TC_STRUCT || m_typeCode == TC_UNION || IsArray();
    if (aggregate) {
        const bool changed = data != m_value;
        m_value = data;
        return changed;
    }
    if (data.size() > 8) return false;
    QByteArray bytes = data;
    if (!bytes.isEmpty() && U32(bytes.size()) != m_size) {
        const qsizetype old = bytes.size();
        bytes.resize(qsizetype(m_size));
        if (bytes.size() > old) std::memset(bytes.data() + old, 0, size_t(bytes.size() - old));
    }
    const bool changed = bytes != m_value;
    m_value = bytes;
    if (changed) m_stringText.clear();
    return changed;
}

int CSymbol::SetStringValueData(const QByteArray& data)
{
    if (data.isEmpty()) {
        m_stringText.clear();
        return 1;
    }
    QString text;
    if (m_typeDesc->GetElementSize() == 1) {
        const qsizetype end = data.indexOf('\0');
        text = QString::fromLatin1(data.constData(), end < 0 ? data.size() : end);
    } else {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
    }
    // Control characters as C escapes them ("\\005", "\\b"), never raw into a window's text.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const QString escape = Util::EscapeControlChar(c.unicode());
        if (escape.isEmpty()) {
            escaped += c;
        } else {
            escaped += escape;
        }
    }
    text = escaped;
    if (!data.isEmpty() && !data.contains('\0')) text += QStringLiteral("...");
    m_stringText = text;
    return 1;
}

void CSymbol::ClearValues()
{
    SetValueData({});
    SetStringValueData({});
    // Every cached child, also those of a sparse cache.
    for (auto& entry : m_children) {
        entry.second->ClearValues();
    }
}

int CSymbol::ReadValue(I64 address, I32 count, const CMemImage& image)
{
    if (count < 1) return -1;
    if (IsArray()) {
        if (m_value.isEmpty()) {
            U8 bytes[4];
            ByteOrderStore(bytes, U64(GetAddress()), 4, false);
            m_value = QByteArray(reinterpret_cast<const char*>(bytes), 4);
        }
        return 0;
    }
    if (count > 8) return -5;
    if (address >= 0) {
        if (!image.ranges.isEmpty()) {
            if (IsTargetDisconnected()) return -4;
            U32 n = U32(count);
            U8* bytes = nullptr;
            FindAddrRange(image, U32(address), n, &bytes);
            // Bytes outside the image read as 0.
            SetValueData(bytes ? QByteArray(reinterpret_cast<const char*>(bytes), count)
                               : QByteArray(count, '\0'));
            return 0;
        }
        if (IsTargetDisconnected()) {
            SetValueData(QByteArray(count, '\0'));
            return 0;
        }
    }
    const ELF_SYM_LOC l = GetLocation();
    const bool readable = l.kind >= 1 && l.kind <= 15 &&
                          !((l.kind == ELF_LOC_MEM || l.kind == ELF_LOC_MEM_OFFSET) && l.address == 0) &&
                          (ElfWrap::IsLocAvailable(l) || l.kind == ELF_LOC_CONST);
    if (!readable) {
        // A variable known only by its constant value (DW_AT_const_value) reads as its bytes.
        QByteArray constant;
        if (!m_constText.isEmpty() && m_handle != 0) {
            QMutexLocker lock(&ElfWrapMutex());
            constant = ELF_GetSymConstValueData(m_handle);
        }
        if (constant.isEmpty() || constant.size() > 8 || constant.size() < count) return -2;
        SetValueData(constant.left(count));
        return 0;
    }
    U8 bytes[8] = {};
    if (CDeviceDataProvider::GetInstance()->ReadLoc(l, U32(count), bytes) != 0) return -4;
    if (m_valueSum && (l.kind == ELF_LOC_REG_OFFSET || l.kind == ELF_LOC_MEM_OFFSET) && l.offset != 0) {
        // The register's value raised by the offset.
        const U32 n = U32(std::min(count, 4));
        ByteOrderStore(bytes, ByteOrderLoad(bytes, n, false) + U64(I64(l.offset)), n, false);
    }
    SetValueData(QByteArray(reinterpret_cast<const char*>(bytes), count));
    return 0;
}
