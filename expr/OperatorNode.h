#pragma once

#include "app/MemImage.h"
#include "app/Types.h"

#include <QString>
#include <QStringView>

#include <iterator>

// Operator ids of the expression language. They are not in table order: consumers always work
// with the id, never with a record's position.
enum OPERATOR_ID : U32
{
    OP_NONE = 0, // not an operator: an operand token (name, number, type text)
    OP_POST_INC = 1,
    OP_POST_DEC = 2,
    OP_PRE_INC = 3,
    OP_PRE_DEC = 4,
    OP_PLUS = 5,  // unary "+", internal token "#"
    OP_MINUS = 6, // unary "-", internal token "'"
    OP_ADD = 7,
    OP_SUB = 8,
    OP_MUL = 9,
    OP_DIV = 10,
    OP_MOD = 11,
    OP_BIT_NOT = 12,
    OP_BIT_AND = 13,
    OP_BIT_OR = 14,
    OP_BIT_XOR = 15,
    OP_SHL = 16,
    OP_SHR = 17,
    OP_AND = 18,
    OP_OR = 19,
    OP_NOT = 20,
    OP_EQ = 21,
    OP_NE = 22,
    OP_LT = 23,
    OP_GT = 24,
    OP_LE = 25,
    OP_GE = 26,
    OP_INDEX = 27,       // "[]", emitted for a bracket pair
    OP_INDEX_OPEN = 28,  // "["
    OP_INDEX_CLOSE = 29, // "]"
    OP_ADDRESS = 30,     // unary "&", internal token "@"
    OP_DEREF = 31,       // unary "*", internal token U+00B0
    OP_ARROW = 32,
    OP_DOT = 33,
    OP_CAST = 34, // internal token U+00A7: type text, cast, value
    OP_SIZEOF = 35,
    OP_PAREN_OPEN = 36,
    OP_PAREN_CLOSE = 37,
};

// One operator of the expression language: what the tokenizer accepts, how the postfix
// conversion groups it (group 1 binds tightest, 12 loosest) and how many operands it takes.
struct OPERATOR_INFO
{
    U32 id;
    bool twoOperands;
    bool leftToRight; // an operator of the same group waiting on the stack is emitted first
    U32 group;
    QStringView text;
};

// Every operator, in lookup order: a text lookup takes the first record with that text, so the
// prefix forms of "++" and "--" are reachable by id only.
inline constexpr OPERATOR_INFO OPERATOR_TABLE[] = {
    {OP_POST_INC, false, true, 1, u"++"},
    {OP_POST_DEC, false, true, 1, u"--"},
    {OP_INDEX_OPEN, true, true, 1, u"["},
    {OP_INDEX_CLOSE, false, false, 1, u"]"},
    {OP_INDEX, true, true, 1, u"[]"},
    {OP_DOT, true, true, 1, u"."},
    {OP_ARROW, true, true, 1, u"->"},
    {OP_PAREN_OPEN, false, true, 1, u"("},
    {OP_PAREN_CLOSE, false, true, 1, u")"},
    {OP_CAST, true, true, 1, u"\u00A7"},
    {OP_PRE_INC, false, true, 2, u"++"},
    {OP_PRE_DEC, false, true, 2, u"--"},
    {OP_BIT_NOT, false, false, 2, u"~"},
    {OP_NOT, false, false, 2, u"!"},
    {OP_DEREF, false, false, 2, u"\u00B0"},
    {OP_ADDRESS, false, false, 2, u"@"},
    {OP_SIZEOF, false, false, 2, u"sizeof"},
    {OP_PLUS, false, false, 2, u"#"},
    {OP_MINUS, false, false, 2, u"'"},
    {OP_MUL, true, true, 3, u"*"},
    {OP_DIV, true, true, 3, u"/"},
    {OP_MOD, true, true, 3, u"%"},
    {OP_ADD, true, true, 4, u"+"},
    {OP_SUB, true, true, 4, u"-"},
    {OP_SHL, true, true, 5, u"<<"},
    {OP_SHR, true, true, 5, u">>"},
    {OP_LT, true, true, 6, u"<"},
    {OP_LE, true, true, 6, u"<="},
    {OP_GT, true, true, 6, u">"},
    {OP_GE, true, true, 6, u">="},
    {OP_EQ, true, true, 7, u"=="},
    {OP_NE, true, true, 7, u"!="},
    {OP_BIT_AND, true, true, 8, u"&"},
    {OP_BIT_XOR, true, true, 9, u"^"},
    {OP_BIT_OR, true, true, 10, u"|"},
    {OP_AND, true, true, 11, u"&&"},
    {OP_OR, true, true, 12, u"||"},
};
static_assert(std::size(OPERATOR_TABLE) == 37);

// The text of the operator with this id; empty for an id no record has.
constexpr QStringView OperatorText(U32 id)
{
    for (const OPERATOR_INFO& info : OPERATOR_TABLE) {
        if (info.id == id) return info.text;
    }
    return {};
}

// An operator looked up in the table by text or id. A text or id that no record has gives the
// empty node (id 0), which is how callers tell an operand token from an operator token.
//
// Evaluation works in three process-wide operand symbols: the left operand (also the only
// operand of a one-operand operator), the right operand and the result. Evaluate returns 0 with
// the result in the result symbol, or -1 (unknown), -2 (operand of invalid type), -3 (operand of
// invalid value), -4 (invalid data location) or -5 (value not readable from the target), with
// the failing operand recorded for GetErrorText. Not re-entrant.
class CSymbol;

class COperatorNode : public OPERATOR_INFO
{
public:
    COperatorNode();
    explicit COperatorNode(const QString& text);
    explicit COperatorNode(U32 id);

    QString GetText() const { return text.toString(); }

    static CSymbol& LeftOperand();
    static CSymbol& RightOperand();
    static CSymbol& Result();

    int Evaluate();
    bool CheckLeftOperand(U32 operatorId);
    bool CheckOperand(U32 operatorId, const CSymbol& operand);
    // Reads an operand's value from the memory image or the target when it has a location.
    int ReadOperandValue(CSymbol& operand, int operandIndex);
    QString GetErrorText(int code) const;

    // Navigation (OperatorAccess.cpp).
    int EvalDereference();
    int EvalAddressOf(CSymbol& operand);
    // The address of the item, named by the expression after "&".
    int EvalAddressOf(CSymbol& operand, const QString& expression);
    int EvalMember();
    int EvalPointerMember();
    // The member of what a pointer or reference refers to.
    int EvalTargetMember(CSymbol& left);
    int EvalIndex();
    int EvalSizeof();
    int EvalCast();
    // Values (OperatorValue.cpp).
    int EvalUnarySign();
    int EvalArithmetic();
    int EvalPointerAdd();
    int EvalBitwise();
    int EvalCompare();
    int EvalComplementNot();

    QAddrRanges readRanges;
    CMemImage image;
    int failingOperand = 0;

private:
    void Assign(int index);
    // Records the operand and returns code.
    int Fail(int operandIndex, int code)
    {
        failingOperand = operandIndex;
        return code;
    }
    // Reads the operand when its value bytes are empty.
    int ReadIfEmpty(CSymbol& operand, int operandIndex);
    // A reference operand of a computation becomes the object it refers to, placed by the
    // reference's value: 0 or the failure code.
    int TakeReferenced(CSymbol& operand, int operandIndex);
    // Checks both operands for this operator and reads those not read yet: 0 or the failure code.
    int CheckAndReadOperands();
    // A new value result: the name, 8 value bytes and a constant-value location.
    void SetValueResult(const QString& name, int metaType, U64 bits);
    QString ResultName() const;
};
