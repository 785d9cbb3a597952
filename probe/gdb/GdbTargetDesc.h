#pragma once

#include "app/Types.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// What a GDB server tells about its target in XML: the registers (names, sizes, numbers and
// their place in the 'g' block) and the memory map with its flash regions.
class CGdbTargetDesc
{
public:
    struct REG
    {
        std::string name; // lower case
        U32 regnum;
        U32 bitSize;
        U32 gOffset; // byte offset in the 'g' block
    };
    struct MEMORY
    {
        U32 start;
        U64 size;
        bool flash;
        U32 blockSize; // flash erase unit; 0 when not given
    };
    // Reads the text of an included document; false when it cannot be had.
    using Fetch = std::function<bool(const std::string& name, std::string* pText)>;

    // At most this many included documents per description, each name fetched once.
    static constexpr int MAX_INCLUDES = 32;

    // 0, or -1 when the text is not a target description. Includes are read through fetch.
    int ParseTarget(const std::string& text, const Fetch& fetch);
    // 0, or -1 when the text is not a memory map.
    int ParseMemoryMap(const std::string& text);

    const std::vector<REG>& Registers() const { return m_aReg; }
    const REG* FindRegister(const char* sName) const; // case-insensitive
    const std::vector<MEMORY>& Memory() const { return m_aMemory; }
    const MEMORY* FindMemory(U32 addr) const;
    U32 RegisterBlockSize() const { return m_gSize; }

private:
    int AddFeature(void* pNode, const Fetch& fetch, int depth);
    int AddInclude(const char* sHref, const Fetch& fetch, int depth);
    void Layout();

    std::vector<REG> m_aReg;
    std::vector<MEMORY> m_aMemory;
    U32 m_nextRegnum = 0;
    U32 m_gSize = 0;
    // Included documents while a description is parsed: their texts by name, and how many
    // includes were taken.
    std::map<std::string, std::string> m_included;
    int m_includeCount = 0;
};
