#include "device/Device.h"
#include "elf/ElfWrap.h"

// The execution state's questions about the open program file, answered by the debug-information
// layer. ElfWrap takes its own lock; none of these waits for the device.
extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries = {
    [] { return ElfWrap::GetEntryPoint(); },
    [] { return ElfWrap::GetLowestSegmentAddr(); },
    [](U32 addr, I32* fileIndex, I32* line) {
        const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(addr);
        if (loc.IsNull()) return false;
        *fileIndex = static_cast<I32>(loc.file);
        *line = static_cast<I32>(loc.line);
        return true;
    },
    [](U32 addr) -> U64 { return ElfWrap::GetFuncAtAddr(addr, true); },
};
