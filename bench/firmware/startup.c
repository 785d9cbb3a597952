/* Start-up code of the check programs: vector table, data copy, bss clear, constructors, main. */
#include <stdint.h>

/* Prepares memory before main: copies initialised data from its load address, zeroes bss, runs the
   constructors, then calls main and loops if it returns. The extern symbols matter only by their
   addresses. */
extern uint32_t __stack_top, __data_load, __data_start, __data_end, __bss_start, __bss_end;
void* __dso_handle = 0;
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void Reset_Handler(void);

static void Default_Handler(void)
{
    for (;;) {
    }
}

__attribute__((section(".isr_vector"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void)) & __stack_top, Reset_Handler, Default_Handler, Default_Handler};

void Reset_Handler(void)
{
    uint32_t* src = &__data_load;
    for (uint32_t* dst = &__data_start; dst < &__data_end;)
        *dst++ = *src++;
    for (uint32_t* dst = &__bss_start; dst < &__bss_end;)
        *dst++ = 0;
    /* Constructors may use globals, so they run after the copy and the clear. */
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++)
        (*f)();
    main();
    for (;;) {
    }
}
