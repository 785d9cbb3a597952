#!/bin/sh
# Regenerates frames/ (readelf's FDE ranges) and mapsyms/ (the ARM mapping symbols of executable
# sections, in symbol-table order) from the fixture programs. Needs binutils-arm-none-eabi.
set -e
cd "$(dirname "$0")"
FW=../firmware
mkdir -p frames mapsyms
for f in cm4_o2_dw4 cm4_o0_dw4 arm7_le arm7_be32 clang_cm4 asm_cfi cr4_le cr4_be8; do
    arm-none-eabi-readelf --debug-dump=frames $FW/$f.elf | grep " FDE " |
        sed -E 's/.*pc=([0-9a-f]+)\.\.([0-9a-f]+).*/\1 \2/' > frames/$f.txt
    execs=$(arm-none-eabi-readelf -SW $FW/$f.elf |
        sed -nE 's/^ *\[ *([0-9]+)\] +([^ ]+) +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +([A-Z]*) .*/\1 \3/p' |
        awk '$2 ~ /X/ {print $1}' | tr '\n' ' ')
    arm-none-eabi-readelf -sW $FW/$f.elf |
        awk -v ex=" $execs" '$4=="NOTYPE" && $5=="LOCAL" && $8 ~ /^\$[atd](\.|$)/ { if (index(ex, " " $7 " ") > 0) print $2, $8 }' \
        > mapsyms/$f.txt
done
