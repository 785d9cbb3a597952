/* A printing program: short numbered lines through printf (one host call each, stdout being line
   buffered on the console), then the exit. Built with 16,000 lines and with none: the quiet build
   is the same program's start-up and exit alone. */
#include <stdio.h>
#include <stdlib.h>

#ifndef SHLINES_COUNT
#define SHLINES_COUNT 16000
#endif

/* Read at run time, so that the quiet build links and starts the same library code. */
volatile int g_lines = SHLINES_COUNT;

int main(void)
{
    for (int i = 0; i < g_lines; i++) {
        printf("line %d\n", i);
    }
    exit(0);
}
