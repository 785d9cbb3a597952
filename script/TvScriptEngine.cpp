/*
 * Builds a script's symbols inside one heap and makes the single pass that finds where function
 * bodies begin. An engine must be set before TvScript_Init; after that constants and native
 * prototypes can be added and TvScript_Parse run. Symbols link to one another by raw pointers
 * within the heap, while the engine keeps a name index and a literal table that point into heap
 * and text. The lexer moves cursor, line and lineStart in step. Errors are sticky: after the first
 * one the reading functions fail and their callers unwind.
 */
#include "script/TvScriptInternal.h"

#include "app/ByteOrder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Shared ownership: replacing this reference frees the former engine only once no running call
// holds it.
SCRIPT_ENGINE_REF g_engine;

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16.
constexpr U64 Align8(U64 size)
{
    return (size + 7) & ~U64(7);
}

// The link is the symbol's own next field, so a symbol can stand in one list at a time and must
// arrive with next null.
void Append(SCRIPT_SYMBOL_LIST* list, SCRIPT_SYMBOL* symbol)
{
    if (list->tail)
        list->tail->next = symbol;
    else
        list->head = symbol;
    list->tail = symbol;
}

void AppendGlobal(SCRIPT_CONTEXT* ctx, SCRIPT_SYMBOL* symbol)
{
    Append(&ctx->globals, symbol);
    // The key is a view of the symbol's name, which therefore has to lie in permanent memory.
    // emplace leaves an existing entry alone: of two globals with one name the first is found,
    // though both are in the list.
    if (symbol->name[0]) ctx->engine->globalIndex.emplace(std::string_view(symbol->name), symbol);
}

// Permanent memory that may be refused without an error (constants that do not fit).
void* TryAllocPermanent(SCRIPT_CONTEXT* ctx, U64 size)
{
    size = Align8(size);
    // Comparing with the gap, rather than adding size to the pointer, keeps a huge request from
    // running past the heap.
    if (size > U64(ctx->highEnd - ctx->lowEnd)) return nullptr;
    void* p = ctx->lowEnd;
    ctx->lowEnd += size;
    return p;
}

// The source is usually a slice of script text with no terminator, hence the length and the added
// zero. Returns null, with the error already raised, when the heap is full.
const char* CopyName(SCRIPT_CONTEXT* ctx, bool frame, const char* name, U32 length)
{
    char* copy = static_cast<char*>(frame ? TvScript_AllocFrame(ctx, length + 1)
                                          : TvScript_AllocPermanent(ctx, length + 1));
    if (copy) {
        std::memcpy(copy, name, length);
        copy[length] = 0;
    }
    return copy;
}

// The body of a function: braces are counted, string literals and comments read past.
bool SkipBlock(SCRIPT_CONTEXT* ctx)
{
    if (!TvScript_SkipSpace(ctx)) return false;
    if (*ctx->cursor != '{') {
        TvScript_RaiseError(ctx, "Expected '{'");
        return false;
    }
    // For "{ { } }" the depth goes 1, 2, 1, 0 and the last brace ends the block. The first
    // character is known to be '{', so the depth is at least 1 when a '}' is counted.
    U64 depth = 0;
    for (;;) {
        if (!TvScript_SkipSpace(ctx)) return false;
        const char c = *ctx->cursor;
        if (c == 0) {
            TvScript_RaiseError(ctx, "Unexpected end of file looking for '}'");
            return false;
        }
        if (c == '"') {
            U32 length = 0;
            const char* end = nullptr;
            // A null output buffer makes the scan only find the end, so braces inside a string are
            // not counted.
            if (const char* error = TvScript_ScanString(ctx->cursor, nullptr, &length, &end)) {
                TvScript_RaiseError(ctx, error);
                return false;
            }
            ctx->cursor = end;
            continue;
        }
        ++ctx->cursor;
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return true;
    }
}

} // namespace

// ---- engine object and context ------------------------------------------------------------

SCRIPT_ENGINE_REF TvScript_CreateEngine()
{
    auto engine = std::make_shared<SCRIPT_ENGINE>();
    // The one extra byte lies beyond highEnd as TvScript_Init sets it, so the allocators do not
    // hand it out.
    engine->heap.reset(static_cast<U8*>(std::calloc(SCRIPT_HEAP_SIZE + 1, 1)));
    if (!engine->heap) return nullptr;
    return engine;
}

void TvScript_SetEngine(SCRIPT_ENGINE_REF engine)
{
    g_engine = std::move(engine);
}

SCRIPT_ENGINE_REF TvScript_GetEngine()
{
    return g_engine;
}

SCRIPT_CONTEXT* TvScript_GetContext()
{
    return g_engine ? g_engine->context : nullptr;
}

SCRIPT_CONTEXT* TvScript_Init(const char* text, SCRIPT_ERROR_HANDLER errorHandler)
{
    SCRIPT_ENGINE* e = g_engine.get();
    // A running call still uses the context, symbols and text that would be wiped below.
    if (!e || e->running) return nullptr;
    // The first use can skip this because calloc has already zeroed the heap.
    if (e->heapUsed) std::memset(e->heap.get(), 0, SCRIPT_HEAP_SIZE + 1);
    e->heapUsed = true;
    // Kept apart from the copy, so that null text still gives a context for registering names, one
    // that TvScript_Parse refuses.
    e->hasText = text != nullptr;
    // Cursor, function bodies and literal keys point into this copy, so it must stay unchanged
    // until the next load.
    e->text = text ? text : "";
    // Both tables refer to the previous load: the index to names in the wiped heap, the literals
    // to addresses in the old text.
    e->globalIndex.clear();
    e->literals.clear();
    e->message[0] = 0;
    e->statements = 0;
    e->callDepth = 0;
    e->nesting = 0;

    auto* ctx = new (e->heap.get()) SCRIPT_CONTEXT{};
    // The permanent area begins behind the context, rounded up so that later blocks keep offsets
    // divisible by 8.
    ctx->lowEnd = e->heap.get() + Align8(sizeof(SCRIPT_CONTEXT));
    ctx->highEnd = e->heap.get() + SCRIPT_HEAP_SIZE;
    ctx->text = e->hasText ? e->text.c_str() : nullptr;
    ctx->cursor = e->text.c_str();
    ctx->lineStart = ctx->cursor;
    ctx->line = 1;
    ctx->errorHandler = errorHandler;
    // Needed before the entries below are made, because AppendGlobal reaches the name index
    // through it.
    ctx->engine = e;
    e->context = ctx;

    static const struct
    {
        const char* name;
        U32 kind;
        U64 value;
    } predefined[] = {
        {"volatile", SK_QUALIFIER, 1}, {"const", SK_QUALIFIER, 2},   {"signed", SK_QUALIFIER, 3},
        {"unsigned", SK_QUALIFIER, 4}, {"__api__", SK_ATTRIBUTE, 0}, {"char", SK_TYPE, 1},
        {"int", SK_TYPE, 4},           {"__int64", SK_TYPE, 8},      {"void", SK_TYPE, 0},
        {"__const_char", SK_TYPE, 1},
    };
    // "__const_char" must remain the last row: the code after this loop picks it up as the tail of
    // the globals.
    for (const auto& p : predefined) {
        SCRIPT_SYMBOL* s = TvScript_NewSymbol(ctx, false, p.kind, p.name, U32(std::strlen(p.name)));
        s->value = p.value;
        AppendGlobal(ctx, s);
    }
    ctx->constQualifier = TvScript_FindGlobal(ctx, "const", 5);
    ctx->charConstType = ctx->globals.tail;
    // The const reference sets this entry apart from plain "char"; it becomes the element type of
    // string literals.
    TvScript_AddRef(ctx, false, &ctx->charConstType->qualifiers, ctx->constQualifier);
    return ctx;
}

void TvScript_SetExecutionLimit(SCRIPT_CONTEXT* context, U64 limit)
{
    // Stored in the engine, not the context, so the limit survives another TvScript_Init of the
    // same engine.
    if (context) context->engine->executionLimit = limit;
}

// ---- errors and heap ----------------------------------------------------------------------

void TvScript_RaiseError(SCRIPT_CONTEXT* context, const char* message)
{
    if (context->error) return;
    context->error = 1;
    context->message = message;
    if (context->errorHandler) context->errorHandler(message, context->line, context->lineStart);
}

void TvScript_RaiseErrorF(SCRIPT_CONTEXT* context, const char* format, ...)
{
    // Tested before formatting, since the message of an earlier error may lie in this very buffer.
    if (context->error) return;
    char* buffer = context->engine->message;
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 198 characters and the terminator.
    std::vsnprintf(buffer, SCRIPT_MESSAGE_SIZE, format, args);
    va_end(args);
    TvScript_RaiseError(context, buffer);
}

void* TvScript_AllocPermanent(SCRIPT_CONTEXT* context, U64 size)
{
    void* p = TryAllocPermanent(context, size);
    if (!p) TvScript_RaiseError(context, "Out of memory.");
    return p;
}

// Takes memory from the top of the free space. Blocks are not freed singly: a call gives back its
// whole frame when its saved highEnd is restored. Reused memory keeps its former bytes.
void* TvScript_AllocFrame(SCRIPT_CONTEXT* context, U64 size)
{
    size = Align8(size);
    if (size > U64(context->highEnd - context->lowEnd)) {
        TvScript_RaiseError(context, "Out of memory.");
        return nullptr;
    }
    // With highEnd at offset 1000000, a request for 13 bytes takes 16 and returns offset 999984.
    context->highEnd -= size;
    return context->highEnd;
}

SCRIPT_SYMBOL* TvScript_NewSymbol(SCRIPT_CONTEXT* context, bool frame, U32 kind, const char* name, U32 length)
{
    void* p = frame ? TvScript_AllocFrame(context, sizeof(SCRIPT_SYMBOL))
                    : TvScript_AllocPermanent(context, sizeof(SCRIPT_SYMBOL));
    if (!p) return nullptr;
    // Zeroing the record matters for both areas, because the list functions rely on a null next
    // and frame memory may hold old data.
    auto* s = new (p) SCRIPT_SYMBOL{};
    s->kind = kind;
    // Entries without a name share the empty string, which AppendGlobal leaves out of the index.
    s->name = name ? CopyName(context, frame, name, length) : "";
    return s->name ? s : nullptr;
}

bool TvScript_AddRef(SCRIPT_CONTEXT* context, bool frame, SCRIPT_SYMBOL_REF** list, SCRIPT_SYMBOL* symbol)
{
    void* p = frame ? TvScript_AllocFrame(context, sizeof(SCRIPT_SYMBOL_REF))
                    : TvScript_AllocPermanent(context, sizeof(SCRIPT_SYMBOL_REF));
    if (!p) return false;
    auto* ref = new (p) SCRIPT_SYMBOL_REF{nullptr, symbol};
    // Walking the links themselves covers the empty list too, and adding at the end keeps the
    // order of the source text.
    while (*list)
        list = &(*list)->next;
    *list = ref;
    return true;
}

void TvScript_AppendLocal(SCRIPT_CONTEXT* context, SCRIPT_SYMBOL* symbol)
{
    Append(&context->locals, symbol);
}

void TvScript_AddConstant(SCRIPT_CONTEXT* context, const char* name, I32 value)
{
    if (!context || !name) return;
    const U32 length = U32(std::strlen(name));
    // If the symbol fits but its name does not, resetting to this mark gives the symbol's space
    // back; the constant is then dropped without an error.
    U8* mark = context->lowEnd;
    auto* s = static_cast<SCRIPT_SYMBOL*>(TryAllocPermanent(context, sizeof(SCRIPT_SYMBOL)));
    char* copy = static_cast<char*>(TryAllocPermanent(context, U64(length) + 1));
    if (!s || !copy) {
        context->lowEnd = mark;
        return;
    }
    std::memcpy(copy, name, length + 1);
    new (s) SCRIPT_SYMBOL{};
    s->kind = SK_CONSTANT;
    s->name = copy;
    // Sign-extended, so -1 is held as 64 one bits.
    s->value = U64(I64(value));
    AppendGlobal(context, s);
}

// ---- lookup -------------------------------------------------------------------------------

SCRIPT_SYMBOL* TvScript_FindGlobal(SCRIPT_CONTEXT* context, const char* name, U32 length)
{
    const auto& index = context->engine->globalIndex;
    auto it = index.find(std::string_view(name, length));
    return it == index.end() ? nullptr : it->second;
}

SCRIPT_SYMBOL* TvScript_FindIdentifier(SCRIPT_CONTEXT* context, const char* name, U32 length)
{
    if (!context || !name || length == 0) return nullptr;
    // Locals come first, so a parameter or variable hides a global of the same name. The walk
    // starts at the oldest entry, which wins among equal names.
    for (SCRIPT_SYMBOL* s = context->locals.head; s; s = s->next) {
        // The final test for a zero stops "ab" from matching a symbol called "abc".
        if (s->name[0] == name[0] && std::strncmp(s->name, name, length) == 0 && s->name[length] == 0)
            return s;
    }
    return TvScript_FindGlobal(context, name, length);
}

// ---- lexer --------------------------------------------------------------------------------

bool TvScript_SkipSpaceAndComments(SCRIPT_CONTEXT* context)
{
    if (context->error) return false;
    const char* p = context->cursor;
    for (;;) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            // Only '\n' counts as a line, so "\r\n" counts once.
            if (*p == '\n') {
                ++context->line;
                context->lineStart = p + 1;
            }
            ++p;
        } else if (p[0] == '/' && p[1] == '/') {
            // Stops in front of the line break, leaving it to the branch above to count.
            while (*p && *p != '\r' && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* close = std::strstr(p + 2, "*/");
            if (!close) {
                // The cursor goes back to the opening of the comment, the place that line and
                // lineStart describe when the error is raised.
                context->cursor = p;
                TvScript_RaiseError(context, "C-comment has not been closed properly");
                return false;
            }
            for (; p < close; ++p) {
                if (*p == '\n') {
                    ++context->line;
                    context->lineStart = p + 1;
                }
            }
            p = close + 2;
        } else {
            break;
        }
    }
    context->cursor = p;
    return true;
}

// Returns 0 without raising an error when no name follows, leaving the message to the caller. The
// name points into the text and is not terminated.
U32 TvScript_ReadName(SCRIPT_CONTEXT* context, const char** name)
{
    if (!TvScript_SkipSpace(context)) return 0;
    const char* p = context->cursor;
    if (!TvScript_IsNameStart(*p)) return 0;
    while (TvScript_IsNameChar(*p))
        ++p;
    *name = context->cursor;
    context->cursor = p;
    return U32(p - *name);
}

bool TvScript_Expect(SCRIPT_CONTEXT* context, char c)
{
    if (TvScript_TakeChar(context, c)) return true;
    // Has no effect if the character was missed because of an earlier error.
    TvScript_RaiseErrorF(context, "Expected a '%c'", c);
    return false;
}

// Fails without an error and without passing anything but space and comments, which lets
// EvalPrimary try a name next. There is no sign, and values too large wrap modulo 2^64.
bool TvScript_ReadInteger(SCRIPT_CONTEXT* context, U64* value)
{
    if (!TvScript_SkipSpace(context)) return false;
    const char* p = context->cursor;
    U64 v = 0;
    if (p[0] == '0' && p[1] == 'x') {
        if (HexDigitValue(p[2]) < 0) return false;
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        for (p += 2; HexDigitValue(*p) >= 0; ++p)
            v = (v << 4) | U64(HexDigitValue(*p));
    } else {
        if (!TvScript_IsDigit(*p)) return false;
        // "42" gives 4, then 4 * 10 + 2. A leading zero changes nothing: "010" is 10.
        for (; TvScript_IsDigit(*p); ++p)
            v = v * 10 + U64(*p - '0');
    }
    *value = v;
    context->cursor = p;
    return true;
}

// Expects text at the opening quote. Called with a null buffer it measures; called again with room
// for length + 1 characters it decodes. The length counts decoded characters, so an escape is one.
// Returns null on success, else the message.
const char* TvScript_ScanString(const char* text, char* out, U32* length, const char** end)
{
    U32 n = 0;
    const char* p = text + 1;
    for (; *p != '"'; ++p, ++n) {
        char c = *p;
        if (c == '\n' || c == 0) return "Illegal character in string";
        if (c == '\\') {
            // Steps to the letter behind the backslash; the loop's own step then passes it. A
            // backslash at the end of the text meets the zero here and fails, so the scan does not
            // run on.
            switch (*++p) {
            case '0':
                c = 0;
                break;
            case '\\':
                c = '\\';
                break;
            case 'b':
                c = 8;
                break;
            case 'n':
                c = 10;
                break;
            case 'r':
                c = 13;
                break;
            case 't':
                c = 9;
                break;
            default:
                return "Unexpected escape character.";
            }
        }
        if (out) out[n] = c;
    }
    if (out) out[n] = 0;
    *length = n;
    *end = p + 1;
    return nullptr;
}

const char* TvScript_ReadStringLiteral(SCRIPT_CONTEXT* context)
{
    SCRIPT_ENGINE* e = context->engine;
    const char* start = context->cursor;
    // Loops read the same text again and again. Keying by position means a literal takes permanent
    // memory once, however often it is passed; equal strings at two places get separate copies.
    auto it = e->literals.find(start);
    if (it != e->literals.end()) {
        context->cursor = it->second.end;
        return reinterpret_cast<const char*>(it->second.variable->data);
    }
    U32 length = 0;
    const char* end = nullptr;
    if (const char* error = TvScript_ScanString(start, nullptr, &length, &end)) {
        TvScript_RaiseError(context, error);
        return nullptr;
    }
    char* chars = static_cast<char*>(TvScript_AllocPermanent(context, U64(length) + 1));
    SCRIPT_SYMBOL* array = chars ? TvScript_NewSymbol(context, false, SK_ARRAY, nullptr, 0) : nullptr;
    SCRIPT_SYMBOL* variable = array ? TvScript_NewSymbol(context, false, SK_VARIABLE, nullptr, 0) : nullptr;
    if (!variable) return nullptr;
    // Cannot fail, because the same text has just been measured.
    TvScript_ScanString(start, chars, &length, &end);
    array->value = reinterpret_cast<U64>(context->charConstType);
    // Counts the terminator: "abc" is an array of 4.
    array->data = U64(length) + 1;
    variable->value = reinterpret_cast<U64>(array);
    variable->data = reinterpret_cast<U64>(chars);
    // Entered only when all parts exist, so a later hit can follow the variable without checks.
    e->literals.emplace(start, SCRIPT_LITERAL{variable, end});
    context->cursor = end;
    return chars;
}

// ---- declarations -------------------------------------------------------------------------

SCRIPT_SYMBOL* TvScript_ReadType(SCRIPT_CONTEXT* context, bool frame, SCRIPT_SYMBOL_REF** attributes,
                                 SCRIPT_SYMBOL_REF** qualifiers)
{
    // Each round takes one name. Qualifiers and attributes are collected in text order until a
    // type ends the loop; a null list from the caller means that sort of name is not accepted.
    for (;;) {
        const char* name = nullptr;
        const U32 length = TvScript_ReadName(context, &name);
        SCRIPT_SYMBOL* s = length ? TvScript_FindIdentifier(context, name, length) : nullptr;
        if (!s) {
            TvScript_RaiseError(context, "Syntax error.");
            return nullptr;
        }
        if (s->kind == SK_TYPE) return s;
        SCRIPT_SYMBOL_REF** list = s->kind == SK_QUALIFIER   ? qualifiers
                                   : s->kind == SK_ATTRIBUTE ? attributes
                                                             : nullptr;
        if (!list) {
            TvScript_RaiseError(context, "Expected a type name.");
            return nullptr;
        }
        // Attributes stand before the qualifiers.
        if (s->kind == SK_QUALIFIER) attributes = nullptr;
        if (!TvScript_AddRef(context, frame, list, s)) return nullptr;
    }
}

// Reads a header and leaves the cursor right behind its ")". Everything goes into permanent
// memory, and the function becomes visible only once the header is complete.
SCRIPT_SYMBOL* TvScript_ParseFunctionDecl(SCRIPT_CONTEXT* context, U32 maxParams)
{
    if (TvScript_IsStopped(context)) return nullptr;
    SCRIPT_SYMBOL_REF* attributes = nullptr;
    SCRIPT_SYMBOL_REF* returnQualifiers = nullptr;
    SCRIPT_SYMBOL* type = TvScript_ReadType(context, false, &attributes, &returnQualifiers);
    if (!type) return nullptr;
    const char* name = nullptr;
    U32 length = TvScript_ReadName(context, &name);
    if (!length) {
        TvScript_RaiseError(context, "Expected an identifier.");
        return nullptr;
    }
    SCRIPT_SYMBOL* returnType = TvScript_NewSymbol(context, false, SK_RETURN_TYPE, nullptr, 0);
    SCRIPT_SYMBOL* function =
        returnType ? TvScript_NewSymbol(context, false, SK_FUNCTION, name, length) : nullptr;
    if (!function || !TvScript_Expect(context, '(')) return nullptr;
    returnType->value = reinterpret_cast<U64>(type);
    returnType->qualifiers = returnQualifiers;
    function->value = reinterpret_cast<U64>(returnType);
    function->qualifiers = attributes;

    // "void" alone, or nothing, declares no parameters.
    const char* mark = context->cursor;
    // The position is kept because "void" may also begin a first parameter such as "void* p";
    // without the rewind its type would be lost. For "()" the rewind changes nothing and the loop
    // ends at once.
    const U32 markLine = context->line;
    const char* markLineStart = context->lineStart;
    if (!(TvScript_TakeKeyword(context, "void") && TvScript_TakeChar(context, ')'))) {
        context->cursor = mark;
        context->line = markLine;
        context->lineStart = markLineStart;
        SCRIPT_SYMBOL* last = nullptr;
        while (!TvScript_TakeChar(context, ')')) {
            // A failed read also looks like a missing ")", so an error has to end the loop here.
            if (context->error) return nullptr;
            // Tested before a parameter is read: with a limit of 8, the ninth is refused.
            if (function->paramCount == maxParams) {
                TvScript_RaiseError(context, "Too many parameters.");
                return nullptr;
            }
            SCRIPT_SYMBOL_REF* qualifiers = nullptr;
            SCRIPT_SYMBOL* paramType = TvScript_ReadType(context, false, nullptr, &qualifiers);
            if (!paramType) return nullptr;
            // One star is taken; a second would be met where the name is expected.
            if (TvScript_TakeChar(context, '*')) {
                SCRIPT_SYMBOL* pointer = TvScript_NewSymbol(context, false, SK_POINTER, nullptr, 0);
                if (!pointer) return nullptr;
                pointer->value = reinterpret_cast<U64>(paramType);
                paramType = pointer;
            }
            length = TvScript_ReadName(context, &name);
            if (!length) {
                TvScript_RaiseError(context, "Expected an identifier.");
                return nullptr;
            }
            SCRIPT_SYMBOL* param = TvScript_NewSymbol(context, false, SK_VARIABLE, name, length);
            if (!param) return nullptr;
            param->value = reinterpret_cast<U64>(paramType);
            param->qualifiers = qualifiers;
            // Parameters form their own chain from function->data and do not enter the globals.
            if (last)
                last->next = param;
            else
                function->data = reinterpret_cast<U64>(param);
            last = param;
            ++function->paramCount;
            // The comma is taken when present but not demanded.
            TvScript_TakeChar(context, ',');
        }
    }
    if (context->error) return nullptr;
    AppendGlobal(context, function);
    return function;
}

int TvScript_RegisterApiFunction(SCRIPT_CONTEXT* context, const char* prototype, SCRIPT_NATIVE_FUNC native)
{
    if (!context || TvScript_IsStopped(context) || !prototype || !native) return -1;
    // The context's reading position is borrowed for the prototype and put back on success and
    // failure alike, so registration does not disturb the script text.
    const char* cursor = context->cursor;
    const char* lineStart = context->lineStart;
    const U32 line = context->line;
    context->cursor = prototype;
    // Makes the error handler show the prototype rather than a script line.
    context->lineStart = prototype;
    context->line = 1;
    SCRIPT_SYMBOL* function = TvScript_ParseFunctionDecl(context, SCRIPT_MAX_NATIVE_PARAMS);
    const bool ok = function && TvScript_Expect(context, ';');
    if (ok) function->native = native;
    context->cursor = cursor;
    context->lineStart = lineStart;
    context->line = line;
    return ok ? 0 : -1;
}

// ---- the top-level pass -------------------------------------------------------------------

int TvScript_Parse(SCRIPT_CONTEXT* context)
{
    if (!context || !context->text || TvScript_IsStopped(context)) return -1;
    for (;;) {
        if (!TvScript_SkipSpace(context)) return -1;
        if (*context->cursor == 0) return 0;
        const char* name = nullptr;
        const U32 length = TvScript_ReadName(context, &name);
        // Checks that the declaration starts with a known name, then rewinds so that the header is
        // read from its beginning.
        if (!length || !TvScript_FindIdentifier(context, name, length)) {
            TvScript_RaiseError(context, "Syntax error.");
            return -1;
        }
        context->cursor = name;
        SCRIPT_SYMBOL* function = TvScript_ParseFunctionDecl(context, SCRIPT_MAX_PARAMS);
        if (!function) return -1;
        // All three values are kept, since each call starts reading here again and its errors must
        // report the right line.
        function->body = context->cursor;
        function->bodyLineStart = context->lineStart;
        function->bodyLine = context->line;
        // Only braces, strings and comments are looked at. Other mistakes in a body show up when
        // it runs, and a body may call functions declared further down.
        if (!SkipBlock(context)) return -1;
    }
}
