/* Stack switching and stretches with SP at 4 mod 8 for frames_cm4f.c, with call-frame rules. */
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb
    .cfi_sections .debug_frame
    .text

/* RunOnProcessStack(thread, top): runs thread in thread mode on the process stack starting at
 * top, then goes back to the main stack (which also drops the floating-point context flag). The
 * frame is found through r4, which holds the main stack pointer while the thread runs. */
    .global RunOnProcessStack
    .type RunOnProcessStack, %function
    .thumb_func
RunOnProcessStack:
    .cfi_startproc
    push {r4, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset r4, -8
    .cfi_offset lr, -4
    mov r4, sp
    .cfi_def_cfa_register r4
    msr psp, r1
    movs r2, #2
    msr control, r2
    isb
    blx r0
    movs r2, #0
    msr control, r2
    isb
    .cfi_def_cfa_register sp
    pop {r4, pc}
    .cfi_endproc
    .size RunOnProcessStack, . - RunOnProcessStack

/* OddFloatSpin: gives the core floating-point context, then spins with SP at 4 mod 8. */
    .global OddFloatSpin
    .type OddFloatSpin, %function
    .thumb_func
OddFloatSpin:
    .cfi_startproc
    push {r4, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset r4, -8
    .cfi_offset lr, -4
    vmov s1, r4
    bl OddStackSpin
    pop {r4, pc}
    .cfi_endproc
    .size OddFloatSpin, . - OddFloatSpin

/* OddStackSpin: SP at 4 mod 8 until two ticks have passed (called with SP at 0 mod 8). */
    .global OddStackSpin
    .type OddStackSpin, %function
    .thumb_func
OddStackSpin:
    .cfi_startproc
    push {r4, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset r4, -8
    .cfi_offset lr, -4
    sub sp, sp, #4
    .cfi_def_cfa_offset 12
    ldr r0, =g_ticks
    ldr r1, [r0]
1:  ldr r2, [r0]
    subs r2, r2, r1
    cmp r2, #2
    blo 1b
    add sp, sp, #4
    .cfi_def_cfa_offset 8
    pop {r4, pc}
    .cfi_endproc
    .size OddStackSpin, . - OddStackSpin
    .pool
