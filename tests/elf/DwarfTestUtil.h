/*
 * Turns what the library reports about debug entries into plain strings and string lists that a
 * test can compare directly. Name is the base step: Find, Names and ScopeNames pass their entries
 * through it, so an entry without a name counts as an empty string in all three. Contains and
 * CountOf then query such lists, and Ranges prints address ranges as text.
 */
#pragma once

#include "ElfTestUtil.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

// Looks DIEs up by name, as the fixtures' tests never depend on DIE offsets.
class DwarfTest : public ElfTest
{
protected:
    static std::string Name(Dwarf_Die die)
    {
        const char* name = _GetDieName(die, 0);
        // A missing name arrives as a null pointer, from which a std::string must not be built.
        return name ? name : "";
    }
    // A fixture's bytes, and where one of its sections lies in them (size 0 when it has none).
    QByteArray FixtureBytes(const char* name, const char* section, U32* offset, U32* size)
    {
        *offset = *size = 0;
        QFile file(QString::fromStdString(Fixture(name)));
        // Tried before the library opens the fixture, so this early return leaves no library file
        // open; offset and size are already 0.
        if (!file.open(QIODevice::ReadOnly)) return {};
        ELF_FILE* f = Open(name);
        int index = f ? ELF_FindSectionByName(f, section) : -1;
        if (index >= 0) {
            *offset = ELF_GetSectionOffset(f, (U32)index);
            *size = ELF_GetSectionSize(f, (U32)index);
        }
        // Gives the file's slot back; the bytes come from the separate QFile.
        ELF_CloseFile(f);
        return file.readAll();
    }
    // The n-th entry of a list with that name.
    static Dwarf_Die Find(ELF_FILE* f, ELF_DIE_LIST list, const char* name, U32 n = 0)
    {
        for (U32 i = 0; i < _GetDieListCount(f, list); i++) {
            Dwarf_Die die = _GetDieListEntry(f, list, i);
            // n drops only on a name match, as && skips n-- otherwise: with n = 1 the first match
            // compares 1 and goes on, the second compares 0 and is returned.
            if (Name(die) == name && n-- == 0) return die;
        }
        return nullptr;
    }
    static std::vector<std::string> Names(ELF_FILE* f, ELF_DIE_LIST list)
    {
        std::vector<std::string> names;
        for (U32 i = 0; i < _GetDieListCount(f, list); i++)
            names.push_back(Name(_GetDieListEntry(f, list, i)));
        return names;
    }
    static std::vector<std::string> ScopeNames(ELF_FILE* f, const ELF_SCOPE_MAP* table, Dwarf_Die die)
    {
        std::vector<std::string> names;
        U32 count = 0;
        const U64* ids = _GetScopeEntries(table, die, &count);
        for (U32 i = 0; i < count; i++)
            names.push_back(Name(_GetDieById(f, (U32)ids[i])));
        return names;
    }
    static bool Contains(const std::vector<std::string>& names, const std::string& name)
    {
        for (const std::string& n : names) {
            if (n == name) return true;
        }
        return false;
    }
    static int CountOf(const std::vector<std::string>& names, const std::string& name)
    {
        int count = 0;
        for (const std::string& n : names)
            count += n == name;
        return count;
    }
    // "[lo-hi)" per range in hexadecimal, "none" when the ranges cannot be read.
    static std::string Ranges(Dwarf_Die die)
    {
        U32 count = 0;
        ELF_ADDR_RANGE* ranges = nullptr;
        // A successful read with no ranges gives an empty text, which a test can tell from "none".
        if (_CreateDieAddrRanges(die, &count, &ranges) < 0) return "none";
        std::string text;
        for (U32 i = 0; i < count; i++) {
            char buf[32];
            snprintf(buf, sizeof(buf), "[%x-%x)", ranges[i].low, ranges[i].high);
            text += buf;
        }
        free(ranges);
        return text;
    }
};
