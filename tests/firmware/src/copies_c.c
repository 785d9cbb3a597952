/* The C unit: its own copy of Clip, Scale with a constant-argument clone, Sum with a clone that
   takes the used field of a structure alone. */
#include "copies.h"

volatile int g_sink;
int (*volatile g_clipC)(int) = Clip;

__attribute__((noinline)) int Scale(int v, int k)
{
    int acc = 0;
    for (int i = 0; i < k; i++)
        acc += (v >> i) ^ g_sink;
    return acc;
}

__attribute__((noinline)) static int Sum(const struct Pair* p)
{
    g_sink = p->a;
    return p->a * 3;
}

int UnitC(int v)
{
    struct Pair p = {v, v + 1};
    int r = Scale(v, 5) + Scale(v + 1, 5);
    r += Sum(&p);
    return g_clipC(r) + Clip(v);
}
