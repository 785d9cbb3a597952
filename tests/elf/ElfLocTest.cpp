/*
 * Checks how locations of variables, functions and members are worked out from DWARF and ELF data,
 * and how they are printed. Most tests open a small program, find a DIE by list and name, turn it
 * into a symbol handle and compare the resulting ELF_SYM_LOC with an expected one through a common
 * text form. The evaluator test needs no program: it builds expressions by hand and answers for
 * registers, memory, frame base and entry values from lambdas. DIEs and handles belong to the open
 * file, so the file is closed only after the checks that use them.
 */
#include "DwarfTestUtil.h"

#include <cstring>

// Locations from arm-none-eabi-readelf --debug-dump=info,loc of the fixtures.
class ElfLoc : public DwarfTest
{
protected:
    // Variable or parameter `name` recorded under a function (or inlined subroutine) DIE.
    static Dwarf_Die Local(Dwarf_Die func, const char* name)
    {
        // Goes through the variables in index order and returns the first match, so a name that
        // occurs twice gives the one with the lower index. nullptr means that no variable has the
        // name.
        for (U32 i = 0; i < _GetLocalVarCount(func); i++) {
            Dwarf_Die die = _GetLocalVar(func, (int)i);
            if (Name(die) == name) return die;
        }
        return nullptr;
    }
    // Builds an expected location from the outer fields alone. Loc(0, 0, 0, 0) is the empty
    // location that the tables expect for a PC no list entry covers.
    static ELF_SYM_LOC Loc(U32 kind, U32 address, U32 reg, I32 offset)
    {
        ELF_SYM_LOC loc;
        // Text prints the inner fields too, so they have to be zero here for the result to match a
        // location without an inner part.
        memset(&loc, 0, sizeof(loc));
        loc.kind = kind;
        loc.address = address;
        loc.reg = reg;
        loc.offset = offset;
        return loc;
    }
    // Turns the outer and the inner part into one string, so that a single comparison covers both
    // and a failed check shows every printed field of the two sides.
    static std::string Text(const ELF_SYM_LOC& l)
    {
        // The longest text has 89 characters: two groups of 10 + 8 + 10 + 11 with three spaces
        // each make 84, the separator and the braces add 5. With the terminator it fits.
        char buf[96];
        snprintf(buf, sizeof(buf), "{%u %x %u %d | %u %x %u %d}", l.kind, l.address, l.reg, l.offset,
                 l.innerKind, l.innerAddress, l.innerReg, l.innerOffset);
        return buf;
    }
};

// Each listed variable keeps one offset from the frame base throughout its function, and both
// fixtures have to give the same numbers.
TEST_F(ElfLoc, FrameBaseLocalsAtO0OnTwins)
{
    const struct
    {
        const char* func;
        const char* var;
        I32 offset;
    } rows[] = {
        {"main", "total", -20},         {"main", "i", -24},         {"FillBuffer", "seed", -628},
        {"FillBuffer", "buffer", -620}, {"FillBuffer", "sum", -12}, {"Factorial", "n", -12},
        {"Apply", "op", -12},           {"Apply", "b", -20},        {"Clamp", "hi", -20},
    };
    for (const char* fixture : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.func) + "." + r.var);
            Dwarf_Die func = Find(f, ELF_LIST_FUNCS, r.func);
            Dwarf_Die var = Local(func, r.var);
            ASSERT_NE(var, nullptr);
            // Four bytes past the low address, so that the PC lies inside the function and a
            // call-frame rule applies to it.
            U32 pc = _GetDieAddrRangeLo(func, 0) + 4;
            ELF_SYM_LOC loc = ELF_GetSymLoc(_GetDwarfSymHandle(f, var), pc);
            EXPECT_EQ(Text(loc), Text(Loc(ELF_LOC_MEM_FB_OFFSET, 0, 0, r.offset)));
            // The same location at any PC, and at PC 0.
            EXPECT_EQ(Text(_GetDieLoc(var, 0)), Text(loc));
            // The frame base is the call-frame CFA at the PC.
            ELF_SYM_LOC base = ELF_GetSymLoc(_GetDwarfSymHandle(f, func), pc);
            EXPECT_EQ(Text(base), Text(_GetCfaRule(f, pc)));
            // 13 is the stack pointer in the ARM register numbering, so at this early PC the CFA
            // is still SP plus an offset. The offset itself is covered by the comparison above.
            EXPECT_EQ(base.kind, (U32)ELF_LOC_REG_OFFSET);
            EXPECT_EQ(base.reg, 13u);
        }
        // A static local is at its address.
        Dwarf_Die calls = Local(Find(f, ELF_LIST_FUNCS, "CountCalls"), "calls");
        EXPECT_EQ(_GetDieLoc(calls, 0).kind, (U32)ELF_LOC_MEM);
        EXPECT_TRUE(_HasAddrLoc(calls));
        // The opposite case: `total` has a location, but relative to the frame, so it does not
        // count as having an address.
        EXPECT_FALSE(_HasAddrLoc(Local(Find(f, ELF_LIST_FUNCS, "main"), "total")));
        ELF_CloseFile(f);
    }
}

// Location lists: cooked entry bounds hold the unit's base already; an expression that goes on
// after a register or memory operation is no location.
TEST_F(ElfLoc, LocationListsAtO2OnTwins)
{
    const struct
    {
        const char* func;
        // Selects the list to search, since an inlined copy of a function has its own DIE with its
        // own variables and lists.
        bool inlined;
        const char* var;
        // A link address, looked up in the location list. 0 is special: it asks for the first
        // entry instead of being searched for, as the second row shows.
        U32 pc;
        ELF_SYM_LOC expected;
    } rows[] = {
        {"FillBuffer", false, "seed", 0x80, Loc(ELF_LOC_REG, 0, 0, 0)},
        {"FillBuffer", false, "seed", 0, Loc(ELF_LOC_REG, 0, 0, 0)}, // PC 0: the first entry
        {"FillBuffer", false, "seed", 0xbe, Loc(0, 0, 0, 0)},        // past the list
        {"FillBuffer", false, "seed", 0xFFFFFFFF, Loc(0, 0, 0, 0)},
        {"FillBuffer", false, "buffer", 0x90, Loc(ELF_LOC_MEM_FB_OFFSET, 0, 0, -608)},
        {"main", false, "total", 0xe0, Loc(ELF_LOC_CONST, 0, 0, 0)}, // DW_OP_lit0, DW_OP_stack_value
        {"main", false, "total", 0xf8, Loc(ELF_LOC_REG, 0, 4, 0)},
        {"main", false, "total", 0x100, Loc(ELF_LOC_EXPR, 0, 0, 0)}, // DW_OP_breg3 and arithmetic
        {"main", false, "total", 0x11c, Loc(0, 0, 0, 0)},            // between entries
        {"main", false, "total", 0x150, Loc(ELF_LOC_REG, 0, 4, 0)},
        {"main", false, "i", 0x100, Loc(ELF_LOC_REG, 0, 5, 0)},
        {"main", false, "i", 0x144, Loc(ELF_LOC_REG_OFFSET, 0, 5, -1)}, // DW_OP_breg5 -1, DW_OP_stack_value
        {"Mix", false, "a", 0x180, Loc(ELF_LOC_EXPR, 0, 0, 0)},         // a long long in two register pieces
        {"Mix", false, "wide", 0x1a0, Loc(ELF_LOC_EXPR, 0, 0, 0)},      // the same
        // An empty entry covers its own address; the unit's base (0x174) is not added twice.
        {"SumSquares", true, "b", 0x1d0, Loc(ELF_LOC_REG, 0, 4, 0)},
        {"SumSquares", true, "a", 0x1d0, Loc(ELF_LOC_REG, 0, 9, 0)},
    };
    for (const char* fixture : {"cm4_o2_dw4.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.func) + "." + r.var + " at " + std::to_string(r.pc));
            Dwarf_Die func = Find(f, r.inlined ? ELF_LIST_INLINE_FUNCS : ELF_LIST_FUNCS, r.func);
            Dwarf_Die var = Local(func, r.var);
            ASSERT_NE(var, nullptr);
            const ELF_SYM_LOC loc = ELF_GetSymLoc(_GetDwarfSymHandle(f, var), r.pc);
            // An expression kept whole is named by an id of its own.
            if (r.expected.kind == ELF_LOC_EXPR)
                EXPECT_EQ(loc.kind, U32(ELF_LOC_EXPR));
            else
                EXPECT_EQ(Text(loc), Text(r.expected));
        }
        // Kept whole: 2 * R3 - R5 as the value; two register pieces are not one value.
        Dwarf_Die total = Local(Find(f, ELF_LIST_FUNCS, "main"), "total");
        ELF_EXPR expr;
        // This location is only a reference to the kept operations, which are fetched here. A
        // failure stops the test because `expr` is evaluated next.
        ASSERT_TRUE(ELF_GetLocExpr(ELF_GetSymLoc(_GetDwarfSymHandle(f, total), 0x100), &expr));
        ELF_EXPR_ACCESS access;
        // With R3 = 10 and R5 = 4 the expression gives 2 * 10 - 4 = 16. `value` is written for
        // other registers too, so the returned bool alone says whether the register could be read.
        access.reg = [](U32 reg, U32* value) {
            *value = reg == 3 ? 10 : 4;
            return reg == 3 || reg == 5;
        };
        U32 result = 0;
        EXPECT_EQ(ELF_EvalLocExpr(expr, access, &result), ELF_EXPR_VALUE);
        EXPECT_EQ(result, 16u);
        Dwarf_Die a = Local(Find(f, ELF_LIST_FUNCS, "Mix"), "a");
        ASSERT_TRUE(ELF_GetLocExpr(ELF_GetSymLoc(_GetDwarfSymHandle(f, a), 0x180), &expr));
        // Only the outcome is checked, as `result` has no meaning when it is unknown.
        EXPECT_EQ(ELF_EvalLocExpr(expr, access, &result), ELF_EXPR_UNKNOWN);
        // Kept beyond ELF_CloseFile on purpose, to ask at the end for an expression whose file is
        // gone.
        const ELF_SYM_LOC kept = ELF_GetSymLoc(_GetDwarfSymHandle(f, a), 0x180);
        // Entry values: the parameter's register on entry to the function.
        Dwarf_Die seed = Local(Find(f, ELF_LIST_FUNCS, "FillBuffer"), "seed");
        // The table above finds `seed` in R0 at PC 0x80. At 0xa4 the location only refers to the
        // value R0 had when the function was entered: the outer kind says so, and the inner part
        // names the register.
        ELF_SYM_LOC entry = _GetDieLoc(seed, 0xa4);
        EXPECT_EQ(entry.kind, (U32)ELF_LOC_ENTRY_VALUE);
        EXPECT_EQ(entry.innerKind, (U32)ELF_LOC_REG);
        EXPECT_EQ(entry.innerReg, 0u);
        // The same text as for an entry value with an empty inner part in RuleTexts, so the
        // register has to be taken from innerReg.
        EXPECT_STREQ(ELF_GetCfaRuleText(entry), "? (on entry)");
        // A frame base of DW_OP_call_frame_cfa gives the CFA rule of the PC.
        Dwarf_Die fill = Find(f, ELF_LIST_FUNCS, "FillBuffer");
        EXPECT_EQ(Text(_GetDieLoc(fill, 0x90)), Text(_GetCfaRule(f, 0x90)));
        ELF_CloseFile(f);
        // Released with its file.
        EXPECT_FALSE(ELF_GetLocExpr(kept, &expr));
    }
}

// The stack machine on expressions as compilers write them: operands, offsets of the operations
// (for branches), what the frame answers, and the result.
TEST(ElfLocExpr, EvaluatesOnTheFrameItIsGiven)
{
    // Short form of ELF_EXPR_OP that keeps the table readable; the loop at the end turns it into
    // the real type.
    struct OP
    {
        U8 op;
        // Byte position in the encoded expression. Branches are resolved against it, so the gaps
        // must match the encoded lengths: DW_OP_bra takes three bytes, hence the step from 9 to 12
        // in "max".
        U32 offset;
        // Negative operands are sign-extended to 64 bits, as in U64(-8), except for branch
        // distances, which are given as their 16 encoded bits, as in U16(-10).
        U64 operand1;
    };
    // Trace of "max", top of the stack last: 5, then 5 5, 5 5 9, after the swap 5 9 5, after
    // DW_OP_over 5 9 5 9. 5 > 9 is false, so the branch is not taken, and swap and drop leave 9.
    // If taken, it would go to 12 + 1 = 13, skip the swap and leave 5.
    const struct
    {
        const char* what;
        std::vector<OP> ops;
        // True makes the top of the stack the value itself, so such a row needs no
        // DW_OP_stack_value. With false and no such operation the result is an address, as in the
        // DW_OP_fbreg row.
        bool isValue;
        int kind;
        // For ELF_EXPR_REGISTER this is the register's number, not its contents. It is ignored
        // when the outcome is unknown.
        U32 result;
    } rows[] = {
        // max (R3, R10) by a branch: R3 = 5, R10 = 9
        {"max",
         {{DW_OP_breg3, 0, 0},
          {DW_OP_dup, 2, 0},
          {DW_OP_bregx, 3, 10},
          {DW_OP_swap, 6, 0},
          {DW_OP_over, 7, 0},
          {DW_OP_gt, 8, 0},
          {DW_OP_bra, 9, 1},
          {DW_OP_swap, 12, 0},
          {DW_OP_drop, 13, 0},
          {DW_OP_stack_value, 14, 0}},
         false,
         ELF_EXPR_VALUE,
         9},
        {"skip over a push",
         {{DW_OP_lit1, 0, 0}, {DW_OP_skip, 1, 1}, {DW_OP_lit2, 4, 0}, {DW_OP_stack_value, 5, 0}},
         false,
         ELF_EXPR_VALUE,
         1},
        {"branch before the start",
         {{DW_OP_lit1, 0, 0}, {DW_OP_bra, 1, U16(-10)}, {DW_OP_stack_value, 4, 0}},
         false,
         ELF_EXPR_UNKNOWN,
         0},
        // [R13 + 8] read as a byte (memory answers address + 1), then negated and shifted
        {"memory",
         {{DW_OP_breg13, 0, 8},
          {DW_OP_deref_size, 2, 1},
          {DW_OP_neg, 4, 0},
          {DW_OP_lit1, 5, 0},
          {DW_OP_shra, 6, 0},
          {DW_OP_stack_value, 7, 0}},
         false,
         ELF_EXPR_VALUE,
         U32(-0x1009 >> 1)},
        {"address with one piece",
         {{DW_OP_fbreg, 0, U64(-8)}, {DW_OP_piece, 2, 4}},
         false,
         ELF_EXPR_ADDRESS,
         0x1F8},
        {"register pieces",
         {{DW_OP_reg0, 0, 0}, {DW_OP_piece, 1, 4}, {DW_OP_reg1, 3, 0}, {DW_OP_piece, 4, 4}},
         false,
         ELF_EXPR_UNKNOWN,
         0},
        {"one register piece", {{DW_OP_reg2, 0, 0}, {DW_OP_piece, 1, 4}}, false, ELF_EXPR_REGISTER, 2},
        {"rot and pick",
         {{DW_OP_lit1, 0, 0},
          {DW_OP_lit2, 1, 0},
          {DW_OP_lit3, 2, 0},
          {DW_OP_rot, 3, 0},
          {DW_OP_pick, 4, 2},
          {DW_OP_minus, 6, 0}},
         true,
         ELF_EXPR_VALUE,
         U32(-1)},
        {"division by zero",
         {{DW_OP_lit1, 0, 0}, {DW_OP_lit0, 1, 0}, {DW_OP_div, 2, 0}},
         true,
         ELF_EXPR_UNKNOWN,
         0},
        {"signed division",
         {{DW_OP_const1s, 0, U64(-9)}, {DW_OP_lit2, 2, 0}, {DW_OP_div, 3, 0}},
         true,
         ELF_EXPR_VALUE,
         U32(-4)},
        {"a register the frame cannot give",
         {{DW_OP_breg2, 0, 0}, {DW_OP_stack_value, 2, 0}},
         false,
         ELF_EXPR_UNKNOWN,
         0},
        {"value on entry plus one",
         {{DW_OP_entry_value, 0, 0}, {DW_OP_plus_uconst, 3, 1}, {DW_OP_stack_value, 5, 0}},
         false,
         ELF_EXPR_VALUE,
         0x78},
        {"empty stack", {{DW_OP_plus, 0, 0}}, true, ELF_EXPR_UNKNOWN, 0},
    };
    ELF_EXPR_ACCESS access;
    // R2 is deliberately not available, for the row with a register the frame cannot give. It
    // still gets 0 written, so an evaluator that ignored the returned false would compute a value.
    access.reg = [](U32 reg, U32* value) {
        *value = reg == 3 ? 5 : reg == 10 ? 9 : reg == 13 ? 0x1000 : 0;
        return reg == 3 || reg == 10 || reg == 13;
    };
    // Answering address + 1 keeps a value that was read distinct from its address. In "memory"
    // 0x1008 reads as 0x1009, is negated and shifted right with its sign, which gives -0x805.
    // Other sizes fail, so the size operand must arrive here too.
    access.memory = [](U32 address, U32 size, U32* value) {
        *value = address + 1;
        return size == 1;
    };
    // DW_OP_fbreg with -8 therefore yields 0x200 - 8 = 0x1F8.
    access.frameBase = [](U32* value) {
        *value = 0x200;
        return true;
    };
    // Accepts only R1, so the expected 0x77 + 1 = 0x78 also shows that the inner location was
    // handed over unchanged.
    access.entryValue = [](const ELF_SYM_LOC& inner, U32* value) {
        *value = 0x77;
        return inner.kind == ELF_LOC_REG && inner.reg == 1;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ELF_EXPR expr;
        expr.isValue = r.isValue;
        for (const OP& op : r.ops) {
            // The empty braces zero the fields that the table does not carry.
            ELF_EXPR_OP e{};
            e.op = op.op;
            e.offset = op.offset;
            e.operand1 = op.operand1;
            // The operand of an entry value is a location of its own and does not fit into
            // operand1, so it is attached here.
            if (op.op == DW_OP_entry_value) e.inner = MakeSymLoc(ELF_LOC_REG, 0, 1, 0);
            expr.ops.push_back(e);
        }
        U32 result = 0;
        // "rot and pick" turns 1 2 3 into 3 1 2, copies the 3 to the top and computes 2 - 3 = -1.
        // "signed division" rounds toward zero: -9 / 2 is -4, not -5.
        EXPECT_EQ(ELF_EvalLocExpr(expr, access, &result), r.kind);
        if (r.kind != ELF_EXPR_UNKNOWN) {
            EXPECT_EQ(result, r.result);
        }
    }
}

// A global variable's DWARF location is the value of its ELF symbol, also through the DWARF 5
// address index of the clang build.
TEST_F(ElfLoc, GlobalsMatchTheirElfSymbols)
{
    for (const char* fixture :
         {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "cm4_o2_dw5_line5.elf", "clang_cm4.elf", "cpp_dw5_types.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        int checked = 0;
        for (const char* name : {"g_counter", "g_flags", "g_matrix", "g_packet", "_HALVIK_KVT", "g_colour"}) {
            Dwarf_Die die = Find(f, ELF_LIST_GLOBAL_VARS, name);
            // No file is passed: the name is looked up in the file that is open at the moment.
            int index = _FindSymIdxByName(name);
            // The fixtures do not have to contain all of these names. The minimum count after the
            // loop keeps a fixture from passing with hardly anything compared.
            if (!die || index < 0) continue;
            // The PC is arbitrary, because a variable at a fixed address has the same location
            // everywhere.
            ELF_SYM_LOC dwarf = ELF_GetSymLoc(_GetDwarfSymHandle(f, die), 0x100);
            ELF_SYM_LOC elf = ELF_GetSymLoc(ELF_GetSymHandle(f, (U32)index), 0x100);
            EXPECT_EQ(dwarf.kind, (U32)ELF_LOC_MEM) << name;
            EXPECT_EQ(Text(dwarf), Text(elf)) << name;
            checked++;
        }
        EXPECT_GE(checked, 4);
        // An ELF function symbol has no location.
        int func = _FindSymIdxByName("TypesTouch");
        ASSERT_GE(func, 0);
        EXPECT_EQ(ELF_GetSymLoc(ELF_GetSymHandle(f, (U32)func), 0).kind, (U32)ELF_LOC_NONE);
        ELF_CloseFile(f);
    }
}

// ELF_GetSymLocEx works with load addresses, ELF_GetSymLoc with link addresses. A relocation may
// shift the PC and the address in a location, but not register numbers or constants.
TEST_F(ElfLoc, RelocatedLocationsMoveOnlyAddresses)
{
    ELF_FILE* f = Open("cm4_o2_dw4.elf");
    ASSERT_NE(f, nullptr);
    // Link address 0x80 becomes load address 0x08000080, the PC used below, so the offset has to
    // be taken off again before the location list is searched.
    ELF_AddRelocation("0-0x1000", 0x08000000); // code, not RAM
    Dwarf_Die fill = Find(f, ELF_LIST_FUNCS, "FillBuffer");
    ELF_SYM_HANDLE seed = _GetDwarfSymHandle(f, Local(fill, "seed"));
    EXPECT_EQ(Text(ELF_GetSymLocEx(seed, 0x08000080)), Text(Loc(ELF_LOC_REG, 0, 0, 0)));
    ELF_SYM_HANDLE total = _GetDwarfSymHandle(f, Local(Find(f, ELF_LIST_FUNCS, "main"), "total"));
    EXPECT_EQ(Text(ELF_GetSymLocEx(total, 0x080000e0)), Text(Loc(ELF_LOC_CONST, 0, 0, 0))); // constant stays
    ELF_CloseFile(f);

    f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ELF_AddRelocation("0x20000000-0x20001000", 0x100);
    ELF_SYM_HANDLE counter = _GetDwarfSymHandle(f, Find(f, ELF_LIST_GLOBAL_VARS, "g_counter"));
    // The plain query keeps the link address although the relocation is in force; only the Ex
    // variant adds 0x100.
    EXPECT_EQ(ELF_GetSymLoc(counter, 0).address, 0x20000000u);
    EXPECT_EQ(ELF_GetSymLocEx(counter, 0).address, 0x20000100u);
    ELF_CloseFile(f);
}

TEST_F(ElfLoc, MemberLocationsAndConstants)
{
    for (const char* fixture : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        Dwarf_Die colour = _GetDataTypeDie(Find(f, ELF_LIST_GLOBAL_VARS, "g_colour"), true);
        ASSERT_EQ(_GetDieMemberCount(colour, 0), 4u);
        // The constants are compared as bytes in the target's little-endian order, so 4 starts
        // with its low byte.
        const U8 black[] = {0xFF, 0xFF, 0xFF, 0xFF}, blue[] = {4, 0, 0, 0};
        // The call returns the size and leaves the bytes in a shared buffer, so they must be
        // compared before the next constant is read.
        ASSERT_EQ(_GetDieConstValueData(_GetDieMember(colour, 0)), 4u); // COLOUR_BLACK = -1
        EXPECT_EQ(memcmp(_GetConstValueBuffer(), black, 4), 0);
        ASSERT_EQ(_GetDieConstValueData(_GetDieMember(colour, 3)), 4u); // COLOUR_BLUE = 4
        EXPECT_EQ(memcmp(_GetConstValueBuffer(), blue, 4), 0);
        // A variable without a constant value reports a size of zero.
        EXPECT_EQ(_GetDieConstValueData(Find(f, ELF_LIST_GLOBAL_VARS, "g_counter")), 0u);
        // Enumerators have no member offset; a union member sits at offset 0.
        EXPECT_EQ(_GetDieMemberOff(_GetDieMember(colour, 0)), -1);
        // Member 1 is used because the first member of a struct would be at offset 0 as well; only
        // a later one shows that the members overlap.
        Dwarf_Die word = _GetDataTypeDie(Find(f, ELF_LIST_GLOBAL_VARS, "g_word"), true);
        EXPECT_EQ(Text(_GetDieLoc(_GetDieMember(word, 1), 0)), Text(Loc(ELF_LOC_PARENT_LOC, 0, 0, 0)));
        ELF_CloseFile(f);
    }
}

// Covers the text for each kind of location. An offset is printed as a sign and a magnitude, and a
// zero offset is left out, as in "BP" and "[SP]".
TEST_F(ElfLoc, RuleTexts)
{
    // Loc fills only the outer part, so the inner register and offset are set by hand.
    ELF_SYM_LOC memInner = Loc(ELF_LOC_MEM_INNER, 0, 0, 0);
    memInner.innerKind = ELF_LOC_REG_OFFSET;
    memInner.innerReg = 13;
    memInner.innerOffset = 4;
    ELF_SYM_LOC memInnerZero = memInner;
    memInnerZero.innerOffset = 0;
    // The lowest 32-bit offset is included because its magnitude, 2147483648, does not fit a
    // signed 32-bit integer, so it cannot simply be negated for printing. Kind 20 stands for a
    // number without a text, which gives "N/A" like ELF_LOC_NONE.
    const struct
    {
        ELF_SYM_LOC loc;
        const char* text;
    } cases[] = {
        {Loc(ELF_LOC_CONST, 5, 0, 0), "const"},
        {Loc(ELF_LOC_MEM, 0x20000010, 0, 0), "[20000010]"},
        {Loc(ELF_LOC_MEM_OFFSET, 0x100, 0, -4), "[100] - 4"},
        {Loc(ELF_LOC_MEM_OFFSET, 0x100, 0, 0), "[100]"},
        {Loc(ELF_LOC_REG, 0, 3, 0), "R3"},
        {Loc(ELF_LOC_REG_OFFSET, 0, ELF_REG_SAME_VALUE, 0), "same as caller"},
        {Loc(ELF_LOC_REG_OFFSET, 0, ELF_REG_UNDEFINED, 0), "unspecified"},
        {Loc(ELF_LOC_REG_OFFSET, 0, 13, 8), "R13 + 8"},
        {memInner, "[R13] + 4"},
        {memInnerZero, "[R13]"},
        {Loc(ELF_LOC_SP_OFFSET, 0, 0, 8), "SP + 8"},
        {Loc(ELF_LOC_FB_OFFSET, 0, 0, 0), "BP"},
        {Loc(ELF_LOC_CFA_OFFSET, 0, 0, -4), "CFA - 4"},
        {Loc(ELF_LOC_MEM_SP_OFFSET, 0, 0, 0), "[SP]"},
        {Loc(ELF_LOC_MEM_FB_OFFSET, 0, 0, -8), "[BP - 8]"},
        {Loc(ELF_LOC_MEM_CFA_OFFSET, 0, 0, -2147483647 - 1), "[CFA - 2147483648]"},
        {Loc(ELF_LOC_PARENT_VALUE, 0, 0, 3), "Parent value + 3"},
        {Loc(ELF_LOC_PARENT_LOC, 0, 0, 12), "Parent loc + 12"},
        {Loc(ELF_LOC_ENTRY_VALUE, 0, 0, 0), "? (on entry)"},
        {Loc(20, 0, 0, 0), "N/A"},
        {Loc(ELF_LOC_NONE, 0, 0, 0), "N/A"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ELF_GetCfaRuleText(c.loc), c.text) << Text(c.loc);
}
