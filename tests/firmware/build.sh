#!/usr/bin/env bash
# Rebuilds the fixture firmware and the malformed set. Needs gcc-arm-none-eabi (Debian 12,
# GCC 12.2) and, for the clang variant, clang and lld; the built files are committed so the
# tests never need a cross compiler. Run from anywhere: ./tests/firmware/build.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
src="$here/src"
obj="$(mktemp -d)"
trap 'rm -rf "$obj"' EXIT
cd "$here"

CC=arm-none-eabi-gcc
CXX=arm-none-eabi-g++
STRIP=arm-none-eabi-strip

# Paths inside the debug information are relative to the repository root.
common=(-ffreestanding -nostdlib -nostartfiles -fno-tree-loop-distribute-patterns
        -fdebug-prefix-map="$root"=. -I"$root" -I"$src" -Wall -Wno-unused-function)
link=(-nostdlib -nostartfiles -Wl,--build-id=none)
cunits=("$src/main.c" "$src/util.c" "$src/types.c")

cm4=(-mcpu=cortex-m4 -mthumb -mfloat-abi=soft)
cm3=(-mcpu=cortex-m3 -mthumb)
arm7=(-mcpu=arm7tdmi -marm -DFIXTURE_NO_FLOAT)
cr4=(-mcpu=cortex-r4 -mthumb -DFIXTURE_NO_FLOAT)

# cm_c <output> <flags...>: the three C units on a Cortex-M4 with the Cortex-M start-up code.
cm_c() {
    local out="$1"; shift
    (cd "$root" && $CC "${common[@]}" "${cm4[@]}" "$@" "${cunits[@]}" "$src/startup_cm.c" \
        "${link[@]}" -T "$src/cortexm.ld" -lgcc -o "$here/$out")
}

# arm_c <output> <flags...>: the three C units at address 0 with the ARM start-up code.
arm_c() {
    local out="$1"; shift
    (cd "$root" && $CC "${common[@]}" "$@" "${cunits[@]}" "$src/startup_arm.S" \
        "${link[@]}" -T "$src/arm.ld" -o "$here/$out")
}

# C sources: -O0 and -O2, DWARF 4 and 5, and a version-5 line table.
cm_c cm4_o0_dw4.elf -O0 -gdwarf-4
cm_c cm4_o0_dw5.elf -O0 -g
cm_c cm4_o2_dw4.elf -O2 -gdwarf-4
cm_c cm4_o2_dw5.elf -O2 -g
# The assembler writes this table: its directory 0 is the working directory unless mapped too.
cm_c cm4_o2_dw5_line5.elf -O2 -g -Wa,--gdwarf-5 -Wa,--debug-prefix-map="$root"=.
# Functions in their own sections, unused ones removed, relocations kept in the output.
cm_c cm4_gc_relocs.elf -O1 -gdwarf-4 -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,--emit-relocs

# C++ unit among the C units, with type units.
for v in 4 5; do
    (cd "$root" &&
        $CXX "${common[@]}" "${cm4[@]}" -O0 -gdwarf-$v -fdebug-types-section -fno-exceptions -fno-rtti \
            -fno-threadsafe-statics -c "$src/classes.cpp" -o "$obj/classes$v.o" &&
        $CC "${common[@]}" "${cm4[@]}" -O0 -gdwarf-$v -fdebug-types-section "$obj/classes$v.o" \
            "$src/util.c" "$src/types.c" "$src/startup_cm.c" "${link[@]}" -T "$src/cortexm.ld" -lgcc \
            -o "$here/cpp_dw${v}_types.elf")
done

# ARM7TDMI ARM code linked at 0, little endian and BE32; Cortex-R4 Thumb, little endian and BE8.
arm_c arm7_le.elf "${arm7[@]}" -O1 -gdwarf-4
arm_c arm7_be32.elf "${arm7[@]}" -O1 -gdwarf-4 -mbig-endian
arm_c cr4_le.elf "${cr4[@]}" -O1 -gdwarf-4
arm_c cr4_be8.elf "${cr4[@]}" -O1 -gdwarf-4 -mbig-endian -Wl,--be8

# Hand-written assembler with call-frame directives and a .note.iar section.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" -g "$src/asm_cfi.S" "$src/startup_cm.c" "${link[@]}" \
    -T "$src/cortexm.ld" -o "$here/asm_cfi.elf")

# Without debug information, and without any symbols.
$STRIP --strip-debug cm4_o2_dw4.elf -o stripped_debug.elf
$STRIP --strip-all cm4_o2_dw4.elf -o stripped_all.elf

# clang: $t.N mapping symbols, strx/addrx forms, version-5 line table.
if command -v clang >/dev/null; then
    for f in main util types startup_cm; do
        (cd "$root" && clang --target=thumbv7em-none-eabi -mcpu=cortex-m4 -mfloat-abi=soft -O1 -gdwarf-5 \
            -ffreestanding -fdebug-prefix-map="$root"=. -I"$root" -I"$src" -DFIXTURE_NO_FLOAT \
            -Wno-unused-function -c "$src/$f.c" -o "$obj/clang_$f.o")
    done
    $CC "${cm4[@]}" "$obj"/clang_*.o "${link[@]}" -T "$src/cortexm.ld" -o clang_cm4.elf
fi

# clang -O2 with hardware floating point on a Cortex-M4F: a function saving d8 (DWARF register 264).
if command -v clang >/dev/null; then
    for f in vfp_clang startup_cm; do
        (cd "$root" && clang --target=thumbv7em-none-eabihf -mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16 \
            -O2 -g -ffreestanding -fdebug-prefix-map="$root"=. -I"$root" -I"$src" -Wno-unused-function \
            -c "$src/$f.c" -o "$obj/vfp_$f.o")
    done
    $CC -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 "$obj"/vfp_*.o "${link[@]}" \
        -T "$src/cortexm.ld" -o vfp_clang.elf
fi

# GCC -O2 with hardware floating point on a Cortex-M4F: floats in s0 and s16 (DWARF registers 64 and
# up), Keep and main each saving d8 (DWARF register 264) for their callers. make_gdb_refs.sh records
# gdb's answers.
(cd "$root" && $CC "${common[@]}" -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 -O2 -g \
    "$src/vfp_gcc.c" "$src/startup_cm.c" "${link[@]}" -T "$src/cortexm.ld" -o "$here/vfp_gcc.elf")

# Stepping: a long branch-free line (-O0) and a call into code without line information.
(cd "$root" && $CC "${cm4[@]}" -c "$src/step_nolines.S" -o "$obj/step_nolines.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O0 -gdwarf-4 "$src/step.c" "$src/startup_cm.c" "$obj/step_nolines.o" \
        "${link[@]}" -T "$src/cortexm.ld" -o "$here/step_cm4.elf")

# Globals for the global data window (-O2: the two same-named constants keep only their values);
# an alias pair from two sections linked at one address.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" -O2 -gdwarf-4 "$src/globals.c" "$src/globals_other.c" \
    "$src/startup_cm.c" "${link[@]}" -Wl,--section-start=.alias_a=0x2000F000 \
    -Wl,--section-start=.alias_b=0x2000F000 -Wl,--no-check-sections -T "$src/cortexm.ld" -lgcc \
    -o "$here/globals_cm4.elf")

# Runnable Cortex-M3 demo for the simulated target.
(cd "$root" && $CC "${common[@]}" "${cm3[@]}" -O1 -gdwarf-4 "$src/demo.c" "$src/startup_cm.c" \
    probe/target/kvt.c "${link[@]}" -T "$src/cortexm.ld" -o "$here/demo_cm3.elf")
python3 "$here/make_gdb_lines.py" demo_cm3=demo.c

# Runnable Cortex-M3 program of sampled variables for the simulated target.
(cd "$root" && $CC "${common[@]}" "${cm3[@]}" -O1 -gdwarf-4 "$src/graph.c" "$src/startup_cm.c" \
    "${link[@]}" -T "$src/cortexm.ld" -lgcc -o "$here/graph_cm3.elf")

# Runnable Cortex-M3 semihosting program for the simulated target and the emulator.
(cd "$root" && $CC "${common[@]}" "${cm3[@]}" -O1 -gdwarf-4 "$src/semihost.c" "$src/startup_cm.c" \
    "${link[@]}" -T "$src/cortexm.ld" -o "$here/semihost_cm3.elf")

# A board program that starts a UART and prints through semihosting, in two layouts: MPS2-AN386
# (4 MB at 0 and 4 MB of RAM at 0x20000000, as the emulator's mps2-an386) and an STM32F407.
periph() {
    local out="$1" flash="$2" flashSize="$3" ramSize="$4"
    (cd "$root" && $CC "${common[@]}" "${cm4[@]}" -O1 -gdwarf-4 "$src/peripherals.c" "$src/startup_cm.c" \
        "${link[@]}" -Wl,--defsym=FLASH_BASE=$flash,--defsym=FLASH_SIZE=$flashSize,--defsym=RAM_SIZE=$ramSize \
        -T "$src/peripherals.ld" -lgcc -o "$here/$out")
}
periph periph_an386.elf 0x00000000 4M 4M
periph periph_f407.elf 0x08000000 1M 128K

# IT blocks, a floating-point instruction and a store to a hole, for the simulated core.
# Assembler sources are assembled on their own: the linker names an object without a file symbol
# in the symbol table, and the driver's would be a random temporary name.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" -g -c "$src/itblocks.S" -o "$obj/itblocks.o" &&
    $CC "${cm4[@]}" "$obj/itblocks.o" "${link[@]}" -T "$src/cortexm.ld" -o "$here/itblocks_cm4.elf")

# Cortex-M4F exception frames: process stack, floating-point state, alignment words.
cm4f=(-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16)
(cd "$root" && $CC "${common[@]}" "${cm4f[@]}" -O1 -gdwarf-4 -c "$src/frames_cm4f.S" -o "$obj/frames_cm4f_S.o" &&
    $CC "${common[@]}" "${cm4f[@]}" -O1 -gdwarf-4 "$src/frames_cm4f.c" "$obj/frames_cm4f_S.o" "$src/startup_cm.c" \
        "${link[@]}" -T "$src/cortexm.ld" -o "$here/frames_cm4f.elf")

# A C program on newlib (nano), -O2, for the simulated core's speed against a bare engine.
(cd "$root" && $CC "${cm4[@]}" -O2 -g -fdebug-prefix-map="$root"=. --specs=nano.specs --specs=nosys.specs \
    -nostartfiles "$src/newlib_bench.c" "$src/startup_cm.c" -Wl,--build-id=none -Wl,--defsym=end=__bss_end \
    -T "$src/cortexm.ld" -o "$here/newlib_o2_cm4.elf")

# A program whose RAM tells how far it ran (newlib-nano's snprintf and memmove, a CRC), built
# with no timer, with SysTick every 1,000 cycles and printing through semihosting: runs of the
# simulated core are compared stop by stop.
progress() {
    local out="$1"; shift
    (cd "$root" && $CC "${cm4[@]}" "$@" -O1 -g -fdebug-prefix-map="$root"=. --specs=nano.specs \
        --specs=nosys.specs -nostartfiles "$src/progress.c" "$src/startup_cm.c" -Wl,--build-id=none \
        -Wl,--defsym=end=__bss_end -T "$src/cortexm.ld" -o "$here/$out")
}
progress progress_cm4.elf
progress progress_tick_cm4.elf -DTICK_RELOAD=999
progress progress_sh_cm4.elf -DPRINT

# libm, libgcc's 64-bit division and block copies on newlib (nano), -O2, with soft and hardware
# floating point, for the simulated core's speed against a bare engine.
libm_bench() {
    local out="$1"; shift
    (cd "$root" && $CC "$@" -O2 -g -fdebug-prefix-map="$root"=. --specs=nano.specs --specs=nosys.specs \
        -nostartfiles "$src/libm_bench.c" "$src/startup_cm.c" -Wl,--build-id=none -Wl,--defsym=end=__bss_end \
        -T "$src/cortexm.ld" -lm -o "$here/$out")
}
libm_bench libm_o2_cm4.elf "${cm4[@]}"
libm_bench libm_o2_cm4f.elf -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16

# C++ and C with unused sections removed, code at 0: debug information of dropped code stays at 0;
# DWARF 5 units with one DWARF 4 unit, libgcc's double routines. make_gdb_lines.py records the
# answers of gdb, addr2line and readelf next to it.
gc=(-ffunction-sections -fdata-sections)
for f in gc_main gc_util; do
    (cd "$root" && $CXX "${common[@]}" "${cm4[@]}" "${gc[@]}" -O2 -g -fno-exceptions -fno-rtti \
        -fno-threadsafe-statics -c "$src/$f.cpp" -o "$obj/$f.o")
done
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" "${gc[@]}" -O2 -gdwarf-4 -c "$src/gc_types.c" -o "$obj/gc_types.o" &&
    $CC "${common[@]}" "${cm4[@]}" "${gc[@]}" -O2 -g -c "$src/startup_cm.c" -o "$obj/gc_startup.o" &&
    $CC "${cm4[@]}" "$obj"/gc_*.o "${link[@]}" -Wl,--gc-sections -T "$src/cortexm.ld" -lgcc -o "$here/gc_cpp.elf")
python3 "$here/make_gdb_lines.py" gc_cpp=gc_main.cpp

# The call stack in optimised code: C++ -O2 with class-template members inlined one inside the
# other, namespaced globals and objects, virtual functions; C -O2 with arguments known by their
# entry values and a local in a callee-saved register. make_gdb_refs.sh records gdb's answers.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -O2 -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -c "$src/inline_cpp.cpp" -o "$obj/inline_cpp.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O2 -g -c "$src/startup_cm.c" -o "$obj/opt_startup.o" &&
    $CC "${cm4[@]}" "$obj/inline_cpp.o" "$obj/opt_startup.o" "${link[@]}" -T "$src/cortexm.ld" -lgcc \
        -o "$here/inline_cpp.elf" &&
    $CC "${common[@]}" "${cm4[@]}" -O2 -g -c "$src/entry_c.c" -o "$obj/entry_c.o" &&
    $CC "${cm4[@]}" "$obj/entry_c.o" "$obj/opt_startup.o" "${link[@]}" -T "$src/cortexm.ld" -lgcc \
        -o "$here/entry_c.elf")

# C++ -O2: a function whose first instruction is code inlined two levels deep (Gauge::Scaled in
# Gauge::Add in ie::Feed). make_gdb_refs.sh records gdb's answers after break FUNC, CALLEE, FILE:LINE
# and *ENTRY there.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -O2 -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -c "$src/inline_entry_cpp.cpp" -o "$obj/inline_entry_cpp.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O2 -g -c "$src/startup_cm.c" -o "$obj/inline_entry_startup.o" &&
    $CC "${cm4[@]}" "$obj/inline_entry_cpp.o" "$obj/inline_entry_startup.o" "${link[@]}" -T "$src/cortexm.ld" \
        -lgcc -o "$here/inline_entry_cpp.elf")

# C++ -O2 tail calls: a chain of two, two paths to one function (with a common first and last tail
# call), a tail call through a function pointer, one into another unit, a member tail-calling a member.
# make_gdb_refs.sh records gdb's answers at stops.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -O2 -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -c "$src/tail_cpp.cpp" -o "$obj/tail_cpp.o" &&
    $CXX "${common[@]}" "${cm4[@]}" -O2 -g -fno-exceptions -fno-rtti -c "$src/tail_cpp_relay.cpp" \
        -o "$obj/tail_relay.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O2 -g -c "$src/startup_cm.c" -o "$obj/tail_startup.o" &&
    $CC "${cm4[@]}" "$obj/tail_cpp.o" "$obj/tail_relay.o" "$obj/tail_startup.o" "${link[@]}" \
        -T "$src/cortexm.ld" -lgcc -o "$here/tail_cpp.elf")

# C++ -O0: members through this, constructors, a static member, references, template instances over
# std::array, a lambda, a virtual call through a base pointer, a structure by value.
# make_gdb_lines.py records gdb's lines and breakpoints, make_gdb_refs.sh its answers at stops.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -O0 -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -c "$src/cpp_o0.cpp" -o "$obj/cpp_o0.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O0 -g -c "$src/startup_cm.c" -o "$obj/cpp_o0_startup.o" &&
    $CC "${cm4[@]}" "$obj/cpp_o0.o" "$obj/cpp_o0_startup.o" "${link[@]}" -T "$src/cortexm.ld" -lgcc \
        -o "$here/cpp_o0.elf")
python3 "$here/make_gdb_lines.py" --weak cpp_o0=cpp_o0.cpp

# C++ -O0: values of every kind an expression shows; make_gdb_refs.sh records gdb's prints of them.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -O0 -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -c "$src/values_cpp.cpp" -o "$obj/values_cpp.o" &&
    $CC "${common[@]}" "${cm4[@]}" -O0 -g -c "$src/startup_cm.c" -o "$obj/values_startup.o" &&
    $CC "${cm4[@]}" "$obj/values_cpp.o" "$obj/values_startup.o" "${link[@]}" -T "$src/cortexm.ld" -lgcc \
        -o "$here/values_cpp.elf")

# C++ -O2 on libstdc++ and newlib-nano: a reference argument of an inlined function described as an
# implicit pointer (DWARF 5 DW_OP_implicit_pointer; DWARF 4 DW_OP_GNU_implicit_pointer), a character
# array with control bytes, the library's reverse_iterator difference (a decltype return type).
# make_gdb_refs.sh records gdb's answers.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" -O2 -g -c "$src/startup_cm.c" -o "$obj/synth_startup.o")
for v in 4 5; do
    (cd "$root" && $CXX "${cm4[@]}" -O2 -gdwarf-$v -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics \
        -fdebug-prefix-map="$root"=. --specs=nano.specs --specs=nosys.specs -nostartfiles "$src/synth_cpp.cpp" \
        "$obj/synth_startup.o" -Wl,--build-id=none -Wl,--defsym=end=__bss_end -T "$src/cortexm.ld" \
        -o "$here/synth_cpp_dw$v.elf")
done

# C -O2 on newlib-nano: static helpers inlined one inside the other in a loop, a local kept in a
# register, a structure argument, an array local handed to memcpy, a call in tail position.
# make_gdb_lines.py records gdb's lines and breakpoints, make_gdb_refs.sh its answers at stops.
(cd "$root" && $CC "${cm4[@]}" -O2 -g -ffreestanding -fdebug-prefix-map="$root"=. -Wall \
    --specs=nano.specs --specs=nosys.specs -nostartfiles "$src/opt_c.c" "$src/startup_cm.c" -Wl,--build-id=none -Wl,--defsym=end=__bss_end \
    -T "$src/cortexm.ld" -o "$here/opt_c.elf")
python3 "$here/make_gdb_lines.py" opt_c=opt_c.c

# C++ -Og: implicit destructors whose code comes from the header's inline members, header rows
# without statements at one address, a function the linker drops (--gc-sections). make_gdb_lines.py records gdb's lines and breakpoints.
(cd "$root" && $CXX "${common[@]}" "${cm4[@]}" -Og -g -std=c++17 -fno-exceptions -fno-rtti \
        -fno-threadsafe-statics -ffunction-sections -c "$src/parity_cpp.cpp" -o "$obj/parity_cpp.o" &&
    $CC "${common[@]}" "${cm4[@]}" -Og -g -c "$src/startup_cm.c" -o "$obj/og_startup.o" &&
    $CC "${cm4[@]}" "$obj/parity_cpp.o" "$obj/og_startup.o" "${link[@]}" -Wl,--gc-sections -T "$src/cortexm.ld" \
        -lgcc -o "$here/parity_cpp_og.elf")
python3 "$here/make_gdb_lines.py" --weak parity_cpp_og=parity_cpp.cpp

# Two of the debug-information benchmarks' programs (bench/elf_programs.sh), built the same way: C
# -O0 on newlib-nano with code at 0; C -O2 on picolibc with its semihosting library and start-up,
# flash at 0x08000000 (STM32F405). make_gdb_lines.py records gdb's lines and breakpoints,
# make_gdb_refs.sh its answers at their stops over the emulator (mps2-an386, netduinoplus2).
(cd "$root" && $CC "${cm4[@]}" -ffunction-sections -fdata-sections -fdebug-prefix-map="$root"=. -O0 -g \
    --specs=nano.specs --specs=nosys.specs -nostartfiles "$root/bench/firmware/nano_app.c" \
    "$root/bench/firmware/startup.c" -T "$root/bench/firmware/flash0.ld" -Wl,--gc-sections -Wl,--build-id=none \
    -o "$here/nano_o0.elf")
(cd "$root" && $CC "${cm4[@]}" -ffunction-sections -fdata-sections -fdebug-prefix-map="$root"=. -O2 -g \
    --specs=picolibc.specs --oslib=semihost -Wl,--defsym=__flash=0x08000000 -Wl,--defsym=__flash_size=0x100000 \
    -Wl,--defsym=__ram=0x20000000 -Wl,--defsym=__ram_size=0x20000 -Wl,--defsym=__stack_size=0x1000 \
    "$root/bench/firmware/pico_app.c" -lm -Wl,--gc-sections -Wl,--build-id=none -o "$here/pico_o2.elf")
python3 "$here/make_gdb_lines.py" nano_o0=nano_app.c pico_o2=pico_app.c
# The third: C++ -Og on libstdc++ and newlib-nano with code at 0 (mps2-an386).
(cd "$root" && $CC "${cm4[@]}" -ffunction-sections -fdata-sections -fdebug-prefix-map="$root"=. -Og -g     -c "$root/bench/firmware/startup.c" -o "$obj/startup_og.o" &&
    $CXX "${cm4[@]}" -ffunction-sections -fdata-sections -fdebug-prefix-map="$root"=. -Og -g -std=c++17     --specs=nano.specs --specs=nosys.specs -nostartfiles "$root/bench/firmware/cpp_app.cpp" "$obj/startup_og.o"     -T "$root/bench/firmware/flash0.ld" -Wl,--gc-sections -Wl,--build-id=none -o "$here/cpp_og.elf")

# Functions in several out-of-line copies: a static inline helper each unit emits, a static template
# instantiated in two C++ units, a class with a virtual base (complete- and base-object constructors
# and destructors apart), and at -O2 a constant-argument clone beside its original (the C unit at
# -O3, where GCC clones for some callers) and inlined calls of them. make_gdb_lines.py records where
# gdb plants a breakpoint on each.
for o in 0 2; do
    copt=-O$o
    [ $o = 2 ] && copt=-O3
    (cd "$root" && $CC "${common[@]}" "${cm4[@]}" $copt -g -c "$src/copies_c.c" -o "$obj/copies_c$o.o" &&
        for u in a b; do
            $CXX "${common[@]}" "${cm4[@]}" -O$o -g -fno-exceptions -fno-rtti -fno-threadsafe-statics \
                -c "$src/copies_$u.cpp" -o "$obj/copies_$u$o.o"
        done &&
        $CC "${common[@]}" "${cm4[@]}" -O$o -g -c "$src/startup_cm.c" -o "$obj/copies_startup$o.o" &&
        $CC "${cm4[@]}" "$obj/copies_c$o.o" "$obj/copies_a$o.o" "$obj/copies_b$o.o" "$obj/copies_startup$o.o" \
            "${link[@]}" -T "$src/cortexm.ld" -lgcc -o "$here/copies_o$o.elf")
    python3 "$here/make_gdb_lines.py" --weak copies_o$o=copies_c.c
done

# C++ -Og on libstdc++ and newlib-nano: the library's string compare reaching memcmp by a tail call,
# two range loops in main with variables of the same names, newlib's qsort and snprintf (labels
# among their locals). Unused sections stay: the debug information of code the linker drops lies at
# 0, where gdb takes it for the code there. make_gdb_refs.sh records gdb's answers at stops.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" -Og -g -c "$src/startup_cm.c" -o "$obj/lib_startup.o" &&
    $CXX "${cm4[@]}" -Og -g -std=c++17 -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections \
        -fdebug-prefix-map="$root"=. --specs=nano.specs --specs=nosys.specs -nostartfiles "$src/parity_lib.cpp" \
        "$obj/lib_startup.o" -Wl,--build-id=none -Wl,--defsym=end=__bss_end -T "$src/cortexm.ld" \
        -o "$here/parity_lib_og.elf")

# The functions benchmark's program: 20,000 functions in namespaces and classes, small helpers
# inlined into a quarter of them (bench_functions_window).
python3 "$here/make_functions.py" "$obj/many_functions.cpp"
(cd "$obj" && $CXX "${common[@]}" -fdebug-prefix-map="$obj"=./tests/firmware/src "${cm4[@]}" -O2 -gdwarf-4 \
        -fno-exceptions -fno-rtti -c many_functions.cpp -o many_functions.o &&
    (cd "$root" && $CC "${common[@]}" "${cm4[@]}" -O2 -gdwarf-4 -c "$src/startup_cm.c" -o "$obj/many_startup.o") &&
    $CC "${cm4[@]}" many_functions.o many_startup.o "${link[@]}" -T "$src/cortexm.ld" -lgcc \
        -o "$here/many_functions.elf")

# Programs that print lines through their C library's semihosting console and end through exit:
# newlib and newlib-nano over rdimon, picolibc over its semihost library (calling clock()), C++ on
# newlib; the newlib one once more with flash at 0x08000000 (STM32). Each one's output as QEMU's own
# semihosting prints it is kept beside it (.qemu.txt).
shlib=(-mcpu=cortex-m3 -mthumb -O1 -g -fdebug-prefix-map="$root"=. -Wl,--build-id=none -Wl,--defsym=FLASH_BASE=0)
shqemu() {
    timeout 60 qemu-system-arm -M lm3s6965evb -cpu cortex-m3 -kernel "$here/$1.elf" -nographic -monitor none \
        -serial none -semihosting-config enable=on,target=native -icount shift=3 2>&1 |
        grep -v '^Timer with period zero' >"$here/$1.qemu.txt" || true
}
(cd "$root" && $CC "${shlib[@]}" -c "$src/shvectors.c" -o "$obj/shvectors.o" &&
    $CC "${shlib[@]}" --specs=rdimon.specs "$src/shprint.c" "$obj/shvectors.o" -T "$src/shlib.ld" \
        -o "$here/sh_newlib_cm3.elf" &&
    $CC "${shlib[@]/FLASH_BASE=0/FLASH_BASE=0x08000000}" --specs=rdimon.specs "$src/shprint.c" "$obj/shvectors.o" \
        -T "$src/shlib.ld" -o "$here/sh_newlib_f405.elf" &&
    $CC "${shlib[@]}" --specs=nano.specs --specs=rdimon.specs -DEXIT_CODE=3 "$src/shprint.c" "$obj/shvectors.o" \
        -T "$src/shlib.ld" -o "$here/sh_nano_cm3.elf" &&
    $CXX "${shlib[@]}" --specs=rdimon.specs -fno-exceptions -fno-rtti "$src/shprint.cpp" "$obj/shvectors.o" \
        -T "$src/shlib.ld" -o "$here/sh_cpp_cm3.elf" &&
    $CC "${shlib[@]}" --specs=picolibc.specs --oslib=semihost -DCALL_CLOCK "$src/shprint.c" \
        -Wl,--defsym=__flash=0,--defsym=__flash_size=256K,--defsym=__ram=0x20000000,--defsym=__ram_size=64K \
        -Wl,--defsym=__stack_size=4K -o "$here/sh_pico_cm3.elf" &&
    $CC "${shlib[@]}" --specs=rdimon.specs "$src/shbench.c" "$obj/shvectors.o" -T "$src/shlib.ld" \
        -o "$here/sh_bench_cm3.elf" &&
    $CC "${shlib[@]}" --specs=rdimon.specs "$src/shlines.c" "$obj/shvectors.o" -T "$src/shlib.ld" \
        -o "$here/sh_lines_cm3.elf" &&
    $CC "${shlib[@]}" --specs=rdimon.specs -DSHLINES_COUNT=0 "$src/shlines.c" "$obj/shvectors.o" \
        -T "$src/shlib.ld" -o "$here/sh_quiet_cm3.elf")
for f in sh_newlib_cm3 sh_nano_cm3 sh_cpp_cm3 sh_pico_cm3; do shqemu $f; done

# Malformed files made from the good ones.
(cd "$root" && $CC "${common[@]}" "${cm4[@]}" "$src/cyclic_type.S" "$src/startup_cm.c" "${link[@]}" \
    -T "$src/cortexm.ld" -o "$here/malformed/cyclic_type.elf")
python3 "$here/make_malformed.py" "$here"

ls -l "$here"/*.elf "$here"/malformed/*

# Source lines and breakpoints against gdb: C at -O0 and at -Os with -g3 (macro information), C++
# at -O2 with class-template members inlined; DWARF 4 and 5; runnable Cortex-M3 code.
# make_gdb_lines.py records gdb-multiarch's and addr2line's answers next to them, for -O0 also the
# arguments at the first stops of a run on the emulator.
for v in 4 5; do
    (cd "$root" &&
        $CC "${common[@]}" "${cm3[@]}" -O0 -gdwarf-$v "$src/lines.c" "$src/startup_cm.c" "${link[@]}" \
            -T "$src/cortexm.ld" -o "$here/lines_o0_dw$v.elf" &&
        $CC "${common[@]}" "${cm3[@]}" -Os -g3 -gdwarf-$v "$src/lines.c" "$src/startup_cm.c" "${link[@]}" \
            -T "$src/cortexm.ld" -o "$here/lines_os_dw$v.elf" &&
        $CXX "${common[@]}" "${cm3[@]}" -O2 -gdwarf-$v -fno-exceptions -fno-rtti -fno-threadsafe-statics \
            -c "$src/lines.cpp" -o "$obj/lines_cpp$v.o" &&
        $CC "${common[@]}" "${cm3[@]}" -O2 -gdwarf-$v -c "$src/startup_cm.c" -o "$obj/lines_startup$v.o" &&
        $CC "${cm3[@]}" "$obj/lines_cpp$v.o" "$obj/lines_startup$v.o" "${link[@]}" -T "$src/cortexm.ld" \
            -o "$here/lines_cpp_o2_dw$v.elf")
    python3 "$here/make_gdb_lines.py" --run lines_o0_dw$v=lines.c
    python3 "$here/make_gdb_lines.py" lines_os_dw$v=lines.c lines_cpp_o2_dw$v=lines.cpp
done
