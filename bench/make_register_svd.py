#!/usr/bin/env python3
"""Writes a device description file for the register reader benchmark: about 200 peripherals,
5,000 registers and 40,000 fields after expansion.

Shapes:
  arrays  one in four peripherals is written out, the rest derive from it; registers and fields
          come partly from dim arrays (a small file that expands a lot).
  flat    every peripheral, register and field is written out (a large file that expands little).

Usage: make_register_svd.py <shape> <output file>
"""
import sys

PERIPHERALS = 200
REGISTERS = 25  # per peripheral
FIELDS = 8  # per register


def field(name, lsb, width, enum):
    values = ""
    if enum:
        values = ("<enumeratedValues>"
                  + "".join(f"<enumeratedValue><name>V{v}</name><description>Value {v}</description>"
                            f"<value>{v}</value></enumeratedValue>" for v in range(2))
                  + "</enumeratedValues>")
    return (f"<field><name>{name}</name><description>Field {name}</description>"
            f"<bitOffset>{lsb}</bitOffset><bitWidth>{width}</bitWidth><access>read-write</access>{values}</field>")


def register(name, offset, arrays):
    fields = []
    if arrays:
        # Four one-bit flags as an array, four wider fields written out.
        fields.append("<field><name>FLAG%s</name><description>Flag</description><bitOffset>0</bitOffset>"
                      "<bitWidth>1</bitWidth><dim>4</dim><dimIncrement>1</dimIncrement></field>")
        fields += [field(f"F{i}", 4 + 7 * i, 7, i == 0) for i in range(4)]
    else:
        fields = [field(f"FLAG{i}", i, 1, False) for i in range(4)]
        fields += [field(f"F{i}", 4 + 7 * i, 7, i == 0) for i in range(4)]
    return (f"<register><name>{name}</name><description>Register {name}</description>"
            f"<addressOffset>{offset:#x}</addressOffset><size>32</size><resetValue>0</resetValue>"
            f"<fields>{''.join(fields)}</fields></register>")


def peripheral(index, arrays):
    name = f"PERIPH{index}"
    head = (f"<name>{name}</name><description>Peripheral {index}</description>"
            f"<groupName>GROUP{index % 20}</groupName><baseAddress>{0x40000000 + index * 0x400:#x}</baseAddress>")
    if arrays and index % 4:
        base = index - index % 4
        return f'<peripheral derivedFrom="PERIPH{base}">{head}</peripheral>'
    regs = []
    if arrays:
        regs.append("<register><name>DATA%s</name><description>Data</description><addressOffset>0x0</addressOffset>"
                    "<dim>10</dim><dimIncrement>4</dimIncrement>"
                    + "<fields>" + "".join(field(f"B{i}", 4 * i, 4, False) for i in range(8)) + "</fields></register>")
        regs += [register(f"REG{i}", 0x40 + 4 * i, True) for i in range(REGISTERS - 10)]
    else:
        regs = [register(f"REG{i}", 4 * i, False) for i in range(REGISTERS)]
    return (f"<peripheral>{head}<addressBlock><offset>0</offset><size>0x400</size><usage>registers</usage>"
            f"</addressBlock><registers>{''.join(regs)}</registers></peripheral>")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("arrays", "flat"):
        sys.exit(__doc__)
    arrays = sys.argv[1] == "arrays"
    with open(sys.argv[2], "w") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<device><name>bench</name><peripherals>\n')
        for i in range(PERIPHERALS):
            out.write(peripheral(i, arrays) + "\n")
        out.write("</peripherals></device>\n")


main()
