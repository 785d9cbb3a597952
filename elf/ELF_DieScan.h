#pragma once

// A reader of a unit's DIEs straight from the section bytes: each DIE's offset, tag and place in
// the tree and the attributes the load's facts are made of, without a libdwarf record per DIE or
// attribute. It reads the common case only (32-bit DWARF 2 to 5 compilation units); where it meets
// anything else, or bytes it cannot make sense of, it says so and the caller reads the unit with
// libdwarf instead.

#include "app/Types.h"

#include <vector>

// The bytes of the sections a scan reads; null where the file has none.
struct ELF_DIE_SCAN_SECTIONS
{
    const U8* info = nullptr;
    U32 infoSize = 0;
    const U8* abbrev = nullptr;
    U32 abbrevSize = 0;
    const U8* str = nullptr;
    U32 strSize = 0;
    const U8* lineStr = nullptr;
    U32 lineStrSize = 0;
    const U8* ranges = nullptr; // DWARF 2 to 4 range lists
    U32 rangesSize = 0;
    const U8* rngLists = nullptr; // DWARF 5 range lists
    U32 rngListsSize = 0;
    const U8* line = nullptr; // line programs
    U32 lineSize = 0;
    bool bigEndian = false;
};

// The attributes a scan keeps of each DIE (the first of each where a DIE lists one twice).
enum ELF_SCAN_SLOT
{
    ELF_SCAN_DECLARATION,
    ELF_SCAN_ARTIFICIAL,
    ELF_SCAN_SPECIFICATION,
    ELF_SCAN_ABSTRACT_ORIGIN,
    ELF_SCAN_BYTE_SIZE,
    ELF_SCAN_BIT_SIZE,
    ELF_SCAN_EXTENSION,
    ELF_SCAN_NAME,
    ELF_SCAN_LOW_PC,
    ELF_SCAN_HIGH_PC,
    ELF_SCAN_RANGES,
    ELF_SCAN_MAIN_SUBPROGRAM,
    ELF_SCAN_SIBLING,
    ELF_SCAN_LIST_BASE, // DW_AT_rnglists_base or DW_AT_GNU_ranges_base
    ELF_SCAN_STMT_LIST, // a unit's line program
    ELF_SCAN_COMP_DIR,
    ELF_SCAN_SLOT_COUNT
};

// One attribute as its form gives it; form 0 where the DIE has none.
struct ELF_SCAN_ATTR
{
    U16 form = 0;
    const U8* data = nullptr;
    I64 implicitConst = 0;
};

struct ELF_SCAN_RANGE
{
    U32 low;
    U32 high;
};

// What a unit DIE gives the range lists of its DIEs: the base address their offsets start from,
// whether the unit has one at all (a DWARF 5 list's offsets before a base entry have none
// otherwise, and libdwarf reads no range from them) and whether it gives the list section a base
// of its own.
struct ELF_SCAN_UNIT_RANGES
{
    U32 base = 0;
    bool baseKnown = false;
    bool listBase = false;
};

struct ELF_SCANNED_DIE
{
    U32 offset = 0;
    U16 tag = 0;
    bool hasChildren = false;
    ELF_SCAN_ATTR attrs[ELF_SCAN_SLOT_COUNT];
    U32 filled = 0; // the slots whose form the scanner set, one bit each
};

class ELF_DIE_SCANNER
{
public:
    // Reads the header of the unit at headerOffset in the info section; false where the unit is
    // not one the scanner reads or its header does not end at dieOffset.
    bool Begin(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset);
    // Begin for the unit DIE alone: only its abbreviation is read; false where the table defines
    // its code twice (see ELF_CountUnitDieAbbrevs) or that definition cannot be read.
    bool BeginUnitDie(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset);

    enum EEntry
    {
        SCAN_DIE,    // *die holds the DIE read
        SCAN_NULL,   // the end of a list of siblings
        SCAN_END,    // the end of the unit
        SCAN_FAILED, // bytes the scanner cannot read: the unit is to be read by libdwarf
    };
    // Reads the entry at the position and moves past it.
    EEntry Next(ELF_SCANNED_DIE* die);
    U32 Position() const { return m_pos; }
    void Seek(U32 offset) { m_pos = offset; }
    U32 UnitEnd() const { return m_end; }
    U16 Version() const { return m_version; }
    U8 AddressSize() const { return m_addrSize; }

    // The attribute's number as the library reads it from its form: 1 with *value; 0 where the
    // form carries none (strings, blocks, expressions, signatures, list indexes); -1 where only
    // libdwarf can tell (indexed addresses, section offsets, references outside the unit).
    int Number(const ELF_SCAN_ATTR& attr, U64* value) const;
    // A plain reference's section offset: 1 with *offset; 0 for a form that is no plain
    // reference; -1 for one that points outside its unit or section.
    int Reference(const ELF_SCAN_ATTR& attr, U32* offset) const;
    // The text of a string attribute held in the unit or the string sections; nullptr where only
    // libdwarf can tell (indexed strings, other forms, offsets outside the sections).
    const char* String(const ELF_SCAN_ATTR& attr) const;
    // The non-empty ranges of a DW_AT_ranges attribute, offsets taken from the unit's base until a
    // base entry sets another: true with *out; false where only libdwarf can tell (indexed lists
    // and addresses, list sections given a base by the unit, a DWARF 5 offset with no base,
    // anything out of the ordinary).
    bool Ranges(const ELF_SCAN_ATTR& attr, const ELF_SCAN_UNIT_RANGES& unit,
                std::vector<ELF_SCAN_RANGE>* out) const;

private:
    // An abbreviation's values as a DIE of it is stepped over: first `fixed` bytes of values whose
    // sizes every DIE of the unit shares, then (form not 0) one value whose size the DIE tells.
    struct CStep
    {
        U32 fixed;
        U16 form;
    };
    // An attribute the DIEs of an abbreviation keep: its value lies `offset` bytes past the start
    // of its step.
    struct CKeep
    {
        U16 form;
        U8 slot; // ELF_SCAN_SLOT
        U32 step;
        U32 offset;
        I64 implicitConst;
    };
    struct CAbbrev
    {
        U16 tag = 0;
        bool children = false;
        bool known = false;
        U32 firstStep = 0; // in m_steps
        U32 stepCount = 0;
        U32 firstKeep = 0; // in m_keeps
        U32 keepCount = 0;
        U32 slotMask = 0; // the slots its DIEs fill, one bit each
    };

    bool ReadHeader(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset,
                    U32* abbrevOffset);
    bool ReadAbbrevs(U32 offset);
    // The definition of an abbreviation code from after its tag at *at, moving *at past it.
    bool ReadAbbrev(U64 code, U64 tag, U32* at);
    // Moves *pos past an attribute's value of a form whose size the DIE tells; false where it
    // cannot.
    bool Skip(U16 form, U32* pos) const;
    int FixedFormSize(U16 form) const;
    U64 Load(U32 count) const;
    bool RngList(U32 offset, const ELF_SCAN_UNIT_RANGES& unit, std::vector<ELF_SCAN_RANGE>* out) const;

    ELF_DIE_SCAN_SECTIONS m_s;
    std::vector<CAbbrev> m_abbrevs; // by code
    std::vector<CStep> m_steps;
    std::vector<CKeep> m_keeps;
    std::vector<U32> m_stepStarts; // where each step of the DIE read last starts
    U32 m_header = 0;
    U32 m_end = 0; // of the unit in the info section
    U32 m_pos = 0;
    U16 m_version = 0;
    U8 m_addrSize = 0;
    // The range-list table found last: where its entries start and where it ends.
    mutable U32 m_listEntries = 0;
    mutable U32 m_listEnd = 0;
};

// How many times the table of the unit at headerOffset (32-bit DWARF 2 to 5, a compilation or
// partial unit) defines the abbreviation code of the unit's first DIE, up to the table's end or
// the first entry that cannot be read; 0 where the header or that code cannot be read.
U32 ELF_CountUnitDieAbbrevs(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset);

// One row of a unit's line program as the load keeps it: libdwarf's rows are read once into
// these and freed with their line context, which is several times their size.
struct ELF_LINE_REC
{
    U32 address;
    U32 line;
    U32 column;
    U32 srcName; // 1 + offset of the row's file name in its unit's name texts (ELF_FILE's list: see
                 // lineRecNameStarts), 0 where it names none
    U32 flags;   // ELF_LINE_REC_*
};

constexpr U32 ELF_LINE_REC_END_SEQUENCE = 1;
constexpr U32 ELF_LINE_REC_IS_STMT = 2;       // a recommended breakpoint location (is_stmt)
constexpr U32 ELF_LINE_REC_PROLOGUE_END = 4;  // where a function's prologue ends (prologue_end)
constexpr U32 ELF_LINE_REC_DISCRIMINATOR = 8; // a non-zero discriminator

// One row of a line program as the state machine emits it.
struct ELF_SCAN_LINE_ROW
{
    U64 address;
    U32 line;
    U32 column;
    U32 file;
    bool endSequence;
    bool isStmt;
    bool prologueEnd;
    bool discriminator; // a non-zero discriminator
};

// The rows of the line program at offset in the line section of a unit with addresses of
// unitAddrSize bytes, with the version of its table; false where the program is not one this
// reader reads as libdwarf does (64-bit DWARF, more than one operation per instruction, is_stmt
// defaults other than 0 and 1, files defined in the program, epilogue marks, opcodes it does not
// know or with operand counts of their own, addresses of another size, operations whose length is
// not that of their operands, line numbers below 0 or past 2^63 - 1, columns past 16 bits, ISAs past 8 bits,
// a header length other than that of its tables, files in directories the table does not hold, bytes out of
// bounds).
bool ELF_ScanLineProgram(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, U16* version,
                         std::vector<ELF_SCAN_LINE_ROW>* rows);

// The rows ELF_ScanLineProgram reads as line records, into recs: a row's srcName is that of its file
// in srcNames (by file number from the table's first), 0 where the table has no such file.
bool ELF_ScanLineRecs(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, U16* version,
                      const std::vector<U32>& srcNames, std::vector<ELF_LINE_REC>* recs);

// For every row the line program at offset adds, in order, whether its file is the one a sequence
// starts with, no DW_LNS_set_file having come before it in its sequence; false where the header is
// not one ELF_ScanLineProgram reads or an operation runs past the program. Only the opcodes'
// lengths are read.
bool ELF_ScanLineDefaultFileRows(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, std::vector<bool>* rows);

// One file of a line table's header: its path and the number of its directory.
struct ELF_SCAN_LINE_FILE
{
    const char* path;
    U64 dir;
};

// The directories' paths and the files of the header of the line program at offset that
// ELF_ScanLineProgram reads, in table order, the texts in the sections; false where a path is not
// a text this reader finds (indexed strings, offsets outside their section, an entry giving its
// path or directory twice).
bool ELF_ScanLineFiles(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, std::vector<const char*>* dirs,
                       std::vector<ELF_SCAN_LINE_FILE>* files);
