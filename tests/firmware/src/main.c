/* First unit of the C fixtures: globals, statics, recursion, calls through pointers. */
#include "common.h"
#include "probe/KvtLayout.h"

KVT_CONTROL_BLOCK _HALVIK_KVT; /* real-time terminal control block */
int g_counter = 5;
const char g_text[] = "fixture";
static int count; /* same name as a static in util.c */
volatile int g_sink;

int Add(int a, int b) { return a + b; }

int Sub(int a, int b) { return a - b; }

int Apply(BINARY_OP op, int a, int b) { return op(a, b); /* call through a function pointer */ }

int Factorial(int n)
{
    if (n <= 1) return 1;
    return n * Factorial(n - 1); /* recursion */
}

/* 20 calls deep when started with 20. */
int Chain(int depth)
{
    if (depth == 0) return g_sink;
    return Chain(depth - 1) + 1;
}

int FillBuffer(int seed)
{
    uint8_t buffer[600]; /* large local buffer */
    int sum = 0;
    for (int i = 0; i < (int)sizeof(buffer); i++) buffer[i] = (uint8_t)(seed + i);
    for (int i = 0; i < (int)sizeof(buffer); i += 7) sum += buffer[i];
    return sum;
}

int CountCalls(void)
{
    static int calls; /* static local */
    calls++;
    count += calls;
    return calls;
}

int main(void)
{
    int total = 0;
    g_op = Add;
    for (int i = 0; i < 3; i++) {
        total += Apply(g_op, i, g_counter);
        total += Apply(Sub, total, i);
        total = Clamp(total, -1000, 1000);
        total += Factorial(5);
        total += Chain(20);
        total += FillBuffer(i);
        total += CountCalls();
        total += (int)Mix(total, (REAL)1.5);
        total += (int)UtilCount();
        TypesTouch();
    }
    g_sink = total + g_text[0] + count;
    for (;;) {
    }
}
