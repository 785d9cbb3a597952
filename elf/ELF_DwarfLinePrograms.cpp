// Line programs of the compilation units read from the section bytes, as libdwarf reads them,
// with libdwarf's file names or names made from the table.

#include "elf/ELF_DwarfLoad.h"

#include "elf/ELF_DieScan.h"

#include "app/ByteOrder.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Line programs read from the section bytes

bool _IsUnitDieAbbrevAmbiguous(ELF_FILE* file, Dwarf_Die unitDie)
{
    Dwarf_Off header = 0, length = 0;
    Dwarf_Error error = nullptr;
    const int res = dwarf_die_CU_offset_range(unitDie, &header, &length, &error);
    _FreeHandledError(error);
    if (res != DW_DLV_OK || !_IsInfoDie(unitDie)) return false;
    // During the file's load the scanner's sections are known (finding them checks the list
    // sections whole): they are not looked for again for every unit.
    const bool loading = file == _loadingFile && _scanSections.info;
    return ELF_CountUnitDieAbbrevs(loading ? _scanSections : _ScanSectionsOf(file), (U32)header) > 1;
}

// The rows of a scanned line program as the load keeps them, with the table's version; the name of
// each file a row names (out's files by file number) is copied once.
static void _TakeScannedRows(const std::vector<ELF_SCAN_LINE_ROW>& rows, U16 version, ELF_LINE_UNIT* out)
{
    out->lineVersion = version;
    // The file numbers of the table: from 0 in a version 5 table, else from 1.
    const U64 firstFile = version >= 5 ? 0 : 1;
    char* const* files = out->files;
    const U64 fileCnt = (U64)out->fileCnt;
    std::vector<U32> nameByFile((size_t)fileCnt, 0);
    out->lines.resize(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const ELF_SCAN_LINE_ROW& row = rows[i];
        ELF_LINE_REC& rec = out->lines[i];
        rec.address = (U32)row.address;
        rec.line = row.line;
        rec.column = row.column;
        rec.flags = (row.endSequence ? ELF_LINE_REC_END_SEQUENCE : 0) |
                    (row.isStmt ? ELF_LINE_REC_IS_STMT : 0) |
                    (row.prologueEnd ? ELF_LINE_REC_PROLOGUE_END : 0) |
                    (row.discriminator ? ELF_LINE_REC_DISCRIMINATOR : 0);
        rec.srcName = 0;
        if (row.file < firstFile || row.file - firstFile >= fileCnt) continue;
        U32& name = nameByFile[row.file - firstFile];
        if (!name && files[row.file - firstFile]) {
            const char* text = files[row.file - firstFile];
            name = 1 + (U32)out->lineNames.size();
            out->lineNames.insert(out->lineNames.end(), text, text + strlen(text) + 1);
        }
        rec.srcName = name;
    }
}

bool _ScanLineUnit(Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_LINE_UNIT* out)
{
    const ELF_DIE_SCAN_SECTIONS& sections = _scanSections;
    if (!sections.line || !_IsInfoDie(unitDie)) return false;
    Dwarf_Attribute a = nullptr;
    Dwarf_Half form = 0;
    Dwarf_Off offset = 0;
    Dwarf_Error error = nullptr;
    // Read with error records of their own: where they fail, libdwarf's read reports it.
    Dwarf_Half addrSize = 0;
    bool plain = dwarf_attr(unitDie, DW_AT_stmt_list, &a, &error) == DW_DLV_OK &&
                 dwarf_whatform(a, &form, &error) == DW_DLV_OK &&
                 (form == DW_FORM_sec_offset || form == DW_FORM_data4) &&
                 dwarf_global_formref(a, &offset, &error) == DW_DLV_OK && offset < sections.lineSize &&
                 dwarf_get_die_address_size(unitDie, &addrSize, &error) == DW_DLV_OK;
    _FreeHandledError(error);
    if (a) dwarf_dealloc_attribute(a);
    static thread_local std::vector<ELF_SCAN_LINE_ROW> rows;
    U16 version = 0;
    if (!plain || !ELF_ScanLineProgram(sections, (U32)offset, addrSize, &version, &rows)) return false;
    char** files = nullptr;
    Dwarf_Signed fileCnt = 0;
    error = nullptr;
    if (dwarf_srcfiles(unitDie, &files, &fileCnt, &error) != DW_DLV_OK) {
        _FreeHandledError(error);
        return false;
    }
    *out = {};
    out->dbg = dbg;
    out->files = files;
    out->fileCnt = fileCnt;
    _TakeScannedRows(rows, version, out);
    return true;
}

int _ScanLineUnitBytes(const ELF_DWARF_UNIT& unit, ELF_LINE_UNIT* out)
{
    const ELF_DIE_SCAN_SECTIONS& sections = _scanSections;
    if (!sections.line || !sections.info || !unit.isInfo || !unit.headerKnown) return -1;
    // A unit DIE whose abbreviation is defined twice is read by libdwarf, which reports it.
    ELF_DIE_SCANNER scanner;
    ELF_SCANNED_DIE die;
    if (!scanner.BeginUnitDie(sections, unit.headerOffset, unit.dieOffset) ||
        scanner.Next(&die) != ELF_DIE_SCANNER::SCAN_DIE)
        return -1;
    // The program's offset as a section offset, or as a constant before version 4.
    const ELF_SCAN_ATTR& stmtList = die.attrs[ELF_SCAN_STMT_LIST];
    if (!stmtList.form) return 0;
    if (stmtList.form != DW_FORM_sec_offset && (stmtList.form != DW_FORM_data4 || scanner.Version() > 3))
        return -1;
    const U32 offset = (U32)ByteOrderLoad(stmtList.data, 4, sections.bigEndian);
    const char* compDir = "";
    const ELF_SCAN_ATTR& compDirAttr = die.attrs[ELF_SCAN_COMP_DIR];
    if (offset >= sections.lineSize || (compDirAttr.form && !(compDir = scanner.String(compDirAttr))))
        return -1;
    static thread_local std::vector<ELF_LINE_REC> recs;
    static thread_local std::vector<const char*> dirs;
    static thread_local std::vector<ELF_SCAN_LINE_FILE> files;
    static thread_local std::vector<U32> srcNames;
    // A row takes a byte of the program at least: the rows never grow by copies of themselves.
    if (sections.lineSize - offset >= 4) {
        const U32 length = (U32)ByteOrderLoad(sections.line + offset, 4, sections.bigEndian);
        recs.reserve(std::min<U32>(length, sections.lineSize - offset - 4));
    }
    *out = {};
    // The names are made first: the rows take theirs as they are read. The header the files were
    // read from holds the version.
    if (!ELF_ScanLineFiles(sections, offset, &dirs, &files) ||
        !_MakeLineFileNames((U16)ByteOrderLoad(sections.line + offset + 4, 2, sections.bigEndian), dirs,
                            files, compDir, out)) {
        *out = {};
        return -1;
    }
    // The rows' names are the file names' texts.
    out->lineNames = out->fileText;
    srcNames.resize((size_t)out->fileCnt);
    for (size_t i = 0; i < srcNames.size(); i++)
        srcNames[i] = 1 + (U32)(out->files[i] - out->fileText.data());
    U16 version = 0;
    if (!ELF_ScanLineRecs(sections, offset, scanner.AddressSize(), &version, srcNames, &recs)) {
        *out = {};
        return -1;
    }
    out->lineVersion = version;
    out->lines.assign(recs.begin(), recs.end());
    return 1;
}
