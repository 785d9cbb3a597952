// A project script through the engine: load, parse and run its event functions. Every command of
// the registry is declared with a native that does nothing, so a project's calls parse and run
// without reaching the debugger; the statement limit keeps a run short.
#include "FuzzSupport.h"
#include "script/Action.h"
#include "script/TvScript.h"
#include "script/TvScriptEngine.h"

#include <string>

namespace {

constexpr U64 kExecutionLimit = 5000;

int Nothing(const U64*, int)
{
    return 0;
}

void IgnoreError(const char*, U32, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    // The engine reads up to a terminating zero.
    const std::string text(reinterpret_cast<const char*>(data), size);
    TvScript_SetEngine(TvScript_CreateEngine());
    SCRIPT_CONTEXT* context = TvScript_Init(text.c_str(), IgnoreError);
    if (!context) abort();
    TvScript_AddConstant(context, "FIVE", 5);
    for (int id = 0; id < Action::CMD_END; ++id) {
        for (const QString& prototype : {Action::GetPrototype(id), Action::GetLegacyPrototype(id)}) {
            if (!prototype.isEmpty())
                TvScript_RegisterApiFunction(context, prototype.toUtf8().constData(), Nothing);
        }
    }
    TvScript_SetExecutionLimit(context, kExecutionLimit);
    if (TvScript_Parse(context) == 0) {
        // Every event function a session calls, then a plain main.
        for (int id = 1; id <= TvScript::kEventCount; ++id)
            TvScript_CallFunction(TvScript::GetEventFunctionName(id).toUtf8().constData());
        TvScript_CallFunction("main");
    }
    TvScript_SetEngine(nullptr);
    return 0;
}
