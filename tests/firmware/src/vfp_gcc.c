/* C -O2 with hardware floating point, built by GCC: floats in single-precision registers (DWARF
 * registers 64 to 95), kept across calls in s16 and up, which a callee saves on its stack as d8
 * (DWARF register 264). */
#include <stdint.h>

#define SCB_CPACR (*(volatile uint32_t*)0xE000ED88u)

volatile float g_gain = 1.5f;
volatile float g_sink;

__attribute__((noipa)) float Scale(float v)
{
    g_sink = v;
    return v * g_gain;
}

__attribute__((noipa)) float Keep(float x)
{
    float y = Scale(x + 1.0f);
    return x * y + Scale(y);
}

/* Before main's first floating-point instruction, which the compiler may schedule early. */
__attribute__((noinline)) void EnableFpu(void)
{
    SCB_CPACR |= 0xFu << 20; /* CP10 and CP11: full access */
    __asm volatile("dsb\n\tisb" ::: "memory");
}

__attribute__((noinline)) float Run(void)
{
    float a = g_gain;
    float b = Keep(a * 2.0f);
    return a + b;
}

int main(void)
{
    EnableFpu();
    g_sink = Run();
    for (;;) {
    }
}
