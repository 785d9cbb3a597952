/*
 * Base fixture of the ELF tests. SetUp empties two static lists and installs Capture, which
 * appends a log line and its flags at the same position in both. TearDown closes all file slots
 * first and removes the callback last, so logging still works while files close.
 */
#pragma once

#include "elf/ELF_Internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Captures the library's log lines and closes whatever a test left open.
class ElfTest : public ::testing::Test
{
public:
    static std::vector<std::string>& Lines()
    {
        // A function-local static gives all test files one shared list without a separate
        // definition.
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<U32>& Flags()
    {
        static std::vector<U32> flags;
        return flags;
    }
    static void Capture(const char* text, U32 flags)
    {
        Lines().push_back(text);
        Flags().push_back(flags);
    }
    static std::string Fixture(const char* name) { return std::string(ZELVO_FIRMWARE_DIR "/") + name; }
    static bool Logged(const std::string& text)
    {
        for (const std::string& line : Lines()) {
            if (line == text) return true;
        }
        return false;
    }

protected:
    void SetUp() override
    {
        Lines().clear();
        Flags().clear();
        ELF_SetLogCallback(&ElfTest::Capture, 0);
    }
    void TearDown() override
    {
        for (U32 slot = 0; slot < ELF_MAX_OPEN_FILES; slot++)
            ELF_CloseFile(_GetFileInSlot(slot));
        ELF_SetLogCallback(nullptr, 0);
    }
    ELF_FILE* Open(const char* name) { return ELF_OpenFile(Fixture(name).c_str()); }
};
