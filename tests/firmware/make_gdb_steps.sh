#!/usr/bin/env bash
# Records where gdb-multiarch's step, next and finish land over QEMU on the fixtures, so that the
# stepping tests compare against it without gdb. By hand, after build.sh: ./make_gdb_steps.sh
# Output <fixture>.steps.gdb.txt: per sequence a line "=== <name> <address> <hits>" (the start: the
# hits-th arrival at the address), then one line per command: the command, the PC it left the
# target at, the line and the innermost frame's function (inlined ones too).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
port=$((20000 + RANDOM % 20000))

# steps <fixture> <name> <address> <hits> <command...>
steps() {
    local elf="$1" name="$2" addr="$3" hits="$4"; shift 4
    qemu-system-arm -M "${machine:-mps2-an386}" -cpu "${cpu:-cortex-m4}" -kernel "$elf" -S \
        -gdb "tcp:127.0.0.1:$port" -nographic -monitor none -serial none -icount shift=3,sleep=off \
        -semihosting-config enable=on,target=native >/dev/null &
    local qemu=$!
    local where='python f = gdb.selected_frame(); print("@@ %s %d %s" % (hex(f.pc()), f.find_sal().line, f.name()))'
    local cmds=(-ex "set pagination off" -ex "set confirm off" -ex "target remote 127.0.0.1:$port"
                -ex "break *$addr")
    if [ "$hits" -gt 1 ]; then cmds+=(-ex "ignore 1 $((hits - 1))"); fi
    cmds+=(-ex "continue" -ex "delete" -ex "echo @@ start\\n" -ex "$where")
    local c
    for c in "$@"; do cmds+=(-ex "echo @@ $c\\n" -ex "$c" -ex "$where"); done
    cmds+=(-ex "kill")
    echo "=== $name $addr $hits"
    timeout 20 gdb-multiarch -q -batch -nx "$elf" "${cmds[@]}" 2>&1 |
        awk '/^@@ [a-z]+$/ { c = $2 } /^@@ 0x/ { sub(/^@@ /, ""); print c, $0 }' || true
    kill "$qemu" 2>/dev/null || true
    wait "$qemu" 2>/dev/null || true
    echo
}

# C -O0: main's loop calls Apply, which calls Add through a pointer; Factorial and Chain recurse.
{
    steps cm4_o0_dw4.elf main_loop 0x1f6 1 next next next step step finish next next next step next next \
        finish next step finish step next
} >cm4_o0_dw4.steps.gdb.txt
# C -O2: into Filter, whose loop runs Bias and Scale inlined one in the other, and out; Finish's tail
# call into Report. The loop's second pass from inside the inlined Scale.
{
    steps opt_c.elf main_filter 0xbe 1 step next next step step step next next finish step step finish
    steps opt_c.elf inlined_loop 0x60 2 step step step next finish
} >opt_c.steps.gdb.txt
# C -O2 over the three units: inlined Chain, Clamp and CountCalls in main's loop,
# FillBuffer's loops; in Mix, IT blocks of the inlined Clamp and Square inlined in SumSquares.
# CountCalls' code spread over main's: in and out of it from its first instruction.
{
    steps cm4_o2_dw4.elf main_loop 0xd4 1 next next next next step finish next next step step next next \
        next next next step next step step step finish
    steps cm4_o2_dw4.elf count_calls 0x11c 1 next step finish step step next
    steps cm4_o2_dw4.elf mix_it_blocks 0x1aa 1 step step
    steps cm4_o2_dw4.elf mix_inlined 0x1c8 1 next next next
    steps cm4_o2_dw4.elf mix_conversion 0x1c0 1 step finish step step step step
} >cm4_o2_dw4.steps.gdb.txt
# C++ -O2: main's object built inline, Run calling Prime and Fill, in which Ring's Put and Scaled
# are inlined one in the other; finish out of Scaled and Put from Scaled's first instruction.
{
    steps inline_cpp.elf main_run 0x128 1 step step step step step step next finish
    steps inline_cpp.elf fill 0x78 1 next step step step next next next step finish next finish
    steps inline_cpp.elf scaled_finish 0x82 1 finish finish step step finish next
} >inline_cpp.steps.gdb.txt
# C++ -O0: constructors (Rect's calling Shape's), a template instance over std::array and the
# library's operator[], a virtual call, a member with a reference argument, a lambda.
{
    steps cpp_o0.elf main_all 0xda 1 step finish next next next step step finish step step next step finish \
        next step step finish next step next step finish next step
} >cpp_o0.steps.gdb.txt
