#include "ElfTestUtil.h"

#include <cstdio>

using ElfFrame = ElfTest;

namespace {

// "start-end:usage" for every FDE of the file.
std::string StackUsageText(ELF_FILE* f)
{
    std::string text;
    for (U32 n = 0; n < f->fdeCnt; n++) {
        U32 start = 0, end = 0;
        EXPECT_EQ(_GetFdeRange(f, n, &start, &end), 0);
        char buf[48];
        snprintf(buf, sizeof(buf), "%s%x-%x:%d", text.empty() ? "" : " ", start, end,
                 _GetFdeMaxCfaOffset(f, start));
        text += buf;
    }
    return text;
}

Dwarf_Regtable_Entry3 Rule(int valueType, int offsetRelevant, U32 reg, I64 offset)
{
    Dwarf_Regtable_Entry3 rule = {};
    rule.dw_value_type = (Dwarf_Small)valueType;
    rule.dw_offset_relevant = (Dwarf_Small)offsetRelevant;
    rule.dw_regnum = (Dwarf_Half)reg;
    rule.dw_offset_or_block_len = (Dwarf_Unsigned)offset;
    return rule;
}

void ExpectLoc(const ELF_SYM_LOC& loc, U32 kind, U32 reg, I32 offset)
{
    EXPECT_EQ(loc.kind, kind);
    EXPECT_EQ(loc.reg, reg);
    EXPECT_EQ(loc.offset, offset);
    EXPECT_EQ(loc.address, 0u);
}

} // namespace

// The largest CFA offset of each FDE, from arm-none-eabi-readelf --debug-dump=frames.
TEST_F(ElfFrame, StackUsagePerFunction)
{
    const struct
    {
        const char* name;
        const char* usage;
    } cases[] = {
        {"asm_cfi.elf", "40-44:0 44-58:28 5e-6c:8 70-cc:24 cc-d4:4"},
        {"cm4_o0_dw4.elf",
         "40-70:24 70-8a:16 8a-a4:16 a4-c2:24 c2-ee:16 ee-11c:16 11c-1c0:632 1c0-1f0:4 1f0-2e8:24 2e8-318:24 "
         "318-330:16 330-354:24 354-434:104 434-454:4 454-508:4 508-564:24 564-56c:4 56c-7c0:16 7c0-a42:12 "
         "a44-a62:12 a64-a86:12 a88-aca:12 acc-b36:12 b38-b86:0 b88-bb6:16 bb8-bf4:16 bf4-c7e:4 c80-ca0:8 "
         "ca0-cb2:8 cb4-cc6:8 cc8-cda:8 cdc-cee:8 cf0-d02:8 d04-d44:0"},
        {"cm4_o2_dw5.elf",
         "40-44:0 44-48:0 48-52:0 54-6e:0 70-7c:0 7c-be:608 c0-d4:0 d4-174:40 174-1fc:32 1fc-20c:0 20c-268:8 "
         "268-26a:0 26c-2c8:8 2c8-51c:16 51c-79e:12 7a0-7be:12 7c0-7e2:12 7e4-826:12 828-892:12 894-8e2:0 "
         "8e4-912:16 914-950:16 950-9da:4 9dc-9fc:8 9fc-a0e:8 a10-a22:8 a24-a36:8 a38-a4a:8 a4c-a5e:8 "
         "a60-aa0:0"},
        {"arm7_be32.elf", "24-2c:0 2c-34:0 34-54:8 54-80:8 80-b0:8 b0-110:600 110-134:0 134-21c:24 21c-2a8:4 "
                          "2a8-2c0:0 2c0-33c:0"},
        {"cr4_be8.elf",
         "24-28:0 28-2c:0 2c-38:8 38-50:8 50-6a:8 6a-a8:600 a8-be:0 be-16a:24 16a-1d4:4 1d4-1e4:0 "
         "1e4-228:0"},
        {"clang_cm4.elf", "40-44:0 44-48:0 48-56:8 56-6e:16 6e-8a:8 8a-b8:600 b8-d6:0 d6-1be:8 1c0-1c2:0 "
                          "1c2-222:8 224-2b8:0 2b8-318:16 318-328:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ELF_FILE* f = Open(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(StackUsageText(f), c.usage);
        EXPECT_EQ(_GetFdeMaxCfaOffset(f, 0x10), -1); // the vector table has no FDE
        EXPECT_EQ(_GetFrameRegRules(f, 0x10, nullptr), 0);
        U32 start = 0, end = 0;
        EXPECT_EQ(_GetFdeRange(f, f->fdeCnt, &start, &end), -1);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfFrame, FileWithoutFramesHasNoStackUsage)
{
    ELF_FILE* f = Open("malformed/cyclic_type.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fdeList, nullptr);
    EXPECT_EQ(_GetFdeMaxCfaOffset(f, 0x40), -1);
    EXPECT_TRUE(Logged("libdwarf: No entry found in func dwarf_get_fde_at_pc (, 0x0)"));
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES] = {};
    EXPECT_EQ(ELF_GetFrameRegRules(0x40, rules), 0);
    EXPECT_EQ(_GetCfaRule(f, 0x40).kind, 0u);
}

// With ".note.iar" the rule table's CFA offset is scaled by 4; the CFA rule itself is not.
TEST_F(ElfFrame, RegisterRulesAndTheIarFactor)
{
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cfaOffsetFactor, 4u);
    EXPECT_EQ((I32)f->cieDataAlign, -4);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    // AsmFrame after "push {r4, r7, lr}": CFA r13+12, r4 at CFA-12, r7 at CFA-8, lr at CFA-4.
    ASSERT_EQ(ELF_GetFrameRegRules(0x46, rules), ELF_FRAME_REG_RULES);
    ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 13, 48);
    ExpectLoc(rules[4], ELF_LOC_MEM_CFA_OFFSET, 0, -12);
    ExpectLoc(rules[7], ELF_LOC_MEM_CFA_OFFSET, 0, -8);
    ExpectLoc(rules[14], ELF_LOC_MEM_CFA_OFFSET, 0, -4);
    ExpectLoc(rules[0], ELF_LOC_REG, 0, 0); // same value
    ExpectLoc(rules[5], ELF_LOC_REG, 5, 0);
    ExpectLoc(_GetCfaRule(f, 0x46), ELF_LOC_REG_OFFSET, 13, 12);
    // After "add r7, sp, #0": CFA r7+28.
    ASSERT_EQ(_GetFrameRegRules(f, 0x4A, rules), ELF_FRAME_REG_RULES);
    ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 7, 112);
    ExpectLoc(_GetCfaRule(f, 0x4A), ELF_LOC_REG_OFFSET, 7, 28);
    // Before the push nothing is saved yet.
    ASSERT_EQ(_GetFrameRegRules(f, 0x44, rules), ELF_FRAME_REG_RULES);
    ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 13, 0);
    ExpectLoc(rules[4], ELF_LOC_REG, 4, 0);
    // Between two FDEs there are no rules and the output is left alone.
    rules[0].kind = 99;
    EXPECT_EQ(ELF_GetFrameRegRules(0x5A, rules), 0);
    EXPECT_EQ(rules[0].kind, 99u);
    EXPECT_EQ(_GetCfaRule(f, 0x5A).kind, 0u);
    ELF_CloseFile(f);

    // Without ".note.iar" the factor is 1.
    f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cfaOffsetFactor, 1u);
    ASSERT_EQ(ELF_GetFrameRegRules(0x44, rules), ELF_FRAME_REG_RULES);
    ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 13, 24);
    ExpectLoc(rules[7], ELF_LOC_MEM_CFA_OFFSET, 0, -4);
}

// A prologue that saves d8 names DWARF register 264, past libdwarf's default rule table: the rules
// of the core registers come regardless (arm-none-eabi-readelf --debug-dump=frames-interp).
TEST_F(ElfFrame, RulesPastTheVfpSave)
{
    ELF_FILE* f = Open("vfp_clang.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    const U32 pcs[] = {0xF2, 0xF6, 0xFE}; // Keep before "vpush {d8}", after it, after the call
    for (U32 pc : pcs) {
        SCOPED_TRACE(pc);
        ASSERT_EQ(ELF_GetFrameRegRules(pc, rules), ELF_FRAME_REG_RULES);
        ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 7, 8);
        ExpectLoc(rules[7], ELF_LOC_MEM_CFA_OFFSET, 0, -8);
        ExpectLoc(rules[14], ELF_LOC_MEM_CFA_OFFSET, 0, -4);
        ExpectLoc(rules[4], ELF_LOC_REG, 4, 0);
        ExpectLoc(_GetCfaRule(f, pc), ELF_LOC_REG_OFFSET, 7, 8);
    }
    ELF_CloseFile(f);
}

// The call-frame entry of the dropped pc::Unused starts at 0 and runs to 0x46, over pc::Scale at
// 0x40, a leaf that saves nothing: Scale's own entry gives the rules, as in gdb; its stack usage
// is its own too.
TEST_F(ElfFrame, EntriesOfDroppedCodeYieldToTheCodeThere)
{
    ELF_FILE* f = Open("parity_cpp_og.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    for (U32 pc : {0x40u, 0x44u}) {
        SCOPED_TRACE(pc);
        ASSERT_EQ(ELF_GetFrameRegRules(pc, rules), ELF_FRAME_REG_RULES);
        ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 13, 0);
        ExpectLoc(rules[14], ELF_LOC_REG, 14, 0);
        ExpectLoc(_GetCfaRule(f, pc), ELF_LOC_REG_OFFSET, 13, 0);
    }
    EXPECT_EQ(_GetFdeMaxCfaOffset(f, 0x40), 0);
    ELF_CloseFile(f);
}

// Rules are asked for at link addresses and their addresses handed back at load addresses.
TEST_F(ElfFrame, RulesFollowTheRelocation)
{
    ELF_AddRelocation("*", 0x1000);
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    ASSERT_EQ(ELF_GetFrameRegRules(0x1046, rules), ELF_FRAME_REG_RULES);
    ExpectLoc(rules[13], ELF_LOC_REG_OFFSET, 13, 48);
    ExpectLoc(rules[4], ELF_LOC_MEM_CFA_OFFSET, 0, -12);
    EXPECT_EQ(ELF_GetFrameRegRules(0x105A, rules), 0); // between two FDEs
    ELF_CloseFile(f);
    EXPECT_EQ(ELF_GetFrameRegRules(0x1046, rules), 0); // no current file
}

// The one-entry cache starts empty and keeps only successful lookups.
TEST_F(ElfFrame, CfaRuleCache)
{
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->cfaCacheValid);
    EXPECT_EQ(_GetCfaRule(f, 0).kind, 0u); // asked of libdwarf: no FDE covers 0
    EXPECT_FALSE(f->cfaCacheValid);
    ELF_SYM_LOC first = _GetCfaRule(f, 0x48);
    EXPECT_TRUE(f->cfaCacheValid);
    EXPECT_EQ(f->cfaCachePc, 0x48u);
    ExpectLoc(first, ELF_LOC_REG_OFFSET, 13, 28);
    // A second lookup at the same PC answers from the cache.
    f->cfaCacheRule.offset = 1234;
    EXPECT_EQ(_GetCfaRule(f, 0x48).offset, 1234);
    EXPECT_EQ(_GetCfaRule(f, 0x5A).kind, 0u);
    EXPECT_EQ(f->cfaCachePc, 0x48u);
    ExpectLoc(_GetCfaRule(f, 0x56), ELF_LOC_REG_OFFSET, 13, 12);
    EXPECT_EQ(f->cfaCachePc, 0x56u);
    EXPECT_EQ(_GetCfaRule(nullptr, 0x56).kind, 0u);
}

TEST_F(ElfFrame, RuleConversion)
{
    const struct
    {
        Dwarf_Regtable_Entry3 rule;
        U32 column;
        U32 kind, reg;
        I32 offset;
    } cases[] = {
        {Rule(DW_EXPR_OFFSET, 1, DW_FRAME_CFA_COL3, -8), 4, ELF_LOC_MEM_CFA_OFFSET, 0, -8},
        {Rule(DW_EXPR_OFFSET, 1, DW_FRAME_CFA_COL3, -16), 0, ELF_LOC_MEM_CFA_OFFSET, 0, -16}, // R0 like R4
        {Rule(DW_EXPR_OFFSET, 1, 7, 24), 13, ELF_LOC_REG_OFFSET, 7, 24},
        {Rule(DW_EXPR_OFFSET, 0, DW_FRAME_SAME_VAL, 0), 4, ELF_LOC_REG, 4, 0},
        {Rule(DW_EXPR_OFFSET, 0, DW_FRAME_UNDEFINED_VAL, 0), 14, ELF_LOC_REG, ELF_REG_UNDEFINED, 0},
        {Rule(DW_EXPR_OFFSET, 0, 3, 0), 8, ELF_LOC_REG, 3, 0}, // saved in another register
        {Rule(DW_EXPR_VAL_OFFSET, 1, DW_FRAME_CFA_COL3, 8), 5, ELF_LOC_CFA_OFFSET, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ExpectLoc(_ConvertRegRule(c.rule, c.column), c.kind, c.reg, c.offset);
    }
    const struct
    {
        int valueType;
        const char* message;
    } unsupported[] = {
        {DW_EXPR_EXPRESSION, "LibDwarf: evaluation of 'DW_EXPR_EXPRESSION' not implemented"},
        {DW_EXPR_VAL_EXPRESSION, "LibDwarf: evaluation of 'DW_EXPR_VAL_EXPRESSION' not implemented"},
        {7, "LibDwarf: unknown cfi register table value type"},
    };
    for (const auto& u : unsupported) {
        Lines().clear();
        EXPECT_EQ(_ConvertRegRule(Rule(u.valueType, 0, 3, 4), 4).kind, 0u);
        ASSERT_EQ(Lines().size(), 1u);
        EXPECT_EQ(Lines()[0], u.message);
        EXPECT_EQ(Flags()[0], 0x19u);
    }
}

// The instruction walker knows every operand layout and never reads past the block.
TEST_F(ElfFrame, InstructionWalker)
{
    const struct
    {
        std::vector<U8> bytes;
        I64 daf;
        int usage;
    } cases[] = {
        {{}, -4, 0},
        // def_cfa r13+0, advance, def_cfa_offset 8, advance, def_cfa_offset 24, advance, 8
        {{0x0C, 13, 0, 0x41, 0x0E, 8, 0x41, 0x0E, 24, 0x41, 0x0E, 8}, -4, 24},
        // def_cfa_offset_sf -6 and def_cfa_sf r7 -2 are factored by the data alignment
        {{0x13, 0x7A}, -4, 24},
        {{0x12, 7, 0x7E, 0x0E, 4}, -4, 8},
        // GNU_args_size, offset_extended_sf, val_expression, remember/restore state
        {{0x2E, 0x10, 0x11, 4, 0x7C, 0x16, 3, 2, 0x50, 0x00, 0x0A, 0x0E, 16, 0x0B}, -4, 16},
        // advance_loc1/2/4, set_loc and a ULEB of 2 bytes (200)
        {{0x02, 1, 0x03, 1, 0, 0x04, 1, 0, 0, 0, 0x01, 0, 0, 0, 0, 0x0E, 0xC8, 0x01}, -4, 200},
        // a ULEB running off the end of the block
        {{0x0E, 32, 0x0E, 0x80, 0x80}, -4, 32},
        // a block longer than what is left
        {{0x0E, 12, 0x0F, 50, 1, 2}, -4, 12},
        // an unknown opcode ends the walk
        {{0x0E, 8, 0x3F, 0x0E, 64}, -4, 8},
        // a negative CFA offset counts by its size
        {{0x13, 0x0A}, -4, 40},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        // Copied to a block of exactly its size so that a read past the end is caught.
        std::vector<U8> block(c.bytes);
        EXPECT_EQ(_GetInstrMaxCfaOffset(block.data(), block.size(), c.daf), c.usage);
    }
}
