#!/usr/bin/env python3
"""Writes the seeds of the gdb fuzz target: what a GDB server sends during the target's session
(connect, description, registers, memory, points, run, monitor, flash, detach), framed as on the
wire. The answers are those of the simulated Cortex-M3 behind the test server (tests/probe),
with variants for acknowledgements, run-length encoding, includes, File-I/O and refusals."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "gdb")

TARGET_XML = (
    '<?xml version="1.0"?><!DOCTYPE target SYSTEM "gdb-target.dtd"><target>'
    '<architecture>arm</architecture><feature name="org.gnu.gdb.arm.m-profile">'
    + "".join('<reg name="r%d" bitsize="32"/>' % i for i in range(13))
    + '<reg name="sp" bitsize="32" type="data_ptr"/><reg name="lr" bitsize="32"/>'
    '<reg name="pc" bitsize="32" type="code_ptr"/><reg name="xpsr" bitsize="32" regnum="25"/>'
    "</feature>%s</target>")
SYSTEM_FEATURE = (
    '<feature name="org.gnu.gdb.arm.m-system"><reg name="msp" bitsize="32"/>'
    '<reg name="psp" bitsize="32"/><reg name="primask" bitsize="32"/>'
    '<reg name="basepri" bitsize="32"/><reg name="faultmask" bitsize="32"/>'
    '<reg name="control" bitsize="32"/></feature>')
MEMORY_MAP = (
    '<?xml version="1.0"?><memory-map><memory type="flash" start="0x0" length="0x100000">'
    '<property name="blocksize">0x800</property></memory>'
    '<memory type="ram" start="0x20000000" length="0x40000"/></memory-map>')


def frame(payload):
    return "$%s#%02x" % (payload, sum(payload.encode("latin-1")) & 0xFF)


def hextext(text):
    return text.encode().hex()


def registers():
    values = [0x20000000 + 4 * i for i in range(13)] + [0x20001FF8, 0xFFFFFFF9, 0x00000188, 0x01000000]
    values += [0x20002000, 0, 0, 0, 0, 0]
    return "".join(v.to_bytes(4, "little").hex() for v in values)


def session(ack=True, noack=True, rle=False, include=False, fileio=False, refuse=False):
    """The replies in the order the target asks; each request is acknowledged while acks are on."""
    ok = "E01" if refuse else "OK"
    # Run-length encoded: each "0*~" stands for 98 zeros (the count is '~' less 29, plus one).
    memory = ("00" * 64 + "ff" * 192) if not rle else "0*~" * 5 + "0" * 22
    replies = ["PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+"
               + (";QStartNoAckMode+" if noack else "")]
    if noack:
        replies.append("OK")
    if include:
        replies.append("l" + TARGET_XML % '<xi:include href="m-system.xml"/>')
        replies.append("l<?xml version=\"1.0\"?>" + SYSTEM_FEATURE)
    else:
        replies.append("l" + TARGET_XML % SYSTEM_FEATURE)
    replies += ["l" + MEMORY_MAP, "T05thread:01;", "", registers(), "88010000", ok,
                memory, ok, ok, "", ]
    replies.append("Fwrite,1,20000100,c" if fileio else "T05watch:20000010;")
    replies += ["O" + hextext("Resetting target\n"), ok, "O" + hextext("Resetting target\n"), ok,
                ok, ok, ok, ok]
    out = []
    acking = ack
    for i, reply in enumerate(replies):
        if acking:
            out.append("+")
        out.append(frame(reply))
        if noack and i == 1:
            acking = False
    return "".join(out)


SEEDS = {
    "session_noack": session(),
    "session_ack": session(noack=False),
    "session_rle": session(rle=True),
    "session_include": session(include=True),
    "session_fileio": session(fileio=True),
    "session_refused": session(refuse=True),
    # A server that answers with a bad checksum first, then with the packet again.
    "resend": "+$PacketSize=4000#00" + "+" + frame("PacketSize=4000") + frame("OK"),
    "console_output": "+" + frame("PacketSize=400;qXfer:features:read+") + "+" + frame("m<target>")
    + "+" + frame("l</target>") + "+" + frame("O" + hextext("hello\n")) + frame("S05"),
}

os.makedirs(OUT, exist_ok=True)
for name, text in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(text.encode("latin-1"))
