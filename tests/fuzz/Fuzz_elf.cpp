// A program file through ElfWrap::Open (ELF reader, DWARF, line tables, caches), then the
// queries the windows make right after a load.
#include "FuzzSupport.h"
#include "elf/ElfWrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    if (ElfWrap::Open(Fuzz::WriteInput("input.elf", data, size)) == 0) {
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
        }
        const QSymHandles globals = ElfWrap::GetGlobalVarList();
        for (qsizetype i = 0; i < globals.size() && i < 16; ++i) {
            ElfWrap::GetSymDataTypeName(globals[i]);
            ElfWrap::GetSymArrayInfo(globals[i]);
            ElfWrap::GetSymSize(globals[i]);
            ElfWrap::GetSymAddress(globals[i]);
        }
    }
    ElfWrap::Close();
    return 0;
}
