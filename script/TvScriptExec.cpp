/*
 * Runs script functions straight from their text, with no tree or bytecode in between.
 * TvScript_CallFunction enters a function, TvScript_ExecuteBody takes its statements in turn, and
 * statements, expressions and calls recurse into one another while moving the context's cursor. An
 * execute flag goes down with them: when it is false the code is still parsed, to get the cursor
 * past it, but assigns nothing and calls nothing. A call saves the reading position, locals and
 * frame end beforehand and restores them afterwards, which also frees its frame.
 */
#include "script/TvScriptInternal.h"

#include <cstring>
#include <iterator>

namespace {

// Operands are raw 64-bit values; each function decides for itself whether to treat them as
// signed.
typedef U64 (*SCRIPT_OPERATOR_FUNC)(U64 left, U64 right);

// A higher priority binds tighter. The assignment rows hold 0 there, as neither Match nor
// Assignment reads it.
struct SCRIPT_OPERATOR
{
    const char* text;
    U32 length;
    U32 priority;
    SCRIPT_OPERATOR_FUNC combine;
};

// The cast makes the comparison signed: the bits of -1 rank below 0. The result is 1 or 0.
U64 OpGe(U64 l, U64 r)
{
    return I64(l) >= I64(r);
}
U64 OpLe(U64 l, U64 r)
{
    return I64(l) <= I64(r);
}
// Both operands have been evaluated by now, so "f() && g()" calls g even when f gives 0.
U64 OpAnd(U64 l, U64 r)
{
    return l != 0 && r != 0;
}
U64 OpOr(U64 l, U64 r)
{
    return l != 0 || r != 0;
}
U64 OpEq(U64 l, U64 r)
{
    return l == r;
}
U64 OpNe(U64 l, U64 r)
{
    return l != r;
}
U64 OpShl(U64 l, U64 r)
{
    // The mask keeps the count in 0 to 63, as C++ leaves larger shifts undefined; a count of 65
    // shifts by 1.
    return l << (r & 63);
}
U64 OpShr(U64 l, U64 r)
{
    // Shifts the sign in from the left: -8 >> 1 is -4.
    return U64(I64(l) >> (r & 63));
}
U64 OpMul(U64 l, U64 r)
{
    return l * r;
}
// Division by zero is refused by the callers; the most negative value by -1 gives itself.
U64 OpDiv(U64 l, U64 r)
{
    // The second case has a quotient of 2^63, which I64 cannot hold, so the C++ division must not
    // be reached.
    if (r == 0 || (I64(r) == -1 && l == U64(1) << 63)) return r == 0 ? 0 : l;
    // Rounds toward zero: -7 / 2 is -3.
    return U64(I64(l) / I64(r));
}
U64 OpAdd(U64 l, U64 r)
{
    return l + r;
}
U64 OpSub(U64 l, U64 r)
{
    return l - r;
}
U64 OpGt(U64 l, U64 r)
{
    return I64(l) > I64(r);
}
U64 OpLt(U64 l, U64 r)
{
    return I64(l) < I64(r);
}
U64 OpBitAnd(U64 l, U64 r)
{
    return l & r;
}
U64 OpBitOr(U64 l, U64 r)
{
    return l | r;
}
U64 OpXor(U64 l, U64 r)
{
    return l ^ r;
}

// Matched in row order, so two-character operators come before their one-character prefixes.
// Every operator groups to the right: the right operand is read at the operator's own priority.
constexpr SCRIPT_OPERATOR OPERATORS[] = {
    {">=", 2, 11, OpGe}, {"<=", 2, 13, OpLe}, {"&&", 2, 5, OpAnd},   {"||", 2, 4, OpOr},
    {"==", 2, 10, OpEq}, {"!=", 2, 9, OpNe},  {"<<", 2, 16, OpShl},  {">>", 2, 15, OpShr},
    {"*", 1, 21, OpMul}, {"/", 1, 20, OpDiv}, {"+", 1, 18, OpAdd},   {"-", 1, 17, OpSub},
    {">", 1, 12, OpGt},  {"<", 1, 14, OpLt},  {"&", 1, 8, OpBitAnd}, {"|", 1, 6, OpBitOr},
    {"^", 1, 7, OpXor},
};
static_assert(std::size(OPERATORS) == 17);

// Compound assignments combine through the operator of the same name; null is "=".
constexpr SCRIPT_OPERATOR ASSIGNMENTS[] = {
    {"+=", 2, 0, OpAdd},    {"-=", 2, 0, OpSub},   {"*=", 2, 0, OpMul}, {"/=", 2, 0, OpDiv},
    {"&=", 2, 0, OpBitAnd}, {"|=", 2, 0, OpBitOr}, {"^=", 2, 0, OpXor}, {"<<=", 3, 0, OpShl},
    {">>=", 3, 0, OpShr},   {"=", 1, 0, nullptr},
};
static_assert(std::size(ASSIGNMENTS) == 10);

// The rows of a table by their first character, in row order, so a match tries at most three.
template <size_t N> class COperatorIndex
{
public:
    // Files each row under its first character as row number plus one, since 0 marks a free cell.
    // For '>' the cells become 1 (">="), 8 (">>"), 13 (">") and 0.
    constexpr explicit COperatorIndex(const SCRIPT_OPERATOR (&table)[N]) : m_table(table), m_rows{}
    {
        for (size_t i = 0; i < N; ++i) {
            U8* rows = m_rows[U8(table[i].text[0])];
            size_t k = 0;
            // Taking the first free cell keeps row order, on which the longer-before-shorter rule
            // depends.
            while (rows[k])
                ++k;
            rows[k] = U8(i + 1);
        }
    }

    const SCRIPT_OPERATOR* Match(const char* text) const
    {
        // The U8 cast keeps characters above 127 from giving a negative index. The terminating
        // zero has no rows, so the end of the text matches nothing.
        for (const U8 row : m_rows[U8(text[0])]) {
            if (!row) break;
            const SCRIPT_OPERATOR& op = m_table[row - 1];
            // The first character is already matched by the index. Comparing stops at the first
            // difference, so it does not read past the end of the text.
            U32 i = 1;
            while (i < op.length && text[i] == op.text[i])
                ++i;
            if (i == op.length) return &op;
        }
        return nullptr;
    }

private:
    const SCRIPT_OPERATOR (&m_table)[N];
    // The fourth cell is spare for the characters now in use. An operator that needs a fifth would
    // fail to compile, as the tables are built in constant expressions.
    U8 m_rows[256][4];
};

constexpr COperatorIndex OPERATOR_INDEX(OPERATORS);
constexpr COperatorIndex ASSIGNMENT_INDEX(ASSIGNMENTS);

// Also leads from an array entry to its element type. Not for a base type, whose value is a size.
SCRIPT_SYMBOL* TypeOf(const SCRIPT_SYMBOL* variable)
{
    return reinterpret_cast<SCRIPT_SYMBOL*>(variable->value);
}

// Storage of 1 to 8 bytes, little-endian.
U64 LoadLE(const U8* bytes, U64 size)
{
    // Starts from the highest byte: 34 12 in memory gives 0x12, then 0x1234. The unread upper bits
    // are zero, so a char stored as -1 reads as 255.
    U64 v = 0;
    for (U64 i = size; i-- > 0;)
        v = (v << 8) | bytes[i];
    return v;
}

// Keeps the low bytes and drops the rest: 0x1234 stored in one byte leaves 0x34.
void StoreLE(U8* bytes, U64 size, U64 value)
{
    for (U64 i = 0; i < size; ++i, value >>= 8)
        bytes[i] = U8(value);
}

// What a call changes and its caller needs back. The permanent end is not among it, because
// literals made during a call stay cached.
struct SCRIPT_CALL_STATE
{
    const char* cursor;
    const char* lineStart;
    U32 line;
    U8* highEnd;
    SCRIPT_SYMBOL_LIST locals;
};

SCRIPT_CALL_STATE SaveCallState(const SCRIPT_CONTEXT* ctx)
{
    return {ctx->cursor, ctx->lineStart, ctx->line, ctx->highEnd, ctx->locals};
}

void RestoreCallState(SCRIPT_CONTEXT* ctx, const SCRIPT_CALL_STATE& state)
{
    ctx->cursor = state.cursor;
    ctx->lineStart = state.lineStart;
    ctx->line = state.line;
    // Frees the whole frame at once. The locals list has to go back together with it, since its
    // nodes live in that memory.
    ctx->highEnd = state.highEnd;
    ctx->locals = state.locals;
}

bool CheckIndex(SCRIPT_CONTEXT* ctx, const SCRIPT_SYMBOL* array, U64 index)
{
    // The index is unsigned, so -1 becomes a huge number and fails the same test.
    if (index < array->data) return true;
    TvScript_RaiseError(ctx, "Array index out of range.");
    return false;
}

// "[" index "]" after an array name; the range is tested only when the statement runs.
bool ReadIndex(SCRIPT_CONTEXT* ctx, const SCRIPT_SYMBOL* array, bool execute, U64* index)
{
    SCRIPT_VALUE v{};
    if (!TvScript_Expect(ctx, '[') || !TvScript_EvalExpression(ctx, execute, &v, 0)) return false;
    if (v.string) {
        TvScript_RaiseError(ctx, "Expected a value.");
        return false;
    }
    if (!TvScript_Expect(ctx, ']')) return false;
    *index = v.number;
    return !execute || CheckIndex(ctx, array, v.number);
}

bool DivisionByZero(SCRIPT_CONTEXT* ctx, SCRIPT_OPERATOR_FUNC combine, U64 right, bool execute)
{
    // In skipped code an operand can be a mere placeholder 0, for example the result of a call not
    // made, so a zero divisor is no error there.
    if (combine != OpDiv || right != 0 || !execute) return false;
    TvScript_RaiseError(ctx, "Division by zero.");
    return true;
}

// name "(" arguments ")": one argument per declared parameter; the call is made only when the
// statement runs.
bool CallFunction(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, bool execute, U64* result)
{
    CScriptNesting nesting(ctx);
    if (!nesting.Ok()) return false;
    U64 args[SCRIPT_MAX_PARAMS]; // the callee reads only its own parameters
    if (!TvScript_Expect(ctx, '(')) return false;
    // The declared count drives the parsing: a missing argument fails as an absent value, an extra
    // one at the ")" expected afterwards.
    for (U32 i = 0; i < function->paramCount && i < SCRIPT_MAX_PARAMS; ++i) {
        SCRIPT_VALUE v{};
        if (!TvScript_EvalExpression(ctx, execute, &v, 0)) return false;
        // Strings are passed as the address of their characters.
        args[i] = v.string ? reinterpret_cast<U64>(v.string) : v.number;
        TvScript_TakeChar(ctx, ',');
    }
    if (!TvScript_Expect(ctx, ')')) return false;
    *result = 0;
    // The arguments have been read only to move the cursor; the result stays 0.
    if (!execute) return true;
    if (function->native) return TvScript_CallNative(function, args, result) == 0;
    if (function->body) return TvScript_CallScriptFunction(ctx, function, args, result) == 0;
    return true;
}

// A primary: "(" expression ")", a string or integer literal, or a name.
bool EvalPrimary(SCRIPT_CONTEXT* ctx, bool execute, SCRIPT_VALUE* value, bool* isLiteralString)
{
    *value = {};
    *isLiteralString = false;
    if (!TvScript_SkipSpace(ctx)) return false;
    const char c = *ctx->cursor;
    if (c == '(') {
        ++ctx->cursor;
        // Brackets start again at priority 0. The literal flag stays false here, so a bracketed
        // string can be followed by an operator, which is then refused as a type error.
        return TvScript_EvalExpression(ctx, execute, value, 0) && TvScript_Expect(ctx, ')');
    }
    if (c == '"') {
        // Done in skipped code as well, so a literal may be cached before its statement first
        // runs.
        value->string = TvScript_ReadStringLiteral(ctx);
        *isLiteralString = true;
        return value->string != nullptr;
    }
    // A failure here consumes no digits and raises nothing for ordinary text, so the same spot can
    // be tried as a name.
    if (TvScript_ReadInteger(ctx, &value->number)) return true;
    const char* name = nullptr;
    const U32 length = TvScript_ReadName(ctx, &name);
    if (!length) {
        TvScript_RaiseError(ctx, "Expected a value or an identifier.");
        return false;
    }
    SCRIPT_SYMBOL* s = TvScript_FindIdentifier(ctx, name, length);
    if (!s) {
        TvScript_RaiseError(ctx, "Unknown identifier.");
        return false;
    }
    switch (s->kind) {
    case SK_CONSTANT:
        // Constants are 32-bit signed values, widened again so that negative ones keep their sign.
        value->number = U64(I64(I32(s->value)));
        return true;
    case SK_FUNCTION:
        return CallFunction(ctx, s, execute, &value->number);
    case SK_VARIABLE: {
        const SCRIPT_SYMBOL* type = TypeOf(s);
        if (type->kind != SK_ARRAY) return TvScript_ReadValue(ctx, s, &value->number);
        U64 index = 0;
        if (!ReadIndex(ctx, type, execute, &index)) return false;
        // The index was not range-tested in this case, so no element may be loaded.
        if (!execute) return true;
        const SCRIPT_SYMBOL* element = TypeOf(type);
        if (element->kind != SK_TYPE) {
            TvScript_RaiseError(ctx, "Expected a base type.");
            return false;
        }
        if (element->value == 0) {
            TvScript_RaiseError(ctx, "Unsupported base type size.");
            return false;
        }
        // Elements lie back to back: for an int array, index 3 reads bytes 12 to 15.
        value->number = LoadLE(reinterpret_cast<const U8*>(s->data) + index * element->value, element->value);
        return true;
    }
    default:
        TvScript_RaiseError(ctx, "Syntax error. Unexpected type");
        return false;
    }
}

// {qualifier} type ["*"] name ["[" size "]"] ";" with the cursor on its first name. The
// variable is made whether or not the statement runs.
bool LocalDeclaration(SCRIPT_CONTEXT* ctx)
{
    SCRIPT_SYMBOL_REF* qualifiers = nullptr;
    SCRIPT_SYMBOL* type = TvScript_ReadType(ctx, true, nullptr, &qualifiers);
    if (!type) return false;
    // Taken before a star is read, because the value of a pointer entry is an address and not a
    // size.
    const U64 elementSize = type->value;
    if (TvScript_TakeChar(ctx, '*')) {
        SCRIPT_SYMBOL* pointer = TvScript_NewSymbol(ctx, true, SK_POINTER, nullptr, 0);
        if (!pointer) return false;
        pointer->value = reinterpret_cast<U64>(type);
        type = pointer;
    }
    const char* name = nullptr;
    const U32 length = TvScript_ReadName(ctx, &name);
    if (!length) {
        TvScript_RaiseError(ctx, "Expected an identifier.");
        return false;
    }
    SCRIPT_SYMBOL* variable = TvScript_NewSymbol(ctx, true, SK_VARIABLE, name, length);
    if (!variable) return false;
    variable->qualifiers = qualifiers;
    U64 count = 1;
    if (TvScript_TakeChar(ctx, '[')) {
        // The size must be an integer literal; constants and expressions are not read here.
        if (!TvScript_ReadInteger(ctx, &count)) {
            TvScript_RaiseError(ctx, "Expected an integer value");
            return false;
        }
        if (!TvScript_Expect(ctx, ']')) return false;
        // Bounds the count before it is multiplied: 1000000 elements of 8 bytes make 8000000, far
        // from overflowing.
        if (count > SCRIPT_HEAP_SIZE) {
            TvScript_RaiseError(ctx, "Out of memory.");
            return false;
        }
        SCRIPT_SYMBOL* array = TvScript_NewSymbol(ctx, true, SK_ARRAY, nullptr, 0);
        if (!array) return false;
        array->value = reinterpret_cast<U64>(type);
        array->data = count;
        type = array;
    }
    // "int a[10]" takes 40 bytes. The storage is not cleared, so it holds whatever an earlier
    // frame left there.
    void* storage = TvScript_AllocFrame(ctx, count * elementSize);
    if (!storage) return false;
    variable->value = reinterpret_cast<U64>(type);
    variable->data = reinterpret_cast<U64>(storage);
    // A block has no scope of its own: name and storage last until the call returns, and a
    // declaration in a loop body takes new memory on each pass.
    TvScript_AppendLocal(ctx, variable);
    return TvScript_Expect(ctx, ';');
}

// variable ["[" index "]"] operator expression ";" with the cursor behind the variable's name.
bool Assignment(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* variable, bool execute)
{
    const SCRIPT_SYMBOL* type = TypeOf(variable);
    U64 index = 0;
    if (type->kind == SK_ARRAY && !ReadIndex(ctx, type, execute, &index)) return false;
    if (!TvScript_SkipSpace(ctx)) return false;
    const SCRIPT_OPERATOR* op = ASSIGNMENT_INDEX.Match(ctx->cursor);
    if (!op) return true; // the name alone is the statement
    ctx->cursor += op->length;
    SCRIPT_VALUE right{};
    // The value and the ";" are both read before anything is stored, so a malformed statement
    // leaves the variable as it was.
    if (!TvScript_EvalExpression(ctx, execute, &right, 0) || !TvScript_Expect(ctx, ';')) return false;
    if (!execute) return true;
    if (right.string) {
        TvScript_RaiseError(ctx, "Expected a base type.");
        return false;
    }
    U64 value = right.number;
    if (op->combine) {
        U64 current = 0;
        // Reads base types only, so a compound assignment to an array element ends in an error.
        if (!TvScript_ReadValue(ctx, variable, &current)) return false;
        if (DivisionByZero(ctx, op->combine, value, execute)) return false;
        // With x at 10, "x -= 3" stores 10 - 3 = 7.
        value = op->combine(current, value);
    }
    return TvScript_StoreValue(ctx, variable, index, value);
}

bool IsTrue(const SCRIPT_VALUE& v)
{
    // A string counts as false.
    return !v.string && v.number != 0;
}

// "(" expression ")" of if, while and do.
bool Condition(SCRIPT_CONTEXT* ctx, bool execute, bool* isTrue)
{
    // In skipped code the outcome may rest on placeholder values, so callers combine it with their
    // own execute flag.
    SCRIPT_VALUE v{};
    if (!TvScript_Expect(ctx, '(') || !TvScript_EvalExpression(ctx, execute, &v, 0) ||
        !TvScript_Expect(ctx, ')'))
        return false;
    *isTrue = IsTrue(v);
    return true;
}

SCRIPT_STATUS Stopped(SCRIPT_CONTEXT* ctx, const char* message)
{
    TvScript_RaiseError(ctx, message);
    return SCRIPT_STOPPED;
}

// The "{" has been taken by TvScript_ExecStatement. A return leaves at once with the cursor in
// mid-block, which does no harm because the call restores its caller's position.
SCRIPT_STATUS Block(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* result, bool execute)
{
    for (;;) {
        if (!TvScript_SkipSpace(ctx)) return SCRIPT_STOPPED;
        if (*ctx->cursor == '}') {
            ++ctx->cursor;
            return SCRIPT_DONE;
        }
        const SCRIPT_STATUS status = TvScript_ExecStatement(ctx, function, result, execute);
        if (status != SCRIPT_DONE) return status;
        if (ctx->abort) return SCRIPT_STOPPED;
    }
}

// Back to the start of a loop for its next iteration, unless the script is to stop.
bool NextIteration(SCRIPT_CONTEXT* ctx, const SCRIPT_CALL_STATE& start)
{
    if (TvScript_IsStopped(ctx)) return false;
    // Only the reading position goes back. Locals and frame memory stay, so values carry over from
    // one pass to the next.
    ctx->cursor = start.cursor;
    ctx->line = start.line;
    ctx->lineStart = start.lineStart;
    return true;
}

SCRIPT_STATUS While(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* result, bool execute)
{
    // Taken behind the keyword, so each pass begins at the "(" of the condition.
    const SCRIPT_CALL_STATE start = SaveCallState(ctx);
    while (NextIteration(ctx, start)) {
        bool isTrue = false;
        if (!Condition(ctx, execute, &isTrue)) return SCRIPT_STOPPED;
        const bool run = execute && isTrue;
        // When the condition fails, the body is parsed once more without running, which brings the
        // cursor behind the loop. A loop of three passes thus reads its body four times.
        const SCRIPT_STATUS status = TvScript_ExecStatement(ctx, function, result, run);
        if (status != SCRIPT_DONE || !run) return status;
    }
    return SCRIPT_STOPPED;
}

SCRIPT_STATUS DoWhile(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* result, bool execute)
{
    const SCRIPT_CALL_STATE start = SaveCallState(ctx);
    while (NextIteration(ctx, start)) {
        const SCRIPT_STATUS status = TvScript_ExecStatement(ctx, function, result, execute);
        if (status != SCRIPT_DONE) return status;
        if (!TvScript_TakeKeyword(ctx, "while")) {
            // The keyword read also fails after an error, whose message must stand.
            if (ctx->error) return SCRIPT_STOPPED;
            TvScript_RaiseErrorF(ctx, "Syntax error. missing \"while\" at line %d", int(ctx->line));
            return SCRIPT_STOPPED;
        }
        bool isTrue = false;
        if (!Condition(ctx, execute, &isTrue) || !TvScript_Expect(ctx, ';')) return SCRIPT_STOPPED;
        // A skipped loop is read once, and the cursor is then already behind its ";".
        if (!execute || !isTrue) return SCRIPT_DONE;
    }
    return SCRIPT_STOPPED;
}

} // namespace

// ---- statements ---------------------------------------------------------------------------

SCRIPT_STATUS TvScript_ExecStatement(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* result, bool execute)
{
    if (TvScript_IsStopped(ctx)) return SCRIPT_STOPPED;
    // Statements, expressions and calls each hold such a guard, since every level of script
    // nesting uses native stack.
    CScriptNesting nesting(ctx);
    if (!nesting.Ok()) return SCRIPT_STOPPED;
    SCRIPT_ENGINE* e = ctx->engine;
    // Skipped statements count as well. An endless loop ends here, because its body passes through
    // this function on each round.
    if (++e->statements > e->executionLimit) return Stopped(ctx, "Execution limit exceeded.");
    if (!TvScript_SkipSpace(ctx)) return SCRIPT_STOPPED;

    if (*ctx->cursor == '{') {
        ++ctx->cursor;
        return Block(ctx, function, result, execute);
    }
    if (TvScript_TakeKeyword(ctx, "return")) {
        SCRIPT_VALUE v{};
        // An expression is required, so "return" directly followed by ";" is an error.
        if (!TvScript_EvalExpression(ctx, execute, &v, 0) || !TvScript_Expect(ctx, ';'))
            return SCRIPT_STOPPED;
        if (!execute) return SCRIPT_DONE;
        if (result) *result = v.string ? reinterpret_cast<U64>(v.string) : v.number;
        return SCRIPT_RETURNED;
    }
    if (TvScript_TakeKeyword(ctx, "if")) {
        bool isTrue = false;
        if (!Condition(ctx, execute, &isTrue)) return SCRIPT_STOPPED;
        // Both branches are read whichever is chosen, the other one without running. Only a return
        // or a stop leaves before "else" is looked for.
        const SCRIPT_STATUS status = TvScript_ExecStatement(ctx, function, result, execute && isTrue);
        if (status != SCRIPT_DONE) return status;
        // An inner "if" looks for "else" first, so an "else" belongs to the nearest one.
        if (!TvScript_TakeKeyword(ctx, "else")) return ctx->error ? SCRIPT_STOPPED : SCRIPT_DONE;
        return TvScript_ExecStatement(ctx, function, result, execute && !isTrue);
    }
    if (TvScript_TakeKeyword(ctx, "else"))
        return Stopped(ctx, "Keyword \"else\" is not allowed without \"if\"");
    if (TvScript_TakeKeyword(ctx, "for")) return Stopped(ctx, "Keyword \"for\" is not yet supported");
    if (TvScript_TakeKeyword(ctx, "while")) return While(ctx, function, result, execute);
    if (TvScript_TakeKeyword(ctx, "do")) return DoWhile(ctx, function, result, execute);

    const char* name = nullptr;
    const U32 length = TvScript_ReadName(ctx, &name);
    SCRIPT_SYMBOL* s = length ? TvScript_FindIdentifier(ctx, name, length) : nullptr;
    if (!s) return Stopped(ctx, "Syntax error.");
    bool ok = true;
    switch (s->kind) {
    case SK_QUALIFIER:
    case SK_TYPE:
        // The declaration reads its qualifiers and type itself and needs the first name again.
        ctx->cursor = name;
        ok = LocalDeclaration(ctx);
        break;
    case SK_VARIABLE:
        ok = Assignment(ctx, s, execute);
        break;
    case SK_FUNCTION: {
        U64 ignored = 0;
        // The call's result is dropped.
        ok = CallFunction(ctx, s, execute, &ignored) && TvScript_Expect(ctx, ';');
        break;
    }
    default:
        break; // a constant or attribute alone ends the statement
    }
    // An abort set while the statement ran, for instance during a native call, turns success into
    // a stop.
    return ok && !TvScript_IsStopped(ctx) ? SCRIPT_DONE : SCRIPT_STOPPED;
}

// ---- expressions --------------------------------------------------------------------------

bool TvScript_EvalExpression(SCRIPT_CONTEXT* ctx, bool execute, SCRIPT_VALUE* value, U32 minPriority)
{
    if (TvScript_IsStopped(ctx)) return false;
    CScriptNesting nesting(ctx);
    if (!nesting.Ok()) return false;
    bool isLiteralString = false;
    if (!EvalPrimary(ctx, execute, value, &isLiteralString)) return false;
    if (isLiteralString) return true; // no operator follows a string at its own level
    for (;;) {
        if (!TvScript_SkipSpace(ctx)) return false;
        const SCRIPT_OPERATOR* op = OPERATOR_INDEX.Match(ctx->cursor);
        // An operator that binds more loosely than the caller asked for stays unread for an outer
        // level. In "2 * 3 + 4" the right side of "*" is read at 21, stops before "+" at 18, and
        // this loop then adds 4 to 6.
        if (!op || op->priority < minPriority) return true;
        if (value->string) {
            TvScript_RaiseError(ctx, "Expected a base type.");
            return false;
        }
        ctx->cursor += op->length;
        SCRIPT_VALUE right{};
        // Equal priority is taken by the inner call, hence the grouping to the right: "10 - 3 - 2"
        // is 10 - (3 - 2) = 9. As "+" ranks above "-", "10 - 3 + 2" is 10 - 5 = 5.
        if (!TvScript_EvalExpression(ctx, execute, &right, op->priority)) return false;
        if (right.string) {
            TvScript_RaiseError(ctx, "Expected a base type.");
            return false;
        }
        if (DivisionByZero(ctx, op->combine, right.number, execute)) return false;
        value->number = op->combine(value->number, right.number);
    }
}

// ---- values -------------------------------------------------------------------------------

bool TvScript_ReadValue(SCRIPT_CONTEXT* ctx, const SCRIPT_SYMBOL* variable, U64* value)
{
    const SCRIPT_SYMBOL* type = TypeOf(variable);
    // Turns away arrays and pointers, whose value field is an address rather than a size.
    if (type->kind != SK_TYPE) {
        TvScript_RaiseError(ctx, "Expected a base type.");
        return false;
    }
    if (type->value == 0 || type->value > 8) {
        TvScript_RaiseError(ctx, "Unsupported base type size.");
        return false;
    }
    *value = LoadLE(reinterpret_cast<const U8*>(variable->data), type->value);
    return true;
}

// The index must have been range-tested already, and is 0 for a plain variable.
bool TvScript_StoreValue(SCRIPT_CONTEXT* ctx, const SCRIPT_SYMBOL* variable, U64 index, U64 value)
{
    const SCRIPT_SYMBOL* type = TypeOf(variable);
    if (type->kind == SK_ARRAY) type = TypeOf(type);
    if (type->kind != SK_TYPE) {
        TvScript_RaiseError(ctx, "Assignments are allowed for base types only");
        return false;
    }
    if (type->value == 0) {
        TvScript_RaiseError(ctx, "Base type size must be at least 1 byte");
        return false;
    }
    const U64 size = type->value > 8 ? 8 : type->value;
    // The step is the element size: index 2 of an __int64 array begins at byte 16.
    StoreLE(reinterpret_cast<U8*>(variable->data) + index * type->value, size, value);
    return true;
}

// ---- calls --------------------------------------------------------------------------------

int TvScript_CallNative(SCRIPT_SYMBOL* function, const U64* args, U64* result)
{
    U64 value = 0;
    // A function with more parameters is not called and gives 0; registration refuses such
    // prototypes beforehand.
    if (function->paramCount <= SCRIPT_MAX_NATIVE_PARAMS)
        value = U64(I64(function->native(args, int(function->paramCount))));
    if (result) *result = value;
    return 0;
}

int TvScript_ExecuteBody(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* result)
{
    // A body that ends without a return yields 64 one bits.
    U64 value = ~U64(0);
    ctx->cursor = function->body;
    ctx->lineStart = function->bodyLineStart;
    ctx->line = function->bodyLine;
    if (TvScript_Expect(ctx, '{')) {
        for (;;) {
            if (!TvScript_SkipSpace(ctx)) break;
            if (*ctx->cursor == '}') {
                ++ctx->cursor;
                break;
            }
            // A return ends the loop just as a stop does; the difference is that its value has
            // been written.
            if (TvScript_ExecStatement(ctx, function, &value, true) != SCRIPT_DONE || ctx->abort) break;
        }
    }
    if (result) *result = value;
    // An abort without an error counts as a normal end.
    return ctx->error ? -1 : 0;
}

// Makes the args slots the storage of the parameters, so the array must outlive the call.
int TvScript_CallScriptFunction(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* function, U64* args, U64* result)
{
    if (TvScript_IsStopped(ctx)) return -1;
    CScriptNesting nesting(ctx);
    if (!nesting.Ok()) return -1;
    SCRIPT_ENGINE* e = ctx->engine;
    if (e->callDepth >= SCRIPT_MAX_CALL_DEPTH) {
        TvScript_RaiseError(ctx, "Maximum call depth exceeded.");
        return -1;
    }
    ++e->callDepth;
    // Saved before the parameters take frame memory, so that restoring frees them too.
    const SCRIPT_CALL_STATE caller = SaveCallState(ctx);
    // Starting an empty list hides the caller's locals and leaves their chain untouched, ready to
    // be put back.
    ctx->locals = {};
    int status = 0;
    U32 i = 0;
    // The declared parameters serve as templates. Copying them per call gives a recursive function
    // separate storage at each depth.
    for (const SCRIPT_SYMBOL* p = reinterpret_cast<SCRIPT_SYMBOL*>(function->data); p; p = p->next, ++i) {
        SCRIPT_SYMBOL* param = static_cast<SCRIPT_SYMBOL*>(TvScript_AllocFrame(ctx, sizeof(SCRIPT_SYMBOL)));
        if (!param) {
            status = -1;
            // Leaves the loop rather than the function, because the caller's state and the depth
            // count still have to be restored.
            break;
        }
        *param = *p;
        param->next = nullptr;
        // Assigning to a parameter changes this slot, not the variable the caller passed.
        param->data = reinterpret_cast<U64>(&args[i]);
        TvScript_AppendLocal(ctx, param);
    }
    if (status == 0) status = TvScript_ExecuteBody(ctx, function, result);
    RestoreCallState(ctx, caller);
    --e->callDepth;
    return status;
}

int TvScript_CallFunction(const char* name)
{
    // The reference keeps heap and text alive even if the owner replaces the engine meanwhile.
    const SCRIPT_ENGINE_REF engine = TvScript_GetEngine();
    SCRIPT_CONTEXT* ctx = engine ? engine->context : nullptr;
    if (!ctx || TvScript_IsStopped(ctx)) return -1;
    // Searches globals alone: when a native calls back in, locals of the interrupted function must
    // not hide the name.
    SCRIPT_SYMBOL* function = name ? TvScript_FindGlobal(ctx, name, U32(std::strlen(name))) : nullptr;
    // Natives have no body and count as not found.
    if (!function || function->kind != SK_FUNCTION || !function->body || !name[0]) return -2;

    const SCRIPT_CALL_STATE state = SaveCallState(ctx);
    // A call made from within a running one gets a full statement budget; the outer count is set
    // aside and resumed afterwards.
    const U64 statements = engine->statements;
    engine->statements = 0;
    // A counter rather than a flag, as these calls can nest; while it is above zero TvScript_Init
    // refuses to rebuild the heap.
    ++engine->running;
    ctx->locals = {};
    // Nobody supplies arguments here, so declared parameters start at 0.
    U64 args[SCRIPT_MAX_PARAMS] = {};
    TvScript_CallScriptFunction(ctx, function, args, nullptr);
    --engine->running;
    engine->statements = statements;
    RestoreCallState(ctx, state);
    return ctx->error ? -1 : 0;
}
