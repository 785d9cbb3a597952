#!/usr/bin/env bash
# Builds the three check programs of the debug-information benchmarks into $1 (default
# build/bench-firmware): C on newlib-nano at -O0 with code at 0, C on picolibc at -O2 (flash at
# 0x08000000), C++ on libstdc++ at -Og with code at 0. With "large" as second argument it also
# builds cpp_large.elf, about 10 MB of DWARF over libstdc++ and newlib-nano (make_large_cpp.py),
# for the open benchmark, and two programs on libstdc++'s streams, locales and containers (about
# 10 MB of DWARF over some 270 units, most of them libstdc++'s own): cpp_streams_o2_dw4.elf at -O2
# with DWARF 4 and cpp_streams_og_dw5.elf at -Og with DWARF 5; their paths are printed last.
# Exits 2 when the ARM toolchain is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${1:-$root/build/bench-firmware}"
src="$here/firmware"
need_pkgs="gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib picolibc-arm-none-eabi"
if ! command -v arm-none-eabi-gcc >/dev/null || ! command -v arm-none-eabi-addr2line >/dev/null ||
    ! arm-none-eabi-gcc -print-file-name=picolibc.specs | grep -q / ||
    ! arm-none-eabi-g++ -mcpu=cortex-m4 -mthumb -print-file-name=libstdc++_nano.a | grep -q /; then
    echo "The ARM toolchain and Debian's newlib, picolibc and libstdc++ ARM packages are needed:" >&2
    echo "    sudo apt-get install $need_pkgs" >&2
    exit 2
fi
mkdir -p "$out"
cm4=(-mcpu=cortex-m4 -mthumb -mfloat-abi=soft -ffunction-sections -fdata-sections -fdebug-prefix-map="$root"=.)
gc=(-Wl,--gc-sections -Wl,--build-id=none)
cd "$root"
# C on newlib-nano, -O0, code at 0.
arm-none-eabi-gcc "${cm4[@]}" -O0 -g --specs=nano.specs --specs=nosys.specs -nostartfiles \
    "$src/nano_app.c" "$src/startup.c" -T "$src/flash0.ld" "${gc[@]}" -o "$out/nano_o0.elf"
# C on picolibc, -O2, flash at 0x08000000 (picolibc's own start-up and linker script).
arm-none-eabi-gcc "${cm4[@]}" -O2 -g --specs=picolibc.specs --oslib=semihost \
    -Wl,--defsym=__flash=0x08000000 -Wl,--defsym=__flash_size=0x100000 \
    -Wl,--defsym=__ram=0x20000000 -Wl,--defsym=__ram_size=0x20000 -Wl,--defsym=__stack_size=0x1000 \
    "$src/pico_app.c" -lm "${gc[@]}" -o "$out/pico_o2.elf"
# C++ on libstdc++, -Og, code at 0.
arm-none-eabi-gcc "${cm4[@]}" -Og -g -c "$src/startup.c" -o "$out/startup_og.o"
arm-none-eabi-g++ "${cm4[@]}" -Og -g -std=c++17 --specs=nano.specs --specs=nosys.specs -nostartfiles \
    "$src/cpp_app.cpp" "$out/startup_og.o" -T "$src/flash0.ld" "${gc[@]}" -o "$out/cpp_og.elf"
programs="$out/nano_o0.elf $out/pico_o2.elf $out/cpp_og.elf"
if [ "${2:-}" = large ]; then
    # C++ over 40 modules of libstdc++ containers, -Og, code at 0; modules compiled three at a time.
    gen="$out/large"
    sources=$(python3 "$src/make_large_cpp.py" "$gen" 40)
    for f in $sources; do echo "$f"; done | xargs -P 3 -I{} arm-none-eabi-g++ "${cm4[@]}" -Og -g -std=c++17 \
        -Wno-psabi -c {} -o {}.o
    arm-none-eabi-g++ "${cm4[@]}" -Og -g --specs=nano.specs --specs=nosys.specs -nostartfiles "$gen"/*.cpp.o \
        "$out/startup_og.o" -T "$src/flash0.ld" "${gc[@]}" -o "$out/cpp_large.elf"
    programs="$programs $out/cpp_large.elf"
    # C++ on the full libstdc++ (iostreams and locales pull in its units), one module.
    arm-none-eabi-g++ "${cm4[@]}" -O2 -gdwarf-4 -std=c++17 -Wno-psabi --specs=nosys.specs -nostartfiles \
        "$src/cpp_streams.cpp" "$out/startup_og.o" -T "$src/flash0.ld" "${gc[@]}" -o "$out/cpp_streams_o2_dw4.elf"
    arm-none-eabi-g++ "${cm4[@]}" -Og -gdwarf-5 -std=c++17 -Wno-psabi --specs=nosys.specs -nostartfiles \
        "$src/cpp_streams.cpp" "$out/startup_og.o" -T "$src/flash0.ld" "${gc[@]}" -o "$out/cpp_streams_og_dw5.elf"
    programs="$programs $out/cpp_streams_o2_dw4.elf $out/cpp_streams_og_dw5.elf"
fi
echo "$programs"
