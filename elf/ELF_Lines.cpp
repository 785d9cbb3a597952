// Source files and line records of the compilation units, collected during the load, and the
// declaration and call-site file and line of a DIE.

#include "elf/ELF_DieScan.h"
#include "elf/ELF_Internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

char _fileNameBuf[ELF_NAME_BUF_SIZE];
char _lineSrcBuf[ELF_NAME_BUF_SIZE];

ELF_LINE_UNIT* _LoadLineUnit(ELF_FILE* file, Dwarf_Die unitDie)
{
    U32 id = _GetDieID(unitDie);
    auto known = file->lineUnitIndex.find(id);
    if (known != file->lineUnitIndex.end())
        return known->second == 0xFFFFFFFF ? nullptr : &file->lineUnits[known->second];
    // A unit without a line program is remembered as such so that it is asked once.
    file->lineUnitIndex[id] = 0xFFFFFFFF;
    ELF_LINE_UNIT unit = {};
    if (!_ReadLineUnit(file, file->dwarfDebug, unitDie, &unit)) return nullptr;
    unit.unitId = id;
    file->lineUnitIndex[id] = (U32)file->lineUnits.size();
    file->lineUnits.push_back(std::move(unit));
    return &file->lineUnits.back();
}

// The rows of a version 5 line context that name the file a sequence starts with: libdwarf starts
// such a sequence at file 0, where the table's producer (and gdb) take file 1, and gives an explicit
// DW_LNS_set_file 0 the same number, so the program's opcodes tell the two apart. Empty where they
// cannot be read or do not add libdwarf's count of rows.
std::vector<bool> _DefaultFileRows(ELF_FILE* file, Dwarf_Line_Context context, Dwarf_Signed count)
{
    std::vector<bool> rows;
    Dwarf_Unsigned offset = 0;
    Dwarf_Error error = nullptr;
    const int res = dwarf_srclines_table_offset(context, &offset, &error);
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
    if (res != DW_DLV_OK || offset > 0xFFFFFFFFu ||
        !ELF_ScanLineDefaultFileRows(_ScanSectionsOf(file), (U32)offset, &rows) ||
        rows.size() != (size_t)count)
        rows.clear();
    return rows;
}

// Copies the rows of a line context; each distinct file number's name is asked of libdwarf once.
// A row whose file number lies outside the table's files, or names a file libdwarf cannot name
// (`nameable`, by file number from the table's first), has no name: libdwarf takes such a number
// or directory as given when it builds the name. Rows that defaultFile marks name file 1, by the
// name of a row libdwarf numbers so or by its name in the file list.
void _CopyLineRows(Dwarf_Debug dbg, Dwarf_Line_Context context, Dwarf_Line* lines, Dwarf_Signed count,
                   const std::vector<bool>& nameable, const std::vector<bool>& defaultFile,
                   ELF_LINE_UNIT* out)
{
    Dwarf_Signed firstFile = 0, fileCount = 0, endFile = 0;
    if (dwarf_srclines_files_indexes(context, &firstFile, &fileCount, &endFile, nullptr) != DW_DLV_OK)
        firstFile = endFile = 0;
    out->lines.resize(count > 0 ? (size_t)count : 0);
    std::unordered_map<Dwarf_Unsigned, U32> nameByFileNo;
    // The rows on the sequences' first file are named once the others are.
    std::vector<size_t> onDefault;
    for (size_t i = 0; i < out->lines.size(); i++) {
        const Dwarf_Line line = lines[i];
        Dwarf_Addr address = 0;
        Dwarf_Unsigned number = 0, column = 0, fileNo = 0;
        Dwarf_Bool end = 0, stmt = 1, prologueEnd = 0, epilogueBegin = 0;
        Dwarf_Unsigned isa = 0, discriminator = 0;
        ELF_LINE_REC& rec = out->lines[i];
        rec.address = dwarf_lineaddr(line, &address, nullptr) == DW_DLV_OK ? (U32)address : 0xFFFFFFFF;
        rec.line = dwarf_lineno(line, &number, nullptr) == DW_DLV_OK ? (U32)number : 0xFFFFFFFF;
        rec.column = dwarf_lineoff_b(line, &column, nullptr) == DW_DLV_OK ? (U32)column : 0xFFFFFFFF;
        rec.flags =
            dwarf_lineendsequence(line, &end, nullptr) == DW_DLV_OK && end ? ELF_LINE_REC_END_SEQUENCE : 0;
        // A row whose flag cannot be read counts as a statement.
        if (dwarf_linebeginstatement(line, &stmt, nullptr) != DW_DLV_OK || stmt)
            rec.flags |= ELF_LINE_REC_IS_STMT;
        if (dwarf_prologue_end_etc(line, &prologueEnd, &epilogueBegin, &isa, &discriminator, nullptr) ==
                DW_DLV_OK &&
            prologueEnd)
            rec.flags |= ELF_LINE_REC_PROLOGUE_END;
        if (discriminator != 0) rec.flags |= ELF_LINE_REC_DISCRIMINATOR;
        if (i < defaultFile.size() && defaultFile[i]) {
            onDefault.push_back(i);
            continue;
        }
        const bool numbered = dwarf_line_srcfileno(line, &fileNo, nullptr) == DW_DLV_OK;
        auto named = numbered ? nameByFileNo.find(fileNo) : nameByFileNo.end();
        if (named != nameByFileNo.end()) {
            rec.srcName = named->second;
            continue;
        }
        char* name = nullptr;
        rec.srcName = 0;
        const bool known = numbered && fileNo >= (Dwarf_Unsigned)firstFile &&
                           fileNo < (Dwarf_Unsigned)endFile &&
                           (fileNo - firstFile >= nameable.size() || nameable[fileNo - firstFile]);
        if (known && dwarf_linesrc(line, &name, nullptr) == DW_DLV_OK && name) {
            rec.srcName = 1 + (U32)out->lineNames.size();
            out->lineNames.insert(out->lineNames.end(), name, name + strlen(name) + 1);
            dwarf_dealloc(dbg, name, DW_DLA_STRING);
        }
        if (numbered) nameByFileNo.emplace(fileNo, rec.srcName);
    }
    if (onDefault.empty()) return;
    const Dwarf_Unsigned kFirst = 1;
    auto named = nameByFileNo.find(kFirst);
    U32 name = named != nameByFileNo.end() ? named->second : 0;
    const bool known = (Dwarf_Signed)kFirst >= firstFile && (Dwarf_Signed)kFirst < endFile &&
                       (kFirst - firstFile >= nameable.size() || nameable[kFirst - firstFile]);
    if (named == nameByFileNo.end() && known && (Dwarf_Signed)kFirst < out->fileCnt && out->files[kFirst]) {
        const char* text = out->files[kFirst];
        name = 1 + (U32)out->lineNames.size();
        out->lineNames.insert(out->lineNames.end(), text, text + strlen(text) + 1);
    }
    for (size_t i : onDefault)
        out->lines[i].srcName = name;
}

// A path libdwarf takes as full: from the root, or from a drive letter.
bool _IsFullPath(const char* name)
{
    const char c = name[0];
    return c == '/' || (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':');
}

// Which files of the line table libdwarf can name, by file number from the table's first, and the
// error dwarf_srcfiles gives for the first it cannot, 0 when it can name them all. It cannot name a
// file without a name, or one not given as a full path whose directory the table does not hold; it
// fails there after making the names before it, and those it never frees. It checks a directory
// number against the count of directories, while a version 5 table numbers them from 0: one equal
// to the count it reads from past the end of its list. Where the table cannot be read here, the
// list stays empty and libdwarf decides.
int _NameableSrcFiles(Dwarf_Line_Context context, std::vector<bool>* nameable)
{
    nameable->clear();
    Dwarf_Signed first = 0, count = 0, end = 0, dirs = 0;
    Dwarf_Unsigned version = 0;
    Dwarf_Small tables = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_srclines_files_indexes(context, &first, &count, &end, &error) != DW_DLV_OK ||
        dwarf_srclines_include_dir_count(context, &dirs, &error) != DW_DLV_OK ||
        dwarf_srclines_version(context, &version, &tables, &error) != DW_DLV_OK) {
        if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
        return 0;
    }
    const Dwarf_Unsigned dirEnd = version == 5 ? (Dwarf_Unsigned)dirs : (Dwarf_Unsigned)dirs + 1;
    int firstFault = 0;
    for (Dwarf_Signed i = first; i < end; i++) {
        const char* name = nullptr;
        Dwarf_Unsigned dir = 0, time = 0, size = 0;
        Dwarf_Form_Data16* md5 = nullptr;
        if (dwarf_srclines_files_data_b(context, i, &name, &dir, &time, &size, &md5, &error) != DW_DLV_OK) {
            if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
            nameable->clear();
            return 0;
        }
        const int fault = !name                                 ? DW_DLE_NO_FILE_NAME
                          : !_IsFullPath(name) && dir >= dirEnd ? DW_DLE_INCL_DIR_NUM_BAD
                                                                : 0;
        nameable->push_back(fault == 0);
        if (!firstFault) firstFault = fault;
    }
    return firstFault;
}

bool _IsPseudoFile(const char* name)
{
    return strstr(name, "<built-in>") || strstr(name, "<stdin>");
}

// The record of a name: the hash finds the first record, the texts decide. `last` is the index of
// the last record with the same hash, -1 when there is none.
ELF_SRC_FILE* _FindSrcFile(ELF_FILE* file, const char* name, U32 hash, I64* last)
{
    *last = -1;
    U32 next = (U32)_HashLookup(file->fileNameTable, hash);
    while (next) {
        ELF_SRC_FILE* rec = &file->srcFiles[next - 1];
        if (strcmp(rec->name, name) == 0) return rec;
        *last = next - 1;
        next = rec->nextSameHash;
    }
    return nullptr;
}

bool _IsLoadedFile(ELF_FILE* file)
{
    return _IsFileLoaded(file) && file->dwarfDebug;
}

} // namespace

U32 _HashFileName(const char* name)
{
    U32 h = 5381;
    for (const char* p = name; *p; p++)
        h = h * 33 + (U32)(I32)(signed char)*p;
    return h;
}

const ELF_LINE_UNIT* _GetLineUnit(ELF_FILE* file, Dwarf_Die unitDie)
{
    if (!file || !file->dwarfDebug || !unitDie) return nullptr;
    return _LoadLineUnit(file, unitDie);
}

bool _ReadLineUnit(ELF_FILE* file, Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_LINE_UNIT* out)
{
    *out = {};
    out->dbg = dbg;
    // Read on a handle that walked the unit or on one that did not, such a unit's program would
    // differ: it is read on neither.
    if (_IsUnitDieAbbrevAmbiguous(file, unitDie)) {
        _RaiseDwarfError(dbg, DW_DLE_ABBREV_DECODE_ERROR);
        return false;
    }
    if (!_HasAttribute(unitDie, DW_AT_stmt_list)) return false;
    if (_ScanLineUnit(dbg, unitDie, out)) return true;
    Dwarf_Unsigned version = 0;
    Dwarf_Small tableCount = 0;
    Dwarf_Line_Context context = nullptr;
    if (dwarf_srclines_b(unitDie, &version, &tableCount, &context, nullptr) != DW_DLV_OK) return false;
    out->lineVersion = (U16)version;
    std::vector<bool> nameable;
    const int fault = _NameableSrcFiles(context, &nameable);
    // The handle's error handler hears of a table that cannot be named as it would from
    // dwarf_srcfiles.
    if (fault) _RaiseDwarfError(dbg, fault);
    if (fault || dwarf_srcfiles(unitDie, &out->files, &out->fileCnt, nullptr) != DW_DLV_OK) {
        out->files = nullptr;
        out->fileCnt = 0;
    }
    Dwarf_Line* lines = nullptr;
    Dwarf_Signed lineCnt = 0;
    if (dwarf_srclines_from_linecontext(context, &lines, &lineCnt, nullptr) == DW_DLV_OK) {
        const std::vector<bool> defaultFile =
            version == 5 ? _DefaultFileRows(file, context, lineCnt) : std::vector<bool>();
        _CopyLineRows(dbg, context, lines, lineCnt, nameable, defaultFile, out);
    }
    dwarf_srclines_dealloc_b(context);
    return true;
}

bool _MakeLineFileNames(U16 version, const std::vector<const char*>& dirs,
                        const std::vector<ELF_SCAN_LINE_FILE>& files, const char* compDir, ELF_LINE_UNIT* out)
{
    // dwarf_srcfiles reports a table without files as having none.
    if (files.empty()) return false;
    std::vector<char>& text = out->fileText;
    text.clear();
    std::vector<size_t> starts;
    starts.reserve(files.size());
    auto append = [&text](const char* part) { text.insert(text.end(), part, part + strlen(part)); };
    for (const ELF_SCAN_LINE_FILE& f : files) {
        starts.push_back(text.size());
        if (!_IsFullPath(f.path)) {
            // Before version 5, directory 0 is the unit's compilation directory and the others
            // the table's from its first; a version 5 table numbers its own from 0. The name is
            // taken from the compilation directory, the file's directory and the file's path,
            // where the directory is not a full path; from the last two where it is.
            const char* dir = "";
            if (version < 5 && f.dir > 0) {
                if (f.dir > dirs.size()) return false;
                dir = dirs[f.dir - 1];
            } else if (version >= 5) {
                if (f.dir >= dirs.size()) return false;
                dir = dirs[f.dir];
            }
            if (*compDir && !_IsFullPath(dir)) {
                append(compDir);
                text.push_back('/');
            }
            if (*dir) {
                append(dir);
                text.push_back('/');
            }
        }
        append(f.path);
        text.push_back(0);
    }
    out->fileList.resize(files.size());
    for (size_t i = 0; i < files.size(); i++)
        out->fileList[i] = text.data() + starts[i];
    out->files = out->fileList.data();
    out->fileCnt = (Dwarf_Signed)files.size();
    return true;
}

void _FreeLineUnit(ELF_LINE_UNIT& unit)
{
    if (unit.files && unit.fileList.empty()) {
        for (Dwarf_Signed i = 0; i < unit.fileCnt; i++)
            dwarf_dealloc(unit.dbg, unit.files[i], DW_DLA_STRING);
        dwarf_dealloc(unit.dbg, unit.files, DW_DLA_LIST);
    }
    unit = {};
}

void _AddLineUnit(ELF_FILE* file, ELF_LINE_UNIT&& unit)
{
    if (!file->lineUnitIndex.emplace(unit.unitId, (U32)file->lineUnits.size()).second) {
        _FreeLineUnit(unit);
        return;
    }
    file->lineUnits.push_back(std::move(unit));
}

int _AddSrcFileName(ELF_FILE* file, const char* name, U32 unitId)
{
    if (!file || !file->fileNameTable || !name) return -1;
    if (_IsPseudoFile(name)) return 0;
    U32 hash = _HashFileName(name);
    I64 last = -1;
    ELF_SRC_FILE* rec = _FindSrcFile(file, name, hash, &last);
    if (!rec) {
        U32 index = (U32)file->srcFiles.size();
        file->srcFiles.push_back({name, ELF_VECTOR<U32>(&file->arena), 0});
        rec = &file->srcFiles.back();
        rec->units.reserve(4);
        if (last >= 0)
            file->srcFiles[last].nextSameHash = index + 1;
        else
            _HashInsert(file->fileNameTable, index + 1, hash);
    }
    // A version 5 table lists the primary file twice (entries 0 and 1): one unit entry.
    if (rec->units.empty() || rec->units.back() != unitId) rec->units.push_back(unitId);
    return 0;
}

int _ParseCUSrcFiles(ELF_FILE* file, Dwarf_Die unitDie)
{
    if (!file || !unitDie || !file->fileNameTable) return -1;
    U32 count = 0;
    char** names = _GetDieDeclFileNames(unitDie, &count);
    U32 unitId = _GetDieID(unitDie);
    for (U32 i = 0; i < count; i++)
        _AddSrcFileName(file, names[i], unitId);
    return 0;
}

int _ParseCULines(ELF_FILE* file, Dwarf_Die unitDie)
{
    if (!file || !unitDie) return -1;
    if (!file->dwarfDebug) return -1;
    ELF_LINE_UNIT* unit = _LoadLineUnit(file, unitDie);
    if (!unit) return -1;
    // The rows move to the file's list; each name's text is kept once, the rows take its index.
    // The unit's texts lie one after the other, a row's name at the start of one.
    std::vector<std::pair<U32, U32>> indexByName; // 1 + the text's offset in the unit, 1 + its index
    const std::vector<char>& names = unit->lineNames;
    for (size_t at = 0; at < names.size();) {
        const std::string_view text(names.data() + at, strnlen(names.data() + at, names.size() - at));
        auto known = file->lineRecNameIndex.find(text);
        if (known == file->lineRecNameIndex.end()) {
            known =
                file->lineRecNameIndex.emplace(std::string(text), (U32)file->lineRecNameStarts.size()).first;
            file->lineRecNameStarts.push_back((U32)file->lineRecNames.size());
            file->lineRecNames.insert(file->lineRecNames.end(), text.begin(), text.end());
            file->lineRecNames.push_back(0);
        }
        indexByName.emplace_back((U32)at + 1, known->second + 1);
        at += text.size() + 1;
    }
    // Rows of one name come in runs, those of a few names (a function's file and the headers
    // inlined into it) alternating: a name met lately is not looked up again.
    std::array<std::pair<U32, U32>, 64> recent{}; // a unit's name and its index, by the name's slot
    for (ELF_LINE_REC& rec : unit->lines) {
        if (!rec.srcName) continue;
        auto& slot = recent[(rec.srcName * 0x9E3779B1u) >> 26];
        if (slot.first != rec.srcName) {
            const auto at =
                std::lower_bound(indexByName.begin(), indexByName.end(), std::make_pair(rec.srcName, 0u));
            slot = {rec.srcName, at != indexByName.end() && at->first == rec.srcName ? at->second : 0};
        }
        rec.srcName = slot.second;
    }
    file->lineRecs.insert(file->lineRecs.end(), unit->lines.begin(), unit->lines.end());
    ELF_LARGE_VECTOR<ELF_LINE_REC>().swap(unit->lines);
    std::vector<char>().swap(unit->lineNames);
    return 0;
}

void _ReleaseLines(ELF_FILE* file)
{
    for (ELF_LINE_UNIT& unit : file->lineUnits)
        _FreeLineUnit(unit);
    file->lineUnits.clear();
    file->lineUnitIndex.clear();
    _ReleaseVector(file->lineRecs);
    _ReleaseVector(file->lineRecNames);
    _ReleaseVector(file->lineRecNameStarts);
    file->lineRecNameIndex.clear();
    file->srcFiles.clear();
    _HashDestroy(file->fileNameTable);
    file->fileNameTable = nullptr;
}

// The first function with DW_AT_main_subprogram (the walk noted them), else the first named
// "main"; names come from the records where they settle it.
Dwarf_Die _FindMainDie(ELF_FILE* file)
{
    for (U32 n : file->mainSubprograms) {
        if (Dwarf_Die die = _GetDieListEntry(file, ELF_LIST_FUNCS, n)) return die;
    }
    U32 count = _GetDieListCount(file, ELF_LIST_FUNCS);
    for (U32 n = 0; n < count; n++) {
        const char* name = nullptr;
        Dwarf_Die die = nullptr;
        if (!_GetKnownDieName(file, _GetDieListId(file, ELF_LIST_FUNCS, n), 0, &name)) {
            die = _GetDieListEntry(file, ELF_LIST_FUNCS, n);
            name = _GetDieName(die, 0);
        }
        if (!name || strcmp(name, "main") != 0) continue;
        if (!die) die = _GetDieListEntry(file, ELF_LIST_FUNCS, n);
        if (die) return die;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Declaration and call-site files and lines

char** _GetDieDeclFileNames(Dwarf_Die unitDie, U32* count)
{
    *count = 0;
    const ELF_LINE_UNIT* unit = _GetLineUnit(_GetDieFile(unitDie), unitDie);
    if (!unit || !unit->files) return nullptr;
    *count = (U32)unit->fileCnt;
    return unit->files;
}

int _GetDieFileNo(Dwarf_Die die, U16 attr)
{
    bool found = false;
    U64 value = _GetAttributeAsU64(die, attr, &found);
    return found && value <= 0x7FFFFFFF ? (int)value : -1;
}

int _GetDieLineNo(Dwarf_Die die, U16 attr)
{
    return _GetDieFileNo(die, attr);
}

// Line tables of version 2 to 4 number their files from 1, version 5 from 0. The line table's
// version counts, not the unit's: a DWARF 5 unit may carry a version 3 line table.
const char* _GetDieFileName(Dwarf_Die die, U16 attr)
{
    _TraceDie(__func__, _GetDieOffset(die));
    if (!die) return nullptr;
    _fileNameBuf[0] = 0;
    U16 tag = _GetDieType(die);
    bool isUnit = tag == DW_TAG_compile_unit || tag == DW_TAG_type_unit || tag == DW_TAG_partial_unit;
    Dwarf_Die unitDie = isUnit ? die : _GetDieAncestor(die);
    if (!unitDie) unitDie = _GetDieByOffset(_GetDieFile(die), _GetDieUnitOffset(die), _IsInfoDie(die));
    if (!unitDie) return nullptr;
    const ELF_LINE_UNIT* unit = _GetLineUnit(_GetDieFile(unitDie), unitDie);
    int number = _GetDieFileNo(die, attr);
    I64 index = number < 0 || !unit ? -1 : (unit->lineVersion >= 5 ? number : (I64)number - 1);
    if (unit && index >= 0 && index < unit->fileCnt && unit->files && unit->files[index]) {
        strncpy(_fileNameBuf, unit->files[index], sizeof(_fileNameBuf) - 1);
        _fileNameBuf[sizeof(_fileNameBuf) - 1] = 0;
        return _fileNameBuf;
    }
    const char* unitName = _GetDieName(unitDie, 0);
    if (!unitName) return nullptr;
    strncpy(_fileNameBuf, unitName, sizeof(_fileNameBuf) - 1);
    _fileNameBuf[sizeof(_fileNameBuf) - 1] = 0;
    return _fileNameBuf;
}

// ---------------------------------------------------------------------------------------------
// Public

U32 ELF_GetCurFileLineCnt()
{
    ELF_FILE* file = _GetCurrentFile();
    return _IsLoadedFile(file) ? (U32)file->lineRecs.size() : 0;
}

U32 ELF_GetLineRecAddr(ELF_FILE* file, U32 n)
{
    if (!_IsLoadedFile(file) || n >= file->lineRecs.size()) return 0xFFFFFFFF;
    return file->lineRecs[n].address;
}

U32 ELF_GetLineAddr(U32 n)
{
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsLoadedFile(file)) return 0;
    if (n >= file->lineRecs.size()) return 0xFFFFFFFF;
    return ELF_LinkToLoadAddr(ELF_GetLineRecAddr(file, n), 1, 0);
}

int ELF_GetLineRecLine(ELF_FILE* file, U32 n)
{
    if (!_IsLoadedFile(file) || n >= file->lineRecs.size()) return -1;
    return (int)file->lineRecs[n].line;
}

U32 ELF_GetLineRecColumn(ELF_FILE* file, U32 n)
{
    if (!_IsLoadedFile(file) || n >= file->lineRecs.size()) return 0xFFFFFFFF;
    return file->lineRecs[n].column;
}

const char* ELF_GetLineSrcName(ELF_FILE* file, U32 n)
{
    if (!_IsLoadedFile(file) || n >= file->lineRecs.size() || !file->lineRecs[n].srcName) return nullptr;
    strncpy(_lineSrcBuf, file->lineRecNames.data() + file->lineRecNameStarts[file->lineRecs[n].srcName - 1],
            sizeof(_lineSrcBuf) - 1);
    _lineSrcBuf[sizeof(_lineSrcBuf) - 1] = 0;
    return _lineSrcBuf;
}

U32 ELF_GetCurFileSrcFileCnt()
{
    ELF_FILE* file = _GetCurrentFile();
    return _IsLoadedFile(file) ? (U32)file->srcFiles.size() : 0;
}

const char* ELF_GetCurFileSrcFileName(U32 n)
{
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsLoadedFile(file) || n >= file->srcFiles.size()) return nullptr;
    return file->srcFiles[n].name;
}

U32 ELF_GetSrcFileUnitCnt(ELF_FILE* file, U32 n)
{
    if (!_IsLoadedFile(file) || n >= file->srcFiles.size()) return 0;
    return (U32)file->srcFiles[n].units.size();
}

ELF_SYM_HANDLE ELF_GetSrcFileUnit(ELF_FILE* file, U32 n, U32 k)
{
    if (!_IsLoadedFile(file) || n >= file->srcFiles.size() || k >= file->srcFiles[n].units.size()) return 0;
    return _GetDwarfSymHandle(file, _GetDieById(file, file->srcFiles[n].units[k]));
}
