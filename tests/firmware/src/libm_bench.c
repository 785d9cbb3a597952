/* A C program on newlib's libm and libgcc, built at -O2: single and double precision
 * functions, 64-bit division and block copies from reset to WorkDone. Built for soft and
 * hardware floating point; the FPU, when used, is enabled before any function that saves
 * its registers runs. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#define COUNT 400
#define ROUNDS 8

static float s_aIn[COUNT];
static double s_aOut[COUNT];
static uint8_t s_aBuffer[2][4096];
volatile uint32_t g_checksum;
volatile double g_sum;

__attribute__((noinline)) void WorkDone(void) { __asm__ volatile("" ::: "memory"); }

__attribute__((noinline)) static void Run(void)
{
    uint32_t seed = 2024u, check = 0;
    double sum = 0;
    for (int round = 0; round < ROUNDS; round++) {
        for (int i = 0; i < COUNT; i++) {
            seed = seed * 1664525u + 1013904223u;
            s_aIn[i] = (float)(seed >> 8) / 16777216.0f * 6.0f - 3.0f;
        }
        for (int i = 0; i < COUNT; i++) {
            float x = s_aIn[i];
            s_aOut[i] = sinf(x) * cosf(x) + expf(x * 0.5f) + sqrtf(fabsf(x));
            sum += log(1.0 + fabs(s_aOut[i])) + atan2(s_aOut[i], 1.5) + pow(1.01, (double)x);
        }
        uint64_t acc = 0x123456789ABCDEFull + seed;
        for (int i = 1; i < COUNT; i++) {
            acc = acc * 6364136223846793005ull + 1442695040888963407ull;
            check += (uint32_t)(acc / (uint64_t)(i * 7919u + 13u)) ^ (uint32_t)(acc % 1000003u);
        }
        for (int i = 0; i < 16; i++) {
            memcpy(s_aBuffer[i & 1], s_aBuffer[(i + 1) & 1] + (i & 7), sizeof(s_aBuffer[0]) - 8);
            memset(s_aBuffer[(i + 1) & 1], i, 1024 + i);
            check += (uint32_t)memcmp(s_aBuffer[0], s_aBuffer[1], sizeof(s_aBuffer[0]));
        }
    }
    g_checksum = check;
    g_sum = sum;
}

int main(void)
{
#if defined(__ARM_FP)
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20; /* CPACR: CP10 and CP11 full access */
    __asm__ volatile("dsb\n isb" ::: "memory");
#endif
    Run();
    WorkDone();
    for (;;) {
    }
    return 0;
}
