/*
 * Lays out the four record types of a 32-bit ELF file and the constants their fields are compared
 * with. The file header locates the program and section tables, and st_shndx ties a symbol to a
 * section. Multi-byte fields must be in host order before use.
 */
#pragma once

#include "app/Types.h"

// ELF32 records in host byte order.
struct ELF32_HEADER
{
    U8 e_ident[16];
    U16 e_type;
    U16 e_machine;
    U32 e_version;
    U32 e_entry;
    U32 e_phoff;
    U32 e_shoff;
    U32 e_flags;
    U16 e_ehsize;
    U16 e_phentsize;
    U16 e_phnum;
    U16 e_shentsize;
    U16 e_shnum;
    U16 e_shstrndx;
};
// 16 ident bytes, 2 × 2, 5 × 4 and 6 × 2 make 52, so the compiler added no padding.
static_assert(sizeof(ELF32_HEADER) == 52);

struct ELF32_PROG_HEADER
{
    U32 p_type;
    U32 p_offset;
    U32 p_vaddr;
    U32 p_paddr;
    U32 p_filesz;
    U32 p_memsz;
    U32 p_flags;
    U32 p_align;
};

struct ELF32_SECTION_HEADER
{
    U32 sh_name;
    U32 sh_type;
    U32 sh_flags;
    U32 sh_addr;
    U32 sh_offset;
    U32 sh_size;
    U32 sh_link;
    U32 sh_info;
    U32 sh_addralign;
    U32 sh_entsize;
};

struct ELF32_SYMBOL
{
    U32 st_name;
    U32 st_value;
    U32 st_size;
    // Binding in the high four bits, type in the low four: 0x02 is ELF_STB_LOCAL with
    // ELF_STT_FUNC.
    U8 st_info;
    U8 st_other;
    U16 st_shndx;
};

// ELF constants used by the library and its callers.
enum
{
    ELF_CLASS32 = 1,
    ELF_CLASS64 = 2,
    ELF_PT_LOAD = 1,
    ELF_SHT_NULL = 0,
    ELF_SHT_PROGBITS = 1,
    ELF_SHT_SYMTAB = 2,
    ELF_SHT_STRTAB = 3,
    ELF_SHT_RELA = 4,
    ELF_SHT_NOBITS = 8,
    ELF_SHT_REL = 9,
    ELF_SHT_DYNSYM = 11,
    ELF_SHF_ALLOC = 0x2,
    ELF_SHF_EXECINSTR = 0x4,
    ELF_SHN_UNDEF = 0,
    ELF_SHN_LORESERVE = 0xFF00,
    ELF_SHN_ABS = 0xFFF1,
    ELF_SHN_COMMON = 0xFFF2,
    ELF_STT_NOTYPE = 0,
    ELF_STT_OBJECT = 1,
    ELF_STT_FUNC = 2,
    ELF_STT_SECTION = 3,
    ELF_STT_FILE = 4,
    ELF_STT_ARM_TFUNC = 13,
    ELF_STB_LOCAL = 0,
    ELF_EF_ARM_BE8 = 0x00800000,
};
