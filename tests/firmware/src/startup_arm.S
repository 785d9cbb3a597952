/* Start-up code of the ARM7TDMI and Cortex-R4 fixtures: ARM-state vectors at address 0. */
    .file "startup_arm.S"
    .syntax unified
    .arm
    .section .vectors, "ax"
    .global _vectors
    .type _vectors, %function
_vectors:
    ldr pc, =Reset_Handler
    b .             /* undefined instruction */
    b .             /* software interrupt */
    b .             /* prefetch abort */
    b .             /* data abort */
    nop
    b .             /* IRQ */
    b .             /* FIQ */
    .size _vectors, . - _vectors
    .ltorg

    .text
    .global Reset_Handler
    .type Reset_Handler, %function
Reset_Handler:
    ldr sp, =__stack_top
    ldr r0, =__data_load
    ldr r1, =__data_start
    ldr r2, =__data_end
1:  cmp r1, r2
    ldrlo r3, [r0], #4
    strlo r3, [r1], #4
    blo 1b
    ldr r1, =__bss_start
    ldr r2, =__bss_end
    mov r3, #0
2:  cmp r1, r2
    strlo r3, [r1], #4
    blo 2b
    ldr r0, =main
    mov lr, pc
    bx r0
3:  b 3b
    .size Reset_Handler, . - Reset_Handler
    .ltorg
