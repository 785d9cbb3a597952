// A program file through ElfWrap::Open (ELF reader, DWARF, line tables, caches), then the
// queries the windows make right after a load and those of a halted program: call-frame rules,
// locations at a PC, members of types, line queries and the scope of a PC.
#include "FuzzSupport.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"

namespace {

// What the windows ask about a function while the PC stands in it.
void QueryAtPc(ELF_SYM_HANDLE function, U32 pc)
{
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    ELF_GetFrameRegRules(pc, rules);
    ELF_GetCfaRuleText(rules[0]);
    ElfWrap::SetScopePC(pc);
    for (ELF_SYM_HANDLE local : ElfWrap::GetLocalVars(true)) {
        ElfWrap::GetSymLoc(local, pc);
        ElfWrap::GetSymQualifiedName(local, false);
    }
    ElfWrap::GetThisPointerSym(function);
    ElfWrap::GetInlineInstances(function);
    ElfWrap::GetFuncInstrCount(function);
    ElfWrap::GetLocalVarAtAddr(pc);
    ElfWrap::CollectSymsAtAddr(pc);
    const CSrcLoc loc = ElfWrap::GetFirstSrcLocAtAddr(pc);
    ElfWrap::GetSrcLineAddrs(loc);
    ElfWrap::GetSrcLineRun(loc, pc);
    ElfWrap::GetSrcLineInstrAddrs(loc);
    ElfWrap::GetNextCodeLine(loc);
    ElfWrap::GetPrevCodeLine(loc);
    ElfWrap::IsExpandableLine(loc);
    ElfWrap::GetNextLineAddr(pc);
    ElfWrap::GetPrevLineAddr(pc);
    ElfWrap::GetLineEndAddr(pc);
    ElfWrap::GetFuncAtSrcLoc(loc);
}

// A type's members and base classes, a level deep.
void QueryType(ELF_SYM_HANDLE type)
{
    if (!type) return;
    const U32 members = ELF_GetSymMemberCount(type);
    for (U32 n = 0; n < members && n < 16; ++n) {
        const ELF_SYM_HANDLE member = ELF_GetSymMember(type, n);
        ElfWrap::GetSymLoc(member, 0);
        ELF_GetSymMemberOffset(member);
        ElfWrap::GetSymDataTypeName(member);
        ElfWrap::GetSymArrayInfo(member);
    }
    ElfWrap::GetBaseClassText(type);
    ElfWrap::GetSymMemberIdx(type, QStringLiteral("x"));
    ElfWrap::FindBaseClassMember(type, QStringLiteral("x"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    // With a control the open also looks for main ahead of the load.
    ElfWrap::COpenControl control;
    if (ElfWrap::Open(Fuzz::WriteInput("input.elf", data, size), &control) == 0) {
        const U32 start = ElfWrap::GetProgramStart();
        ElfWrap::GetProgramSegments();
        ElfWrap::GetSrcLocsAtAddr(start);
        ElfWrap::GetFuncsAtAddr(start);
        ElfWrap::GetCodeTypeAtAddr(start);
        const QList<U32> files = ElfWrap::GetFileIndexList();
        for (qsizetype i = 0; i < files.size() && i < 8; ++i) {
            ElfWrap::GetFilePath(files[i]);
            ElfWrap::GetFunctionsOfFile(files[i]);
            ElfWrap::GetFileRangesOutsideFuncs(files[i]);
            ElfWrap::GetFileCodeLineCount(files[i]);
        }
        const QSymHandles functions = ElfWrap::GetFunctionList();
        for (qsizetype i = 0; i < functions.size() && i < 16; ++i) {
            const ELF_SYM_HANDLE h = functions[i];
            ElfWrap::GetSymQualifiedName(h, true);
            ElfWrap::GetSymAddrRanges(h);
            ElfWrap::GetSymSrcLoc(h);
            ElfWrap::GetFuncSrcLineRange(h);
            QSymHandles locals;
            ElfWrap::FillLocalVarList(locals, h);
            for (ELF_SYM_HANDLE local : locals)
                ElfWrap::GetSymDataTypeName(local);
            const QAddrRanges ranges = ElfWrap::GetSymAddrRanges(h);
            if (!ranges.isEmpty()) {
                const CAddrRange& range = ranges.first();
                QueryAtPc(h, range.start);
                QueryAtPc(h, range.start + range.size / 2);
            }
        }
        const QSymHandles globals = ElfWrap::GetGlobalVarList();
        for (qsizetype i = 0; i < globals.size() && i < 16; ++i) {
            ElfWrap::GetSymDataTypeName(globals[i]);
            ElfWrap::GetSymArrayInfo(globals[i]);
            ElfWrap::GetSymSize(globals[i]);
            ElfWrap::GetSymAddress(globals[i]);
            QueryType(ElfWrap::GetSymDataType(globals[i], true));
        }
        for (const QString& name : {QStringLiteral("main"), QStringLiteral("count")})
            ElfWrap::ResolveSymbolText(name, start);
    }
    ElfWrap::Close();
    return 0;
}
