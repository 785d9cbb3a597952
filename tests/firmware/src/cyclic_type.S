/* A program whose hand-written debug information has type references in a circle: a typedef
 * naming itself, and a pointer and a typedef naming each other. */
    .file "cyclic_type.S"
    .syntax unified
    .thumb
    .text
    .global main
    .type main, %function
    .thumb_func
main:
    b main
    .size main, . - main

    .bss
    .global g_loop
    .align 2
g_loop:
    .space 4
    .global g_ring
g_ring:
    .space 4

    .section .debug_abbrev, "", %progbits
.Labbrev:
    .uleb128 1, 0x11, 1           /* compile_unit, children */
    .uleb128 0x03, 0x08           /* name, string */
    .uleb128 0x13, 0x0b           /* language, data1 */
    .uleb128 0, 0
    .uleb128 2, 0x16, 0           /* typedef */
    .uleb128 0x03, 0x08
    .uleb128 0x49, 0x13           /* type, ref4 */
    .uleb128 0, 0
    .uleb128 3, 0x0f, 0           /* pointer_type */
    .uleb128 0x0b, 0x0b           /* byte_size, data1 */
    .uleb128 0x49, 0x13
    .uleb128 0, 0
    .uleb128 4, 0x34, 0           /* variable */
    .uleb128 0x03, 0x08
    .uleb128 0x49, 0x13
    .uleb128 0x3f, 0x19           /* external, flag_present */
    .uleb128 0x02, 0x18           /* location, exprloc */
    .uleb128 0, 0
    .byte 0

    .section .debug_info, "", %progbits
.Lcu:
    .4byte .Lcu_end - .Lcu_version
.Lcu_version:
    .2byte 4
    .4byte .Labbrev
    .byte 4
    .uleb128 1
    .asciz "cyclic.c"
    .byte 0x0c                    /* DW_LANG_C99 */
.Lself:
    .uleb128 2
    .asciz "self_t"
    .4byte .Lself - .Lcu          /* refers to itself */
.Lptr:
    .uleb128 3
    .byte 4
    .4byte .Lring - .Lcu
.Lring:
    .uleb128 2
    .asciz "ring_t"
    .4byte .Lptr - .Lcu           /* pointer and typedef in a circle */
    .uleb128 4
    .asciz "g_loop"
    .4byte .Lself - .Lcu
    .uleb128 5
    .byte 0x03                    /* DW_OP_addr */
    .4byte g_loop
    .uleb128 4
    .asciz "g_ring"
    .4byte .Lring - .Lcu
    .uleb128 5
    .byte 0x03
    .4byte g_ring
    .byte 0
.Lcu_end:
