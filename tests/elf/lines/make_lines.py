#!/usr/bin/env python3
# Regenerates the expected line tables from arm-none-eabi-readelf's decoded line dump (needs
# binutils-arm-none-eabi; CI only reads the committed .txt files).
# One row per line record: address, line ("-" ends a sequence), file name as readelf prints it.
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
firmware = os.path.join(here, "..", "..", "firmware")
fixtures = sys.argv[1:] or ["cm4_o2_dw4", "cm4_o0_dw5", "clang_cm4", "arm7_le", "cpp_dw4_types", "cm4_gc_relocs"]
for name in fixtures:
    dump = subprocess.run(["arm-none-eabi-readelf", "-W", "--debug-dump=decodedline",
                           os.path.join(firmware, name + ".elf")],
                          check=True, capture_output=True, text=True).stdout
    rows = []
    for line in dump.splitlines():
        parts = line.split()
        if len(parts) >= 3 and (parts[2].startswith("0x") or parts[2] == "0") and (parts[1].isdigit() or parts[1] == "-"):
            rows.append("%x %s %s" % (int(parts[2], 16), parts[1], parts[0]))
    with open(os.path.join(here, name + ".txt"), "w") as out:
        out.write("\n".join(rows) + "\n")
