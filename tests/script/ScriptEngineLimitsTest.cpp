/*
 * Checks the limits that keep a script from running or nesting without end: the execution limit,
 * the nesting budget and the stack that the budget may cost. Scripts are generated by repeating a
 * fragment, and two extra natives help: one passes its argument through so that calls can be
 * nested, the other notes how low the stack has reached. The stack figures assume a stack that
 * grows downwards.
 */
#include "ScriptEngineFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

std::string Repeat(const std::string& text, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += text;
    return s;
}

// Lowest stack address seen by the probe native.
uintptr_t g_stackLow = UINTPTR_MAX;

int StackProbe(const U64*, int)
{
    // volatile keeps the variable in memory, so its address marks the current depth of the stack.
    volatile char here = 0;
    g_stackLow = std::min(g_stackLow, reinterpret_cast<uintptr_t>(&here));
    return 0;
}

int Identity(const U64* args, int)
{
    return int(args[0]);
}

class ScriptEngineLimitsTest : public ::testing::Test
{
protected:
    ScriptEngineLimitsTest()
    {
        // The host registers these at each load, so the tests need no registration of their own.
        m_host.m_natives = {{"__api__ int Probe();", StackProbe}, {"__api__ int Id(int v);", Identity}};
    }

    SCRIPT_RUN Run(const std::string& text) { return m_host.Run(text); }

    CScriptHost m_host;
};

TEST_F(ScriptEngineLimitsTest, EndlessLoopsReachTheExecutionLimit)
{
    EXPECT_EQ(SCRIPT_EXECUTION_LIMIT, 100000000u);
    const char* loops[] = {
        "int main() {\n  while (1) { }\n}",
        "int main() {\n  do { } while (1);\n}",
        "int main() { int i; i = 0;\n  while (1) i += 1;\n}",
        "int f() {\n  while (1) { } }\nint main() { f(); }",
    };
    for (const char* text : loops) {
        const SCRIPT_RUN run = m_host.Run(text, "main", 10000);
        EXPECT_EQ(run.message, "Execution limit exceeded.") << text;
        EXPECT_EQ(run.line, 2) << text;
        EXPECT_EQ(run.call, -1);
    }
    // The count belongs to one call: a second call starts again from zero.
    SCRIPT_CONTEXT* ctx = m_host.Load("int main() { int i; i = 0; while (i < 100) i += 1; Out(i); }");
    TvScript_SetExecutionLimit(ctx, 250);
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    EXPECT_EQ(TvScript_CallFunction("main"), 0);
    EXPECT_EQ(m_host.m_run.outs, (std::vector<I64>{100, 100}));
    // The limit of 80 is below the 100 rounds of the loop, so this call has to stop before the
    // loop is done.
    TvScript_SetExecutionLimit(ctx, 80);
    EXPECT_EQ(TvScript_CallFunction("main"), -1);
    EXPECT_EQ(m_host.m_run.message, "Execution limit exceeded.");
}

TEST_F(ScriptEngineLimitsTest, DeepNestingIsRefused)
{
    const int n = 5000;
    const std::string cases[] = {
        "int main() {\n  Out(" + Repeat("(", n) + "1" + Repeat(")", n) + ");\n}",
        "int main() {\n  " + Repeat("{", n) + Repeat("}", n) + "\n}",
        "int main() {\n  Out(" + Repeat("1 - ", n) + "1);\n}",
        "int main() {\n  Out(" + Repeat("Id(", n) + "1" + Repeat(")", n) + ");\n}",
        "int main() {\n  " + Repeat("if (1) ", n) + "Out(1);\n}",
        "int main() {\n  " + Repeat("while (0) ", n) + "Out(1);\n}",
        "int main() {\n  if (0) { } " + Repeat("else if (0) { } ", n) + "\n}",
    };
    for (const std::string& text : cases) {
        const SCRIPT_RUN run = Run(text);
        EXPECT_EQ(run.message, "Nesting too deep.") << text.substr(0, 40);
        EXPECT_EQ(run.line, 2) << text.substr(0, 40);
        EXPECT_EQ(run.call, -1);
        // The budget must be given back after the error, or the next script on this engine would
        // start with less of it.
        EXPECT_EQ(m_host.Context()->engine->nesting, 0u);
    }
    // Parentheses far deeper than the budget in a body that is only skipped while loading.
    EXPECT_EQ(Run("int main() { }\nint g() { Out(" + Repeat("(", 200000) + "); }").message, "");
}

// The deepest nesting the budget allows, in each form, fits the main thread's stack with room
// to spare; measured here under the sanitizers, whose frames are the largest.
TEST_F(ScriptEngineLimitsTest, DeepestNestingFitsTheStack)
{
    struct FORM
    {
        const char* name;
        std::string (*make)(int depth);
    };
    const FORM forms[] = {
        {"parentheses", [](int d) { return "Out(" + Repeat("(", d) + "Probe()" + Repeat(")", d) + ");"; }},
        {"blocks", [](int d) { return Repeat("{", d) + "Probe();" + Repeat("}", d); }},
        {"operator chain", [](int d) { return "Out(" + Repeat("1 - ", d) + "Probe());"; }},
        {"native arguments",
         [](int d) { return "Out(" + Repeat("Id(", d) + "Probe()" + Repeat(")", d) + ");"; }},
        {"if chain", [](int d) { return Repeat("if (1) ", d) + "Probe();"; }},
        {"do chain", [](int d) { return Repeat("do ", d) + "Probe();" + Repeat(" while (0);", d); }},
    };
    // A local of the test's own frame serves as the upper end of the measurement.
    volatile char base = 0;
    const uintptr_t top = reinterpret_cast<uintptr_t>(&base);
    uintptr_t deepest = 0;
    for (const FORM& form : forms) {
        int depth = int(SCRIPT_MAX_NESTING);
        SCRIPT_RUN run;
        // The search starts 4 below the maximum and goes down by 4 until the script is accepted,
        // as the forms spend different amounts of the budget on each level.
        do {
            depth -= 4;
            // The probe only ever lowers this value, so without the reset a shallow form would
            // report the depth of an earlier one.
            g_stackLow = UINTPTR_MAX;
            run = Run("int main() {\n" + form.make(depth) + "\n}");
        } while (run.message == "Nesting too deep." && depth > 0);
        EXPECT_EQ(run.message, "") << form.name;
        // A form may spend about two levels of the budget on each repetition; one that needed
        // clearly more would fail here.
        EXPECT_GT(depth, int(SCRIPT_MAX_NESTING) / 2 - 8) << form.name;
        // The value changes only when Probe runs, so this shows that the innermost code was
        // reached.
        ASSERT_NE(g_stackLow, UINTPTR_MAX) << form.name;
        const uintptr_t used = top - g_stackLow;
        std::printf("%-18s depth %4d  stack %7zu bytes\n", form.name, depth, size_t(used));
        deepest = std::max(deepest, used);
    }
    // 64 nested calls, each nested as deep as the rest of the budget allows.
    std::string text = "int r(int n) { if (n < 63) { return r(n + 1); } " + Repeat("{", 1000) + "Probe();" +
                       Repeat("}", 1000) + " return 0; }\nint main() { r(1); }";
    g_stackLow = UINTPTR_MAX;
    SCRIPT_RUN run = Run(text);
    EXPECT_EQ(run.message, "");
    std::printf("%-18s stack %7zu bytes\n", "calls", size_t(top - g_stackLow));
    deepest = std::max(deepest, top - g_stackLow);
    // The bound is 4 MiB, or 4194304 bytes, for the deepest of the forms and the nested calls.
    EXPECT_LT(deepest, 4u << 20);
}

} // namespace
