@ The bare ARM image's head: the table of its entry points, which the host
@ reads at the image's first word, the stub every call returns to, and the
@ probes of what a core does at the edges (faults, alignment, undefined and
@ supervisor instructions). The kernels themselves are C (kernels.c).
        .syntax unified
        .arch armv7-a
        .fpu vfpv3-d16

        .section .text.start, "ax"
        .global image_table
image_table:
        .word return_stub        @ 0: what the host puts in lr
        .word DotsFrames         @ 1
        .word FixedLoop          @ 2
        .word probe_count        @ 3
        .word probe_load         @ 4: r0 = the address to load from
        .word probe_ldr          @ 5: r0 = the address (each of 5..11)
        .word probe_ldrd         @ 6
        .word probe_strd         @ 7
        .word probe_ldm          @ 8
        .word probe_stm          @ 9
        .word probe_vldr         @ 10
        .word probe_ldrh         @ 11
        .word probe_mrc          @ 12
        .word probe_svc          @ 13
        .word probe_movw         @ 14: an ARMv6T2 encoding in ARM state
        .word probe_thumb2 + 1   @ 15: a 32-bit Thumb encoding
        .word probe_blx          @ 16: ARMv5TE's own, for the v5TE run
        .word probe_loop_load    @ 17: r0 = the address to load from

        .arm
return_stub:
        svc     #0

@ 1 + 2 * 100 + 1 instructions, then the stub's svc.
probe_count:
        mov     r0, #100
1:      subs    r0, r0, #1
        bne     1b
        bx      lr

@ The load faults where r0 is unmapped: the instructions after it must not run.
probe_load:
        mov     r1, #1
        ldr     r2, [r0]
        mov     r3, #7
        bx      lr

@ 1 + 2 * 100 instructions in blocks of their own, then two more in the
@ load's block before it.
probe_loop_load:
        mov     r1, #100
1:      subs    r1, r1, #1
        bne     1b
        mov     r3, #1
        mov     r3, #2
        ldr     r2, [r0]
        mov     r3, #7
        bx      lr

probe_ldr:  ldr     r1, [r0]
        bx      lr
probe_ldrd: ldrd    r2, r3, [r0]
        bx      lr
probe_strd: mov     r2, #1
        mov     r3, #2
        strd    r2, r3, [r0]
        bx      lr
probe_ldm:  ldm     r0, {r1, r2}
        bx      lr
probe_stm:  stm     r0, {r1, r2}
        bx      lr
probe_vldr: vldr    d0, [r0]
        bx      lr
probe_ldrh: ldrh    r1, [r0]
        bx      lr

@ The system control register: not readable in user mode.
probe_mrc:
        mov     r1, #3
        mrc     p15, 0, r0, c1, c0, 0
        mov     r2, #4
        bx      lr

probe_svc:
        mov     r0, #5
        svc     #0x42
        add     r0, r0, #1
        bx      lr

probe_movw:
        movw    r0, #0x1234
        bx      lr

        .thumb
        .type   probe_thumb2, %function
probe_thumb2:
        movw    r0, #0x1234
        bx      lr

        .arm
@ blx to a register, staying in ARM state, and clz: both ARMv5.
probe_blx:
        push    {lr}
        adr     r1, 2f
        blx     r1
        pop     {pc}
2:      clz     r0, r1
        bx      lr

        .section .note.GNU-stack, "", %progbits
