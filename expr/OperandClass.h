#pragma once

// The classes of operand types the operators accept, judged on the C type of an operand.
#include "expr/Symbol.h"
#include "expr/TypeDesc.h"

// A type with a metatype and no declarators.
inline bool IsScalar(const CTypeDesc& type)
{
    return type.GetMetaType() != -1 && type.GetDeclarators().isEmpty();
}

inline bool IsIntegerScalar(const CTypeDesc& type)
{
    return IsScalar(type) && type.IsInteger();
}

inline bool IsSignedIntegerScalar(const CTypeDesc& type)
{
    return IsIntegerScalar(type) && type.IsSigned();
}

// A structure, union or class value.
inline bool IsAggregate(const CTypeDesc& type)
{
    return type.GetMetaType() == -1 && !type.GetBaseName().isEmpty() && type.GetDeclarators().isEmpty();
}

inline bool IsPointerToAggregate(const CTypeDesc& type)
{
    return type.GetMetaType() == -1 && !type.GetBaseName().isEmpty() && type.IsPointer() &&
           type.GetDeclarators().size() == 1;
}

inline bool IsArrayOperand(const CSymbol& operand)
{
    return operand.GetTypeDesc().IsArray() || operand.IsArray();
}

// The size of one element of an array or of the object a pointer points to: from the type text
// when it names a base type, else from the debug information; -1 when neither knows it.
int ElementSize(CSymbol& operand);

// The operand's value as a 64-bit integer, sign- or zero-extended; a bit field's own bits only.
// An unsigned character is zero-extended, as the language promotes it (250, not -6).
inline I64 IntegerValue(const CSymbol& operand, bool* ok)
{
    const U32 width = operand.GetBitWidth();
    if ((width == 0 || width >= 64) && !operand.IsArray() && operand.GetSize() == 1 && !operand.IsSigned())
        return I64(operand.GetValueAsU64(ok, false));
    if (width == 0 || width >= 64 || operand.IsArray()) return operand.GetValueAsInt(ok);
    const U64 bits = operand.GetValueAsU64(ok, true);
    if (!operand.IsSigned()) return I64(bits);
    return I64(bits << (64 - width)) >> (64 - width);
}

// A type name without a leading "struct", "union", "class" or "enum".
QString StripTagKeyword(const QString& name);
