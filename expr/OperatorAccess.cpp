// The operator frame (dispatch, operand checks, operand reads, error texts) and the operators
// that navigate symbols: dereference, address-of, member, index, sizeof and pointer casts.
#include "expr/OperatorNode.h"

#include "app/ExprScan.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "elf/ElfWrap.h"
#include "expr/OperandClass.h"
#include "expr/Symbol.h"

#include <algorithm>
#include <vector>

// Evaluates one operator on symbols held in process-wide storage: a caller fills the left and, if
// needed, the right operand, then Evaluate dispatches on the operator id and the outcome lands in
// the result symbol. Operators that compute first swap references for their objects, while the
// navigating ones handle references themselves. Each navigating operator checks its operand types,
// reads a value where that value places the outcome, then picks or builds a symbol and ties it to
// its parent. The operands may be changed on the way, and error texts are made from them, so ask
// for the text before refilling them.
CSymbol& COperatorNode::LeftOperand()
{
    // Allocated on first use and not deleted, so the symbol stays usable while other static
    // objects are destroyed at exit.
    static CSymbol* const symbol = new CSymbol();
    return *symbol;
}

CSymbol& COperatorNode::RightOperand()
{
    static CSymbol* const symbol = new CSymbol();
    return *symbol;
}

CSymbol& COperatorNode::Result()
{
    static CSymbol* const symbol = new CSymbol();
    return *symbol;
}

int COperatorNode::Evaluate()
{
    // The ranges belong to one evaluation: ReadOperandValue appends to them, and without this the
    // previous operator's ranges would remain.
    readRanges.clear();
    // In a computation a reference stands for the object it refers to; the access operators,
    // address-of and sizeof take the reference itself.
    if (id >= OP_POST_INC && id <= OP_GE) {
        // The left operand goes first and the right follows only if that worked, so the recorded
        // failing operand is the first one that failed.
        int taken = TakeReferenced(LeftOperand(), 0);
        if (taken == 0 && twoOperands) taken = TakeReferenced(RightOperand(), 1);
        if (taken != 0) return taken;
    }
    switch (id) {
    case OP_INDEX:
        return EvalIndex();
    case OP_ARROW:
        return EvalPointerMember();
    case OP_DOT:
        return EvalMember();
    case OP_DEREF:
        return EvalDereference();
    case OP_ADDRESS:
        return EvalAddressOf(LeftOperand());
    case OP_SIZEOF:
        return EvalSizeof();
    case OP_CAST:
        return EvalCast();
    case OP_ADD: {
        const CTypeDesc left = LeftOperand().GetTypeDesc();
        // Only a pointer or array on the left is scaled by its element size. With the pointer on
        // the right, as in 2 + p, the sum goes through EvalArithmetic, which does not scale.
        return left.IsPointer() || IsArrayOperand(LeftOperand()) ? EvalPointerAdd() : EvalArithmetic();
    }
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
        return EvalArithmetic();
    case OP_BIT_AND:
    case OP_BIT_OR:
    case OP_BIT_XOR:
    case OP_SHL:
    case OP_SHR:
        return EvalBitwise();
    case OP_AND:
    case OP_OR:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
        return EvalCompare();
    case OP_BIT_NOT:
    case OP_NOT:
        return EvalComplementNot();
    case OP_PLUS:
    case OP_MINUS:
        return EvalUnarySign();
    default:
        return -1;
    }
}

// Tests the left operand of a two-operand operator. The failing index is set before the test, so a
// caller can return -2 at once and GetErrorText names the right side.
bool COperatorNode::CheckLeftOperand(U32 operatorId)
{
    failingOperand = 0;
    const CSymbol& operand = LeftOperand();
    if (operand.IsEmpty()) return false;
    const CTypeDesc type = operand.GetTypeDesc();
    switch (operatorId) {
    case OP_INDEX:
        return type.IsPointer() || IsArrayOperand(operand);
    case OP_DOT:
        return IsAggregate(type);
    case OP_ARROW:
        return IsPointerToAggregate(type);
    case OP_ADD:
        return type.IsPointer() || IsArrayOperand(operand) || IsScalar(type);
    case OP_SUB:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
    case OP_AND:
    case OP_OR:
        return type.IsPointer() || IsScalar(type);
    case OP_MUL:
    case OP_DIV:
        return IsScalar(type);
    case OP_MOD:
    case OP_SHL:
    case OP_SHR:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
        return type.IsInteger();
    case OP_CAST:
        // The left operand of a cast is the target type, and only pointer types are accepted.
        return type.IsPointer();
    case OP_POST_INC:
    case OP_POST_DEC:
        return type.IsPointer() || IsScalar(type);
    default:
        return false;
    }
}

// Tests the right operand of a two-operand operator or the sole operand of the others. Which side
// gets recorded follows this node's twoOperands, not operatorId.
bool COperatorNode::CheckOperand(U32 operatorId, const CSymbol& operand)
{
    failingOperand = twoOperands ? 1 : 0;
    if (operand.IsEmpty()) return false;
    const CTypeDesc type = operand.GetTypeDesc();
    switch (operatorId) {
    case OP_INDEX:
        return type.IsPointer() || IsIntegerScalar(type);
    case OP_DOT:
    case OP_ARROW:
        // The right side of "." and "->" is a name to look up, so its text is tested and its type
        // is not.
        return Util::IsSymbolPath(operand.GetName());
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
    case OP_AND:
    case OP_OR:
        // The shared case list includes "*" and "/", which are singled out here because they take
        // no pointer: 2 * p fails while 2 + p passes.
        return (operatorId != OP_MUL && operatorId != OP_DIV && type.IsPointer()) || IsScalar(type);
    case OP_MOD:
    case OP_SHL:
    case OP_SHR:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
    case OP_CAST:
    case OP_BIT_NOT:
        return type.IsInteger();
    case OP_DEREF:
        return type.IsPointer() || IsArrayOperand(operand);
    case OP_ADDRESS:
    case OP_SIZEOF:
        return true;
    case OP_PLUS:
    case OP_MINUS:
    case OP_NOT:
    case OP_PRE_INC:
    case OP_PRE_DEC:
        return type.IsPointer() || IsScalar(type);
    default:
        return false;
    }
}

// Fetches the operand's bytes through its location and turns the codes of ReadValue into those of
// Evaluate: -2 becomes -4, -4 becomes -5 and other negative codes become -1.
int COperatorNode::ReadOperandValue(CSymbol& operand, int operandIndex)
{
    if (operand.IsEmpty()) return Fail(operandIndex, -1);
    const ELF_SYM_LOC loc = operand.GetLocation();
    // Without a location there is nowhere to read from, as for a number literal, which already
    // holds its value.
    if (loc.kind == ELF_LOC_NONE) return 0;
    // A variable whose location is its value (DW_OP_stack_value, a double in two registers read
    // piece by piece) is read, as the result of an evaluation is: a pointer or reference of that
    // kind places what it refers to by that value. Computed values and numbers carry their bytes.
    const bool unread = operand.GetValueData().isEmpty() &&
                        (operand.IsPointer() || operand.IsReference() || operand.GetHandle() != 0);
    if (loc.kind == ELF_LOC_CONST && !unread) return 0;
    const I64 address = operand.GetAddress();
    const U32 size = operand.GetSize();
    // The range is noted before the read, so it is listed even when the read fails. An operand
    // with no size or with a negative address has no range to note.
    if (size != 0 && address >= 0) readRanges.append(CAddrRange(U32(address), size));
    const int result = operand.ReadValue(address, I32(size), image);
    if (result >= 0) return 0;
    if (result == -2) return Fail(operandIndex, -4);
    if (result == -4) return Fail(operandIndex, -5);
    return Fail(operandIndex, -1);
}

// Bytes already present are kept, so a computed value is not replaced and a value read before is
// not fetched again.
int COperatorNode::ReadIfEmpty(CSymbol& operand, int operandIndex)
{
    return operand.GetValueData().isEmpty() ? ReadOperandValue(operand, operandIndex) : 0;
}

int COperatorNode::TakeReferenced(CSymbol& operand, int operandIndex)
{
    if (operand.IsEmpty() || !operand.IsReference()) return 0;
    const int read = ReadOperandValue(operand, operandIndex);
    if (read != 0) return read;
    // A copy is needed because the child belongs to operand, which is overwritten below. The
    // parent must also be set before that assignment, while operand still holds the reference and
    // its value.
    CSymbol object = operand.GetChild(0, true);
    if (object.IsEmpty()) return Fail(operandIndex, -3);
    object.SetParent(operand);
    operand = object;
    return 0;
}

// Describes the operand recorded by the last failure as it stands now in the shared symbols. Code
// -5 on the left of "+" gives "Error evaluating operator + : left operand value could not be read
// from MCU hardware"; -1 ends as "unknown error".
QString COperatorNode::GetErrorText(int code) const
{
    const bool left = failingOperand == 0;
    const CSymbol& operand = left ? LeftOperand() : RightOperand();
    const QString side = left ? QStringLiteral("left operand ") : QStringLiteral("right operand ");
    QString reason;
    switch (code) {
    case -2:
        reason = side + QStringLiteral("has invalid type ") + Util::Quote(operand.GetTypeText());
        break;
    case -3: {
        // A number literal has no location, which hides its value: it is shown as a constant.
        CSymbol shown = operand;
        if (shown.GetDataLocation().kind == ELF_LOC_NONE && !shown.GetValueData().isEmpty())
            shown.SetDataLocation(MakeSymLoc(ELF_LOC_CONST));
        reason = side + QStringLiteral("has invalid value ") + shown.GetValueTextInRadix(10, false) +
                 QLatin1Char(' ') + Util::Parenthesize(shown.GetValueTextInRadix(16, false));
        break;
    }
    case -4:
        reason = side + QStringLiteral("has invalid data location");
        break;
    case -5:
        reason = side + QStringLiteral("value could not be read from MCU hardware");
        break;
    default:
        reason = QStringLiteral("unknown error");
        break;
    }
    return QStringLiteral("Error evaluating operator ") + GetText() + QStringLiteral(" : ") + reason;
}

int COperatorNode::EvalDereference()
{
    CSymbol& operand = LeftOperand();
    if (!CheckOperand(OP_DEREF, operand)) return -2;
    // A pointer must be read first because its value places the target, and null is refused. An
    // array needs no read here: its first element is placed by the array's own address.
    if (operand.IsPointer()) {
        const int read = ReadOperandValue(operand, 0);
        if (read != 0) return read;
        bool ok = false;
        if (operand.GetValueAsI64(&ok) == 0) return Fail(0, -3);
    }
    CSymbol& child = operand.GetChild(0, true);
    if (child.IsEmpty()) return Fail(0, -3);
    Result() = child;
    // The copy is tied to the operand, through which the location of the target is worked out.
    Result().SetParent(operand);
    return 0;
}

int COperatorNode::EvalAddressOf(CSymbol& operand)
{
    if (!CheckOperand(OP_ADDRESS, operand)) return -2;
    if (!operand.IsReference()) return EvalAddressOf(operand, operand.GetExpression());
    // A reference's address is that of the object it refers to.
    const int read = ReadOperandValue(operand, 0);
    if (read != 0) return read;
    CSymbol object = operand.GetChild(0, true);
    if (object.IsEmpty()) return Fail(0, -3);
    object.SetParent(operand);
    // The object supplies the address and type, but the name stays the one written in the
    // expression, that of the reference.
    return EvalAddressOf(object, operand.GetExpression());
}

int COperatorNode::EvalAddressOf(CSymbol& operand, const QString& expression)
{
    // The address has to be taken before the next step changes the operand's location. From then
    // on the operand is placed by the value of its new parent, the pointer built below, so
    // dereferencing that pointer leads back to the same object.
    const I64 address = operand.GetAddress();
    if (address < 0) return Fail(0, -3);
    operand.SetDataLocation(MakeSymLoc(ELF_LOC_PARENT_VALUE));
    const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_CONST, U32(address));
    // The type text gets its "*" from the multiplication record, since the dereference record
    // holds an internal token: "int" becomes "int*".
    CSymbol result(0, OperatorText(OP_ADDRESS).toString() + expression,
                   operand.GetTypeText() + OperatorText(OP_MUL).toString(), &loc, 4, 0, 0, nullptr);
    result.AdoptChild(0, operand);
    const U32 value = U32(address);
    // The address is stored as bytes as well as in the location, so ReadOperandValue finds the
    // value present and does not go to memory for it.
    result.SetValueData(QByteArray(reinterpret_cast<const char*>(&value), 4));
    Result() = result;
    return 0;
}

namespace {

// The member found in object as the result, placed by object through placed: a member of a base
// class also by the offset of each base down to the one that declares it (the groups of their
// members), a member of an unnamed structure or union by the unnamed member's offset.
void SetMemberResult(CSymbol& result, const CSymbol& member, const CSymbol& object, const CSymbol& placed)
{
    result = member;
    std::vector<const CSymbol*> groups;
    // Climbs from the member towards object, collecting the groups passed. For x in an unnamed
    // union of a base class the list is the union, then the base's group.
    const CSymbol* group = member.GetParent(true);
    while (group && group != &object &&
           (group->GetName() == QLatin1StringView(CSymbol::kInheritedMembers) || group->IsUnnamed())) {
        groups.push_back(group);
        group = group->GetParent(true);
    }
    // With no group between, or when the climb ended somewhere other than at object, the member
    // hangs directly on placed.
    if (groups.empty() || group != &object) {
        result.SetParent(placed);
        return;
    }
    // Each copy keeps a copy of the one above it.
    std::vector<CSymbol> chain;
    // The reserve is required: above points into the vector, and a reallocation during push_back
    // would leave it dangling.
    chain.reserve(groups.size());
    const CSymbol* above = &placed;
    // Runs from the outermost group inwards, because each copy needs its finished parent first. In
    // the example the base's group is tied to placed, the union to that group, and x to the union.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        chain.push_back(**it);
        chain.back().SetParent(*above);
        above = &chain.back();
    }
    result.SetParent(*above);
}

} // namespace

int COperatorNode::EvalMember()
{
    CSymbol& left = LeftOperand();
    if (!CheckLeftOperand(OP_DOT) || !CheckOperand(OP_DOT, RightOperand())) return -2;
    // A reference's member is that of the object it refers to, placed by the reference's value.
    if (left.IsReference()) return EvalTargetMember(left);
    CSymbol& member = left.FindMember(RightOperand().GetName(), true);
    if (member.IsEmpty()) return Fail(1, -3);
    // The left operand is both the object searched and the one that places the member, so it is
    // passed twice.
    SetMemberResult(Result(), member, left, left);
    return 0;
}

int COperatorNode::EvalPointerMember()
{
    CSymbol& left = LeftOperand();
    if (!CheckLeftOperand(OP_ARROW) || !CheckOperand(OP_ARROW, RightOperand())) return -2;
    return EvalTargetMember(left);
}

int COperatorNode::EvalTargetMember(CSymbol& left)
{
    // A failed read does not end the lookup: the member is still found, with its type and size.
    // The bytes are emptied so that an old value cannot place it.
    if ((left.IsPointer() || left.IsReference()) && ReadOperandValue(left, 0) != 0)
        left.SetValueData(QByteArray());
    CSymbol& object = left.GetChild(0, true);
    if (object.IsEmpty()) return Fail(1, -3);
    CSymbol& member = object.FindMember(RightOperand().GetName(), true);
    if (member.IsEmpty()) return Fail(1, -3);
    // The parents of the member lead to object itself, and SetMemberResult compares by address.
    // The copy therefore serves only for placing, and both are passed on.
    CSymbol owner = object;
    owner.SetParent(left);
    SetMemberResult(Result(), member, object, owner);
    return 0;
}

int COperatorNode::EvalIndex()
{
    CSymbol& left = LeftOperand();
    // An element of the array (or pointer) a reference refers to, placed by the reference's value.
    if (left.IsReference()) {
        const int read = ReadOperandValue(left, 0);
        if (read != 0) return read;
        CSymbol object = left.GetChild(0, true);
        if (object.IsEmpty()) return Fail(0, -3);
        object.SetParent(left);
        left = object;
    }
    CSymbol& right = RightOperand();
    if (!CheckLeftOperand(OP_INDEX) || !CheckOperand(OP_INDEX, right)) return -2;
    ReadIfEmpty(right, 1);
    bool ok = false;
    const U64 index = right.GetValueAsU64(&ok);
    // The sign test refuses an index with the top bit set, such as -1 widened to 64 bits.
    if (!ok || I64(index) < 0) return Fail(1, -3);
    if (left.IsPointer() && left.GetValueData().isEmpty()) {
        const int read = ReadOperandValue(left, 0);
        if (read != 0) return read;
    }
    if (left.IsPointer() && left.IsNullPointerOperand()) return Fail(0, -3);
    // Children are numbered in 32 bits; an element past the address space is no child either.
    if (index > U64(INT32_MAX)) return Fail(1, -3);
    if (left.IsPointer()) {
        // An unknown element size counts as 0, leaving only the pointer value to test. The index
        // limit above keeps the product within 64 bits. For a pointer of 0xFFFFFFF0 and 8-byte
        // elements, index 1 gives 0xFFFFFFF8 and passes, index 2 gives 0x100000000 and fails.
        const U64 element = U64(std::max(ElementSize(left), 0)) * index;
        if (U64(left.GetValueAsU64()) + element > 0xFFFFFFFFull) return Fail(1, -3);
    }
    const ELF_ARRAY_INFO& shape = left.GetArrayInfo();
    if (left.IsArray() && shape.dimCnt >= 2 && shape.dimCnt <= 10) {
        // A row of a multi-dimensional array: the same elements with the first dimension gone.
        if (index >= shape.dims[0]) return Fail(1, -3);
        // For int a[3][4] at 0x1000 there are 12 elements in 48 bytes. The row a[1] keeps the one
        // dimension 4, has 4 elements in 16 bytes and starts at 0x1000 + 1 * 16 = 0x1010. Indexing
        // it again takes the plain path below, as one dimension is left.
        ELF_ARRAY_INFO rowShape = shape;
        rowShape.dimCnt = shape.dimCnt - 1;
        std::copy(shape.dims + 1, shape.dims + shape.dimCnt, rowShape.dims);
        // Clears the entry left over at the end once the dimensions have moved down by one.
        rowShape.dims[rowShape.dimCnt] = 0;
        rowShape.elemCnt = shape.dims[0] ? shape.elemCnt / shape.dims[0] : 0;
        rowShape.totalSize = shape.dims[0] ? shape.totalSize / shape.dims[0] : 0;
        const I64 address = left.GetAddress();
        if (address < 0) return Fail(0, -4);
        const U64 rowAddress = U64(address) + index * rowShape.totalSize;
        if (rowAddress > 0xFFFFFFFFull) return Fail(1, -3);
        QString typeText = left.GetTypeText();
        // Cuts the text at the first bracket and appends the remaining dimensions, so "int[3,4]"
        // becomes "int[4]".
        typeText.truncate(typeText.indexOf(u'[') < 0 ? typeText.size() : typeText.indexOf(u'['));
        QStringList dims;
        for (U32 i = 0; i < rowShape.dimCnt; ++i)
            dims << QString::number(rowShape.dims[i]);
        // Built in place in the result symbol: items are costly to copy.
        CSymbol& row = Result();
        row = left;
        row.SetArrayShape(rowShape,
                          typeText.trimmed() + QStringLiteral("[") + dims.join(u',') + QStringLiteral("]"));
        // The row gets an absolute address of its own, from which a further index can start.
        row.SetDataLocation(MakeSymLoc(ELF_LOC_MEM, U32(rowAddress)));
        row.SetName(QStringLiteral("[%1]").arg(index));
        row.SetParent(left);
        return 0;
    }
    // The cast to int relies on the INT32_MAX limit tested above.
    CSymbol& child = left.GetChild(int(index), true);
    if (child.IsEmpty()) return Fail(1, -3);
    if (child.GetAddress() > I64(0xFFFFFFFF)) return Fail(1, -3);
    Result() = child;
    Result().SetParent(left);
    return 0;
}

int COperatorNode::EvalSizeof()
{
    const CSymbol& operand = LeftOperand();
    if (!CheckOperand(OP_SIZEOF, operand)) return -2;
    const CTypeDesc type = operand.GetTypeDesc();
    // The size comes from the type text unless the cases below replace it. The operand is never
    // read, so sizeof works without access to its memory.
    U32 size = U32(type.GetSize());
    // A type or object the debug information describes has its size: also one of a qualified
    // name, which the type text does not parse to a base name.
    const bool described = !type.GetBaseName().isEmpty() || operand.GetHandle() != 0;
    if (type.GetMetaType() == -1 && described && type.GetDeclarators().isEmpty())
        size = operand.GetSize();
    else if (type.GetMetaType() == -1 && IsArrayOperand(operand))
        size = operand.GetSize();
    CSymbol result(OperatorText(OP_SIZEOF).toString() + Util::Parenthesize(operand.GetExpression()), BT_UINT,
                   MakeSymLoc(ELF_LOC_CONST, size));
    result.SetValueData(QByteArray(reinterpret_cast<const char*>(&size), 4));
    Result() = result;
    return 0;
}

// Builds an object of the pointed-to type at the given address and takes its address. For
// (char*)0x20000000 that is a char named "[0]" at 0x20000000, and the result is a pointer with
// that value and the char as its child.
int COperatorNode::EvalCast()
{
    const CSymbol& right = RightOperand();
    if (!CheckLeftOperand(OP_CAST) || !CheckOperand(OP_CAST, right)) return -2;
    const CTypeDesc rightType = right.GetTypeDesc();
    if (!rightType.IsPointer() && !IsIntegerScalar(rightType)) return Fail(1, -2);
    // The target type is parsed from the operand's name, which holds the type text of the cast.
    const CTypeDesc type(LeftOperand().GetName());
    bool ok = false;
    const I64 number = right.GetValueAsInt(&ok);
    if (!ok) return Fail(1, -3);
    // The number becomes a 32-bit address, so negative or larger values are refused rather than
    // cut.
    if (number < 0 || number > I64(0xFFFFFFFF)) return Fail(1, -3);
    const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_MEM, U32(number));
    const QString baseName = type.GetBaseName();
    CSymbol object;
    if (type.GetMetaType() != -1) {
        object = CSymbol(0, QStringLiteral("[0]"), baseName, &loc, U32(std::max(type.GetElementSize(), 0)), 0,
                         0, nullptr);
    } else {
        // Symbols are looked up without the tag keyword: "struct Node" is searched as "Node". A
        // base type, handled above, needs no symbol because its size follows from the type text.
        const QString name = StripTagKeyword(baseName);
        const ELF_SYM_HANDLE handle = ElfWrap::FindSymbolByName(name, false, false, true, false);
        if (handle == 0) return Fail(0, -1);
        object = CSymbol(handle, QStringLiteral("[0]"), baseName, &loc, U32(ElfWrap::GetSymSize(handle)),
                         U32(ElfWrap::GetSymSign(handle)), 0, nullptr);
    }
    return EvalAddressOf(object);
}
