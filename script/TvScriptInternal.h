#pragma once

// Parts of the script engine shared by its sources (loading and lexing in TvScriptEngine.cpp,
// running in TvScriptExec.cpp) and its tests.
#include "script/TvScriptEngine.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct SCRIPT_LITERAL
{
    SCRIPT_SYMBOL* variable; // array of __const_char describing the copy
    const char* end;         // text right after the closing quote
};

struct SCRIPT_ENGINE
{
    // SCRIPT_HEAP_SIZE bytes and one zero byte that stays; zeroed by the allocator (pages the
    // system hands out zeroed are not written), so a fresh heap needs no clearing.
    struct HeapFree
    {
        void operator()(U8* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<U8, HeapFree> heap;
    bool heapUsed = false; // an engine set up in this heap before: cleared by the next set-up
    std::string text;
    bool hasText = false;
    SCRIPT_CONTEXT* context = nullptr;
    // First global entry of each name, so lookups need not walk the list.
    std::unordered_map<std::string_view, SCRIPT_SYMBOL*> globalIndex;
    // String literals already copied, by their position in the text.
    std::unordered_map<const char*, SCRIPT_LITERAL> literals;
    char message[SCRIPT_MESSAGE_SIZE];
    U64 executionLimit = SCRIPT_EXECUTION_LIMIT;
    U64 statements = 0; // run by the current TvScript_CallFunction
    U32 callDepth = 0;
    U32 nesting = 0;
    U32 running = 0; // TvScript_CallFunction calls in progress
};

// A value of an expression: a string (the address of its characters) or a number.
struct SCRIPT_VALUE
{
    U64 number;
    const char* string;
};

// Errors: the first one raised sticks and goes to the owner's handler with the current line.
void TvScript_RaiseError(SCRIPT_CONTEXT* context, const char* message);
void TvScript_RaiseErrorF(SCRIPT_CONTEXT* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
inline bool TvScript_IsStopped(const SCRIPT_CONTEXT* context)
{
    return context->error || context->abort;
}

// Heap: null (and "Out of memory." raised) when the request does not fit.
void* TvScript_AllocPermanent(SCRIPT_CONTEXT* context, U64 size);
void* TvScript_AllocFrame(SCRIPT_CONTEXT* context, U64 size);
SCRIPT_SYMBOL* TvScript_NewSymbol(SCRIPT_CONTEXT* context, bool frame, U32 kind, const char* name,
                                  U32 length);
bool TvScript_AddRef(SCRIPT_CONTEXT* context, bool frame, SCRIPT_SYMBOL_REF** list, SCRIPT_SYMBOL* symbol);
void TvScript_AppendLocal(SCRIPT_CONTEXT* context, SCRIPT_SYMBOL* symbol);
SCRIPT_SYMBOL* TvScript_FindGlobal(SCRIPT_CONTEXT* context, const char* name, U32 length);

// Lexer. Each step skips whitespace and comments first and moves the cursor past what it read.
bool TvScript_SkipSpaceAndComments(SCRIPT_CONTEXT* context);
inline bool TvScript_SkipSpace(SCRIPT_CONTEXT* context)
{
    const char c = *context->cursor;
    if (c > ' ' && c != '/' && !context->error) return true; // nothing to skip
    return TvScript_SkipSpaceAndComments(context);
}
U32 TvScript_ReadName(SCRIPT_CONTEXT* context, const char** name); // length, 0 when none stands

inline bool TvScript_IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool TvScript_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool TvScript_IsNameChar(char c)
{
    return TvScript_IsNameStart(c) || TvScript_IsDigit(c) || c == '.';
}

// A keyword is taken only when the character after it cannot continue a name.
inline bool TvScript_TakeKeyword(SCRIPT_CONTEXT* context, const char* keyword)
{
    if (!TvScript_SkipSpace(context)) return false;
    const char* p = context->cursor;
    while (*keyword && *p == *keyword) {
        ++p;
        ++keyword;
    }
    if (*keyword || TvScript_IsNameChar(*p)) return false;
    context->cursor = p;
    return true;
}

inline bool TvScript_TakeChar(SCRIPT_CONTEXT* context, char c)
{
    if (!TvScript_SkipSpace(context) || *context->cursor != c) return false;
    ++context->cursor;
    return true;
}
bool TvScript_Expect(SCRIPT_CONTEXT* context, char c);          // raises "Expected a '%c'"
bool TvScript_ReadInteger(SCRIPT_CONTEXT* context, U64* value); // false when none stands
// The string literal at the cursor (on its opening quote), copied into the permanent area once
// per text position; null on error.
const char* TvScript_ReadStringLiteral(SCRIPT_CONTEXT* context);
// Scans the string literal at text (its opening quote): its length after escapes, the
// position after it and, when out is given, the characters. Null or the error text.
const char* TvScript_ScanString(const char* text, char* out, U32* length, const char** end);

// {attribute} {qualifier} type: the type entry, or null with an error raised. Attributes are
// accepted only when attributes is given.
SCRIPT_SYMBOL* TvScript_ReadType(SCRIPT_CONTEXT* context, bool frame, SCRIPT_SYMBOL_REF** attributes,
                                 SCRIPT_SYMBOL_REF** qualifiers);
// A function header at the cursor; the new entry is appended to the globals.
SCRIPT_SYMBOL* TvScript_ParseFunctionDecl(SCRIPT_CONTEXT* context, U32 maxParams);

// Running.
enum SCRIPT_STATUS
{
    SCRIPT_DONE = 0,
    SCRIPT_RETURNED = 1,
    SCRIPT_STOPPED = -1
};
int TvScript_ExecuteBody(SCRIPT_CONTEXT* context, SCRIPT_SYMBOL* function, U64* result);
SCRIPT_STATUS TvScript_ExecStatement(SCRIPT_CONTEXT* context, SCRIPT_SYMBOL* function, U64* result,
                                     bool execute);
bool TvScript_EvalExpression(SCRIPT_CONTEXT* context, bool execute, SCRIPT_VALUE* value, U32 minPriority);
int TvScript_CallScriptFunction(SCRIPT_CONTEXT* context, SCRIPT_SYMBOL* function, U64* args, U64* result);
int TvScript_CallNative(SCRIPT_SYMBOL* function, const U64* args, U64* result);
bool TvScript_ReadValue(SCRIPT_CONTEXT* context, const SCRIPT_SYMBOL* variable, U64* value);
bool TvScript_StoreValue(SCRIPT_CONTEXT* context, const SCRIPT_SYMBOL* variable, U64 index, U64 value);

// Counts one level of engine recursion for as long as it lives.
class CScriptNesting
{
public:
    explicit CScriptNesting(SCRIPT_CONTEXT* context) : m_engine(context->engine)
    {
        m_ok = ++m_engine->nesting <= SCRIPT_MAX_NESTING;
        if (!m_ok) TvScript_RaiseError(context, "Nesting too deep.");
    }
    ~CScriptNesting() { --m_engine->nesting; }
    CScriptNesting(const CScriptNesting&) = delete;
    CScriptNesting& operator=(const CScriptNesting&) = delete;
    bool Ok() const { return m_ok; }

private:
    SCRIPT_ENGINE* m_engine;
    bool m_ok;
};
