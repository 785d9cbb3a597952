// Shared by gc_main.cpp and gc_util.cpp, which include it under two spellings of its path.
#pragma once

namespace app {

extern int g_samples[8];
int check(int v);
int Accumulate(int v);
int Filter(const int* values, int n, int lo, int hi);
double Mix(double a, int b);
int Hash(int v);
int Weigh(const int* v, int n, int k);

// Out of line in both units: the linker keeps one copy and drops the other.
__attribute__((noinline)) inline int Scale(int v, int f)
{
    return v * f + (v >> 2);
}

template <typename T> inline T Clamp(T v, T lo, T hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

static inline int Twice(int v)
{
    return v + v;
}

static inline int Quad(int v)
{
    return Twice(Twice(v));
}

} // namespace app
