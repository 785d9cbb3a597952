// C++ firmware linked with unused-section removal: debug information of dropped code stays
// behind at address 0, where the flash starts.
#include "gc_shared.h"

extern "C" int gc_types_use(void);

namespace app {

int g_samples[8] = {3, 9, -4, 12, 7, 0, 25, -1};
volatile int g_sink;

int Accumulate(int v)
{
    return Quad(v) + 1;
}

int Filter(const int* values, int n, int lo, int hi)
{
    int sum = 0;
    for (int i = 0; i < n; i++) {
        const int v = Clamp(values[i], lo, hi);
        if (v == lo) g_sink = i;
        sum += Scale(v, 3);
    }
    return sum;
}

// Inline-only, and its one instance starts where Hash starts.
static inline int Mask(int v)
{
    return (v & 0xff) ^ 0x5a;
}

__attribute__((noinline)) int Hash(int v)
{
    return Mask(v) * 31 + (v >> 8);
}

static inline int Weight(int x, int k)
{
    int w = x * k;
    if (w > 100) w = 100 + (w - 100) / 4;
    return w ^ (x >> 1);
}

__attribute__((noinline)) int Weigh(const int* v, int n, int k)
{
    int acc = 0;
    for (int i = 0; i < n; i++)
        acc += Weight(v[i], k) + Weight(v[n - 1 - i], k + 1);
    return acc;
}

// Never called: removed by the linker.
int Unused(int v)
{
    int total = 0;
    for (int i = 0; i < v; i++)
        total += Scale(i, v) + Clamp(i, 2, 9);
    return total;
}

} // namespace app

int main(void)
{
    int total = app::Filter(app::g_samples, 8, 0, 20);
    total += app::Accumulate(total);
    total += app::check(total);
    total += app::Hash(total) + app::Weigh(app::g_samples, 8, total & 3);
    total += int(app::Mix(1.5, total));
    app::g_sink = total + gc_types_use();
    for (;;) {
    }
}
