// The operators that compute numbers: signs, arithmetic, pointer addition, bitwise operators
// and shifts, comparisons and logic, complement and not. Integers are computed in 64 bits,
// anything with a floating operand in double precision.
#include "expr/OperatorNode.h"

#include "app/TypeNames.h"
#include "expr/OperandClass.h"
#include "expr/Symbol.h"

#include <cstring>
#include <limits>

namespace {

// An operand's value as an integer or a double.
struct Number
{
    // Tells which of i and d holds the value; the other one stays 0.
    bool isInteger = true;
    I64 i = 0;
    double d = 0;
    // Lets an integer take part in a floating computation. Integers beyond 2^53 may be rounded.
    double AsDouble() const { return isInteger ? double(i) : d; }
};

// The first 8 bytes as a double or the first 4 as a float; false when the operand's size or bytes
// give neither.
bool FloatValue(const CSymbol& operand, double& value)
{
    const QByteArray bytes = operand.GetValueData();
    const U32 size = operand.GetSize();
    // The declared size must be backed by bytes actually present, so an operand that was not read
    // gives false instead of a read past the buffer.
    if (size > U32(bytes.size()) || size < 4) return false;
    if (size >= 8) {
        std::memcpy(&value, bytes.constData(), 8);
    } else {
        // The bytes are copied because the buffer promises no alignment for a float.
        float f;
        std::memcpy(&f, bytes.constData(), 4);
        value = f;
    }
    return true;
}

} // namespace

int ElementSize(CSymbol& operand)
{
    const int size = operand.GetTypeDesc().GetElementSize();
    if (size > 0) return size;
    if (operand.IsArray()) {
        // Divides the whole size by the number of elements over all dimensions: 48 bytes and 12
        // elements give 4. A count of 0 would divide by zero and gives -1.
        const U32 count = operand.GetArrayInfo().elemCnt;
        return count ? int(operand.GetSize() / count) : -1;
    }
    if (operand.IsPointer()) {
        const CSymbol& target = operand.GetChild(0, true);
        if (!target.IsEmpty() && target.GetSize() > 0) return int(target.GetSize());
    }
    return -1;
}

QString StripTagKeyword(const QString& name)
{
    // The space after each keyword keeps names such as "structure" whole.
    for (const char* keyword : {"struct ", "union ", "class ", "enum "}) {
        if (name.startsWith(QLatin1StringView(keyword))) return name.mid(qsizetype(std::strlen(keyword))).trimmed();
    }
    return name;
}

// Joins the operand expressions and the operator text without spaces or parentheses, as in "a+b".
// It reads the shared operands, so they must still be in place.
QString COperatorNode::ResultName() const
{
    if (!twoOperands) return GetText() + LeftOperand().GetExpression();
    return LeftOperand().GetExpression() + GetText() + RightOperand().GetExpression();
}

void COperatorNode::SetValueResult(const QString& name, int metaType, U64 bits)
{
    U64 low = bits;
    if (metaType == BT_DOUBLE) {
        double d;
        std::memcpy(&d, &bits, 8);
        // The location carries the value as an unsigned integer; out of range it carries 0.
        low = d >= 0 && d < 18446744073709551616.0 ? U64(d) : 0;
    }
    // The location holds only the low 32 bits, while the value bytes hold all 64. For 2.5 the
    // location carries 2 and the bytes carry the double itself.
    CSymbol result(name, metaType, MakeSymLoc(ELF_LOC_CONST, U32(low)));
    result.SetValueData(QByteArray(reinterpret_cast<const char*>(&bits), 8));
    Result() = result;
}

namespace {

// Gives the bit pattern SetValueResult expects for a double, not a converted number: 1.0 becomes
// 0x3FF0000000000000.
U64 DoubleBits(double d)
{
    U64 bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

// Converts the operand's value: -3, with the operand recorded, when it is no number.
int TakeNumber(const CSymbol& operand, int index, Number& number, int& failing)
{
    bool ok = false;
    if (operand.GetTypeDesc().IsInteger()) {
        number.isInteger = true;
        number.i = IntegerValue(operand, &ok);
    } else {
        number.isInteger = false;
        number.d = operand.GetValueAsDouble(&ok);
    }
    if (!ok) {
        // The caller passes its failingOperand by reference, since this free function cannot reach
        // Fail.
        failing = index;
        return -3;
    }
    return 0;
}

// The numbers of both operands: 0, or -3 with the failing operand recorded.
int TakeNumbers(Number& l, Number& r, int& failing)
{
    // The left operand is converted first, so it is the one reported when neither is a number.
    if (TakeNumber(COperatorNode::LeftOperand(), 0, l, failing) != 0) return -3;
    return TakeNumber(COperatorNode::RightOperand(), 1, r, failing);
}

} // namespace

int COperatorNode::CheckAndReadOperands()
{
    // Both types are checked before either value is read, so a type error costs no memory access.
    if (!CheckLeftOperand(id) || !CheckOperand(id, RightOperand())) return -2;
    const int read = ReadIfEmpty(LeftOperand(), 0);
    return read != 0 ? read : ReadIfEmpty(RightOperand(), 1);
}

int COperatorNode::EvalUnarySign()
{
    CSymbol& operand = LeftOperand();
    // Both signs are checked as minus, which accepts the same operands as plus.
    if (!CheckOperand(OP_MINUS, operand)) return -2;
    const int read = ReadIfEmpty(operand, 0);
    if (read != 0) return read;
    const CTypeDesc type = operand.GetTypeDesc();
    const bool minus = id == OP_MINUS;
    if (type.IsPointer() || IsIntegerScalar(type)) {
        bool ok = false;
        const I64 v = IntegerValue(operand, &ok);
        if (!ok) return Fail(0, -3);
        // Negating in unsigned arithmetic wraps instead of overflowing: 5 becomes
        // 0xFFFFFFFFFFFFFFFB, which is -5, and the smallest 64-bit integer stays itself.
        const U64 result = minus ? U64(0) - U64(v) : U64(v);
        // A minus makes the result signed even for an unsigned operand, so that -1 shows as -1. A
        // plus keeps the operand's signedness, and a pointer counts as unsigned.
        const bool isSigned = minus || IsSignedIntegerScalar(type);
        SetValueResult(ResultName(), isSigned ? BT_LONGLONG : BT_ULONGLONG, result);
        return 0;
    }
    double d = 0;
    if (!FloatValue(operand, d)) return Fail(0, -3);
    SetValueResult(ResultName(), BT_DOUBLE, DoubleBits(minus ? -d : d));
    return 0;
}

int COperatorNode::EvalArithmetic()
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    const int ready = CheckAndReadOperands();
    if (ready != 0) return ready;
    Number l, r;
    if (TakeNumbers(l, r, failingOperand) != 0) return -3;
    // One floating operand is enough to compute in double: 7 / 2.0 gives 3.5, while 7 / 2 takes
    // the integer path and gives 3.
    if (!l.isInteger || !r.isInteger) {
        const double a = l.AsDouble();
        const double b = r.AsDouble();
        double v = 0;
        switch (id) {
        case OP_ADD: v = a + b; break;
        case OP_SUB: v = a - b; break;
        case OP_MUL: v = a * b; break;
        // A zero divisor gives 0 here as in the integer branch, not infinity or NaN.
        case OP_DIV: v = b == 0.0 ? 0.0 : a / b; break;
        // Names the operand that is not an integer, the left one if both are floating.
        default: return Fail(l.isInteger ? 1 : 0, -2); // the remainder takes integers only
        }
        SetValueResult(ResultName(), BT_DOUBLE, DoubleBits(v));
        return 0;
    }
    // Addition, subtraction and multiplication are done unsigned, so that an overflow wraps
    // instead of being undefined.
    const U64 a = U64(l.i);
    const U64 b = U64(r.i);
    U64 v = 0;
    constexpr I64 kMin = std::numeric_limits<I64>::min();
    switch (id) {
    case OP_ADD: v = a + b; break;
    case OP_SUB: v = a - b; break;
    case OP_MUL: v = a * b; break;
    case OP_DIV:
        // The two cases the language leaves undefined are taken out before dividing: a zero
        // divisor, and the smallest integer divided by -1, whose quotient does not fit. Other
        // quotients round towards zero, so -7 / 2 gives -3.
        if (r.i == 0) v = 0;
        else if (l.i == kMin && r.i == -1) v = U64(kMin);
        else v = U64(l.i / r.i);
        break;
    case OP_MOD:
        // A divisor of -1 leaves no remainder anyway, and skipping it avoids the same overflow.
        if (r.i == 0 || r.i == -1) v = 0;
        else v = U64(l.i % r.i);
        break;
    default: return -1;
    }
    // One signed operand makes the result signed. With two unsigned ones 3 - 5 shows as
    // 18446744073709551614.
    const bool isSigned = IsSignedIntegerScalar(left.GetTypeDesc()) || IsSignedIntegerScalar(right.GetTypeDesc());
    SetValueResult(ResultName(), isSigned ? BT_LONGLONG : BT_ULONGLONG, v);
    return 0;
}

// Moves an address by whole elements: an int array at 0x20000000 plus 3 gives 0x2000000C. An array
// contributes its own address and is not read, whereas a pointer contributes its value and is read
// if that is still missing.
int COperatorNode::EvalPointerAdd()
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (!CheckLeftOperand(OP_ADD) || !CheckOperand(OP_ADD, right)) return -2;
    const bool array = left.IsArray();
    if (!array && left.IsPointer()) {
        const int read = ReadIfEmpty(left, 0);
        if (read != 0) return read;
    }
    const int read = ReadIfEmpty(right, 1);
    if (read != 0) return read;
    I64 base = 0;
    if (array) {
        base = left.GetAddress();
    } else {
        bool ok = false;
        base = IntegerValue(left, &ok);
        if (!ok) return Fail(0, -3);
    }
    if (base < 0) return Fail(0, -3);
    bool ok = false;
    const I64 index = IntegerValue(right, &ok);
    if (!ok || index < 0) return Fail(1, -3);
    const int element = ElementSize(left);
    // When the element size is unknown the index counts bytes.
    const U64 step = element > 0 ? U64(element) : 1;
    // Limiting the index to 32 bits before multiplying keeps the product and the sum within 64
    // bits, so the address test below sees the true value.
    if (U64(index) > 0xFFFFFFFFull) return Fail(1, -3);
    const U64 address = U64(base) + U64(index) * step;
    if (address > 0xFFFFFFFFull) return Fail(1, -3);
    // Starting from a copy keeps the left operand's type, so the sum can be dereferenced or
    // indexed like the operand.
    CSymbol result = left;
    const U32 value = U32(address);
    result.SetValueData(QByteArray(reinterpret_cast<const char*>(&value), 4));
    // An array moves to the new address; a pointer holds it as a constant, so that reading the
    // result never reads the operand's own memory again.
    result.SetDataLocation(MakeSymLoc(array ? ELF_LOC_MEM : ELF_LOC_CONST, value));
    Result() = result;
    return 0;
}

int COperatorNode::EvalBitwise()
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    const int ready = CheckAndReadOperands();
    if (ready != 0) return ready;
    bool ok = false;
    const I64 l = IntegerValue(left, &ok);
    if (!ok) return Fail(0, -3);
    const I64 r = IntegerValue(right, &ok);
    if (!ok) return Fail(1, -3);
    // As an unsigned number a negative count is huge, so one comparison limits shifts to 0 through
    // 31.
    if ((id == OP_SHL || id == OP_SHR) && U64(r) > 31) return Fail(1, -3);
    U64 v = 0;
    switch (id) {
    case OP_BIT_AND: v = U64(l & r); break;
    case OP_BIT_OR: v = U64(l | r); break;
    case OP_BIT_XOR: v = U64(l ^ r); break;
    case OP_SHL: v = U64(l) << r; break;
    // The value is shifted as a signed integer, which keeps the sign: -8 >> 1 gives -4.
    case OP_SHR: v = U64(l >> r); break;
    default: return -1;
    }
    // Keeps the low 32 bits and sign-extends them: 1 << 31 is 0x80000000 and is stored as
    // 0xFFFFFFFF80000000.
    v = U64(I64(I32(U32(v))));
    // The left operand alone decides the signedness, for "&", "|" and "^" as well as for shifts.
    SetValueResult(ResultName(), left.GetTypeDesc().IsSigned() ? BT_LONGLONG : BT_ULONGLONG, v);
    return 0;
}

int COperatorNode::EvalCompare()
{
    // Both operands are read up front even for "&&" and "||", so 0 && x fails when x cannot be
    // read.
    const int ready = CheckAndReadOperands();
    if (ready != 0) return ready;
    Number l, r;
    if (TakeNumbers(l, r, failingOperand) != 0) return -3;
    bool result = false;
    if (id == OP_AND || id == OP_OR) {
        // The part of the other kind counts as 1 for "&&" and 0 for "||".
        const bool lTrue = l.isInteger ? l.i != 0 : l.d != 0.0;
        const bool rTrue = r.isInteger ? r.i != 0 : r.d != 0.0;
        result = id == OP_AND ? lTrue && rTrue : lTrue || rTrue;
    } else if (l.isInteger && r.isInteger) {
        // Two integers are compared as integers, because as doubles 2^53 and 2^53 + 1 would be
        // equal.
        switch (id) {
        case OP_LT: result = l.i < r.i; break;
        case OP_LE: result = l.i <= r.i; break;
        case OP_GT: result = l.i > r.i; break;
        case OP_GE: result = l.i >= r.i; break;
        case OP_EQ: result = l.i == r.i; break;
        default: result = l.i != r.i; break;
        }
    } else {
        const double a = l.AsDouble();
        const double b = r.AsDouble();
        switch (id) {
        case OP_LT: result = a < b; break;
        case OP_LE: result = a <= b; break;
        case OP_GT: result = a > b; break;
        case OP_GE: result = a >= b; break;
        case OP_EQ: result = a == b; break;
        // Here "!=" is the exact opposite of "==", so NaN differs from everything, itself
        // included.
        default: result = !(a == b); break;
        }
    }
    SetValueResult(ResultName(), BT_LONGLONG, result ? 1 : 0);
    return 0;
}

int COperatorNode::EvalComplementNot()
{
    CSymbol& operand = LeftOperand();
    // The check uses the node's own id, since "~" takes integers only while "!" also takes
    // pointers and floating values.
    if (!CheckOperand(id, operand)) return -2;
    const int read = ReadIfEmpty(operand, 0);
    if (read != 0) return read;
    const CTypeDesc type = operand.GetTypeDesc();
    if (type.IsPointer() || IsIntegerScalar(type)) {
        bool ok = false;
        const I64 v = IntegerValue(operand, &ok);
        if (!ok) return Fail(0, -3);
        // The complement covers all 64 bits and is unsigned: ~0 gives 0xFFFFFFFFFFFFFFFF.
        if (id == OP_BIT_NOT) SetValueResult(ResultName(), BT_ULONGLONG, ~U64(v));
        else SetValueResult(ResultName(), BT_LONGLONG, v == 0 ? 1 : 0);
        return 0;
    }
    double d = 0;
    if (!FloatValue(operand, d)) return Fail(0, -3);
    // Negative zero equals 0.0, so "!" gives 1 for it too; NaN gives 0.
    SetValueResult(ResultName(), BT_LONGLONG, d == 0.0 ? 1 : 0);
    return 0;
}
