/* IT blocks of every length with then/else mixes, conditions true and false, some of
 * them 32-bit and one ending in a branch, in a loop that SysTick can interrupt anywhere.
 * r0 at reset is the SysTick reload (0: SysTick stays off); the debugger sets it. The
 * loop runs ITERATIONS times, leaves its checksum in r4 and stops at BKPT 0x01. The
 * SysTick handler changes the flags and r0-r3, so an exception that loses the IT state
 * or the flags spoils the checksum. VfpStart and StoreUnmapped are entered by moving the
 * PC: a floating-point instruction (CPACR decides) and a store to a hole in the memory map. */
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

    .equ ITERATIONS, 64

    .section .isr_vector, "a"
    .word __stack_top
    .word Reset_Handler
    .word Fault_Handler     /* NMI */
    .word Fault_Handler     /* HardFault */
    .word Fault_Handler     /* MemManage */
    .word Fault_Handler     /* BusFault */
    .word Fault_Handler     /* UsageFault */
    .word 0, 0, 0, 0
    .word Fault_Handler     /* SVCall */
    .word Fault_Handler     /* DebugMonitor */
    .word 0
    .word Fault_Handler     /* PendSV */
    .word SysTick_Handler

    .bss
    .align 2
    .global g_ticks
g_ticks:
    .space 4

    .text
    .thumb_func
    .global Reset_Handler
    .type Reset_Handler, %function
Reset_Handler:
    ldr r1, =g_ticks
    movs r2, #0
    str r2, [r1]
    cbz r0, 1f
    ldr r1, =0xE000E010
    str r0, [r1, #4]        /* SYST_RVR */
    str r2, [r1, #8]        /* SYST_CVR */
    movs r2, #7
    str r2, [r1]            /* SYST_CSR: enabled, interrupt, core clock */
1:  movs r4, #0
    movs r5, #0
    movs r6, #ITERATIONS

    .thumb_func
    .global ItLoop
ItLoop:
    and r0, r5, #3
    cmp r0, #1
    it eq                   /* 1 instruction */
    addeq r4, r4, #1
    ite hi                  /* then, else */
    addhi r4, r4, #2
    addls r4, r4, #3
    cmp r0, #2
    itet ge                 /* then, else, then */
    addge r4, r4, #5
    sublt r4, r4, #1
    eorge r4, r4, r5
    tst r5, #1
    itete ne                /* 4 instructions, 32-bit ones among them */
    addne.w r4, r4, #0x100
    addeq.w r4, r4, #0x200
    lslne r4, r4, #1
    lsreq r4, r4, #1
    cmp r0, #3
    ittt lt                 /* then, then, then */
    addlt r4, r4, r0
    addlt r4, r4, r0
    eorlt.w r4, r4, #0x55
    cmp r0, #0
    iteee eq                /* then, else, else, else */
    moveq r1, #9
    movne r1, #4
    addne r4, r4, r1
    rorne r4, r4, #3
    adds r5, r5, #1
    cmp r5, r6
    it ne                   /* a block that ends in a branch */
    bne ItLoop
    .global ItDone
ItDone:
    bkpt 0x01
    b ItDone
    .size Reset_Handler, . - Reset_Handler

    .thumb_func
    .global VfpStart
    .type VfpStart, %function
VfpStart:
    vmov s0, r0
    vadd.f32 s1, s0, s0
    bkpt 0x02
    .size VfpStart, . - VfpStart

    .thumb_func
    .global StoreUnmapped
    .type StoreUnmapped, %function
StoreUnmapped:
    ldr r1, =0x30000010
    str r0, [r1]
    bkpt 0x03
    .size StoreUnmapped, . - StoreUnmapped

    .thumb_func
    .global SysTick_Handler
    .type SysTick_Handler, %function
SysTick_Handler:
    ldr r0, =g_ticks
    ldr r1, [r0]
    adds r1, r1, #1
    str r1, [r0]
    movs r2, #0
    cmp r2, #1              /* flags: N set, Z and C clear */
    mov r3, #0xFFFFFFFF
    bx lr
    .size SysTick_Handler, . - SysTick_Handler

    .thumb_func
    .global Fault_Handler
    .type Fault_Handler, %function
Fault_Handler:
    bkpt 0x04
    b Fault_Handler
    .size Fault_Handler, . - Fault_Handler
    .pool
