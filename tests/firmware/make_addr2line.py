#!/usr/bin/env python3
# Records what arm-none-eabi-addr2line and readelf answer for a fixture, so that the tests can
# compare without ARM binutils. By hand, after build.sh: ./make_addr2line.py gc_cpp
# (--sample <count> <elf> <output> records <count> addresses spread over the functions instead).
# Output <name>.addr2line.txt:
#   F <start> <size> <name>            every function symbol with a size (readelf -s)
#   <addr> <frame> [| <frame> ...]     every halfword of .text; a frame is "<name> <file>:<line>",
#                                      innermost function first (addr2line -f -i -C)
# Names lose their namespaces, return types, template arguments and parameter lists; files are
# base names.
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))


def top_level_cut(text):
    """app::Clamp<int>(int, int) -> Clamp<int>; int app::f<int>(int) -> f<int>."""
    depth = 0
    end = len(text)
    for i in range(len(text) - 1, -1, -1):
        c = text[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                end = i
                break
    text = text[:end]
    depth = 0
    start = 0
    op = text.find("operator")
    if op >= 0:
        # "operator new", "operator< <char>": the operator and what follows belong to the name.
        return operator_name(text[op:])
    for i, c in enumerate(text):
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0 and c == " ":
            start = i + 1
        elif depth == 0 and text[i:i + 2] == "::":
            start = i + 2
    name = text[start:].strip()
    # Template arguments are spelt differently by the demangler and the compiler: left out.
    cut, depth = "", 0
    for c in name:
        if c == "<":
            depth += 1
        elif c == ">" and depth > 0:
            depth -= 1
        elif depth == 0:
            cut += c
    name = cut
    return name or "??"


def operator_name(text):
    """operator()<T> -> operator(); operator< <char> -> operator<; operator new -> operator new."""
    rest = text[len("operator"):]
    if rest.startswith("()") or rest.startswith("[]"):
        return "operator" + rest[:2]
    i = 0
    while i < len(rest) and rest[i] in "<>=!+-*/%^&|~,":
        i += 1
    if i == 0:
        return "operator" + rest.split("<")[0].rstrip()
    return "operator" + rest[:i]


def frame(name, where):
    where = re.sub(r"\s*\(discriminator \d+\)", "", where)
    path, _, line = where.rpartition(":")
    base = os.path.basename(path) if path else "??"
    if not line.isdigit():
        line = "0"
    return "%s %s:%s" % (top_level_cut(name), base, line)


def record(name, elf, out_path=None, sample=0):
    out = []
    syms = subprocess.run(["arm-none-eabi-readelf", "-sW", elf], check=True, capture_output=True,
                          text=True).stdout
    for line in syms.splitlines():
        p = line.split()
        if len(p) >= 8 and p[3] == "FUNC" and int(p[2], 0 if p[2].startswith("0x") else 10) > 0:
            out.append("F %x %x %s" % (int(p[1], 16) & ~1, int(p[2]), p[7]))
    sections = subprocess.run(["arm-none-eabi-readelf", "-SW", elf], check=True, capture_output=True,
                              text=True).stdout
    m = re.search(r"\]\s+\.text\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", sections)
    start, size = int(m.group(1), 16), int(m.group(2), 16)
    halfwords = list(range(start, start + size, 2))
    if sample:
        # Evenly spread over the code of the function symbols.
        funcs = [tuple(int(x, 16) for x in l.split()[1:3]) for l in out]
        inside = sorted({a for a in halfwords if any(f <= a < f + n for f, n in funcs)})
        step = max(1, len(inside) // sample)
        halfwords = inside[::step][:sample]
    addrs = ["0x%x" % a for a in halfwords]
    dump = subprocess.run(["arm-none-eabi-addr2line", "-f", "-i", "-C", "-a", "-e", elf] + addrs,
                          check=True, capture_output=True, text=True).stdout.splitlines()
    i = 0
    while i < len(dump):
        addr = int(dump[i], 16)
        i += 1
        frames = []
        while i + 1 < len(dump) and not dump[i].startswith("0x"):
            frames.append(frame(dump[i], dump[i + 1]))
            i += 2
        out.append("%x %s" % (addr, " | ".join(frames)))
    with open(out_path or os.path.join(here, name + ".addr2line.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ != "__main__":
    pass
elif len(sys.argv) == 5 and sys.argv[1] == "--sample":
    # --sample <count> <elf> <output>: used by the check in bench/.
    record(None, sys.argv[3], sys.argv[4], int(sys.argv[2]))
else:
    for fixture in sys.argv[1:] or ["gc_cpp"]:
        record(fixture, os.path.join(here, fixture + ".elf"))
