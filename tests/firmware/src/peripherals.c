/* An ordinary board program: the start-up code switches on a UART and an LED register, then
 * the program prints through semihosting (SYS_WRITE0) and ends in Finished. The UART is the
 * MPS2 boards' CMSDK APB UART0 (DATA, STATE, CTRL, BAUDDIV); the LED register is the MPS2
 * FPGA I/O block's. Built for two layouts (peripherals.ld): MPS2-AN386 and an STM32F407. */
#include <stdint.h>

#define UART0_BASE 0x40004000u
#define UART_DATA (*(volatile uint32_t*)(UART0_BASE + 0x00u))
#define UART_STATE (*(volatile uint32_t*)(UART0_BASE + 0x04u))
#define UART_CTRL (*(volatile uint32_t*)(UART0_BASE + 0x08u))
#define UART_BAUDDIV (*(volatile uint32_t*)(UART0_BASE + 0x10u))
#define UART_STATE_TXFULL 1u
#define UART_CTRL_TXEN 1u
#define FPGAIO_LED0 (*(volatile uint32_t*)0x40028000u)

static const char s_banner[] = "UART ready\n";
uint32_t g_primes[25]; /* in .bss: the start-up code clears it */
uint32_t g_count = 0xFFFFFFFFu; /* in .data: the start-up code copies it */

static void SemihostWrite0(const char* text)
{
    register uint32_t op __asm__("r0") = 0x04;
    register const char* arg __asm__("r1") = text;
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

static void UartInit(void)
{
    UART_BAUDDIV = 25000000u / 115200u;
    UART_CTRL = UART_CTRL_TXEN;
    FPGAIO_LED0 = 1u;
}

static void UartWrite(const char* text)
{
    while (*text) {
        while (UART_STATE & UART_STATE_TXFULL) {
        }
        UART_DATA = (uint8_t)*text++;
    }
}

/* Decimal text of value into buffer (at least 11 bytes); returns the text. */
static char* Decimal(uint32_t value, char* buffer)
{
    char* p = buffer + 10;
    *p = 0;
    do {
        *--p = (char)('0' + value % 10u);
        value /= 10u;
    } while (value);
    return p;
}

static uint32_t CountPrimes(uint32_t limit)
{
    uint32_t n = 0;
    for (uint32_t v = 2; v < limit && n < sizeof(g_primes) / sizeof(g_primes[0]); v++) {
        uint32_t d = 2;
        while (d * d <= v && v % d)
            d++;
        if (d * d > v) g_primes[n++] = v;
    }
    return n;
}

__attribute__((noinline)) void Finished(void)
{
    for (;;) {
    }
}

int main(void)
{
    char text[11];
    UartInit();
    UartWrite(s_banner);
    SemihostWrite0("Hello from the board program\n");
    g_count = CountPrimes(100u);
    SemihostWrite0("primes below 100: ");
    SemihostWrite0(Decimal(g_count, text));
    SemihostWrite0(", the last ");
    SemihostWrite0(Decimal(g_primes[g_count - 1u], text));
    SemihostWrite0("\n");
    Finished();
    return 0;
}
