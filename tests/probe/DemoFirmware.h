#pragma once

// The runnable fixture program for the simulated target: its load segments and symbols,
// read straight from the ELF file (little-endian ELF32 only, as the fixture is).

#include "app/Types.h"

#include <string>
#include <vector>

class CDemoFirmware
{
public:
    struct SEGMENT
    {
        U32 addr; // load address
        std::vector<U8> data;
    };

    // Reads tests/firmware/<name>; false when the file is missing or not an ELF32 LE file.
    bool Load(const char* sName);
    const std::vector<SEGMENT>& Segments() const { return m_aSegments; }
    // Address of a symbol (Thumb bit cleared); 0xFFFFFFFF when unknown.
    U32 Symbol(const char* sName) const;

private:
    std::vector<SEGMENT> m_aSegments;
    std::vector<std::pair<std::string, U32>> m_aSymbols;
};
