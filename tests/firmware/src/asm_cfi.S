/* Hand-written Thumb code with call-frame directives and a .note.iar section. */
    .file "asm_cfi.S"
    .syntax unified
    .thumb

    .section .note.iar, "", %note
    .word 4, 4, 1
    .ascii "IAR\0"
    .word 0

    .cfi_sections .debug_frame
    .text
    .global AsmLeaf
    .type AsmLeaf, %function
    .thumb_func
AsmLeaf:
    .cfi_startproc
    adds r0, r0, #1
    bx lr
    .cfi_endproc
    .size AsmLeaf, . - AsmLeaf

    .global AsmFrame
    .type AsmFrame, %function
    .thumb_func
AsmFrame:
    .cfi_startproc
    push {r4, r7, lr}
    .cfi_def_cfa_offset 12
    .cfi_offset r4, -12
    .cfi_offset r7, -8
    .cfi_offset lr, -4
    sub sp, sp, #16
    .cfi_def_cfa_offset 28
    add r7, sp, #0
    .cfi_def_cfa_register r7
    mov r4, r0
    bl AsmLeaf
    adds r0, r0, r4
    mov sp, r7
    .cfi_def_cfa_register sp
    add sp, sp, #16
    .cfi_def_cfa_offset 12
    pop {r4, r7, pc}
    .cfi_endproc
    .size AsmFrame, . - AsmFrame

    /* No .size: the reader estimates it from the next function. */
    .global AsmNoSize
    .type AsmNoSize, %function
    .thumb_func
AsmNoSize:
    movs r0, #0
    bx lr
    nop

    .global main
    .type main, %function
    .thumb_func
main:
    .cfi_startproc
    push {r3, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset r3, -8
    .cfi_offset lr, -4
    movs r0, #5
    bl AsmFrame
    ldr r1, =g_asmResult
    str r0, [r1]
1:  b 1b
    .cfi_endproc
    .size main, . - main
    .ltorg

    .data
    /* No .size: the reader estimates 20 bytes from the next symbol. */
    .global g_asmTable
    .type g_asmTable, %object
    .align 2
g_asmTable:
    .word 1, 2, 3, 4, 5
    .global g_asmNext
    .type g_asmNext, %object
    .size g_asmNext, 4
g_asmNext:
    .word 6

    .bss
    .global g_asmResult
    .align 2
g_asmResult:
    .space 4
