/* A routine without line information (assembled without -g), called from step.c. */
    .syntax unified
    .thumb
    .text
    .global NoLines
    .type NoLines, %function
    .thumb_func
NoLines:
    adds r0, r0, #1
    lsls r0, r0, #1
    bx lr
    .size NoLines, . - NoLines
