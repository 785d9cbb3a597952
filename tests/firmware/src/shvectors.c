/* Vector table of the library-started semihosting fixtures: the library's own _start resets. */
#include <stdint.h>

extern uint32_t __stack;
void _start(void);

static void Fault(void)
{
    for (;;) {
    }
}

__attribute__((section(".isr_vector"), used)) void (*const g_shVectors[16])(void) = {
    (void (*)(void))&__stack,
    _start,
    Fault,
    Fault,
    Fault,
    Fault,
    Fault,
    0,
    0,
    0,
    0,
    Fault,
    Fault,
    0,
    Fault,
    Fault,
};
