#pragma once

#include "app/Types.h"
#include "script/ScriptNative.h"

#include <memory>

// The project-script engine: a small C-like language run by re-reading its text. Loading makes
// one pass that records where each function body begins; running a function parses and runs
// its statements one by one. Everything the engine makes lives in one heap of fixed size: the
// permanent area grows upward from the context, the frame area of running calls downward from
// the end. GUI thread only.

constexpr U32 SCRIPT_HEAP_SIZE = 1000000;
constexpr U32 SCRIPT_MAX_PARAMS = 33;             // argument slots of one call
constexpr U32 SCRIPT_MAX_NATIVE_PARAMS = 8;       // arguments a native takes
constexpr U32 SCRIPT_MAX_CALL_DEPTH = 64;         // script-function calls nested in one another
constexpr U32 SCRIPT_MAX_NESTING = 2048;          // statements, expression levels and calls nested
constexpr U64 SCRIPT_EXECUTION_LIMIT = 100000000; // statements run by one TvScript_CallFunction
constexpr U32 SCRIPT_MESSAGE_SIZE = 199;

enum SCRIPT_SYMBOL_KIND : U32
{
    SK_TYPE = 0,
    SK_CONSTANT = 4,
    SK_POINTER = 6,
    SK_FUNCTION = 7,
    SK_QUALIFIER = 8,
    SK_ATTRIBUTE = 9,
    SK_RETURN_TYPE = 10,
    SK_VARIABLE = 11,
    SK_ARRAY = 12,
};

struct SCRIPT_SYMBOL;

// One node of a list of references (qualifiers of a variable, attributes of a function).
struct SCRIPT_SYMBOL_REF
{
    SCRIPT_SYMBOL_REF* next;
    SCRIPT_SYMBOL* symbol;
};

struct SCRIPT_SYMBOL_LIST
{
    SCRIPT_SYMBOL* head;
    SCRIPT_SYMBOL* tail;
};

// The one record of the engine; what value and data hold depends on the kind.
struct SCRIPT_SYMBOL
{
    SCRIPT_SYMBOL* next;
    SCRIPT_SYMBOL_REF* qualifiers; // a function: its attributes
    const char* name;              // "" for the type entries that declarations make
    U32 kind;
    U64 value;        // size (type), code (qualifier, attribute), constant, type entry, return-type entry
    U64 data;         // storage address (variable), element count (array), first parameter (function)
    const char* body; // script function: text right after the ")" of its header
    const char* bodyLineStart;
    U32 bodyLine;
    U32 paramCount;            // function
    SCRIPT_NATIVE_FUNC native; // native function; null for a script function
};

typedef void (*SCRIPT_ERROR_HANDLER)(const char* message, U32 line, const char* lineStart);

struct SCRIPT_ENGINE;

// One loaded script; lives at the start of its engine's heap.
struct SCRIPT_CONTEXT
{
    U8* lowEnd;  // first free byte of the permanent area
    U8* highEnd; // end of the free space; the frame area lies above it
    const char* text;
    const char* cursor;
    const char* lineStart;
    U32 line;
    U32 error;
    U32 abort; // set by the owner when the script is to be closed
    const char* message;
    SCRIPT_ERROR_HANDLER errorHandler;
    SCRIPT_SYMBOL_LIST globals;
    SCRIPT_SYMBOL_LIST locals;
    SCRIPT_SYMBOL* charConstType;
    SCRIPT_SYMBOL* constQualifier;
    SCRIPT_ENGINE* engine;
};

// The heap, the script text and the lookup indexes of one load. A running call holds a
// reference, so the owner may drop and replace the engine while a native of the old script
// waits: the old memory goes when its last call has returned.
typedef std::shared_ptr<SCRIPT_ENGINE> SCRIPT_ENGINE_REF;

// A new engine with a zero-filled heap; null when the memory cannot be had.
SCRIPT_ENGINE_REF TvScript_CreateEngine();
// The process-wide engine that TvScript_Init builds in and TvScript_CallFunction runs; null
// closes the script (running calls keep theirs).
void TvScript_SetEngine(SCRIPT_ENGINE_REF engine);
SCRIPT_ENGINE_REF TvScript_GetEngine();
// The context of the process-wide engine after TvScript_Init, else null.
SCRIPT_CONTEXT* TvScript_GetContext();

// Sets up the context for the text (copied into the engine) and the predefined entries; null
// when no engine is set or a call of it is still running.
SCRIPT_CONTEXT* TvScript_Init(const char* text, SCRIPT_ERROR_HANDLER errorHandler);
// Statements one TvScript_CallFunction may run before it fails.
void TvScript_SetExecutionLimit(SCRIPT_CONTEXT* context, U64 limit);

void TvScript_AddConstant(SCRIPT_CONTEXT* context, const char* name, I32 value);
int TvScript_RegisterApiFunction(SCRIPT_CONTEXT* context, const char* prototype, SCRIPT_NATIVE_FUNC native);
int TvScript_Parse(SCRIPT_CONTEXT* context);
SCRIPT_SYMBOL* TvScript_FindIdentifier(SCRIPT_CONTEXT* context, const char* name, U32 length);

// Runs the script function of that name on the process-wide context: 0 when it ended or was
// aborted, -1 when there is no usable context or an error was raised, -2 when the script has
// no function of that name.
int TvScript_CallFunction(const char* name);
