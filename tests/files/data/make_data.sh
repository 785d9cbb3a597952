#!/usr/bin/env bash
# Regenerates the Intel HEX and S-record files made from the fixture firmware. Needs
# binutils-arm-none-eabi; the files are committed so the tests never need it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fw="../../firmware"
cd "$here"
objcopy=arm-none-eabi-objcopy

$objcopy -O ihex "$fw/cm4_o2_dw4.elf" cm4_o2_dw4.hex
$objcopy -O srec "$fw/cm4_o2_dw4.elf" cm4_o2_dw4.srec
$objcopy -O srec --srec-forceS3 "$fw/cm4_o2_dw4.elf" cm4_o2_dw4.mot
$objcopy -O ihex "$fw/cr4_be8.elf" cr4_be8.hex
$objcopy -O srec "$fw/arm7_le.elf" arm7_le.srec
chmod 644 ./*.hex ./*.srec ./*.mot
