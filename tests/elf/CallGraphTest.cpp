#include "ElfTestUtil.h"

#include "elf/CallGraph.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>

namespace {

class CallGraph : public ElfTest
{
protected:
    void TearDown() override
    {
        CG_Reset();
        ElfTest::TearDown();
    }

    // Function index of the first function symbol with the name, CG_NONE when none.
    static U32 Func(const char* name)
    {
        for (U32 f = 0; f < CG_GetFuncCnt(); f++) {
            const char* s = ELF_GetSymStrName(CG_GetFile(), CG_GetFunc(f)->symIdx);
            if (s && strcmp(s, name) == 0) return f;
        }
        return CG_NONE;
    }

    static const char* Name(U32 f)
    {
        const CG_FUNC* rec = CG_GetFunc(f);
        return rec ? ELF_GetSymStrName(CG_GetFile(), rec->symIdx) : "?";
    }

    // Every recorded call as {caller start, site, callee start}; an indirect call has callee 0.
    typedef std::set<std::tuple<U32, U32, U32>> Edges;
    static Edges AllEdges(bool directOnly = false)
    {
        Edges edges;
        for (U32 f = 0; f < CG_GetFuncCnt(); f++) {
            const CG_FUNC* rec = CG_GetFunc(f);
            for (U32 i = 0; i < rec->callCnt; i++) {
                U32 callee = CG_GetFuncOfSym(rec->callees[i]);
                if (directOnly && callee == CG_NONE) continue;
                edges.insert(
                    {rec->start, rec->callSites[i], callee == CG_NONE ? 0 : CG_GetFunc(callee)->start});
            }
        }
        return edges;
    }

    // Every recorded call as {caller, callee} by name; "*" for an indirect call.
    static std::multiset<std::pair<std::string, std::string>> NamedEdges()
    {
        std::multiset<std::pair<std::string, std::string>> edges;
        for (U32 f = 0; f < CG_GetFuncCnt(); f++) {
            const CG_FUNC* rec = CG_GetFunc(f);
            for (U32 i = 0; i < rec->callCnt; i++) {
                U32 callee = CG_GetFuncOfSym(rec->callees[i]);
                edges.insert({Name(f), callee == CG_NONE ? "*" : Name(callee)});
            }
        }
        return edges;
    }

    // Synthetic graph: function i has symbol i + 1 and the given own stack usage.
    static void MakeGraph(U32 funcCnt, const I32* own, U32 extraSyms = 0)
    {
        std::vector<U32> syms(funcCnt);
        for (U32 i = 0; i < funcCnt; i++)
            syms[i] = i + 1;
        ASSERT_EQ(_CgCreateRecords(funcCnt + 1 + extraSyms, funcCnt, syms.data(), own), 0);
    }
    static void Call(U32 from, U32 to)
    {
        ASSERT_EQ(CG_AddEdge(from + 1, to == CG_NONE ? CG_NONE : to + 1, 0), 0);
    }
};

// ---------------------------------------------------------------------------------------------
// Trees on synthetic graphs

TEST_F(CallGraph, TotalDepthAndMaxPathOfSmallTree)
{
    enum
    {
        kMain,
        kF,
        kG,
        kH
    };
    const I32 own[] = {8, 16, 32, 8};
    MakeGraph(4, own);
    Call(kMain, kF);
    Call(kMain, kG);
    Call(kG, kH);
    CG_FindRoots();
    EXPECT_EQ(CG_GetRootCnt(), 1u);
    EXPECT_TRUE(CG_GetFunc(kMain)->isRoot);
    EXPECT_FALSE(CG_GetFunc(kH)->isRoot);

    ASSERT_EQ(CG_SelectRoot(kMain), 0);
    const CG_FUNC* m = CG_GetFunc(kMain);
    EXPECT_EQ(m->totalStack, 48);
    EXPECT_EQ(m->depth, 2);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(CG_GetFunc(kG)->totalStack, 40);
    EXPECT_EQ(CG_GetFunc(kF)->totalStack, 16);

    U32 path[CG_MAX_PATH];
    ASSERT_EQ(CG_GetMaxStackPath(kMain, path), 3);
    EXPECT_EQ(path[0], (U32)kMain);
    EXPECT_EQ(path[1], (U32)kG);
    EXPECT_EQ(path[2], (U32)kH);
    EXPECT_EQ(CG_GetMaxStackPath(99, path), -1);

    U32 steps = 0;
    U32 found[CG_MAX_PATH] = {};
    ASSERT_EQ(CG_FindPath(kMain, kH, 0, &steps, CG_MAX_PATH, found), 3);
    EXPECT_EQ(found[0], (U32)kMain);
    EXPECT_EQ(found[1], (U32)kG);
    EXPECT_EQ(found[2], (U32)kH);
    steps = 0;
    EXPECT_EQ(CG_FindPath(kF, kH, 0, &steps, CG_MAX_PATH, found), 0);
    // A path buffer too short for the path, or of no entries, is never written past.
    U32 small[2] = {77, 77};
    steps = 0;
    EXPECT_EQ(CG_FindPath(kMain, kH, 0, &steps, 2, small), 0);
    EXPECT_EQ(CG_FindPath(kMain, kMain, 0, &steps, 0, small), 0);
    EXPECT_EQ(small[0], 77u);
}

TEST_F(CallGraph, FlagsOfRecursionIndirectCallsAndUnknownStack)
{
    enum
    {
        kRoot,
        kSelf,
        kOther,
        kIndirect,
        kNoFrame,
        kLeaf
    };
    const I32 own[] = {4, 10, 20, 6, -1, 2};
    MakeGraph(6, own, 1);
    Call(kRoot, kSelf);
    Call(kSelf, kSelf);
    Call(kSelf, kOther);
    Call(kRoot, kIndirect);
    Call(kIndirect, CG_NONE);
    // A call to a symbol that is no function counts as an unknown call, not as function 0.
    ASSERT_EQ(CG_AddEdge(kIndirect + 1, 7, 0), 0);
    Call(kRoot, kNoFrame);
    Call(kRoot, kLeaf);

    ASSERT_EQ(CG_SelectRoot(kRoot), 0);
    EXPECT_EQ(CG_GetFunc(kSelf)->totalStack, 30);
    EXPECT_EQ(CG_GetFunc(kSelf)->flags, (U32)CG_FLAG_RECURSION);
    EXPECT_EQ(CG_GetFunc(kIndirect)->totalStack, 6);
    EXPECT_EQ(CG_GetFunc(kIndirect)->flags, (U32)CG_FLAG_UNKNOWN_CALL);
    // Leaves keep their own flags, not those their caller gathered before them.
    EXPECT_EQ(CG_GetFunc(kNoFrame)->flags, (U32)CG_FLAG_UNKNOWN_STACK);
    EXPECT_EQ(CG_GetFunc(kNoFrame)->totalStack, -1);
    EXPECT_EQ(CG_GetFunc(kLeaf)->flags, 0u);
    EXPECT_EQ(CG_GetFunc(kRoot)->totalStack, 34);
    EXPECT_EQ(CG_GetFunc(kRoot)->flags,
              (U32)(CG_FLAG_RECURSION | CG_FLAG_UNKNOWN_CALL | CG_FLAG_UNKNOWN_STACK));
    EXPECT_EQ(CG_GetFunc(kRoot)->depth, 2);
}

TEST_F(CallGraph, DeepChainStopsAtLevelLimit)
{
    const U32 n = 20;
    std::vector<I32> own(n, 4);
    MakeGraph(n, own.data());
    for (U32 i = 0; i + 1 < n; i++)
        Call(i, i + 1);
    ASSERT_EQ(CG_SelectRoot(0), 0);
    EXPECT_EQ(CG_GetFunc(0)->totalStack, 4 * (CG_MAX_LEVEL + 1));
    EXPECT_EQ(CG_GetFunc(0)->flags, (U32)CG_FLAG_DEPTH_LIMIT);
    U32 path[CG_MAX_PATH];
    EXPECT_EQ(CG_GetMaxStackPath(0, path), (int)CG_GetFunc(0)->depth + 1);
}

TEST_F(CallGraph, SelectRootResultsAndStepLimit)
{
    EXPECT_EQ(CG_SelectRoot(0), -1); // no functions

    // Every function calls the next one three times: 3^16 tree steps without the limit.
    const U32 n = 18;
    std::vector<I32> own(n, 1);
    MakeGraph(n, own.data());
    for (U32 i = 0; i + 1 < n; i++) {
        for (int k = 0; k < 3; k++)
            Call(i, i + 1);
    }
    EXPECT_EQ(CG_SelectRoot(n), -1);
    EXPECT_EQ(CG_SelectRoot(0), 0); // the first selection after the build computes function 0
    const U64 steps = CG_GetFunc(0)->steps;
    EXPECT_GT(steps, (U64)CG_MAX_TREE_STEPS); // the walks under way each take one more step
    EXPECT_LT(steps, (U64)CG_MAX_TREE_STEPS + 100);
    EXPECT_EQ(CG_SelectRoot(0), -1); // already the current root
    EXPECT_EQ(CG_SelectRoot(5), 0);
    EXPECT_EQ(CG_SelectRoot(0), 0);
    EXPECT_EQ(CG_GetFunc(0)->steps, steps); // counted afresh, not added up
}

TEST_F(CallGraph, MoreCallsThanSixteenBitsHold)
{
    const I32 own[] = {4, 8};
    MakeGraph(2, own);
    const U32 calls = 70000;
    for (U32 i = 0; i < calls; i++)
        ASSERT_EQ(CG_AddEdge(1, 2, i * 2), 0);
    const CG_FUNC* rec = CG_GetFunc(0);
    EXPECT_EQ(rec->callCnt, calls);
    EXPECT_GE(rec->callCap, calls);
    EXPECT_EQ(rec->callSites[calls - 1], (calls - 1) * 2);
    EXPECT_EQ(CG_GetCallCnt(), calls);
    ASSERT_EQ(CG_SelectRoot(0), 0);
    EXPECT_EQ(rec->totalStack, 12);
}

// Encodings from arm-none-eabi-as (code at 0x1000, Thumb words with the first halfword low).
TEST_F(CallGraph, DecodesCallsAndRegisterCalls)
{
    const struct
    {
        U32 address;
        U32 word;
        bool thumb;
        I64 target;
    } branches[] = {
        {0x1002, 0xF817F000, true, 0x1034},  // bl tfunc2
        {0x1006, 0xE806F000, true, 0x1014},  // blx afunc, PC word-aligned
        {0x100C, 0xE802F000, true, 0x1014},  // blx afunc
        {0x1014, 0xEBFFFFFE, false, 0x1014}, // bl afunc
        {0x1018, 0xFA000005, false, 0x1034}, // blx tfunc2
        {0x101C, 0x1BFFFFFC, false, 0x1014}, // blne afunc
        {0x1024, 0xFB000002, false, 0x1036}, // blx tfunc3 (H set)
        {0x1020, 0xE320F000, false, -1},     // nop
        {0x1010, 0xBF004718, true, -1},      // bx r3
    };
    for (const auto& b : branches)
        EXPECT_EQ(_CgBranchTarget(b.address, b.word, b.thumb, !b.thumb), b.target) << std::hex << b.address;

    const struct
    {
        U32 word;
        bool thumb;
        U32 prevHw;
        bool call;
    } regs[] = {
        {0x4718, true, 0, true},       // bx r3: tail call
        {0x47A0, true, 0, true},       // blx r4
        {0x4770, true, 0, false},      // bx lr
        {0x4778, true, 0, false},      // bx pc
        {0x4708, true, 0xBC02, false}, // pop {r1}; bx r1: ARMv4T return
        {0x4708, true, 0xBC04, true},  // pop {r2}; bx r1
        {0xE12FFF12, false, 0, true},  // bx r2
        {0xE12FFF35, false, 0, true},  // blx r5
        {0xE12FFF1E, false, 0, false}, // bx lr
        {0xE121F000, false, 0, false}, // msr CPSR_c, r0 shares the opcode group
        {0xE12FFF1E, true, 0, false},  // an ARM word read as Thumb
    };
    for (const auto& r : regs)
        EXPECT_EQ(_CgIsRegisterCall(r.word, r.thumb, !r.thumb, r.prevHw), r.call) << std::hex << r.word;
}

// ---------------------------------------------------------------------------------------------
// Program files

// Totals from the FDE stack usage (readelf --debug-dump=frames) and the calls objdump shows.
TEST_F(CallGraph, CortexMProgram)
{
    const struct
    {
        const char* name;
        I32 own;
        I32 total;
        U32 flags;
        U8 depth;
    } cases[] = {
        {"Reset_Handler", 24, 680, CG_FLAG_RECURSION | CG_FLAG_UNKNOWN_CALL, 6},
        {"main", 24, 656, CG_FLAG_RECURSION | CG_FLAG_UNKNOWN_CALL, 5},
        {"Apply", 24, 24, CG_FLAG_UNKNOWN_CALL, 1},
        {"Factorial", 16, 16, CG_FLAG_RECURSION, 1},
        {"Chain", 16, 16, CG_FLAG_RECURSION, 1},
        {"FillBuffer", 632, 632, 0, 0},
        {"Mix", 104, 152, 0, 4},
        {"SumSquares", 24, 40, 0, 1},
        {"__aeabi_d2lz", 16, 48, 0, 3},
    };
    for (const char* file : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"}) {
        SCOPED_TRACE(file);
        ELF_FILE* f = Open(file);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(CG_Init(f, true), 0);
        EXPECT_EQ(CG_GetCurrentRoot(), CG_NONE);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            U32 fn = Func(c.name);
            ASSERT_NE(fn, CG_NONE);
            ASSERT_EQ(CG_SelectRoot(fn), 0);
            const CG_FUNC* rec = CG_GetFunc(fn);
            EXPECT_EQ(rec->ownStack, c.own);
            EXPECT_EQ(rec->totalStack, c.total);
            EXPECT_EQ(rec->flags, c.flags);
            EXPECT_EQ(rec->depth, c.depth);
        }
        EXPECT_TRUE(CG_GetFunc(Func("Reset_Handler"))->isRoot);
        EXPECT_FALSE(CG_GetFunc(Func("main"))->isRoot);
        EXPECT_FALSE(CG_GetFunc(Func("__cmpdf2"))->isRoot);

        U32 path[CG_MAX_PATH];
        ASSERT_EQ(CG_SelectRoot(Func("Reset_Handler")), 0);
        ASSERT_EQ(CG_GetMaxStackPath(Func("Reset_Handler"), path), 3);
        EXPECT_STREQ(Name(path[1]), "main");
        EXPECT_STREQ(Name(path[2]), "FillBuffer");

        // main's calls in order: the call through the pointer sits in Apply, not in main.
        const CG_FUNC* m = CG_GetFunc(Func("main"));
        ASSERT_EQ(m->callCnt, 10u);
        EXPECT_STREQ(Name(CG_GetFuncOfSym(m->callees[0])), "Apply");
        EXPECT_STREQ(Name(CG_GetFuncOfSym(m->callees[9])), "TypesTouch");
        const CG_FUNC* apply = CG_GetFunc(Func("Apply"));
        ASSERT_EQ(apply->callCnt, 1u);
        EXPECT_EQ(apply->callees[0], CG_NONE);
        EXPECT_EQ(apply->callSites[0] - apply->start, 0x12u);
        EXPECT_EQ(CG_GetFunc(Func("Add"))->callCnt, 0u); // BX LR returns

        CG_Forget();
        EXPECT_EQ(CG_GetFuncCnt(), 0u);
        EXPECT_EQ(CG_GetFile(), nullptr);
        EXPECT_EQ(ELF_GetFuncStackUsage(0x11C), -1);
        ELF_CloseFile(f);
    }
}

TEST_F(CallGraph, MissingFrameInformation)
{
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CG_Init(f, true), 0);
    U32 noSize = Func("AsmNoSize");
    ASSERT_NE(noSize, CG_NONE);
    EXPECT_EQ(CG_GetFunc(noSize)->ownStack, -1);
    ASSERT_EQ(CG_SelectRoot(noSize), 0);
    EXPECT_EQ(CG_GetFunc(noSize)->flags, (U32)CG_FLAG_UNKNOWN_STACK);
    U32 main = Func("main");
    ASSERT_EQ(CG_SelectRoot(main), 0);
    EXPECT_EQ(CG_GetFunc(main)->totalStack, 8 + 28);
    EXPECT_EQ(CG_GetFunc(main)->flags, 0u);
    EXPECT_EQ(ELF_GetFuncStackUsage(0x44), 28);
    EXPECT_EQ(ELF_GetFuncStackUsage(0x58), -1); // AsmNoSize has no FDE
}

// ARM code: 4-byte steps, BX LR returns, MOV LR, PC + BX Rm calls through a register.
TEST_F(CallGraph, ArmProgram)
{
    ELF_FILE* f = Open("arm7_le.elf");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CG_Init(f, false), 0);
    const CG_FUNC* apply = CG_GetFunc(Func("Apply"));
    ASSERT_EQ(apply->callCnt, 1u);
    EXPECT_EQ(apply->callees[0], CG_NONE);
    EXPECT_EQ(apply->callSites[0], 0x48u);
    EXPECT_EQ(CG_GetFunc(Func("Add"))->callCnt, 0u);
    const CG_FUNC* fact = CG_GetFunc(Func("Factorial"));
    ASSERT_EQ(fact->callCnt, 1u);
    EXPECT_EQ(fact->callSites[0], 0x68u);
    EXPECT_EQ(CG_GetFunc(Func("_vectors"))->start, 0u); // code at 0 cannot be told from a disabled record

    U32 main = Func("main");
    ASSERT_EQ(CG_SelectRoot(main), 0);
    EXPECT_EQ(CG_GetFunc(main)->callCnt, 9u);
    EXPECT_EQ(CG_GetFunc(main)->totalStack, 24 + 600);
    EXPECT_EQ(CG_GetFunc(main)->flags, (U32)(CG_FLAG_RECURSION | CG_FLAG_UNKNOWN_CALL));
    U32 reset = Func("Reset_Handler");
    ASSERT_EQ(CG_SelectRoot(reset), 0);
    EXPECT_EQ(CG_GetFunc(reset)->flags, (U32)(CG_FLAG_UNKNOWN_CALL | CG_FLAG_UNKNOWN_STACK));
}

// Big-endian builds decode to the same graph as their little-endian twins.
TEST_F(CallGraph, BigEndianImages)
{
    for (auto [le, be] :
         {std::pair{"arm7_le.elf", "arm7_be32.elf"}, std::pair{"cr4_le.elf", "cr4_be8.elf"}}) {
        SCOPED_TRACE(be);
        ELF_FILE* f = Open(le);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(CG_Init(f, true), 0);
        const auto little = NamedEdges();
        EXPECT_EQ(little.size(), 13u);
        ELF_CloseFile(f);
        f = Open(be);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(CG_Init(f, true), 0);
        EXPECT_EQ(NamedEdges(), little);
        ELF_CloseFile(f);
    }
}

// The calls the relocations name are the calls the code scan finds.
TEST_F(CallGraph, RelocationsAgreeWithCodeScan)
{
    ELF_FILE* f = Open("cm4_gc_relocs.elf");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(_CgBuildFrom(f, true, false, true), 0);
    const Edges scanned = AllEdges();
    const Edges scannedDirect = AllEdges(true);
    ASSERT_EQ(_CgBuildFrom(f, true, true, false), 0);
    const Edges relocated = AllEdges();
    EXPECT_EQ(relocated.size(), 32u);
    // __aeabi_cdrcmple's symbol runs on over __aeabi_cdcmpeq, which it falls into: the scan
    // gives the call at 0xA2E to both, the relocation to the function that holds it.
    Edges onlyScanned;
    for (const auto& e : scannedDirect) {
        if (!relocated.count(e)) onlyScanned.insert(e);
    }
    for (const auto& e : relocated)
        EXPECT_TRUE(scannedDirect.count(e)) << std::get<1>(e);
    EXPECT_EQ(onlyScanned, (Edges{{0xA1C, 0xA2E, 0x9A0}}));
    ASSERT_EQ(CG_Init(f, true), 0);
    EXPECT_EQ(AllEdges(), scanned);
    EXPECT_EQ(CG_GetCallCnt(), scanned.size());
    // __aeabi_dcmpeq's relocation names the alias __aeabi_cdcmple of its callee.
    const CG_FUNC* eq = CG_GetFunc(Func("__aeabi_dcmpeq"));
    ASSERT_EQ(eq->callCnt, 1u);
    EXPECT_EQ(CG_GetFunc(CG_GetFuncOfSym(eq->callees[0]))->start, 0xA2Cu);
}

// A call without a relocation (as for a local call inside one section) is still found.
TEST_F(CallGraph, CallWithoutRelocationIsScanned)
{
    ELF_FILE* f = Open("cm4_gc_relocs.elf");
    ASSERT_NE(f, nullptr);
    int rel = ELF_FindSectionByName(f, ".rel.text");
    ASSERT_GE(rel, 0);
    U32 entryOffset = 0;
    for (U32 i = 0; i < ELF_GetSectionEntryCnt((U32)rel); i++) {
        ELF_RELOC_ENTRY e;
        ASSERT_EQ(ELF_GetRelocEntry(f, (U32)rel, i, &e), 0);
        if (e.offset == 0x158) entryOffset = ELF_GetSectionOffset(f, (U32)rel) + i * 8;
    }
    ASSERT_NE(entryOffset, 0u);
    ELF_CloseFile(f);

    QFile in(QString::fromStdString(Fixture("cm4_gc_relocs.elf")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    data[(int)entryOffset + 4] = 0; // R_ARM_NONE
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString path = dir.filePath("norel.elf");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    f = ELF_OpenFile(path.toUtf8().constData());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(_CgBuildFrom(f, true, true, false), 0);
    EXPECT_EQ(AllEdges().size(), 31u);
    ASSERT_EQ(CG_Init(f, true), 0);
    const CG_FUNC* m = CG_GetFunc(Func("main"));
    ASSERT_EQ(m->callCnt, 9u);
    EXPECT_EQ(m->callSites[8], 0x158u);
    EXPECT_STREQ(Name(CG_GetFuncOfSym(m->callees[8])), "TypesTouch");
}

// With a relocation list the records hold load addresses and the stack usage still comes from
// the link-address FDEs.
TEST_F(CallGraph, RelocatedProgram)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CG_Init(f, true), 0);
    const Edges plain = AllEdges();
    ELF_CloseFile(f);

    const U32 offset = 0x10000;
    ASSERT_EQ(ELF_AddRelocation("*", (I32)offset), 0);
    f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CG_Init(f, true), 0);
    Edges moved;
    for (const auto& [caller, site, callee] : plain)
        moved.insert({caller + offset, site + offset, callee ? callee + offset : 0});
    EXPECT_EQ(AllEdges(), moved);
    U32 fill = Func("FillBuffer");
    EXPECT_EQ(CG_GetFunc(fill)->start, 0x1011Cu);
    EXPECT_EQ(CG_GetFunc(fill)->ownStack, 632);
    EXPECT_EQ(ELF_GetFuncStackUsage(0x1011C), 632);
}

TEST_F(CallGraph, RefusedFiles)
{
    EXPECT_EQ(CG_Init(nullptr, true), -1);
    EXPECT_EQ(CG_GetFuncCnt(), 0u);
    EXPECT_EQ(ELF_GetFuncStackUsage(0x40), -1);
    ELF_FILE* a = Open("asm_cfi.elf");
    ELF_FILE* b = Open("cm4_o0_dw4.elf");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CG_Init(a, true), -1); // not the current file: its image is not the one read
    EXPECT_EQ(CG_Init(b, true), 0);
    EXPECT_GT(CG_GetFuncCnt(), 0u);
    EXPECT_EQ(CG_Init(nullptr, true), -1);
    EXPECT_EQ(CG_GetFuncCnt(), 0u);
    EXPECT_EQ(CG_GetFuncOfSym(0), CG_NONE);
}

// The device thread may query stack usage while the GUI thread rebuilds or forgets the graph.
TEST_F(CallGraph, StackUsageWhileRebuilding)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            int usage = ELF_GetFuncStackUsage(0x11C);
            if (usage != 632 && usage != -1) bad++;
        }
    });
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(CG_Init(f, true), 0);
        CG_Forget();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
