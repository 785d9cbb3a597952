#!/usr/bin/env python3
# Records what gdb-multiarch answers about the lines and breakpoints of a fixture, so that the
# tests can compare without gdb, and what addr2line answers at every halfword (make_addr2line.py).
# By hand, after build.sh: ./make_gdb_lines.py lines_o0_dw4 ...
# Output <name>.gdb.txt, addresses in hex:
#   L <addr> <file>:<line>         info line *ADDR at every halfword of .text; "-" for no line
#   F <name> <addr> <file>:<line> ...  break NAME for every function symbol with a size; with --weak
#                                  also the weak ones (C++ inline members), names without spaces;
#                                  every location gdb plants (out-of-line copies, clones, inlined
#                                  calls), in gdb's order
#   B <line> <addr>:<line> ...     break FILE:LINE for every line of the fixture's source file,
#                                  each location with the line gdb reports for it
#   S <addr> <func> <name>=<value>|... with --run: the first stops of a run on the emulator
#                                  (lm3s6965evb) with a breakpoint on every function, and
#                                  info args at each
# Files are base names.
import os
import re
import socket
import subprocess
import sys

import make_addr2line

here = os.path.dirname(os.path.abspath(__file__))

LINE_RE = re.compile(r'^Line (\d+) of "([^"]+)"')
LOC_RE = re.compile(r'^Breakpoint \d+ at (0x[0-9a-f]+): file (\S+), line (\d+)\.$')
MULTI_RE = re.compile(r'^Breakpoint (\d+) at 0x[0-9a-f]+: \S+\. \((\d+) locations\)$')
SUB_RE = re.compile(r'^(\d+)\.\d+\s+\S+\s+(0x[0-9a-f]+) in .* at (\S+):(\d+)$')


def gdb(elf, commands):
    """One reply line per command; an error does not stop the commands after it."""
    setup = ["set pagination off", "set width 0", "set breakpoint pending off"]
    args = [a for c in setup + commands for a in ("-ex", c)]
    return subprocess.run(["gdb-multiarch", "-batch", "-nx"] + args + [elf], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout.splitlines()


def text_range(elf):
    sections = subprocess.run(["arm-none-eabi-readelf", "-SW", elf], check=True, capture_output=True,
                              text=True).stdout
    m = re.search(r"\]\s+\.text\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", sections)
    return int(m.group(1), 16), int(m.group(2), 16)


def plain_name(text):
    """The name of a demangled function without its parameters and, for a template instance,
    without the return type the demangler writes before it."""
    name = text.split("(")[0]
    depth = 0
    for i, c in enumerate(name):
        depth += c == "<"
        depth -= c == ">"
        if c == " " and depth == 0 and name.endswith(">") and not name.startswith("operator"):
            return name[i + 1:]
    return name


def functions(elf, weak=False):
    syms = subprocess.run(["arm-none-eabi-nm", "-S", "-C", elf], check=True, capture_output=True,
                          text=True).stdout
    names = []
    for line in syms.splitlines():
        p = line.split(None, 3)
        if len(p) == 4 and p[2] in "tT":
            names.append(plain_name(p[3]))
        elif len(p) == 4 and weak and p[2] == "W" and " " not in plain_name(p[3]):
            names.append(plain_name(p[3]))
    return sorted(set(names))


STOP_RE = re.compile(r'^Breakpoint \d+, (?:0x[0-9a-f]+ in )?([A-Za-z_][\w:]*) \(')
ARG_RE = re.compile(r'^(\w+) = (.*)$')
PC_RE = re.compile(r'^\$\d+ = .*(0x[0-9a-f]+) <')


def run_stops(elf, funcs, count):
    """The first stops of a run with a breakpoint on every function, with info args."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "lm3s6965evb", "-cpu", "cortex-m3", "-kernel", elf,
                             "-S", "-gdb", "tcp:127.0.0.1:%d" % port, "-nographic", "-monitor", "none",
                             "-serial", "none", "-icount", "shift=0"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        commands = ["target remote 127.0.0.1:%d" % port] + ["break %s" % f for f in funcs]
        commands += ["continue", "info args", "p $pc"] * count + ["kill"]
        lines = gdb(elf, commands)
    finally:
        qemu.kill()
        qemu.wait()
    stops = []
    for line in lines:
        m = STOP_RE.match(line)
        if m:
            stops.append([m.group(1), None, []])
        elif stops and ARG_RE.match(line):
            stops[-1][2].append("%s=%s" % ARG_RE.match(line).groups())
        elif stops and PC_RE.match(line):
            stops[-1][1] = int(PC_RE.match(line).group(1), 16)
    return ["S %x %s %s" % (pc, f, "|".join(args)) for f, pc, args in stops if pc is not None]


def record(name, source, run=False, weak=False):
    elf = os.path.join(here, name + ".elf")
    out = []
    start, size = text_range(elf)
    addrs = list(range(start, start + size, 2))
    lines = iter(gdb(elf, ["info line *0x%x" % a for a in addrs]))
    for a in addrs:
        reply = next(lines)
        m = LINE_RE.match(reply)
        out.append("L %x %s" % (a, "%s:%s" % (os.path.basename(m.group(2)), m.group(1)) if m else "-"))
    funcs = functions(elf, weak)
    # Each reply follows its marker: gdb adds a note line when a breakpoint shares an address. A
    # breakpoint of several locations lists them in info breakpoints.
    func, found, by_number = None, {}, {}
    replies = gdb(elf, [c for f in funcs for c in ("echo @@ %s\\n" % f, "break %s" % f)] + ["info breakpoints"])
    for reply in replies:
        m = LOC_RE.match(reply)
        multi = MULTI_RE.match(reply)
        sub = SUB_RE.match(reply.strip())
        if reply.startswith("@@ "):
            func = reply[3:]
        elif m and func:
            found[func] = ["%x %s:%s" % (int(m.group(1), 16), os.path.basename(m.group(2)), m.group(3))]
            func = None
        elif multi and func:
            by_number[int(multi.group(1))] = func
            found[func] = []
            func = None
        elif sub and int(sub.group(1)) in by_number:
            # Two locations at one address (an assembler routine found twice) are one breakpoint.
            where = "%x %s:%s" % (int(sub.group(2), 16), os.path.basename(sub.group(3)), sub.group(4))
            if all(w.split()[0] != where.split()[0] for w in found[by_number[int(sub.group(1))]]):
                found[by_number[int(sub.group(1))]].append(where)
    for f in funcs:
        if found.get(f):
            out.append("F %s %s" % (f, " ".join(found[f])))
    # The benchmarks' programs have their sources in bench/firmware.
    path = os.path.join(here, "src", source)
    if not os.path.exists(path):
        path = os.path.join(here, "..", "..", "bench", "firmware", source)
    with open(path) as f:
        count = len(f.read().splitlines())
    numbers = list(range(1, count + 1))
    replies = gdb(elf, ["break %s:%d" % (source, n) for n in numbers] + ["info breakpoints"])
    # One reply line per command: a breakpoint, or the error of a line past the last code.
    by_number, locations = {}, {}
    for n, reply in zip(numbers, replies):
        m = LOC_RE.match(reply)
        if m:
            locations[n] = ["%x:%s" % (int(m.group(1), 16), m.group(3))]
        m = MULTI_RE.match(reply)
        if m:
            by_number[int(m.group(1))] = n
            locations[n] = []
    for reply in replies[len(numbers):]:
        m = SUB_RE.match(reply.strip())
        if m and int(m.group(1)) in by_number:
            locations[by_number[int(m.group(1))]].append("%x:%s" % (int(m.group(2), 16), m.group(4)))
    for n in numbers:
        if n in locations:
            out.append("B %d %s" % (n, " ".join(locations[n])))
    if run:
        out += run_stops(elf, [f for f in funcs if not f.endswith("_Handler")], 8)
    with open(os.path.join(here, name + ".gdb.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    make_addr2line.record(name, elf)


if __name__ == "__main__":
    run = "--run" in sys.argv
    weak = "--weak" in sys.argv
    for arg in sys.argv[1:]:
        if arg in ("--run", "--weak"):
            continue
        fixture, _, source = arg.partition("=")
        record(fixture, source, run, weak)
