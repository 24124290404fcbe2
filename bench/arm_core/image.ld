/* The bare image: one block from 0x10000, its table first. */
ENTRY(image_table)
SECTIONS {
    . = 0x10000;
    .text : { *(.text.start) *(.text .text.*) *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.bss .bss.* COMMON) }
    /DISCARD/ : { *(.ARM.exidx*) *(.comment) *(.note*) }
}
