/*
 * Tests the engine through its interface: the table of case scripts, the symbols made by loading
 * and registration, the results of calls, and the way heap and engine behave during a call. Most
 * tests load a script through the host and then read its record or the context itself. Where a
 * script needs a further native, the test loads first, registers the native and parses again
 * before calling. Some natives change the engine while their own call is still running, to check
 * abort, replacement and refused rebuilding.
 */
#include "ScriptEngineFixture.h"

#include "ScriptEngineCases.h"

#include <algorithm>
#include <cstring>

namespace {

std::string Describe(const SCRIPT_CASE& c)
{
    return std::string(c.name) + ":\n" + c.text;
}

class ScriptEngineTest : public ::testing::Test
{
protected:
    CScriptHost m_host;
};

TEST_F(ScriptEngineTest, CasesGiveTheirResultsMessagesAndLines)
{
    for (const SCRIPT_CASE& c : ScriptCases()) {
        const SCRIPT_RUN run = m_host.Run(c.text);
        EXPECT_EQ(run.outs, c.outs) << Describe(c);
        EXPECT_EQ(run.message, c.message) << Describe(c);
        if (c.message[0]) {
            EXPECT_EQ(run.line, c.line) << Describe(c);
            // Exactly one stage may report the error: a failed parse leaves call at 0, and a
            // failed call needs a parse that gave 0.
            EXPECT_NE(run.parse == -1, run.call == -1) << Describe(c);
            // The line start is the start of the reported line.
            const char* start = m_host.Context()->text;
            for (int l = 1; l < run.line; ++l)
                start = std::strchr(start, '\n') + 1;
            EXPECT_EQ(run.lineStart, start) << Describe(c);
        } else {
            EXPECT_EQ(run.parse, 0) << Describe(c);
            EXPECT_EQ(run.call, 0) << Describe(c);
        }
    }
}

TEST_F(ScriptEngineTest, StringArgumentsReachNativesAsHeapText)
{
    const SCRIPT_RUN run =
        m_host.Run("int main() { Util.Log(\"a\\tb\\\\c\\n\"); Util.Log(\"}\"); Util.Log(\"// x\"); "
                   "Util.Log((\"\")); Util.Log(\"x\\0y\"); }");
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(run.logs, (std::vector<std::string>{"a\tb\\c\n", "}", "// x", "", "x"}));
}

TEST_F(ScriptEngineTest, LiteralInALoopIsCopiedOnce)
{
    SCRIPT_CONTEXT* ctx = m_host.Load("int main() { int i; i = 0;\n"
                                      "  while (i < 200000) { Util.Log(\"some text of a loop\"); i += 1; }\n"
                                      "}");
    ASSERT_EQ(m_host.m_run.parse, 0);
    // Taken after the parse, so the difference below covers the call alone.
    const U8* low = ctx->lowEnd;
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    EXPECT_EQ(m_host.m_run.message, "");
    EXPECT_EQ(m_host.m_run.logs.size(), 200000u);
    // The text takes 20 bytes with its terminator, so a new copy in each round would need 4000000
    // bytes.
    EXPECT_LT(ctx->lowEnd - low, 256); // one copy and its two entries
    // The frame area is given back when the call returns.
    EXPECT_EQ(ctx->highEnd, reinterpret_cast<U8*>(ctx) + SCRIPT_HEAP_SIZE);
    EXPECT_EQ(ctx->locals.head, nullptr);
}

TEST_F(ScriptEngineTest, PredefinedEntriesComeFirstInOrder)
{
    SCRIPT_CONTEXT* ctx = m_host.Load("");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(m_host.m_run.parse, 0);
    // The rows follow the order of registration: the engine's own entries, then the two constants
    // of the host, then its first native. NEG shows that a negative 32-bit constant is stored
    // sign-extended.
    const struct
    {
        const char* name;
        U32 kind;
        U64 value;
    } expected[] = {
        {"volatile", SK_QUALIFIER, 1},
        {"const", SK_QUALIFIER, 2},
        {"signed", SK_QUALIFIER, 3},
        {"unsigned", SK_QUALIFIER, 4},
        {"__api__", SK_ATTRIBUTE, 0},
        {"char", SK_TYPE, 1},
        {"int", SK_TYPE, 4},
        {"__int64", SK_TYPE, 8},
        {"void", SK_TYPE, 0},
        {"__const_char", SK_TYPE, 1},
        {"NEG", SK_CONSTANT, 0xFFFFFFFF80000000ull},
        {"FIVE", SK_CONSTANT, 5},
        {"Out", SK_FUNCTION, 0},
    };
    const SCRIPT_SYMBOL* s = ctx->globals.head;
    for (const auto& e : expected) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, e.name);
        EXPECT_EQ(s->kind, e.kind) << e.name;
        // For a function the value is a pointer to its return type entry, which has no fixed
        // number to compare.
        if (e.kind != SK_FUNCTION) {
            EXPECT_EQ(s->value, e.value) << e.name;
        }
        s = s->next;
    }
    EXPECT_EQ(ctx->charConstType->qualifiers->symbol, ctx->constQualifier);
    EXPECT_EQ(ctx->constQualifier, TvScript_FindIdentifier(ctx, "const", 5));
    EXPECT_EQ(TvScript_FindIdentifier(ctx, "const.x", 5), ctx->constQualifier); // by length
    // A lookup needs the whole name, so a prefix of "const" finds nothing.
    EXPECT_EQ(TvScript_FindIdentifier(ctx, "cons", 4), nullptr);
    EXPECT_EQ(TvScript_FindIdentifier(ctx, "", 0), nullptr);
    EXPECT_EQ(TvScript_FindIdentifier(nullptr, "int", 3), nullptr);
}

TEST_F(ScriptEngineTest, NativePrototypeDeclaresItsParameters)
{
    SCRIPT_CONTEXT* ctx = m_host.Load("");
    // The name contains a dot and is followed by a space, and both must be accepted; the lookup
    // below uses its 9 characters without that space.
    ASSERT_EQ(
        TvScript_RegisterApiFunction(ctx, "__api__ int File.Open (const char* sFileName);", Minus1Native()),
        0);
    SCRIPT_SYMBOL* f = TvScript_FindIdentifier(ctx, "File.Open", 9);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, SK_FUNCTION);
    EXPECT_EQ(f->paramCount, 1u);
    EXPECT_EQ(f->native, Minus1Native());
    EXPECT_STREQ(f->qualifiers->symbol->name, "__api__");
    // Types are chains of entries linked through value: the function leads to a return type entry
    // and that to int. The parameter hangs on data and leads through a pointer entry to char,
    // while const is attached to the parameter itself.
    const auto* returnType = reinterpret_cast<SCRIPT_SYMBOL*>(f->value);
    EXPECT_EQ(returnType->kind, SK_RETURN_TYPE);
    EXPECT_STREQ(reinterpret_cast<SCRIPT_SYMBOL*>(returnType->value)->name, "int");
    const auto* param = reinterpret_cast<SCRIPT_SYMBOL*>(f->data);
    EXPECT_STREQ(param->name, "sFileName");
    EXPECT_EQ(param->qualifiers->symbol, ctx->constQualifier);
    const auto* pointer = reinterpret_cast<SCRIPT_SYMBOL*>(param->value);
    EXPECT_EQ(pointer->kind, SK_POINTER);
    EXPECT_STREQ(reinterpret_cast<SCRIPT_SYMBOL*>(pointer->value)->name, "char");
    // The script cursor stays where it was.
    EXPECT_EQ(ctx->cursor, ctx->text);
    EXPECT_EQ(ctx->line, 1u);
}

TEST_F(ScriptEngineTest, RegistrationFailuresRefuseWhatFollows)
{
    // The first row has nine parameters, one more than the eight accepted at the end of this test.
    const struct
    {
        const char* prototype;
        const char* message;
    } cases[] = {
        {"__api__ int F(int a, int b, int c, int d, int e, int f, int g, int h, int i);",
         "Too many parameters."},
        {"__api__ int F(int a)", "Expected a ';'"},
        {"__api__ FIVE F(int a);", "Expected a type name."},
        {"__api__ int F(Nothing a);", "Syntax error."},
        {"__api__ int (int a);", "Expected an identifier."},
    };
    for (const auto& c : cases) {
        SCRIPT_CONTEXT* ctx = m_host.Load("int main() { }");
        EXPECT_EQ(TvScript_RegisterApiFunction(ctx, c.prototype, Minus1Native()), -1) << c.prototype;
        EXPECT_EQ(m_host.m_run.message, c.message) << c.prototype;
        EXPECT_EQ(m_host.m_run.line, 1);
        // This prototype is correct and is refused because of the earlier error, as are the parse
        // and the call after it.
        EXPECT_EQ(TvScript_RegisterApiFunction(ctx, "__api__ int G();", Minus1Native()), -1);
        EXPECT_EQ(TvScript_Parse(ctx), -1);
        EXPECT_EQ(TvScript_CallFunction("main"), -1);
    }
    // A new load clears the error. Null arguments are refused without leaving one in the context,
    // so the registration with eight parameters still succeeds.
    SCRIPT_CONTEXT* ctx = m_host.Load("");
    EXPECT_EQ(TvScript_RegisterApiFunction(ctx, "__api__ int G();", nullptr), -1);
    EXPECT_EQ(TvScript_RegisterApiFunction(nullptr, "__api__ int G();", Minus1Native()), -1);
    EXPECT_EQ(
        TvScript_RegisterApiFunction(
            ctx, "__api__ int G(int a, int b, int c, int d, int e, int f, int g, int h);", Minus1Native()),
        0);
}

TEST_F(ScriptEngineTest, CallFunctionResults)
{
    // The first calls need a state without an engine, then one with an engine but no context; both
    // give -1.
    TvScript_SetEngine(nullptr);
    EXPECT_EQ(TvScript_CallFunction("main"), -1);
    EXPECT_EQ(TvScript_GetContext(), nullptr);
    TvScript_SetEngine(TvScript_CreateEngine());
    EXPECT_EQ(TvScript_CallFunction("main"), -1); // no context yet

    SCRIPT_RUN run = m_host.Run("  // nothing\n/* here */\n");
    EXPECT_EQ(run.parse, 0);
    // -2 means that there is no such script function, and -1 stands for an error or a refused
    // call.
    EXPECT_EQ(run.call, -2);
    run = m_host.Run("int main() { }", "Missing");
    EXPECT_EQ(run.call, -2);
    // FIVE and Out exist, but as a constant and a native; the owner can call neither by name.
    EXPECT_EQ(m_host.Run("int main() { }", "FIVE").call, -2);
    EXPECT_EQ(m_host.Run("int main() { }", "Out").call, -2);
    EXPECT_EQ(m_host.Run("int main() { }", "").call, -2);
    // The script's own return value is not passed on: 5 still gives 0 for success.
    EXPECT_EQ(m_host.Run("int main() { return 5; }").call, 0);
    EXPECT_EQ(m_host.Run("int main() { zz; }").call, -1);
    EXPECT_EQ(TvScript_CallFunction("main"), -1); // the error sticks
    // A parameter of an event function reads as 0.
    run = m_host.Run("int main(int a) { Out(a); }");
    EXPECT_EQ(run.outs, std::vector<I64>{0});
    // Constants: null names and those that do not fit are left out without an error.
    SCRIPT_CONTEXT* ctx = m_host.Load("");
    TvScript_AddConstant(ctx, nullptr, 1);
    TvScript_AddConstant(nullptr, "X", 1);
    // A name as long as the whole heap cannot fit into it, whatever else is stored there.
    const std::string longName(SCRIPT_HEAP_SIZE, 'a');
    TvScript_AddConstant(ctx, longName.c_str(), 1);
    EXPECT_EQ(ctx->error, 0u);
    EXPECT_EQ(TvScript_FindIdentifier(ctx, longName.c_str(), U32(longName.size())), nullptr);
}

// The owner's abort flag, set while a native runs, ends the call without an error.
int AbortNative(const U64*, int)
{
    TvScript_GetContext()->abort = 1;
    return 0;
}

TEST_F(ScriptEngineTest, AbortStopsTheRunningCall)
{
    // Load parses this text before Stop is known, which works because bodies are skipped until
    // they run. Stop is needed by the time of the call.
    SCRIPT_CONTEXT* ctx = m_host.Load("int f() { Out(1); Stop(); Out(2); return 0; }\n"
                                      "int main() { int i; i = 0; while (1) { f(); Out(3); i += 1; } }");
    ASSERT_EQ(TvScript_RegisterApiFunction(ctx, "__api__ int Stop();", AbortNative), 0);
    ASSERT_EQ(TvScript_Parse(ctx), 0);
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    // Neither Out(2) in the aborted function nor Out(3) in its caller may run, so the abort has to
    // pass through both.
    EXPECT_EQ(m_host.m_run.outs, std::vector<I64>{1});
    EXPECT_EQ(m_host.m_run.message, "");
    EXPECT_EQ(TvScript_CallFunction("main"), -1); // refused while aborted
    EXPECT_EQ(TvScript_Parse(ctx), -1);
}

// A native that loads another script while its own call still runs.
int ReplaceNative(const U64*, int)
{
    SCRIPT_CONTEXT* old = TvScript_GetContext();
    // Without the abort the old script would go on after the native and add its own Out value to
    // the record.
    old->abort = 1;
    TvScript_SetEngine(TvScript_CreateEngine());
    SCRIPT_CONTEXT* ctx = TvScript_Init("int other() { Out(7); }", nullptr);
    // This Out multiplies by ten, so 7 is recorded as 70 and the number tells which engine's
    // native ran.
    TvScript_RegisterApiFunction(ctx, "__api__ int Out(__int64 v);", [](const U64* args, int) {
        CScriptHost::s_current->m_run.outs.push_back(I64(args[0]) * 10);
        return 0;
    });
    TvScript_Parse(ctx);
    TvScript_CallFunction("other");
    return 0;
}

TEST_F(ScriptEngineTest, ReplacingTheEngineDuringANativeKeepsTheOldAlive)
{
    SCRIPT_CONTEXT* ctx =
        m_host.Load("int main() { char s[100]; s[0] = 1; Replace(); s[1] = 2; Out(s[0]); }");
    ASSERT_EQ(TvScript_RegisterApiFunction(ctx, "__api__ int Replace();", ReplaceNative), 0);
    ASSERT_EQ(TvScript_Parse(ctx), 0);
    // A weak pointer watches the old engine without keeping it alive, so it can show when the last
    // owner lets go.
    const std::weak_ptr<SCRIPT_ENGINE> old = TvScript_GetEngine();
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    // The single 70 comes from the new engine's script; the old one was stopped before its
    // Out(s[0]), which would have added 1.
    EXPECT_EQ(m_host.m_run.outs, std::vector<I64>{70});
    EXPECT_TRUE(old.expired()); // freed once its call returned
    // The context now belongs to the engine that the native installed, which outlives the call.
    EXPECT_NE(TvScript_GetContext(), nullptr);
}

// A native that tries to rebuild the engine its own call runs in.
int ReinitNative(const U64*, int)
{
    // Gives 1 when Init refuses with null, which the script passes on to Out.
    return TvScript_Init("int main() { }", nullptr) == nullptr;
}

TEST_F(ScriptEngineTest, RunningEngineIsNotRebuilt)
{
    SCRIPT_CONTEXT* ctx = m_host.Load("int main() { Out(Reinit()); }");
    ASSERT_EQ(TvScript_RegisterApiFunction(ctx, "__api__ int Reinit();", ReinitNative), 0);
    ASSERT_EQ(TvScript_Parse(ctx), 0);
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    EXPECT_EQ(m_host.m_run.outs, std::vector<I64>{1});
    TvScript_SetEngine(nullptr);
    // Init does not create an engine by itself, so without one it returns null as well.
    EXPECT_EQ(TvScript_Init("int main() { }", nullptr), nullptr);
}

TEST_F(ScriptEngineTest, HeapEndsInAZeroByte)
{
    // Frames filled up to the top of the heap leave the byte behind it alone.
    SCRIPT_CONTEXT* ctx = m_host.Load("int f() { char a[8]; a[0] = 65; a[7] = 65; }\n"
                                      "int main() { char a[8]; a[0] = 66; a[7] = 66; f(); }");
    // The context lies at the start of the heap, so its address is also the base for offsets into
    // the heap.
    const U8* heap = reinterpret_cast<const U8*>(ctx);
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    // The frames also hold entries with pointers, whose bytes may happen to equal the markers.
    EXPECT_GE(std::count(heap + SCRIPT_HEAP_SIZE - 1024, heap + SCRIPT_HEAP_SIZE, 66), 2);
    EXPECT_GE(std::count(heap + SCRIPT_HEAP_SIZE - 1024, heap + SCRIPT_HEAP_SIZE, 65), 2);
    // This index is one past the heap area, the byte that a frame reaching too high would
    // overwrite first.
    EXPECT_EQ(heap[SCRIPT_HEAP_SIZE], 0);
}

} // namespace
