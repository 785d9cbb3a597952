/* Prints lines through the C library's semihosting console and ends through exit. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#ifndef EXIT_CODE
#define EXIT_CODE 0
#endif

volatile unsigned g_counter;
volatile clock_t g_ticks;

static unsigned Square(unsigned n)
{
    g_counter += n;
    return n * n;
}

int main(void)
{
    printf("Semihosting fixture\n");
    for (unsigned i = 1; i <= 5; i++) {
        printf("line %u: %u squared is %u\n", i, i, Square(i));
    }
#ifdef CALL_CLOCK
    /* What the clock answers differs between hosts: only the call is shown. */
    g_ticks = clock();
    printf("clock() called\n");
#endif
    printf("counter %u, exit %d\n", g_counter, EXIT_CODE);
    exit(EXIT_CODE);
}
