#!/usr/bin/env bash
# Records what gdb-multiarch says over QEMU at a table of stops of the call-stack fixtures, so that
# the tests compare against it without gdb. By hand, after build.sh: ./make_gdb_refs.sh
# Output <fixture>.gdb.txt (the example's: demo_cm3.stops.gdb.txt): per stop a line "=== <name> <address>", then gdb's answers to bt,
# info args and info locals in every frame up to main, and the printed expressions.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
port=$((20000 + RANDOM % 20000))

# stop <fixture> <name> <address> <hits> <frames> <expressions...>: runs to the hits-th arrival at
# the address.
stop() {
    local elf="$1" name="$2" addr="$3" hits="$4" frames="$5"; shift 5
    qemu-system-arm -M "${machine:-mps2-an386}" -cpu "${cpu:-cortex-m4}" -kernel "$elf" -S \
        -gdb "tcp:127.0.0.1:$port" -nographic -monitor none -serial none -icount shift=3,sleep=off \
        -semihosting-config enable=on,target=native >/dev/null &
    local qemu=$!
    local cmds=(-ex "set pagination off" -ex "set confirm off" -ex "set print frame-arguments scalars"
                -ex "target remote 127.0.0.1:$port" -ex "break *$addr")
    if [ "$hits" -gt 1 ]; then cmds+=(-ex "ignore 1 $((hits - 1))"); fi
    cmds+=(-ex "continue" -ex "echo === $name $addr\\n" -ex "bt")
    local depth
    for ((depth = 0; depth < frames; depth++)); do
        cmds+=(-ex "frame $depth" -ex "echo --- args\\n" -ex "info args" -ex "echo --- locals\\n" -ex "info locals")
    done
    cmds+=(-ex "frame 0")
    local e
    for e in "$@"; do cmds+=(-ex "echo --- print $e\\n" -ex "print $e"); done
    cmds+=(-ex "kill")
    gdb-multiarch -q -batch -nx "$elf" "${cmds[@]}" 2>&1 |
        sed -n "/^=== /,\$p" | grep -v '^\[Inferior\|^Breakpoint [0-9]*,\|^Kill the program' |
        sed -e 's/^#\([0-9]*\) *0x[0-9a-f]* in /#\1  /' || true
    wait "$qemu" 2>/dev/null || true
    echo
}

# named <fixture> <name> <location> <hits> <frames> <commands...>: runs to the hits-th stop of
# break LOCATION (a function, FILE:LINE or *ADDRESS: the inlined calls gdb hides at the stop depend
# on it), then answers as stop does under a line "=== <name> <location> <hits>"; after a line
# "--- steps", one line per command: "@@", the command (blanks as "_"), the PC, the line and the
# function of the frame gdb shows as current ("stop" for the stop itself).
named() {
    local elf="$1" name="$2" location="$3" hits="$4" frames="$5"; shift 5
    qemu-system-arm -M "${machine:-mps2-an386}" -cpu "${cpu:-cortex-m4}" -kernel "$elf" -S \
        -gdb "tcp:127.0.0.1:$port" -nographic -monitor none -serial none -icount shift=3,sleep=off \
        -semihosting-config enable=on,target=native >/dev/null &
    local qemu=$!
    local where='python f = gdb.selected_frame(); print("@@ %s %d %s" % (hex(f.pc()), f.find_sal().line, f.name()))'
    local cmds=(-ex "set pagination off" -ex "set confirm off" -ex "set print frame-arguments scalars"
                -ex "target remote 127.0.0.1:$port" -ex "break $location")
    if [ "$hits" -gt 1 ]; then cmds+=(-ex "ignore 1 $((hits - 1))"); fi
    cmds+=(-ex "continue" -ex "echo === $name $location $hits\\n" -ex "bt")
    local depth
    for ((depth = 0; depth < frames; depth++)); do
        cmds+=(-ex "frame $depth" -ex "echo --- args\\n" -ex "info args" -ex "echo --- locals\\n" -ex "info locals")
    done
    cmds+=(-ex "frame 0" -ex "echo --- steps\\n" -ex "$where")
    local c
    for c in "$@"; do cmds+=(-ex "echo @@ $c\\n" -ex "$c" -ex "$where"); done
    cmds+=(-ex "kill")
    timeout 30 gdb-multiarch -q -batch -nx "$elf" "${cmds[@]}" 2>&1 |
        sed -n "/^=== /,\$p" | grep -v '^\[Inferior\|^Breakpoint [0-9]*,\|^Kill the program' |
        sed -e 's/^#\([0-9]*\) *0x[0-9a-f]* in /#\1  /' |
        awk '/^--- steps/ { steps = 1; print; next }
             !steps { print; next }
             /^@@ 0x/ { sub(/^@@ /, ""); print "@@", (c == "" ? "stop" : c), $0; next }
             /^@@ / { c = substr($0, 4); gsub(/ /, "_", c) }' || true
    kill "$qemu" 2>/dev/null || true
    wait "$qemu" 2>/dev/null || true
    echo
}

# runto <fixture> <functions...>: from the stop at main, one tbreak FUNC and continue after another
# (gdb's advance and until FUNC stop alike): per function a line "=== <fixture> <function>", the
# PC and the backtrace.
runto() {
    local elf="$1"; shift
    qemu-system-arm -M "${machine:-mps2-an386}" -cpu "${cpu:-cortex-m4}" -kernel "$elf" -S \
        -gdb "tcp:127.0.0.1:$port" -nographic -monitor none -serial none -icount shift=3,sleep=off >/dev/null &
    local qemu=$!
    local cmds=(-ex "set pagination off" -ex "set confirm off" -ex "set print frame-arguments scalars"
                -ex "target remote 127.0.0.1:$port" -ex "break main" -ex "continue" -ex "delete")
    local f
    for f in "$@"; do
        cmds+=(-ex "tbreak $f" -ex "continue" -ex "echo === ${elf%.elf} $f\\n" -ex "echo --- print \$pc\\n"
               -ex "print/x \$pc" -ex "bt")
    done
    cmds+=(-ex "kill")
    gdb-multiarch -q -batch -nx "$elf" "${cmds[@]}" 2>&1 |
        sed -n "/^=== /,\$p" | grep -v '^\[Inferior\|^Temporary breakpoint [0-9]*\|^Kill the program' |
        grep -v '^[0-9][0-9]*[[:space:]]\|^$' | sed -e 's/^#\([0-9]*\) *0x[0-9a-f]* in /#\1  /' || true
    wait "$qemu" 2>/dev/null || true
}

# breaks <fixture> <names...>: gdb's break on each name, without running: per name a line
# "=== <fixture> break <name>", then info breakpoints (each location's address and function), or gdb's error.
breaks() {
    local elf="$1"; shift
    local name
    for name in "$@"; do
        echo "=== ${elf%.elf} break $name"
        gdb-multiarch -q -batch -nx "$elf" -ex "set breakpoint pending off" -ex "set width 0" \
            -ex "break $name" -ex "info breakpoints" 2>&1 | grep -v '^Breakpoint 1 at\|^Num ' || true
    done
}

{
    stop inline_cpp.elf nested_inline 0xaa 1 5 fx::g_var fx::g_obj.weight fx::g_vec[3].value ::g_result \
        fx::detail::g_depth
    stop inline_cpp.elf inline_entry 0x82 1 5
} >inline_cpp.gdb.txt
# C++ -O2, ie::Feed beginning with Gauge::Scaled inlined in Gauge::Add inlined there: gdb hides the
# inlined calls that begin at the PC up to the function the breakpoint's location names (break FUNC:
# Feed at the call site of Add, then each step shows one call more; next steps over them, finish
# returns from Feed), the callee by name (Add, Scaled hidden), its line and the entry address (the
# innermost function, nothing hidden).
{
    named inline_entry_cpp.elf feed_function ie::Feed 1 2 step step step next finish
    named inline_entry_cpp.elf feed_next ie::Feed 2 2 next next
    named inline_entry_cpp.elf feed_finish ie::Feed 3 2 finish
    named inline_entry_cpp.elf add_callee ie::Gauge::Add 1 3 step next
    named inline_entry_cpp.elf scaled_line inline_entry_cpp.cpp:13 1 4 step
    named inline_entry_cpp.elf entry_address '*0x40' 1 4 step
} >inline_entry_cpp.gdb.txt
{
    stop entry_c.elf first_call 0x5c 1 3 g_sink
    stop entry_c.elf second_call 0x5c 2 3
} >entry_c.gdb.txt
# C++ -O2 tail calls, in the order the program reaches them: Leaf called directly, then through
# Start's and Middle's tail calls, then by Apply's tail call and through Apply's pointer, then from
# Mix, which tail-calls through a pointer after, then by Relay's tail call from another unit; Join reached
# through Route by two paths, then from Entry; End tail-called by Join on both; a member's tail call;
# Tally, its v known only by its value on entry, tail-called by Hop, which main called through a
# pointer.
{
    stop tail_cpp.elf leaf_direct 0x42 1 2
    stop tail_cpp.elf leaf_chain 0x42 2 4 g_sink
    stop tail_cpp.elf leaf_apply 0x42 3 2
    stop tail_cpp.elf leaf_pointer 0x42 4 2
    stop tail_cpp.elf leaf_mix 0x42 5 3
    stop tail_cpp.elf leaf_relay 0x42 7 3
    stop tail_cpp.elf join_ambiguous 0x6e 1 2
    stop tail_cpp.elf join_prefix 0x6e 2 3
    stop tail_cpp.elf end_suffix 0x5e 1 3
    stop tail_cpp.elf end_both 0x5e 2 4 g_sink
    stop tail_cpp.elf member 0xbe 1 3 m_gain
    stop tail_cpp.elf pointer_entry 0xe0 1 2
} >tail_cpp.gdb.txt
# clang -O2 hard float: in Scale called from Keep, which saved d8 and keeps its x in s16.
stop vfp_clang.elf scale 0xe4 1 3 g_gain >vfp_clang.gdb.txt
# GCC -O2 hard float: in Scale called the second time from Keep, which keeps its x in s16 and y in
# s17 and saved d8, where Run keeps its a.
stop vfp_gcc.elf scale_second 0x40 2 4 v g_gain 'v * 2' '-v' 'v / 4' 'v + g_gain' 'g_gain * g_gain' 'v > g_gain' \
    'sizeof v' >vfp_gcc.gdb.txt
# C -O2: in Scale inlined in Bias inlined in Filter's loop (second pass), after the loop, in Report
# reached by Finish's tail call, and in main before Filter with its array local.
{
    stop opt_c.elf inlined_scale 0x64 2 4 g_out
    stop opt_c.elf loop_done 0x74 1 2 acc acc+1 s.id 'acc * 2' 'acc / -4' 'acc % 7' '-acc' 'acc >> 2' 'acc & 0xf' \
        '&g_table[2]' 'g_table[5] - acc' 'g_out'
    stop opt_c.elf tail_call 0x80 1 3 g_out
    stop opt_c.elf array_local 0xc8 1 1 samples[2] s.offset samples 's' '&samples[1]' 'sizeof samples' \
        's.gain * s.offset' '-s.offset' 's.offset / 2' 'g_table[5] % 5' 'g_table' '*g_table' \
        '*(g_table + 2)' 'samples[5] - samples[0]'
} >opt_c.stops.gdb.txt
# C++ -O0: in UnitA once its objects are built, Leaf's member base two bases down (through Node to
# its virtual base Base).
stop copies_o0.elf objects 0x23a 1 2 leaf.base leaf.value node.base >copies_o0.stops.gdb.txt
# C -O2: in Mix after its double product, its long long wide in two registers (word pieces).
stop cm4_o2_dw4.elf mix 0x1aa 1 2 wide >cm4_o2_dw4.stops.gdb.txt
# C++ -O0: in Filter's constructor after the static member's increment; in Shape's constructor
# called from Rect's; in the template instance over std::array on its third pass and in the
# library's operator[] it calls; in Rect::Area reached by the virtual call through Measure's base
# pointer; in Filter::Apply with its reference argument, called from Process with its structure by
# value; in the lambda Process calls; in main at its end.
{
    stop cpp_o0.elf filter_ctor 0x18c 1 2 m_gain 'this->m_id' sensor::Filter::s_instances s_instances
    stop cpp_o0.elf shape_ctor 0x1e6 1 3 id 'this->m_id'
    stop cpp_o0.elf sum_third 0x284 3 2 i total 'values._M_elems[2]' N
    stop cpp_o0.elf array_index 0x2f8 1 3 __n '*this'
    stop cpp_o0.elf virtual_area 0x266 1 3 area m_width 'this->m_height' '*this' m_id
    stop cpp_o0.elf apply_ref 0x1d0 1 3 scaled sample.raw sample m_gain 'this->m_count' '*this' \
        sensor::Filter::s_instances 'sample.raw * m_gain' 'sample.valid' 'sample.channel' '&sample' 'sample.raw / 5' \
        'sample.raw % 5' 'this->m_gain + sample.raw' 'sensor::Filter::s_instances * 2' 'sizeof(sensor::Sample)' \
        'sizeof sample'
    stop cpp_o0.elf lambda 0x80 1 3 v bounded '*this' __closure limit
    stop cpp_o0.elf main_end 0x146 1 1 total 'readings._M_elems[1]' rect.m_width rect filter.m_last \
        'g_table._M_elems[2]' sample.channel sample.valid ::g_result
} >cpp_o0.stops.gdb.txt
# C++ -O0: in Counter::Bump once its count and the static total are raised, every kind of value an
# expression shows: members of anonymous unions and structures (nested, in a base, through
# pointers), casts, elements, pointer sums and differences, addresses, bit fields, enumerations
# with stray values, floating-point numbers, characters and strings, booleans, the static member,
# a namespaced global, this, references, sizeof, negative and largest unsigned numbers, and the
# arithmetic of signed and unsigned operands.
stop values_cpp.elf bump 0x72 1 2 \
    'g_packets[0].word' 'g_packets[0].bytes[1]' 'g_packets[0].low' 'g_packets[0].high' 'g_last->word' \
    'g_last->high' 'g_packets[0].next->low' '(*g_last).bytes[3]' 'g_packets[1].kind' \
    '*(short *)&g_neg' '*(unsigned char *)&g_big' '((vals::Packet *)g_last)->values[2]' \
    '(unsigned char)g_neg' '(int)g_pi' '(vals::Colour)5' \
    'g_array[4]' 'g_packets[1].values[5]' 'g_text[3]' 'g_array[1]@3' 'g_ptr[2]' \
    'g_ptr + 1' '*(g_ptr + 2)' 'g_ptr - 1' '&g_array[4] - g_ptr' 'g_ptr == &g_array[1]' \
    'g_ptr > &g_array[0]' 'g_ptr < g_array' 'g_last - g_packets' '*g_ptr' \
    '&g_flags' '&g_packets[1].values[2]' '&g_ref' '&*g_last' \
    '*g_last' 'g_last->values[0]' 'g_last->label' \
    'g_flags.ready' 'g_flags.level' 'g_flags.code' 'g_flags.wide' 'g_flags' \
    'g_colour' 'g_stray' 'g_mode' 'g_strayMode' 'm_colour' 'this->m_mode' \
    'g_float' 'g_third' 'g_pi' 'g_tiny' 'g_negative' 'm_scale' 'm_ratio' 'g_float * 2' 'g_pi / 2' \
    'g_neg / 2.0' \
    'g_char' 'g_newline' 'g_schar' 'g_uchar' 'g_text' 'g_packets[0].name' 'g_last->name' \
    'g_packets[0].label' \
    'g_yes' 'g_no' 'm_on' '!g_yes' \
    'vals::Counter::s_total' 's_total' 'this->s_total' 'vals::deep::g_depth' \
    'this' '*this' 'this->m_count' 'm_count' 'g_ref' 'count' 'count + 1' 'by' \
    'sizeof(g_packets)' 'sizeof g_array' 'sizeof(vals::Packet)' 'sizeof(int)' 'sizeof g_flags' \
    'sizeof(g_text)' 'sizeof(*this)' \
    '-g_neg' 'g_neg' '-5' 'g_short' 'g_wide' '-g_big' \
    'g_big + 1' 'g_ushort + 1' 'g_uchar + 10' '0 - g_big' 'g_big * 2' 'g_huge' 'g_huge + 1' '0u - 1' \
    'g_neg / 2' 'g_neg % 3' '-7 / 2' '-7 % 3' 'g_neg / g_ushort' 'g_short * 2' 'g_schar * g_uchar' \
    'g_big / g_neg' 'g_neg % -4' \
    'g_neg >> 1' 'g_big >> 31' '1 << 31' 'g_uchar << 24' 'g_wide >> 4' '1 << 32' 'g_uchar << 1' \
    >values_cpp.gdb.txt
# C++ -O2, DWARF 5 and 4: in Pick inlined in Classify, at the call it begins with, its reference kind
# an implicit pointer to Classify's constant local; character arrays and characters holding control
# bytes.
{
    stop synth_cpp_dw5.elf pick_dw5 0x4e 1 3 ns::g_ctrl ns::g_bell 'ns::g_ctrl[1]' 'ns::g_ctrl[6]' kind
    stop synth_cpp_dw4.elf pick_dw4 0x4e 1 3 ns::g_ctrl ns::g_bell 'ns::g_ctrl[1]' 'ns::g_ctrl[6]' kind
} >synth_cpp.gdb.txt
# The example: in Leaf called from Middle from Top, and in Top after Middle returned, where Top's v is
# its value on entry. Its line references own demo_cm3.gdb.txt.
machine=lm3s6965evb cpu=cortex-m3 stop demo_cm3.elf leaf 0x50 1 4 g_counter >demo_cm3.stops.gdb.txt
machine=lm3s6965evb cpu=cortex-m3 stop demo_cm3.elf top_after_middle 0x72 1 2 >>demo_cm3.stops.gdb.txt
# The example in its loop (line 55), then gdb's advance to the loop's first line 54, which plants
# where break 54 does (0xDC, not the line's first row 0xDA before the loop).
machine=lm3s6965evb cpu=cortex-m3 named demo_cm3.elf loop_advance '*0xe2' 1 1 'advance 54' >demo_cm3.runto.gdb.txt
# newlib's exit at its semihosting trap (SYS_EXIT_EXTENDED, which QEMU offers).
machine=lm3s6965evb cpu=cortex-m3 stop sh_newlib_cm3.elf exit_trap 0x7a18 1 6 >sh_newlib_cm3.gdb.txt
# C++ -Og on libstdc++ and newlib-nano: memcmp reached from the map's string compare through the
# library's char_traits::compare, which tail-calls it; Note called from main's first range loop
# (main's second loop has variables of the same names); the qsort callback; __ssputs_r called from
# _printf_i; the string's _M_dispose called from Note at the end of the string's destructor inlined
# there, whose __in_chrg the inlined instance leaves out; the string's _S_copy called from its
# _M_construct, whose iterator tag parameter has no name.
{
    stop parity_lib_og.elf memcmp 0x1e50 1 11
    stop parity_lib_og.elf note_loop 0x390 2 2
    stop parity_lib_og.elf qsort_compare 0x40 1 3
    stop parity_lib_og.elf ssputs 0x2da4 1 6
    stop parity_lib_og.elf dispose 0x8fc 1 6
    stop parity_lib_og.elf s_copy 0x974 1 6
} >parity_lib_og.gdb.txt
# C -O0 on newlib-nano (the benchmarks' program): in libnosys' _sbrk under newlib's malloc, which
# realloc reached by tail calls; in strtol's worker reached by a tail call, on the third input; in
# the qsort callback on its third call; in Upper's loop.
{
    stop nano_o0.elf sbrk 0x2f94 1 6
    stop nano_o0.elf strtol 0x1344 3 3
    stop nano_o0.elf compare 0x13a 3 3 'x->value' '*x' 'y->label' 'x->label[1]' 'x->value - y->value' \
        'x->value > y->value' 's_readings[1]' 's_readings[0].value * 2' 's_count' 's_count - 10' '*s_readings' \
        '&s_readings[1]' 'x->id'
    stop nano_o0.elf upper 0x198 2 2
} >nano_o0.stops.gdb.txt
# C -O2 on picolibc, flash at 0x08000000 (the benchmarks' program): at main's entry, where its
# double measured is a constant of eight bytes (DW_OP_implicit_value); in Step inlined in main on the
# loop's second pass; in ClampD inlined in Step inlined in main; in Advance inlined in main on the
# third pass; in libm's __kernel_sin under sin on its second call; in the library's float
# conversion and its string output under snprintf.
export machine=netduinoplus2 cpu=cortex-m4
{
    stop pico_o2.elf main_entry 0x8000040 1 1
    stop pico_o2.elf step_inlined 0x8000078 2 2 s_ctl 'c->state' 'c->setpoint' '*c' 'c->integral * 2' 'measured' \
        'measured - c->setpoint' '-measured' 'sizeof s_ctl' '&s_ctl.last' 'g_faults'
    stop pico_o2.elf clamp_nested 0x800009a 1 3
    stop pico_o2.elf advance 0x800005a 3 2
    stop pico_o2.elf kernel_sin 0x8002330 2 4
    stop pico_o2.elf dtoa 0x80019ac 1 4
    stop pico_o2.elf file_str_put 0x80021ac 1 4
} >pico_o2.stops.gdb.txt
unset machine cpu
# Run To a function in several copies or inlined calls stops at the first of them reached, in
# program order from main: Node's constructor inlined in UnitA (-O2) or its base-object copy
# (-O0), each unit's Clip, Twice<int>, the destructor, Scale or its clone.
{
    runto copies_o2.elf 'Node::Node' Clip 'Twice<int>' 'Node::~Node' Scale
    runto copies_o0.elf 'Node::Node' Clip 'Twice<int>' 'Node::~Node' Scale
} >copies.runto.gdb.txt
# C++ -Og on libstdc++ and newlib-nano, exceptions on (the benchmarks' third program): Heavy::Weight
# called from main's loop and then through the accumulate lambda; Store::Find on its second call;
# the sort's insertion pass at its string compare (operator< inlined); the library's string compare
# reached from Store::Add through the map's inlined lookup; main at its snprintf call; the vector's
# allocate under _M_realloc_insert on the first push_back, whose rvalue reference __x is in r6, which
# _M_realloc_insert saved and has changed since (Add's unique_ptr item, main's range loop).
{
    stop cpp_og.elf allocate 0x900 1 8
    stop cpp_og.elf weight_main 0x44 1 3
    stop cpp_og.elf weight_accumulate 0x44 4 6
    stop cpp_og.elf find 0x3f6 2 2
    stop cpp_og.elf insertion_sort 0xe40 2 8
    stop cpp_og.elf compare_in_add 0x1f62 1 9
    stop cpp_og.elf main_snprintf 0xfc2 2 1 g_sink report._M_string_length
} >cpp_og.gdb.txt
# places <fixture> <addresses...>: gdb's names at each address, without running: per address a
# line "=== <fixture> at <address>", the location of a breakpoint there (the function holding it,
# an inlined one included) and two instructions with demangled names (print asm-demangle on).
places() {
    local elf="$1"; shift
    local a
    for a in "$@"; do
        echo "=== ${elf%.elf} at $a"
        gdb-multiarch -q -batch -nx "$elf" -ex "set width 0" -ex "set print asm-demangle on" -ex "break *$a" \
            -ex "info breakpoints" -ex "x/2i $a" 2>&1 | grep -v '^Breakpoint 1 at\|^Num ' || true
    done
}

# functions <fixture>: gdb's list of the functions with debug information, under a line
# "=== <fixture> info functions".
functions() {
    echo "=== ${1%.elf} info functions"
    gdb-multiarch -q -batch -nx "$1" -ex "set width 0" -ex "info functions" 2>&1 |
        sed -n '/^All defined functions/,/^Non-debugging symbols/p' | grep -v '^All defined\|^Non-debugging' || true
}

# Functions named as gdb names them: template instances with the demangler's arguments, a scope in
# part, a template without arguments for all its instances, an operator template inlined in many
# places.
{
    breaks cpp_o0.elf 'sensor::Sum<short, 4u>' 'Sum<int, 4u>' sensor::Sum 'std::array<short, 4u>::operator[]' \
        'array<int, 4u>::operator[]' 'std::array::operator[]' 'operator()' sensor::Filter::Apply
    breaks cpp_og.elf 'std::operator< <char, std::char_traits<char>, std::allocator<char> >' \
        'std::__new_allocator<std::unique_ptr<inv::Item, std::default_delete<inv::Item> > >::allocate' \
        inv::Store::Find
} >names.gdb.txt
# The names of functions as gdb's symbol tables print them: the functions with debug information,
# and at a table of addresses the function a breakpoint names and the instructions' labels: in a
# template instance, a member of a class template, a lambda, main, calls to them; in code inlined
# at -O2 (the label names the function it is inlined in) and branches into it.
{
    functions cpp_o0.elf
    places cpp_o0.elf 0x284 0x2fa 0x80 0xd6 0x1ae 0x10c 0xc4
    functions inline_cpp.elf
    places inline_cpp.elf 0xaa 0x82 0xb6 0x80
    functions cpp_og.elf
    places cpp_og.elf 0x900 0xe40 0x1f62 0x3f6
    # The library's reverse_iterator difference (a decltype return type), inlined only.
    functions synth_cpp_dw5.elf
    breaks synth_cpp_dw5.elf std::operator-
} >symbols.gdb.txt
