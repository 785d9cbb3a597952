#pragma once

#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/FileFinder.h"

#include <QString>

// The -O0 fixture program open, with the repository as the root of its source paths, for as long
// as the object lives; the instruction cache emptied when it closes.
class CProgramScope
{
public:
    CProgramScope()
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf")) == 0;
    }
    // The instructions a test had decoded in the program go with it: a later test's program
    // would take their sizes at the same addresses.
    ~CProgramScope()
    {
        ICACHE_Clear();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }
    CProgramScope(const CProgramScope&) = delete;
    CProgramScope& operator=(const CProgramScope&) = delete;

    // The path the debug information gives for a source file name.
    static QString PathOf(const char* name)
    {
        return ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QLatin1String(name)));
    }

    bool opened = false;
};
