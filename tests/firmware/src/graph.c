/* Runnable Cortex-M3 program for sampled variables: the SysTick handler changes globals of every
 * base kind as waves, main counts and calls a function with a stack local; a structure, an array
 * and a 16-byte union that a sampler cannot take as one value. */
#include <stdint.h>

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)

volatile int8_t g_s8;
volatile uint8_t g_u8;
volatile int16_t g_s16;
volatile uint16_t g_u16;
volatile int32_t g_s32;
volatile uint32_t g_u32;
volatile int64_t g_s64;
volatile uint64_t g_u64;
volatile float g_float;
volatile double g_double;
volatile struct {
    uint32_t low : 4;
    uint32_t mid : 7;
    uint32_t high : 21;
} g_bits;
volatile uint32_t* volatile g_pointer;
/* Two neighbouring words: sampled as one memory range. */
volatile uint32_t g_pair[2];
volatile uint32_t g_wordA;
volatile uint32_t g_wordB;
volatile uint32_t g_ticks;
volatile uint32_t g_counter;

struct Point {
    int32_t x;
    int32_t y;
};
volatile struct Point g_point;
volatile uint32_t g_array[4];
volatile union {
    uint8_t bytes[16];
    uint32_t words[4];
} g_union;

void SysTick_Handler(void)
{
    uint32_t t = ++g_ticks;
    int32_t tri = (int32_t)(t % 200u) - 100; /* triangle-like saw from -100 to 99 */
    g_s8 = (int8_t)tri;
    g_u8 = (uint8_t)t;
    g_s16 = (int16_t)(tri * 300);
    g_u16 = (uint16_t)(t * 7u);
    g_s32 = tri * 100000;
    g_u32 = t * 1000u;
    g_s64 = (int64_t)tri * 10000000000LL;
    g_u64 = (uint64_t)t * 10000000000ULL;
    g_float = (float)tri / 4.0f;
    g_double = (double)tri / 8.0;
    g_bits.low = t & 0xFu;
    g_bits.mid = (t >> 2) & 0x7Fu;
    g_bits.high = t;
    g_pointer = &g_array[t & 3u];
    g_wordA = t;
    g_wordB = t * 2u;
    g_pair[0] = t & 0xFFu;
    g_pair[1] = 0xFFu - (t & 0xFFu);
    g_point.x = tri;
    g_point.y = -tri;
    g_array[t & 3u] = t;
    g_union.words[t & 3u] = t;
}

__attribute__((noinline)) uint32_t Accumulate(uint32_t rounds)
{
    volatile uint32_t local = 0; /* lives on the stack while this function runs */
    for (uint32_t i = 0; i < rounds; ++i) local += g_ticks & 1u;
    return local;
}

int main(void)
{
    SYST_RVR = 999u;
    SYST_CVR = 0u;
    SYST_CSR = 7u; /* processor clock, interrupt, enable */
    for (;;) {
        g_counter++;
        Accumulate(100u);
    }
}
