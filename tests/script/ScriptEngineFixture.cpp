/*
 * Runs a script for a test and records what came of it. Load clears the record, creates an engine
 * when none is set, starts a context on the host's copy of the text, registers constants and
 * natives, then parses; Run goes on to call one function. The natives and the error callback carry
 * no host pointer, so they find the record through s_current, and two hosts must not live at once.
 */
#include "ScriptEngineFixture.h"

CScriptHost* CScriptHost::s_current = nullptr;

namespace {

void OnError(const char* message, U32 line, const char* lineStart)
{
    SCRIPT_RUN& run = CScriptHost::s_current->m_run;
    run.message = message;
    run.line = int(line);
    run.lineStart = lineStart;
}

int Out(const U64* args, int count)
{
    return CScriptHost::s_current->m_run.outs.push_back(I64(args[0])), 0;
}

int Log(const U64* args, int count)
{
    CScriptHost::s_current->m_run.logs.emplace_back(reinterpret_cast<const char*>(args[0]));
    return 0;
}

int Count(const U64*, int)
{
    return ++CScriptHost::s_current->m_count;
}
int Minus1(const U64*, int)
{
    return -1;
}
int Sum8(const U64* args, int count)
{
    I64 sum = 0;
    // Each argument becomes one decimal digit, so 1 to 8 in order give 12345678 and swapped
    // arguments show in the result.
    for (int i = 0; i < count; ++i)
        sum = sum * 10 + I64(args[i]);
    return int(sum);
}

const struct
{
    const char* prototype;
    SCRIPT_NATIVE_FUNC native;
} NATIVES[] = {
    {"__api__ int Out(__int64 v);", Out},
    {"__api__ int Util.Log(const char* sText);", Log},
    {"__api__ int Count(void);", Count},
    {"__api__ int Minus1();", Minus1},
    {"__api__ int Sum8(int a, int b, int c, int d, int e, int f, int g, int h);", Sum8},
};

} // namespace

SCRIPT_NATIVE_FUNC Minus1Native()
{
    return Minus1;
}

CScriptHost::CScriptHost()
{
    s_current = this;
}

CScriptHost::~CScriptHost()
{
    TvScript_SetEngine(nullptr);
    s_current = nullptr;
}

SCRIPT_CONTEXT* CScriptHost::Load(const std::string& text)
{
    m_run = SCRIPT_RUN();
    m_count = 0;
    m_text = text;
    if (!TvScript_GetEngine()) TvScript_SetEngine(TvScript_CreateEngine());
    SCRIPT_CONTEXT* ctx = TvScript_Init(m_text.c_str(), OnError);
    // The cast makes the value negative, so the test of predefined entries finds it sign-extended
    // to 64 bits.
    TvScript_AddConstant(ctx, "NEG", I32(0x80000000u));
    TvScript_AddConstant(ctx, "FIVE", 5);
    for (const auto& n : NATIVES)
        EXPECT_EQ(TvScript_RegisterApiFunction(ctx, n.prototype, n.native), 0) << n.prototype;
    for (const auto& [prototype, native] : m_natives)
        EXPECT_EQ(TvScript_RegisterApiFunction(ctx, prototype, native), 0) << prototype;
    m_run.parse = TvScript_Parse(ctx);
    return ctx;
}

SCRIPT_RUN CScriptHost::Run(const std::string& text, const char* function, U64 executionLimit)
{
    SCRIPT_CONTEXT* ctx = Load(text);
    if (executionLimit) TvScript_SetExecutionLimit(ctx, executionLimit);
    // After a failed parse, call keeps its 0, so a reader can tell which of the two stages failed.
    if (m_run.parse == 0) m_run.call = TvScript_CallFunction(function);
    return m_run;
}
