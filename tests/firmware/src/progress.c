/* A program whose state tells how far it ran, for comparing runs of the simulated core stop by
 * stop: each pass of main's loop formats a line with newlib's snprintf, mixes it into g_state
 * with a CRC, and then counts g_progress. Built three ways:
 *  - plain: no timer;
 *  - TICK_RELOAD=999: SysTick interrupts every 1,000 cycles; its handler counts g_ticks and
 *    changes g_mix, which the next pass mixes in, so the state depends on the instruction
 *    each interrupt came at;
 *  - PRINT: every PRINT_EVERY passes the line goes out through semihosting SYS_WRITE0.
 * After PASSES passes a last line (always printed in the PRINT build) and `bkpt 0x01` at Done. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define PASSES 3000
#define PRINT_EVERY 100

volatile uint32_t g_progress;
volatile uint32_t g_ticks;
volatile uint32_t g_mix = 1;
uint32_t g_state[32];
static char s_line[64];

void SysTick_Handler(void)
{
    g_ticks++;
    g_mix = g_mix * 31u + g_progress;
}

__attribute__((noinline)) void Done(void)
{
    __asm__ volatile("bkpt 0x01");
    for (;;) {
    }
}

static void Write0(const char* s)
{
    register uint32_t op __asm__("r0") = 0x04; /* SYS_WRITE0 */
    register const char* arg __asm__("r1") = s;
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

static uint32_t Crc32(const char* p, size_t n, uint32_t crc)
{
    crc = ~crc;
    while (n--) {
        crc ^= (uint8_t)*p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

__attribute__((noinline)) static void Pass(uint32_t i)
{
    uint32_t mix = g_mix;
    int len = snprintf(s_line, sizeof(s_line), "pass %lu state %08lx mix %08lx\n", (unsigned long)i,
                       (unsigned long)g_state[i % 32], (unsigned long)mix);
    uint32_t crc = Crc32(s_line, (size_t)len, mix);
    for (int k = 0; k < 32; k++)
        g_state[k] = g_state[k] * 1103515245u + crc + (uint32_t)k;
    memmove(&g_state[1], &g_state[0], sizeof(g_state) - sizeof(g_state[0]));
    g_state[0] = crc;
}

int main(void)
{
#ifdef TICK_RELOAD
    *(volatile uint32_t*)0xE000E014u = TICK_RELOAD; /* SYST_RVR */
    *(volatile uint32_t*)0xE000E018u = 0;           /* SYST_CVR */
    *(volatile uint32_t*)0xE000E010u = 7;           /* SYST_CSR: enabled, interrupt, core clock */
#endif
    for (uint32_t i = 0; i < PASSES; i++) {
        Pass(i);
        g_progress = i + 1;
#ifdef PRINT
        if (i % PRINT_EVERY == 0) Write0(s_line);
#endif
    }
    snprintf(s_line, sizeof(s_line), "done %lu %08lx %lu\n", (unsigned long)g_progress, (unsigned long)g_state[0],
             (unsigned long)g_ticks);
#ifdef PRINT
    Write0(s_line);
#endif
    Done();
    return 0;
}
