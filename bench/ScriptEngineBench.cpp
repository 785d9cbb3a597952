// A project-script loop of 1,000,000 iterations (arithmetic, a comparison and a native call)
// against the same loop in C++ calling the same native through a pointer, in one run. As in a
// loaded project, about 400 constants and natives are registered before the loop's native.
// Goal: the script loop under 1 s in the release build.
#include "script/TvScriptEngine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr int ITERATIONS = 1000000;

// Carries the script's sum out to main: the script hands n to Result, which stores it here, and
// main compares it with the C++ loop's sum.
I64 g_result = 0;

// Returns the low three bits of its argument, 0 to 7, so each sum depends on every x along the way
// and stays at or below 7,000,000.
int Native(const U64* args, int count)
{
    return int(args[0] & 7);
}
// The comma expression stores the sum and then returns 0 to the script.
int Result(const U64* args, int count)
{
    return g_result = I64(args[0]), 0;
}
int Other(const U64* args, int count)
{
    return 0;
}

void OnError(const char* message, U32 line, const char*)
{
    std::printf("script error: %s (line %u)\n", message, line);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The 1000000 here must equal ITERATIONS, and the loop body must match RunNative step for step, or
// the two sums differ and main returns 1.
const char* const SCRIPT = "int main() {\n"
                           "  int i; int x; int n;\n"
                           "  i = 0; x = 0; n = 0;\n"
                           "  while (i < 1000000) {\n"
                           "    x = x + i * 3;\n"
                           "    if (x > 100000) { x = x - 100000; }\n"
                           "    n = n + Bench.Native(x);\n"
                           "    i += 1;\n"
                           "  }\n"
                           "  Bench.Result(n);\n"
                           "}\n";

// At i = 258 x reaches 100233 and drops to 233. Once i * 3 passes 100000, from i = 33334, the
// single subtraction no longer keeps up and x grows past 32 bits, hence I64.
I64 RunNative(SCRIPT_NATIVE_FUNC native)
{
    I64 x = 0, n = 0;
    for (I64 i = 0; i < ITERATIONS; ++i) {
        x = x + i * 3;
        if (x > 100000) x = x - 100000;
        const U64 args[1] = {U64(x)};
        n = n + native(args, 1);
    }
    return n;
}

} // namespace

int main()
{
    TvScript_SetEngine(TvScript_CreateEngine());
    SCRIPT_CONTEXT* ctx = TvScript_Init(SCRIPT, OnError);
    for (int i = 0; i < 300; ++i)
        TvScript_AddConstant(ctx, ("BENCH_CONSTANT_" + std::to_string(i)).c_str(), i);
    for (int i = 0; i < 100; ++i) {
        const std::string prototype =
            "__api__ int Bench.Command" + std::to_string(i) + "(int v, const char* s);";
        TvScript_RegisterApiFunction(ctx, prototype.c_str(), Other);
    }
    TvScript_RegisterApiFunction(ctx, "__api__ int Bench.Native(int v);", Native);
    TvScript_RegisterApiFunction(ctx, "__api__ int Bench.Result(int n);", Result);
    // Parsing is finished before the clocks start, so the script's time covers only the call of
    // main.
    if (TvScript_Parse(ctx) != 0) return 1;

    auto start = std::chrono::steady_clock::now();
    // Processor time is taken beside wall time, to show how much of the wait was the process's own
    // work.
    const std::clock_t cpuStart = std::clock();
    const int status = TvScript_CallFunction("main");
    const double script = Seconds(start);
    const double scriptCpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    start = std::chrono::steady_clock::now();
    SCRIPT_NATIVE_FUNC volatile pointer = Native; // called through the pointer, never inlined
    const I64 expected = RunNative(pointer);
    const double native = Seconds(start);

    std::printf("script loop: %.3f s, %.3f s processor time (result %lld, status %d)\n", script, scriptCpu,
                g_result, status);
    std::printf("C++ loop:    %.6f s (result %lld)\n", native, expected);
    std::printf("ratio:       %.0f\n", native > 0 ? script / native : 0.0);
    std::printf("goal:        script loop under 1 s: %s\n", script < 1.0 ? "met" : "missed");
    TvScript_SetEngine(nullptr);
    // The exit code reports correctness only: a missed time goal is printed but still returns 0.
    return status == 0 && g_result == expected ? 0 : 1;
}
