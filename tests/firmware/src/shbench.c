/* The semihosting benchmark's program: many short lines through printf (a host call each), then
   characters written one per call, and the exit. */
#include <stdio.h>
#include <stdlib.h>

#define SHBENCH_LINES 400
#define SHBENCH_CHARS 400

int main(void)
{
    for (int i = 0; i < SHBENCH_LINES; i++) {
        printf("line %d\n", i);
    }
    /* Unbuffered: every character is a call of its own. */
    setvbuf(stdout, NULL, _IONBF, 0);
    for (int i = 0; i < SHBENCH_CHARS; i++) {
        putchar(i % 64 == 63 ? '\n' : 'a' + i % 26);
    }
    exit(0);
}
