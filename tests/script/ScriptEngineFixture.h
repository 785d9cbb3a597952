#pragma once

#include "script/TvScriptInternal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Loads a script into a fresh engine with a few test natives and runs one of its functions,
// recording what the natives saw and the error the engine reported.
struct SCRIPT_RUN
{
    int parse = 0;
    int call = 0;
    std::vector<I64> outs;
    std::vector<std::string> logs;
    std::string message;
    int line = 0;
    const char* lineStart = nullptr;
};

// A native that returns -1.
SCRIPT_NATIVE_FUNC Minus1Native();

class CScriptHost
{
public:
    CScriptHost();
    ~CScriptHost();

    // Loads the text and, when it parsed, calls function.
    SCRIPT_RUN Run(const std::string& text, const char* function = "main", U64 executionLimit = 0);
    SCRIPT_CONTEXT* Load(const std::string& text);
    SCRIPT_CONTEXT* Context() const { return TvScript_GetContext(); }

    // Natives registered after the fixture's own by every load.
    std::vector<std::pair<const char*, SCRIPT_NATIVE_FUNC>> m_natives;

    static CScriptHost* s_current;
    SCRIPT_RUN m_run;
    int m_count = 0;
    std::string m_text;
};
