/* Cortex-M4F exception frames for the call-stack tests. SysTick interrupts, in turn: a thread on
 * the process stack with floating-point state (extended frame), the same with the process stack at
 * 4 mod 8 (extended frame and an alignment word), and a stretch on the main stack at 4 mod 8 (basic
 * frame and an alignment word). Each stretch runs until two ticks have passed inside it; the
 * program then stops at BKPT 0x01. */
#include <stdint.h>

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)
#define SCB_CPACR (*(volatile uint32_t*)0xE000ED88u)

volatile uint32_t g_ticks; /* incremented by the SysTick handler */
volatile float g_level;
uint32_t g_processStack[256] __attribute__((aligned(8)));

/* frames_cm4f.S */
void RunOnProcessStack(void (*thread)(void), uint32_t* top);
void OddFloatSpin(void);
void OddStackSpin(void);

void SysTick_Handler(void) { g_ticks++; }

/* Floating-point work on the process stack until two ticks have passed. */
__attribute__((noinline)) void FloatThread(void)
{
    const uint32_t start = g_ticks;
    float level = g_level;
    while (g_ticks - start < 2u) level = level * 0.5f + 1.0f;
    g_level = level;
}

int main(void)
{
    SCB_CPACR |= 0xFu << 20; /* CP10 and CP11: full access */
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    SYST_RVR = 499u;
    SYST_CVR = 0u;
    SYST_CSR = 7u; /* processor clock, interrupt, enable */
    RunOnProcessStack(FloatThread, &g_processStack[256]);
    RunOnProcessStack(OddFloatSpin, &g_processStack[256]);
    OddStackSpin();
    SYST_CSR = 0u;
    __asm__ volatile("bkpt 0x01");
    for (;;) {
    }
}
