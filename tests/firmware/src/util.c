/* Second unit: the shared inline helper, a second static 'count', split locals, inlining. */
#include "common.h"

static int count; /* same name as a static in main.c */

/* Only ever inlined at -O2. */
static inline int Square(int v) { return v * v; }

static inline int SumSquares(int a, int b) { return Square(a) + Square(b); /* nested inline */ }

__attribute__((noinline)) long long Mix(long long a, REAL b)
{
    long long wide = a * 3 + (long long)b; /* 64-bit local, split into register pieces */
    REAL scaled = b * (REAL)a;             /* double local */
    int clamped = Clamp((int)wide, -50000, 50000);
    count += SumSquares(clamped & 0xF, (int)scaled & 0x7);
    return wide + (long long)scaled + count;
}

__attribute__((noinline)) uint32_t UtilCount(void)
{
    count++;
    return (uint32_t)count;
}
