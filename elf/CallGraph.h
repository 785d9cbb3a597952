#pragma once

// Static call graph and worst-case stack usage of the program file's functions. One
// process-wide graph, built from the call relocations the file keeps and from the call
// instructions found in its code. Meant for the GUI thread; the operations that change the
// graph or call the symbol library take ElfWrapMutex.

#include "app/Types.h"
#include "elf/ELF.h"

enum : U32
{
    CG_NONE = 0xFFFFFFFF, // no function, no symbol, an indirect call's callee
};

// Flags of a tree.
enum
{
    CG_FLAG_RECURSION = 1,
    CG_FLAG_UNKNOWN_CALL = 2,  // through a function pointer, or to something that is no function
    CG_FLAG_UNKNOWN_STACK = 4, // a function without call-frame information
    CG_FLAG_DEPTH_LIMIT = 8,
};

enum
{
    CG_MAX_LEVEL = 16,            // levels below a root that a tree counts
    CG_MAX_TREE_STEPS = 1000000,  // per root selection
    CG_MAX_PATH_STEPS = 10000000, // per path operation
    CG_MAX_PATH = 32,             // entries of a path buffer
    CG_MAX_FUNC_SIZE = 1000000,   // larger code ranges disable a function
};

// One function of the file's function list.
struct CG_FUNC
{
    U8 isRoot;      // no recorded call reaches the function
    U32 symIdx;     // index in the ELF symbol table
    U32 start;      // lowest code address (load address), bit 0 clear; 0 when disabled
    U32 end;        // exclusive
    I32 ownStack;   // bytes; -1 unknown
    I32 totalStack; // worst case of the tree below, own stack included
    U64 steps;      // tree steps of the last selection of this function as root
    U8 depth;       // call levels below the function in its last tree
    U32 flags;      // CG_FLAG_*
    U32 callCnt;
    U32 callCap;
    U32* callees;   // per call: callee's symbol index, CG_NONE for an indirect call
    U32* callSites; // per call: address of the call instruction
};

// Weight of a function index for the path operations.
typedef int (*CG_WEIGHT)(U32 f);

// Builds the graph of a loaded program file, which must be the library's current file.
// 0, or -1 (graph empty) for no file or a file that is not the current one.
int CG_Init(ELF_FILE* file, bool thumb);
// Frees the graph; no current root.
void CG_Reset();
// Drops everything that refers to the program file; called when the file is closed.
void CG_Forget();

// Computes total stack, depth and flags of the tree below f into f's record. -1 when f is
// already the current root (nothing recomputed), when there are no functions or f is no
// function; 0 after computing.
int CG_SelectRoot(U32 f);
// The path of largest total stack usage below f into path (CG_MAX_PATH entries): its length,
// -1 when f is no function.
int CG_GetMaxStackPath(U32 f, U32* path);
// Depth-first search for a call path from one function to another; the path has maxLen
// entries. The path's length, 0 when none was found within maxLen and the step limit.
int CG_FindPath(U32 from, U32 to, U8 depth, U32* steps, U32 maxLen, U32* path);
// Building blocks of the path operations: the callee of f with the largest weight that is not
// in path[0..n-1] (CG_NONE when none), and the chain of such callees from path[depth] on.
U32 CG_GetHeaviestCallee(U32 f, CG_WEIGHT weight, U32 n, const U32* path);
int CG_FollowHeaviestCallees(U32 f, CG_WEIGHT weight, U32 depth, U32* steps, U32 maxLen, U32* path);

// The graph as the call-graph window reads it.
ELF_FILE* CG_GetFile();
bool CG_IsThumb();
U32 CG_GetFuncCnt();
U32 CG_GetSymCnt();
U32 CG_GetCallCnt();
U32 CG_GetRootCnt();
U32 CG_GetCurrentRoot();
const CG_FUNC* CG_GetFunc(U32 f); // none for an invalid index
U32 CG_GetFuncOfSym(U32 symIdx);  // CG_NONE for a symbol that is no function

// Steps of CG_Init, for tests. The scans return the number of calls they recorded.
int CG_AddEdge(U32 callerSym, U32 calleeSym, U32 site);
U32 CG_ScanRelocations();
U32 CG_ScanCalls();
void CG_FindRoots();
// Target of a BL at a load address (Thumb BL first when thumb is set, then ARM BL); -1 when
// the bytes there are no BL or cannot be read.
I64 CG_DecodeCallTarget(U32 address, bool thumb);
// The decoders on a word as read from a little-endian image (a Thumb instruction's first
// halfword in the low half): branch target (-1 none) and call through a register, with the
// halfword before a Thumb instruction.
I64 _CgBranchTarget(U32 address, U32 word, bool thumb, bool arm);
bool _CgIsRegisterCall(U32 word, bool thumb, bool arm, U32 prevHw);
// CG_Init with either source of calls left out.
int _CgBuildFrom(ELF_FILE* file, bool thumb, bool useRelocations, bool useScan);
// An empty graph without a file: funcCnt functions whose symbol indexes and own stack usage
// the arrays give, below symCnt symbols. Edges are then added with CG_AddEdge.
int _CgCreateRecords(U32 symCnt, U32 funcCnt, const U32* funcSyms, const I32* ownStacks);

// Stack usage of the function whose FDE covers pc (a load address) in the file of the call
// graph: -1 when there is no such file or no FDE covers pc.
int ELF_GetFuncStackUsage(U32 pc);
