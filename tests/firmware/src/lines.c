/* Source lines and breakpoints: functions that take arguments, a loop, a call chain and a
 * macro-heavy unit (built at -O0 and at -Os with -g3). */
#include <stdint.h>

#define SCALE(x) ((x) * 3u + 1u)
#define CLAMP(v, lo, hi) ((v) < (lo) ? (lo) : (v) > (hi) ? (hi) : (v))

volatile uint32_t g_sink;
volatile uint32_t g_rounds;

struct Pair
{
    uint32_t a;
    uint32_t b;
};

__attribute__((noinline)) uint32_t Scale(uint32_t value, uint32_t factor)
{
    uint32_t scaled = SCALE(value);
    scaled *= factor;
    return scaled;
}

__attribute__((noinline)) uint32_t Clamp(uint32_t value, uint32_t lo, uint32_t hi)
{
    return CLAMP(value, lo, hi);
}

__attribute__((noinline)) uint32_t SumPair(const struct Pair* pair, int negate)
{
    uint32_t sum = pair->a + pair->b;
    if (negate)
        sum = 0u - sum;
    return sum;
}

__attribute__((noinline)) uint32_t Chain(uint32_t seed, uint8_t steps, uint16_t limit)
{
    uint32_t acc = seed;
    for (uint8_t i = 0; i < steps; i++) {
        acc = Scale(acc, i + 1u);
        acc = Clamp(acc, 1u, limit);
    }
    return acc;
}

static uint32_t Twice(uint32_t v)
{
    return v + v;
}

int main(void)
{
    struct Pair pair = {3u, 4u};
    uint32_t total = 0;
    for (;;) {
        total += Chain(g_rounds, 3u, 1000u);
        total += SumPair(&pair, (int)(total & 1u));
        total = Twice(total);
        g_sink = total;
        g_rounds++;
    }
}
