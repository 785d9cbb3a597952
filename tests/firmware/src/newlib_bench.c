/* A C program on newlib, built at -O2, as firmware usually is: sorting, formatting, string
 * and checksum work from reset to WorkDone, then WRITES characters through semihosting,
 * one call each, and BenchDone. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each round refills the array from a running generator, sorts it, prints every eighth value as
   comma-separated text and folds that text into one checksum. The seed and checksum carry across
   rounds, so the final value depends on all of them. Character output starts only after WorkDone,
   which keeps host calls out of the computing phase. */
#define COUNT 3000
#define ROUNDS 12
#define WRITES 1000

static int32_t s_aValue[COUNT];
static char s_text[COUNT * 4];
volatile uint32_t g_checksum;

static int Compare(const void* a, const void* b)
{
    int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
    /* Comparing instead of subtracting cannot overflow, whatever the two values. */
    return (x > y) - (x < y);
}

static uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc)
{
    /* Inverting on entry and exit lets a returned checksum be passed back in to continue over more
       data. */
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

__attribute__((noinline)) void WorkDone(void) { __asm__ volatile("" ::: "memory"); }

__attribute__((noinline)) void BenchDone(void)
{
    for (;;) {
    }
}

static void SemihostWriteChar(char c)
{
    register uint32_t op __asm__("r0") = 0x03; /* SYS_WRITEC */
    register const char* arg __asm__("r1") = &c;
    /* The memory clobber makes the compiler store c before the trap, since the host reads it
       through r1. */
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

int main(void)
{
    uint32_t seed = 12345u, crc = 0;
    for (int round = 0; round < ROUNDS; round++) {
        for (int i = 0; i < COUNT; i++) {
            seed = seed * 1103515245u + 12345u;
            s_aValue[i] = (int32_t)(seed >> 8) % 100000;
        }
        qsort(s_aValue, COUNT, sizeof(s_aValue[0]), Compare);
        size_t len = 0;
        for (int i = 0; i < COUNT / 8; i++)
            len += (size_t)snprintf(s_text + len, sizeof(s_text) - len, "%ld,", (long)s_aValue[i * 8]);
        crc = Crc32((const uint8_t*)s_text, strlen(s_text), crc);
        memmove(s_text, s_text + 1, len);
    }
    g_checksum = crc;
    WorkDone();
    for (int i = 0; i < WRITES; i++)
        SemihostWriteChar((char)('a' + i % 26));
    BenchDone();
    return 0;
}
