#pragma once

#include "app/Types.h"

#include <bit>

// The call frames behind the timeline: traced PCs, fed newest first, are turned into call frames
// kept in 255 span tables, one per call level, each sorted by its frames' newer bound. Feed
// positions count the PCs fed since the last reset (the first PC fed is position 0); frames
// handed out count forwards from the oldest instruction fed. Process-wide state, GUI thread
// only, one timeline at a time.

struct ELF_FILE;

enum
{
    TL_LEVEL_COUNT = 255,
    TL_LEVEL_NONE = 255,
    TL_FIRST_LEVEL = 127,
    TL_MAX_TASK_SWITCHES = 16,
};

constexpr U32 TL_NO_FUNCTION = 0xFFFFFFFF;
constexpr U32 TL_NO_PC = 0xFFFFFFFF;

// What happened between two PCs fed one after the other.
enum
{
    TL_STEP_NONE = 0,      // same function
    TL_STEP_CALL = 1,      // the older instruction called the newer one's function
    TL_STEP_JUMP = 2,      // control passed sideways between functions
    TL_STEP_EXCEPTION = 3, // the newer PC starts a handler entered without a branch
    TL_STEP_RETURN = 4,    // the older instruction returned into the newer one's function
    // The newer PC starts a handler entered right after the older instruction's own call or
    // return: both moves happen at once, so the levels change for each of them.
    TL_STEP_EXCEPTION_AFTER_CALL = 5,
    TL_STEP_EXCEPTION_AFTER_RETURN = 6,
};

// One call frame. Stored and open frames: absolute level, feed positions of the older bound
// (firstTime, where the frame was closed) and the newer bound (secondTime, where it was opened).
// Handed out by TL_GetSpan: level relative to the base, firstTime the start and secondTime the
// end (exclusive) as forward positions.
struct TL_FRAME_INFO
{
    U32 level;
    U32 function; // index into the function table, TL_NO_FUNCTION for code of no known function
    U64 firstTime;
    U64 secondTime;
};

enum
{
    TL_FUNC_EXCEPTION_HANDLER = 1,
};

struct TL_FUNC_INFO
{
    U32 flags;  // TL_FUNC_EXCEPTION_HANDLER once entered as a handler
    U32 symbol; // symbol-table index
    U32 start;  // load address, bit 0 clear
    U32 end;    // exclusive
};

// A level's table is kept in blocks that are never moved, so that growing a large table copies
// nothing: block 0 holds spans 0..3 and block b > 0 spans 2^(b+1)..2^(b+2)-1, so each new block
// doubles the capacity. Block of span i; *offset gets its index inside that block.
inline U32 TL_SpanBlock(U32 i, U32* offset)
{
    const U32 block = U32(std::bit_width(i >> 2));
    *offset = i - ((2u << block) & ~3u);
    return block;
}

enum
{
    TL_MAX_SPAN_BLOCKS = 31, // enough for 2^32 spans
};

// Indexes the blocks of one table.
struct TL_SPAN_BLOCKS
{
    const TL_FRAME_INFO* const* blocks;
    const TL_FRAME_INFO& operator[](U32 i) const
    {
        U32 offset;
        const U32 block = TL_SpanBlock(i, &offset);
        return blocks[block][offset];
    }
};

// A read-only view of one level's table.
struct TL_SPAN_TABLE
{
    U32 capacity;
    U32 count;
    TL_SPAN_BLOCKS spans;
};

// The part of the feed between two task switches.
struct TL_SEGMENT
{
    U8 lowestLevel;
    U8 highestLevel;
    U64 end;   // feed position where the segment was last closed or saved
    U64 start; // feed position where the segment began
    U32 function;
};

// The code addresses whose execution marks a task switch, as the RTOS plugin fills them.
struct TL_TASK_SWITCH_LIST
{
    U32 count;
    U32 addresses[TL_MAX_TASK_SWITCHES];
};

// --- Set-up and teardown ---

// Forgets everything, then builds the function table of the program file currently open. 0.
int TL_Init();
// The function table of the remembered program file. 0.
int TL_BuildFuncTable();
// Empties the spans, segments and reconstruction state and clears the handler flags; the function
// table and the task-switch list stay. 0.
int TL_Reset();
// TL_Reset, then forgets the function table, the program file and the task-switch list. 0.
int TL_Exit();

// --- Feeding ---

// Adds count PCs, newest first, continuing the frames of the previous call. -1 for no PCs.
int TL_AddTraceSamples(U32 count, const U32* pcs);

// --- Queries ---

// Span i of the level base + k (mod 256), converted for display. -1 for level 255, i out of range
// or a null out.
int TL_GetSpan(U8 k, U32 i, TL_FRAME_INFO* out);
// Index of the span of an absolute level opened at pos, else of the last one opened before it;
// -1 for level 255, an empty table or pos before every span.
int TL_FindSpan(U8 level, U64 pos);
// First and last index of the spans of an absolute level that overlap the feed positions lo to
// hi (opened before hi, closed at or after lo). -1 when none do.
int TL_GetSpanRange(U8 level, U64 hi, U64 lo, U64* first, U64* last);
// Index of the segment that began at pos, else of the last one that began before it; -1 when
// none.
int TL_FindSegment(U64 pos);
// Number and summed length of the spans one level deeper than a handed-out frame that overlap it.
// -1 (outputs untouched) for a null frame, no deeper level or no such span.
int TL_GetCalleeStats(const TL_FRAME_INFO* frame, U64* count, U64* time);

// --- What the window reads ---

U8 TL_GetBase();
U8 TL_GetTop();
U64 TL_GetNow();
// Stored spans from base to top.
U64 TL_GetTotal();
// The table of an absolute level; all zero for level 255.
TL_SPAN_TABLE TL_GetSpanTable(U8 level);
const TL_FUNC_INFO* TL_GetFuncTable(U32* count);
const TL_SEGMENT* TL_GetSegments(U32* count);
const TL_TASK_SWITCH_LIST& TL_GetTaskSwitchList();
// The program file the function table was built from; null when none.
ELF_FILE* TL_GetFile();
