/* clang -O2 with hardware floating point: Keep holds a float in s16 across a call, so its prologue
 * saves d8, which the call-frame information names as DWARF register 264. */
#include <stdint.h>

#define SCB_CPACR (*(volatile uint32_t*)0xE000ED88u)

volatile float g_gain = 1.5f;
volatile float g_out;

__attribute__((noinline)) float Scale(float v)
{
    return v * g_gain;
}

__attribute__((noinline)) float Keep(float x)
{
    float y = Scale(x);
    return y * x + x;
}

/* In a function of its own: the compiler may schedule main's floating-point instructions ahead of
 * a store to CPACR in main, and the first one faults while the FPU is off. */
__attribute__((noinline)) void EnableFpu(void)
{
    SCB_CPACR |= 0xFu << 20; /* CP10 and CP11: full access */
    __asm volatile("dsb\n\tisb" ::: "memory");
}

int main(void)
{
    EnableFpu();
    g_out = Keep(2.0f);
    for (;;) {
    }
}
