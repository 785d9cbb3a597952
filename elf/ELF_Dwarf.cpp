// DWARF load. The ELF side of a file is usable without it; until the DWARF reader is built in,
// a file opens with its ELF symbols only and the open reports that its debug information was
// not parsed.

#include "elf/ELF_Internal.h"

int _ParseDwarf(ELF_FILE* file)
{
    if (!_IsFileInTable(file)) return -1;
    _ClearDwarfErrorContext();
    return -1;
}

void _ReleaseDwarf(ELF_FILE* file)
{
    if (file) file->dwarfDebug = nullptr;
}
