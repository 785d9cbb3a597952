/* Runnable Cortex-M3 demo: SysTick interrupt, semihosting and ITM output, the real-time
 * terminal, a counting loop and a small call chain. */
#include <stdint.h>

#include "probe/target/kvt.h"

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)
#define ITM_PORT0 (*(volatile uint32_t*)0xE0000000u)
#define ITM_TER (*(volatile uint32_t*)0xE0000E00u)
#define ITM_TCR (*(volatile uint32_t*)0xE0000E80u)

volatile uint32_t g_ticks;   /* incremented by the SysTick handler */
volatile uint32_t g_counter; /* incremented by the main loop */
volatile uint32_t g_result;

void SysTick_Handler(void) { g_ticks++; }

/* SYS_WRITE0: write a NUL-terminated string to the debugger's console. */
static void SemihostWrite(const char* text)
{
    register uint32_t op __asm__("r0") = 0x04;
    register const char* arg __asm__("r1") = text;
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

static void ItmWrite(const char* text)
{
    if (!(ITM_TCR & 1u) || !(ITM_TER & 1u)) return; /* ITM or port 0 disabled */
    while (*text) {
        while (ITM_PORT0 == 0) {
        }
        *(volatile uint8_t*)&ITM_PORT0 = (uint8_t)*text++;
    }
}

__attribute__((noinline)) uint32_t Leaf(uint32_t v) { return v * 3u + 1u; }

__attribute__((noinline)) uint32_t Middle(uint32_t v) { return Leaf(v) + Leaf(v + 1u); }

__attribute__((noinline)) uint32_t Top(uint32_t v) { return Middle(v) ^ g_ticks; }

int main(void)
{
    KVT_Init();
    SYST_RVR = 999u;
    SYST_CVR = 0u;
    SYST_CSR = 7u; /* processor clock, interrupt, enable */
    SemihostWrite("Hello from semihosting\n");
    ItmWrite("Hello from ITM\n");
    KVT_Write("Hello from KVT\n", 15u);
    for (;;) {
        g_counter++;
        g_result = Top(g_counter);
    }
}
