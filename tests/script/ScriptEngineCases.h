#pragma once

#include "app/Types.h"

#include <vector>

// A script whose function main gives the values passed to Out in order, then the error with
// its line ("" and 0 when it runs to its end).
struct SCRIPT_CASE
{
    const char* name;
    const char* text;
    std::vector<I64> outs;
    const char* message;
    int line;
};

const std::vector<SCRIPT_CASE>& ScriptCases();
