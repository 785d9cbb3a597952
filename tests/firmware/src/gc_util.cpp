// Second C++ unit of the garbage-collected firmware; its copy of Scale is the one dropped or kept.
#include "../src/gc_shared.h"

namespace app {

int check(int v)
{
    const int q = Quad(v & 7);
    return Scale(q, 5) - Clamp(v, -100, 100);
}

double Mix(double a, int b)
{
    return a * b + 0.5;
}

// Never called: removed by the linker.
int Spare(int v)
{
    return Scale(v, 7) + Twice(v);
}

} // namespace app
