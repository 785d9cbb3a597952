#!/usr/bin/env bash
# Builds the three check programs (elf_programs.sh), records readelf's and addr2line's answers at
# a few hundred addresses of each and prints how far the debug-information layer agrees with
# them. Usage: bench/elf_check.sh [build dir with bench_elf_check, default build/release]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/release}"
out="$build/bench-firmware"
programs=$("$here/elf_programs.sh" "$out") || exit $?
args=()
for elf in $programs; do
    record="${elf%.elf}.addr2line.txt"
    python3 "$root/tests/firmware/make_addr2line.py" --sample 400 "$elf" "$record"
    args+=("$elf" "$record")
done
if [ ! -x "$build/bench/bench_elf_check" ]; then
    echo "build bench_elf_check first: cmake --build $build --target bench_elf_check" >&2
    exit 2
fi
"$build/bench/bench_elf_check" "${args[@]}"
