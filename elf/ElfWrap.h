#pragma once

// The one door to debug information: at most one open program file and its caches, built once by
// Open and read by both program threads. Every function takes ElfWrapMutex for its whole run, so
// a caller that needs several answers from one state locks it around the sequence.
//
// "None" answers: 0 for a symbol handle, -1 for an address or index returned as I64, 0xFFFFFFFF
// for a file id, the null location for a CSrcLoc. Failed lookups are silent.

#include "app/AddrRange.h"
#include "app/MemBlock.h"
#include "app/SrcLoc.h"
#include "app/TextUtil.h"
#include "app/Types.h"
#include "elf/ELF.h"
#include "elf/ElfWrapMutex.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

typedef QList<ELF_SYM_HANDLE> QSymHandles;
typedef QList<CSrcLoc> QSrcLocs;

namespace ElfWrap {

// ---------------------------------------------------------------------------------------------
// Program-file lifecycle and the current file (ElfWrap.cpp)

// 0 when the file was opened and the caches are built, -1 when the library refused it. Always
// closes the previous file first; a refused file leaves nothing open.
int Open(const QString& path);

// What another thread sees of, and asks of, an Open running on a thread of its own.
struct COpenControl
{
    // Set by the caller: Open stops after its current step, closes what it made and gives -1.
    std::atomic<bool> cancel{false};
    // Steps ended so far, of kOpenSteps; the library's own read of the file is the first.
    std::atomic<int> stepsDone{0};
    // Called on the opening thread after each of its steps with the count ended; may be empty.
    std::function<void(int)> afterStep;
    // Set by Open once main's handle by name (FindSymbolByName), its declared line (GetSymDeclLoc)
    // and that file's path (GetFilePath) are answered to any thread at once, while the rest of the
    // file loads. Where the address table names main's unit, main's extent (GetSymAddrRange) and
    // the line lookup over the code of that unit and of the entry point's that no other unit
    // claims (GetLastSrcLocAtAddr, GetSrcLocsAtAddr, HasSrcLocAtAddr, IsAddrMapped,
    // GetNextLineAddr and GetPrevLineAddr where the row or address they give lies in that code
    // too) are answered at once as well. Other questions wait for the open to end. Stays set; an
    // open that finds no such answers never sets it.
    std::atomic<bool> firstAnswers{false};
    // Called on the opening thread right after firstAnswers is set, before the rest loads, while
    // the open holds the library's lock: it must not wait for a thread asking anything but the
    // first answers. May be empty.
    std::function<void()> afterFirstAnswers;
};
constexpr int kOpenSteps = 19;
int Open(const QString& path, COpenControl* control);
// Closes the current file (if any) and empties every cache.
void Close();

QString GetElfFilePath();
// The library's handle of the current file, for the engines that take one (the call graph); null
// when no file is open.
ELF_FILE* GetElfFile();
// Neither waits for an Open running on another thread.
bool IsElfLoaded();
bool IsElfBusy();
QMemBlocks GetProgramSegments();
ELF_SYM_HANDLE GetKvtControlBlockSym();
U32 GetProgramStart(); // 0xFFFFFFFF when no file is open
U32 GetProgramEnd();
U32 GetDroppedLineCount();
// ELF_SRC_LANG code (1 C, 2 C++); 0 when no file is open.
int GetSourceLanguage();
// ELF_ENC_* code; ELF_ENC_INVALID (4) when no file is open.
int GetDataEncoding();

// The one hash behind file ids and name hashes: 32 bits, the same in every run, never stored.
// File ids avoid 0 and 0xFFFFFFFF, which mean "no file" and "unknown".
using Util::HashText;
U32 HashFileName(const QString& name); // of the lower-case text

// ---------------------------------------------------------------------------------------------
// Source files (ElfWrapFiles.cpp)

// Resolved paths and their ids, sorted by path so that lists shown to the user keep one order.
QStringList GetFilePaths();
QList<U32> GetFileIndexList();
// Also accepts a name hash from the debug information.
QString GetFilePath(U32 fileId);
// A resolved path in any letter case, a file name as the debug information writes it, or a bare
// file name; 0xFFFFFFFF when unknown.
U32 GetFileIndexByName(const QString& name);
CAddrRange GetFileSpan(U32 fileId);
QAddrRanges GetFileRangesOfFile(U32 fileId);
// Functions and inlined instances that start in the file, the one added last first.
QSymHandles GetFunctionsOfFile(U32 fileId);
// Ranges of the file's functions (no inlined instances, none without a range), by start.
QAddrRanges GetFileFuncRanges(U32 fileId);
// The file's line-table ranges outside all of its functions.
QAddrRanges GetFileRangesOutsideFuncs(U32 fileId);
// Counts of source lines with code, cached until Close.
int GetFileCodeLineCount(U32 fileId);
int GetRangeCodeLineCount(const CAddrRange& range);
int GetRangesCodeLineCount(const QAddrRanges& ranges);
// Instructions the instruction cache knows in the file's ranges, cached until Close.
int GetFileInstrCount(U32 fileId);

// ---------------------------------------------------------------------------------------------
// Source-line queries (ElfWrapLineQueries.cpp)

// Every location of an address (or of the line just before it in the same function), ascending
// by line, column and file id.
QSrcLocs GetSrcLocsAtAddr(U32 addr);
// The smallest line of GetSrcLocsAtAddr, for callers that span every row.
CSrcLoc GetFirstSrcLocAtAddr(U32 addr);
// The line of an address, the one every window shows: the last row of the covering line address
// in table order, statement rows preferred (gdb's reading of a line table).
CSrcLoc GetLastSrcLocAtAddr(U32 addr);
// GetLastSrcLocAtAddr for an address with rows of its own; no fallback.
CSrcLoc LookupSrcLocAtAddr(U32 addr);
// Addresses of a source line (file id and line), ascending.
QList<U32> GetSrcLineAddrs(const CSrcLoc& loc);
// Where a breakpoint on a source line is planted, ascending, as gdb plants one for GCC output: the
// line's statement rows (every row where it has none), the lowest of each function or inlined
// instance, one at a function's entry moved by SkipPrologue.
QList<U32> GetLineBreakAddrs(const CSrcLoc& loc);
// Where a breakpoint on the function that starts at addr stops: SkipPrologue of the entry; addr
// itself where no function starts there.
U32 GetFuncBreakAddr(U32 addr);
// The entry of a function compiled with optimisation (its variables' locations hold there), else
// the first address past its prologue: the row that marks the prologue's end, else the entry's
// next row (past rows of earlier lines), as gdb reads GCC output; the entry where the table
// tells neither, and in assembler source.
U32 SkipPrologue(ELF_SYM_HANDLE func, U32 entry);
I64 GetSrcLineAddr(const CSrcLoc& loc);
// The nearest line address below / above addr.
I64 GetPrevLineAddr(U32 addr);
I64 GetNextLineAddr(U32 addr);
bool HasSrcLocAtAddr(U32 addr);
// Whether the line table has an entry of its own at exactly addr.
bool IsAddrMapped(U32 addr);
// Whether addr starts a statement of its line (GetLastSrcLocAtAddr's): a row of its own that does
// not only repeat the line before it and is flagged a statement; where a source step may end.
bool IsStatementStartAddr(U32 addr);
// The row of the line table that covers addr, as gdb keeps the table (rows that only repeat the
// line before them are part of the row before): from its address to the next row's; empty where
// no row covers addr.
CAddrRange GetLineRowSpan(U32 addr);
// The addresses from low up to end an even step from low that have line rows (low itself where
// IsAddrMapped, the others from GetNextLineAddr's list), ascending, each with its
// GetLastSrcLocAtAddr; appended to rows.
void GetLineRowsInRange(U32 low, U64 end, std::vector<std::pair<U32, CSrcLoc>>& rows);
// Whether the line (file id and line; the column is ignored) has code.
bool HasLineCode(const CSrcLoc& loc);
bool HasLineCode(U32 fileId, U32 line);
bool HasSourceFileAtAddr(U32 addr);
// Whether addr starts a run of code of its line.
bool IsLineStartAddr(U32 addr);
// The consecutive instructions of the line from start on, fewer than 256 bytes.
QList<U32> GetSrcLineRun(const CSrcLoc& loc, I64 start);
QList<U32> GetSrcLineFirstBlock(const CSrcLoc& loc);
// Every instruction of the line, run by run, without data at the end of a run.
QList<U32> GetSrcLineInstrAddrs(const CSrcLoc& loc);
// The nearest line of the same file with code after (within 1000 lines) / before the line.
CSrcLoc GetNextCodeLine(const CSrcLoc& loc);
CSrcLoc GetPrevCodeLine(const CSrcLoc& loc);
// Builds what the first look-up of main by name (FindSymbolByName) and the first next or previous
// line with code build on first use, and the sorted names and scopes of the functions of main's
// file (SortSymsByName, GetScopeChain), the function at main's line (GetFuncAtSrcLoc) and the
// file's count of lines with code, so that a thread that opened the file can spare the thread that
// asks next that work. Answers stay the same.
void PrepareFirstLookups();
bool IsExpandableLine(const CSrcLoc& loc);
// The first address after addr (within 1000 bytes) that starts another line.
I64 GetLineEndAddr(U32 addr);
bool RangeHasLineAddr(const CAddrRange& range);

// ---------------------------------------------------------------------------------------------
// Symbol ranges and source-location helpers (ElfWrapRanges.cpp)

// {0, 0} for no range or one of 1,000,000 bytes or more.
CAddrRange ComputeSymAddrRange(ELF_SYM_HANDLE h);
// Every range of the symbol below 1,000,001 bytes, sorted by start.
QAddrRanges ComputeSymAddrRanges(ELF_SYM_HANDLE h);
QAddrRanges GetSymAddrRanges(ELF_SYM_HANDLE h); // cached per handle
enum
{
    kDeclLine = 0x3B,
    kCallLine = 0x59,
};
CSrcLoc ResolveSymSrcLoc(ELF_SYM_HANDLE h, int selector);
QSrcLocs GetSrcLocsAtOrBeforeAddr(U32 addr);
int CountRangeCodeLines(const CAddrRange& range);
int CountRangesCodeLines(const QAddrRanges& ranges);

// ---------------------------------------------------------------------------------------------
// Symbol properties (ElfWrapSymProps.cpp)

int GetSymType(ELF_SYM_HANDLE h); // 0xFFFF for handle 0
// GetSymType of each symbol; those not yet asked for are read without being kept.
std::vector<int> GetSymTypes(const QSymHandles& handles);
// The plain name, with the enclosing type's name and "::" before it when asked for.
QString GetSymQualifiedName(ELF_SYM_HANDLE h, bool withParentType);
QString GetSymParentTypeName(ELF_SYM_HANDLE h);
// ELF_GetSymParentType, cached per handle until Close.
ELF_SYM_HANDLE GetSymParentType(ELF_SYM_HANDLE h);
// Whether each symbol's name (GetSymQualifiedName) is not empty, from one pass over the load's
// name records: only the symbols those records leave open are asked one by one.
std::vector<bool> HaveSymNames(const QSymHandles& handles);
CAddrRange GetSymAddrRange(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE GetSymParentFunc(ELF_SYM_HANDLE h);
bool IsFunctionSym(ELF_SYM_HANDLE h);
bool IsLocalSym(ELF_SYM_HANDLE h);
ELF_SYM_LOC GetSymLoc(ELF_SYM_HANDLE h, U32 pc);
// The operations of an expression location (ELF_LOC_EXPR); false for any other or a stale one.
bool GetLocExpr(const ELF_SYM_LOC& loc, ELF_EXPR* out);
// The value the call at callPC recorded for a register it passes (ELF_GetCallSiteValue), the call
// returning to returnAddress; none without a record.
ELF_SYM_LOC GetCallSiteValue(U32 callPC, U32 returnAddress, U32 reg);
// The address expression of the call at callPC returning to returnAddress where its record names no
// function (ELF_GetCallSiteTarget).
ELF_SYM_LOC GetCallSiteTarget(U32 callPC, U32 returnAddress);
// The call-site records of the out-of-line function at an address (ELF_GetCallSites).
std::vector<ELF_CALL_SITE> GetCallSites(U32 addr);
// -1 when the symbol has no address that can be known now. A local's address is evaluated in the
// innermost call frame.
I64 GetSymAddress(ELF_SYM_HANDLE h);
// Resolves a local's location in the innermost call frame: 0 with the result, -1 when no frame
// can. The call-frame layer registers it; called with ElfWrapMutex held from either thread.
using LocalLocEvaluator = int (*)(const ELF_SYM_LOC& loc, ELF_SYM_LOC* result);
void SetLocalLocEvaluator(LocalLocEvaluator evaluator);
int GetSymSize(ELF_SYM_HANDLE h);
int GetSymAccessibility(ELF_SYM_HANDLE h);
CSrcLoc GetSymDeclLoc(ELF_SYM_HANDLE h);
CSrcLoc GetSymCallLoc(ELF_SYM_HANDLE h);
// Enclosing namespaces, outermost first, joined with "::".
QString GetSymScopePrefix(ELF_SYM_HANDLE h);
// A function's name as a backtrace shows it (ElfWrapSymNames.cpp): its linkage name demangled,
// without the return type and the parameters ("ns::Type<int, 4u>::method"; with the parameters
// where it holds a lambda or an ABI tag, as gdb shows those); without one, the
// scope prefix and the qualified name, an inlined or out-of-line instance named by its origin.
// A symbol-table function without debug information: its demangled name with the parameters.
QString GetSymScopedName(ELF_SYM_HANDLE h);
// A function's name as gdb's symbol tables print it (info breakpoints, info functions, disassembly
// with demangled names): the linkage name demangled with its parameters and qualifiers, without
// the return type a template instance's text starts with ("std::array<short, 4u>::operator[](
// unsigned int) const"); an out-of-line lambda member by the symbol table's name without its scope
// ("operator()(int) const"); a function without a linkage name (C, main) as GetSymScopedName,
// with "()" where gdb gives a C++ one without parameters an empty list. In a C program the
// qualified name. Made when first asked, cached per handle until Close.
QString GetSymFullName(ELF_SYM_HANDLE h);
// A demangled function name without its return type, parameters and qualifiers (with them where
// it holds a lambda or an ABI tag).
QString FrameNameOfDemangled(const QString& demangled);
// A demangled function name without the return type a template instance's text starts with.
QString FullNameOfDemangled(const QString& demangled);
// The scope of a function's full name: all before the "::" that precedes the function's own name
// ("std::array<short, 4u>" of "std::array<short, 4u>::operator[](unsigned int) const"); empty
// where it shows none.
QString ScopeOfFullName(const QString& name);
// ScopeOfFullName of GetSymFullName, cached per handle until Close.
QString GetSymFullScope(ELF_SYM_HANDLE h);
// The functions gdb's break takes a name for that names none by the compiler's names: the name
// as GetSymScopedName shows it, its scope in part ("array<short, 4u>::operator[]"), or without
// template arguments for every instance of a template ("sensor::Sum").
QSymHandles FindFuncsByGdbName(const QString& name);
// What a symbol of a sorted list is: a function (IsFunctionSym), a class or a namespace
// (GetSymType 2 and 57), or another symbol.
enum class ESymListKind
{
    Other,
    Function,
    Class,
    Namespace
};
struct CSymListEntry
{
    ELF_SYM_HANDLE symbol = 0;
    QString name;
    ESymListKind kind = ESymListKind::Other;
};
using CSymList = std::shared_ptr<const std::vector<CSymListEntry>>;
// The symbols with their names (GetSymFullName where full, else GetSymQualifiedName without the
// parent type) in the order of the names in lower case; of names equal in lower case only the
// later symbol's. The last kSymListsKept lists are kept until Close: asking again for the same
// symbols compares the lists rather than sorting again.
constexpr size_t kSymListsKept = 4;
CSymList SortSymsByName(const QSymHandles& symbols, bool full);
// The texts' indexes in the stable order of QString::toLower of the texts, the lower-case texts
// made only for texts beyond ASCII.
std::vector<qsizetype> OrderByLowerCase(const QStringList& texts);
// Plain names of the non-zero handles, in list order.
QStringList GetSymNames(const QSymHandles& list);
// Names of the direct base classes, joined with ", ".
QString GetBaseClassText(ELF_SYM_HANDLE type);
int GetSymSign(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE GetSymDataType(ELF_SYM_HANDLE h, bool resolve);
QString GetSymDataTypeName(ELF_SYM_HANDLE h);
ELF_ARRAY_INFO GetSymArrayInfo(ELF_SYM_HANDLE h);
// The this-pointer parameter of a member function; 0 when none.
ELF_SYM_HANDLE GetThisPointerSym(ELF_SYM_HANDLE func);
// The template value parameter of that name of a function template instance (its value is its
// constant), else 0.
ELF_SYM_HANDLE FindTemplateValueParam(ELF_SYM_HANDLE func, const QString& name);
// -1 when the type has no such member.
int GetSymMemberIdx(ELF_SYM_HANDLE type, const QString& name);
// {base index, member index} of the first direct base that declares the member; {-1, -1} when
// none does.
QPair<int, int> FindBaseClassMember(ELF_SYM_HANDLE type, const QString& name);
// Call site of an inlined instance, else declaration, else the line at its address, else the
// declaration of its function.
CSrcLoc GetSymSrcLoc(ELF_SYM_HANDLE h);
// First and last source line of a function body; two null locations when unknown.
QPair<CSrcLoc, CSrcLoc> GetFuncSrcLineRange(ELF_SYM_HANDLE h);
// The brace that closes the body following begin in the source text; null without the text or a
// body.
CSrcLoc GetBodyEndLoc(const CSrcLoc& begin);
// Whether a location needs no further evaluation.
bool IsLocAvailable(const ELF_SYM_LOC& loc);
// Whether two locations denote different places; a's kind decides what is compared.
bool IsLocDifferent(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b);

// ---------------------------------------------------------------------------------------------
// Symbol tables and function intervals (ElfWrapSymbols.cpp)

// Function symbols whose interval contains addr, enclosing before enclosed; the single handle 0
// when no interval contains it.
QSymHandles GetFuncsAtAddr(U32 addr);
// Replace list by the count operation's number of items of the current file.
void FillSymbolList(QSymHandles& list, U32 (*count)(ELF_FILE*), ELF_SYM_HANDLE (*item)(ELF_FILE*, U32));
// Replace list by the local variables of a function.
void FillLocalVarList(QSymHandles& list, ELF_SYM_HANDLE func);
int FindElfSymAddrIndex(U32 addr);
QSymHandles GetElfSymsAtAddr(U32 addr);
ELF_SYM_HANDLE GetElfSymAtAddr(U32 addr);

// ---------------------------------------------------------------------------------------------
// Code types of mapping symbols (ElfWrapCodeTypes.cpp)

// 1 for "$a", 2 for "$t", 4 for "$d" (each also followed by "." and more); 0 for other names.
U32 GetMappingSymCode(const QString& name);
int FindCodeTypeBlock(U32 addr);
U32 GetBlockStartCodeType(U32 addr);

// ---------------------------------------------------------------------------------------------
// Functions and code at an address (ElfWrapCode.cpp)

ELF_SYM_HANDLE GetFuncAtAddr(U32 addr, bool noInlined);
I64 FindFileOfAddr(U32 addr); // file id, or -1
// The function whose declaration line to the end of its body holds the location's line (the
// innermost of nested ones); 0 for a line outside every function of the file.
ELF_SYM_HANDLE GetFuncAtSrcLoc(const CSrcLoc& loc);
// ELF_CODE_* of the nearest mapping symbol at or before addr; unknown past the last one.
U32 GetCodeTypeAtAddr(U32 addr);
// The same (without keeping the answer), and in *end the end of the addresses from addr on that
// have that type: the next mapping symbol's address, 2^32 past the last one.
U32 GetCodeTypeSpanAtAddr(U32 addr, U64* end);
QString GetCodeTypeName(U32 codeType);
// "$ARM", "$Thumb" or "$Data" for a mapping symbol; other names unchanged.
QString GetMappingSymDisplayName(const QString& name);
// The code parts of a range, and the rest of it. Ranges over 1,000,000 bytes count as code.
QAddrRanges GetCodeRangesInRange(const CAddrRange& range);
QAddrRanges GetDataRangesInRange(const CAddrRange& range);
// The parts of a range outside its code parts (as GetCodeRangesInRange gives them).
QAddrRanges DataRangesOutside(const CAddrRange& range, const QAddrRanges& code);
// GetDataRangesInRange and GetRangeCodeLineCount (uncached) of each range: the figures of many
// functions at once.
struct CRangeCodeFacts
{
    QAddrRanges dataRanges;
    int lineCount = 0;
};
std::vector<CRangeCodeFacts> GetRangesCodeFacts(const QAddrRanges& ranges);
I64 GetEntryPoint(); // -1 when no file is open
bool IsBigEndian();
I64 GetLowestSegmentAddr(); // -1 when none
CAddrRange GetProgramExtent();
int GetFuncInstrCount(ELF_SYM_HANDLE h);
// The instructions of a function's code in the instruction cache, which decodes every function of
// the program when it is initialised; 0 for other handles and for ranges of 1,000,000 bytes or
// more.
int PrefetchSymCode(ELF_SYM_HANDLE h);

// ---------------------------------------------------------------------------------------------
// Symbol lookup by name and address (ElfWrapLookup.cpp)

// Enclosing namespaces of a symbol, outermost first, joined with "::".
QString BuildScopePrefix(ELF_SYM_HANDLE h);
// {member, scope} of "scope::member", split at the first "::"; the scope is empty without one.
QPair<QString, QString> SplitScopedName(const QString& name);
// Symbols of a name, optionally "Type::member", in the order of their list.
QSymHandles FindDebugSymsByName(const QString& name);
QSymHandles FindLocalSymsByName(const QString& name); // "this" is the scope function's this-pointer
QSymHandles FindTypesByName(const QString& name);
QSymHandles FindElfSymsByName(const QString& name); // the whole name, never split
// The local variable at addr in the current frame; 0 when none.
ELF_SYM_HANDLE GetLocalVarAtAddr(U32 addr);
QSymHandles GetDebugSymsAtAddr(U32 addr); // at most one
// Inlined instances first (the later before the earlier), then other debug symbols, then
// symbol-table symbols.
void OrderSymbolList(QSymHandles& list);

// ---------------------------------------------------------------------------------------------
// Lookup over all indexes, local scope and text resolution (ElfWrapScope.cpp)

// Locals, debug symbols, types and symbol-table symbols of a name, as switched on, ordered by
// OrderSymbolList; a symbol found twice is listed twice.
QSymHandles CollectSymbolsByName(const QString& name, bool debugSyms, bool localVars, bool types,
                                 bool elfSyms);
ELF_SYM_HANDLE FindSymbolByName(const QString& name, bool debugSyms, bool localVars, bool types,
                                bool elfSyms);
// Empty for address 0.
QSymHandles CollectSymsAtAddr(U32 addr);
ELF_SYM_HANDLE FindSymAtAddr(U32 addr);
// Selects the function whose locals are visible; the local list is rebuilt only when the
// function changes.
// The scope of a frame's function (an inlined instance or the function it is inlined into); the
// PC picks the entries of location lists.
void SetScopeFunc(ELF_SYM_HANDLE func, U32 pc);
void SetScopePC(U32 pc);
// All locals, or only those with a known address.
QSymHandles GetLocalVars(bool all);
QSymHandles GetFunctionList();
QSymHandles GetGlobalVarList();
// The inlined instances of a function, the one added last first; for 0 the whole list.
QSymHandles GetInlineInstances(ELF_SYM_HANDLE func);
// Functions whose start lies in no source file; filled on the first call that finds one.
QSymHandles GetFunctionsWithoutSource();
// Enclosing classes of the symbols and the namespaces of those classes, without repeats.
QSymHandles GetScopeChain(const QSymHandles& symbols);
// The symbols whose enclosing class or namespace has the scope's name.
QSymHandles GetScopeMembers(const QSymHandles& symbols, ELF_SYM_HANDLE scope);
// A location text, an address (hexadecimal) or a symbol name as a source location.
CSrcLoc ResolveTextToSrcLoc(const QString& text);
// Kind: -1 unresolved, 0 a number, 1 a source location with code, 2 a symbol with an address,
// 3 a symbol whose declaration line has code.
I64 ResolveTextToAddr(const QString& text, int* kind);
// ResolveTextToAddr for a code breakpoint or a run to a function: a symbol (kind 2) that is a
// function stops where GetFuncBreakAddr says.
I64 ResolveTextToBreakAddr(const QString& text, int* kind);
// Every address a code breakpoint on the text is planted at, ascending: for a function's name each
// of its out-of-line copies (static functions of one name in several units, clones the compiler
// made beside the original, a constructor's or destructor's complete- and base-object copies)
// where GetFuncBreakAddr says, and the start of each of its inlined calls, as gdb plants them;
// for a source line each place a breakpoint on it is planted (GetLineBreakAddrs); otherwise
// ResolveTextToBreakAddr's one address. Empty for a text that names no address. functions, when
// given, takes the function each address's location names, as gdb keeps it with the location: the
// copy or the inlined instance for a function's name, 0 (the innermost function there) otherwise.
QList<U32> ResolveTextToBreakAddrs(const QString& text, QSymHandles* functions = nullptr);
// A data location for the text at pc; all zero when the name is unknown.
ELF_SYM_LOC ResolveSymbolText(const QString& text, U32 pc);

} // namespace ElfWrap

namespace Util {

// "public", "protected" or "private" for a DWARF accessibility code; empty otherwise.
QString AccessibilityText(int code);

} // namespace Util
