#!/usr/bin/env python3
"""Writes the malformed fixture set into malformed/ from the good fixture files."""
import os
import struct
import sys

here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "malformed")
os.makedirs(out, exist_ok=True)
good = open(os.path.join(here, "asm_cfi.elf"), "rb").read()


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def header(data):
    # e_phoff, e_shoff, e_shentsize, e_shnum, e_shstrndx of a little-endian ELF32 file
    phoff, shoff = struct.unpack_from("<II", data, 28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
    return phoff, shoff, shentsize, shnum, shstrndx


def sections(data):
    _, shoff, shentsize, shnum, shstrndx = header(data)
    shdrs = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    names_off = shdrs[shstrndx][4]
    result = []
    for i, sh in enumerate(shdrs):
        end = data.index(b"\0", names_off + sh[0])
        result.append((i, data[names_off + sh[0]:end].decode(), sh, shoff + i * shentsize))
    return result


def section(data, name):
    for s in sections(data):
        if s[1] == name:
            return s
    raise KeyError(name)


def patch(data, offset, fmt, *values):
    b = bytearray(data)
    struct.pack_into(fmt, b, offset, *values)
    return bytes(b)


def symbol_offset(data, wanted):
    """File offset of the symbol record named wanted."""
    _, _, symtab, _ = section(data, ".symtab")
    _, _, strtab, _ = section(data, ".strtab")
    for i in range(symtab[5] // symtab[9]):
        off = symtab[4] + i * symtab[9]
        name_off = struct.unpack_from("<I", data, off)[0]
        end = data.index(b"\0", strtab[4] + name_off)
        if data[strtab[4] + name_off:end].decode() == wanted:
            return off
    raise KeyError(wanted)


write("empty.elf", b"")
write("three_bytes.elf", good[:3])
write("fifty_one_bytes.elf", good[:51])
write("text.elf", b"This is a text file, not a program.\n" * 4)
write("truncated.elf", good[: len(good) // 2])
write("phoff_past_end.elf", patch(good, 28, "<I", len(good) + 0x100))
write("shoff_past_end.elf", patch(good, 32, "<I", len(good) - 8))
write("shnum_huge.elf", patch(good, 48, "<H", 0xFFF0))
write("shstrndx_out_of_range.elf", patch(good, 50, "<H", 0x7FFF))
write("class64.elf", patch(good, 4, "<B", 2))
write("bad_encoding.elf", patch(good, 5, "<B", 7))

_, _, info, info_hdr = section(good, ".debug_info")
write("debug_info_past_end.elf", patch(good, info_hdr + 20, "<I", len(good) - info[4] + 0x40))

_, _, symtab, symtab_hdr = section(good, ".symtab")
write("symtab_entsize1.elf", patch(good, symtab_hdr + 36, "<I", 1))

# Section and symbol name offsets outside their string tables.
_, _, _, text_hdr = section(good, ".text")
write("section_name_past_end.elf", patch(good, text_hdr, "<I", 0x7FFFFFF0))
write("symbol_name_past_end.elf", patch(good, symbol_offset(good, "AsmLeaf"), "<I", 0x7FFFFFF0))

# st_shndx of a data object and of a function.
for name, shndx in (("abs", 0xFFF1), ("common", 0xFFF2), ("out_of_range", 0x1234)):
    data = patch(good, symbol_offset(good, "g_asmResult") + 14, "<H", shndx)
    data = patch(data, symbol_offset(data, "AsmFrame") + 14, "<H", shndx)
    write("shndx_%s.elf" % name, data)
