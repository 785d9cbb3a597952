// The probe facade's command set: device selection, probe scripts, the terminal and test hooks;
// anything else goes to the backend.
#include "probe/Probe.h"

#include "app/UTIL.h"
#include "probe/DeviceDatabase.h"
#include "probe/ProbeText.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace ProbeText;

namespace {

// EnableTestCommands sets this without taking m_mutex while a command may be reading it under the
// lock, hence the atomic.
std::atomic<bool> g_testCommands{false};

bool IsTestCommand(const std::string& name)
{
    // Only the first five characters count, in either case, so "test.failnext" is a test command
    // and so is a backend's own command with this prefix.
    return strncasecmp(name.c_str(), "Test.", 5) == 0;
}

} // namespace

void CProbe::EnableTestCommands(bool enabled)
{
    g_testCommands.store(enabled);
}

bool CProbe::AreTestCommandsEnabled()
{
    return g_testCommands.load();
}

// ---- Command set --------------------------------------------------------------------------

int CProbe::ExecCommand(const char* sCommand, char* sError, int errorSize)
{
    // Held until the command is done. CmdScriptFile runs its lines through RunCommand, which takes
    // no lock, so a script executes as one uninterrupted unit.
    Lock lock(m_mutex);
    if (sError && errorSize > 0) sError[0] = 0;
    std::string error;
    int r = RunCommand(sCommand, &error);
    if (r < 0 && error.empty()) error = "Command failed";
    if (r >= 0) return r;
    if (sError && errorSize > 0) UTIL_strncpy(sError, error.c_str(), U32(errorSize));
    return r;
}

// Returns 0 or a negative value, never a positive one, and expects a non-null error. A command is
// tried against the table, then the special names below it, and last the backend, so a name known
// here hides the same name in a backend.
int CProbe::RunCommand(const char* command, std::string* error)
{
    std::string line = command ? Trim(command) : std::string();
    if (line.empty()) {
        *error = "Empty command";
        return -1;
    }
    // The name ends at the first blank, tab or equals sign, and one leading "=" is dropped from
    // the rest. "device = X", "device=X" and "device X" all give the name "device" and the
    // arguments "X".
    size_t end = line.find_first_of(" \t=");
    std::string name = line.substr(0, end);
    std::string args = end == std::string::npos ? std::string() : Trim(line.substr(end));
    if (!args.empty() && args[0] == '=') args = Trim(args.substr(1));
    // Refused here, before the backends' own test commands too.
    if (IsTestCommand(name) && !AreTestCommandsEnabled()) {
        *error = "Unknown command \"" + line + "\"";
        return -1;
    }

    struct COMMAND
    {
        const char* sName;
        int (CProbe::*pfRun)(const std::string& args, std::string* error);
    };
    // Names match without regard to case. Each handler gets the trimmed arguments and fills the
    // error text itself when it returns -1.
    static const COMMAND s_aCommands[] = {
        {"device", &CProbe::CmdDevice},
        {"ScriptFile", &CProbe::CmdScriptFile},
        {"SetKVTAddr", &CProbe::CmdSetKvtAddr},
        {"ReadIntoTraceCache", &CProbe::CmdReadIntoTraceCache},
        {"Test.FailNext", &CProbe::CmdFailNext},
        {"Test.SetCoreClock", &CProbe::CmdSetCoreClock},
        {"Test.EndDownloadResult", &CProbe::CmdEndDownloadResult},
    };
    for (const COMMAND& c : s_aCommands) {
        if (strcasecmp(name.c_str(), c.sName) == 0) return (this->*c.pfRun)(args, error);
    }
    // Trace sampling delays only matter to trace hardware; accepted as they are.
    if (strcasecmp(name.c_str(), "TraceSampleAdjust") == 0) return 0;
    // With arguments, this name and the next one are not taken here and go on to the backend.
    if (strcasecmp(name.c_str(), "Test.LoseConnection") == 0 && args.empty()) {
        // Without a backend there is no connection to lose, so the flag stays false and the
        // command still succeeds.
        m_lost = m_pBackend != nullptr;
        return 0;
    }
    if (strcasecmp(name.c_str(), "Test.NamelessDevice") == 0 && args.empty()) {
        m_namelessNext.store(true);
        return 0;
    }
    if (m_pBackend) {
        char sError[512] = "";
        // The backend gets the whole trimmed line, not the split parts. An answer of 1 means the
        // command is not its own and leads to the unknown-command error; other non-negative
        // answers become 0.
        int r = m_pBackend->ExecCommand(line.c_str(), sError, sizeof(sError));
        if (r != 1) {
            if (r < 0) *error = sError[0] ? sError : "Command failed";
            return r < 0 ? r : 0;
        }
    }
    *error = "Unknown command \"" + line + "\"";
    return -1;
}

int CProbe::CmdDevice(const std::string& args, std::string* error)
{
    std::string name = Unquote(args);
    // An empty name, as in "device =", resolves to the default index.
    int index = DeviceIndexOf(name.c_str());
    if (index <= 0) {
        *error = "Unknown device \"" + name + "\"";
        return -1;
    }
    m_deviceIndex = index;
    // Before a backend exists only the index is stored, and the command succeeds.
    if (m_pBackend && m_pBackend->SelectDevice(SelectedDevice()) < 0) {
        *error = "Device \"" + name + "\" cannot be selected";
        return -1;
    }
    return 0;
}

// A probe script is a text file of commands of this set, one per line; blank lines and lines
// starting with "//" or "#" are skipped. The first failing line ends it.
int CProbe::CmdScriptFile(const std::string& args, std::string* error)
{
    constexpr long MAX_SCRIPT_SIZE = 1024 * 1024;
    // A script line may be any command of this set, including ScriptFile itself, so this check
    // keeps a script that names itself from recursing without end.
    if (m_scriptDepth > 0) {
        *error = "ScriptFile: a probe script cannot run another script";
        return -1;
    }
    std::string path = Unquote(args);
    FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!f) {
        *error = "ScriptFile: cannot open \"" + path + "\"";
        return -1;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading stops once the limit is passed, so an oversized file costs at most one buffer more
    // than the limit before it is refused.
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0 && long(text.size()) <= MAX_SCRIPT_SIZE)
        text.append(buffer, n);
    fclose(f);
    if (long(text.size()) > MAX_SCRIPT_SIZE) {
        *error = "ScriptFile: \"" + path + "\" is too large";
        return -1;
    }
    m_scriptDepth++;
    int lineNo = 0;
    int r = 0;
    size_t pos = 0;
    // The last line needs no line end: eol then becomes text.size() and pos moves one past it,
    // which ends the loop. Commands before a failing line keep their effect.
    while (r == 0 && pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        // Counted before blank and comment lines are skipped, so the number in an error text
        // matches the line in the file.
        lineNo++;
        if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0) continue;
        if (line.back() == ';') line = Trim(line.substr(0, line.size() - 1));
        std::string lineError;
        r = RunCommand(line.c_str(), &lineError);
        if (r < 0) *error = UTIL_sprintf("ScriptFile: line %d: %s", lineNo, lineError.c_str());
    }
    m_scriptDepth--;
    return r < 0 ? r : 0;
}

int CProbe::CmdSetKvtAddr(const std::string& args, std::string* error)
{
    U32 addr = 0;
    if (!ParseU32(args, &addr)) {
        *error = "SetKVTAddr: invalid address \"" + args + "\"";
        return -1;
    }
    m_kvt.SetAddress(addr);
    return 0;
}

int CProbe::CmdReadIntoTraceCache(const std::string& args, std::string* error)
{
    std::vector<std::string> words = SplitWords(args);
    U32 addr = 0, size = 0;
    if (words.size() != 2 || !ParseU32(words[0], &addr) || !ParseU32(words[1], &size)) {
        *error = "ReadIntoTraceCache: expected an address and a size";
        return -1;
    }
    return 0; // the code is read from target memory whenever it is needed
}

int CProbe::CmdFailNext(const std::string& args, std::string* error)
{
    std::vector<std::string> words = SplitWords(args);
    // Stays 1 when no count is given. The stored count replaces an earlier one for the same
    // function.
    U32 count = 1;
    if (words.empty() || words.size() > 2 || (words.size() == 2 && !ParseU32(words[1], &count))) {
        *error = "Test.FailNext: expected a function name and an optional count";
        return -1;
    }
    std::string func = words[0];
    // "TARVOARM_ReadMem", "TARVO_ReadMem" and "ReadMem" all name the same entry, because FuncName
    // returns names without a prefix.
    for (const char* sPrefix : {"TARVOARM_", "TARVO_"}) {
        if (strncasecmp(func.c_str(), sPrefix, strlen(sPrefix)) == 0) func = func.substr(strlen(sPrefix));
    }
    for (int i = 0; i < int(ETarvoFunc::Count); i++) {
        if (strcasecmp(func.c_str(), FuncName(i)) == 0) {
            m_aFailNext[i].store(count);
            return 0;
        }
    }
    *error = "Test.FailNext: unknown function \"" + words[0] + "\"";
    return -1;
}

int CProbe::CmdSetCoreClock(const std::string& args, std::string* error)
{
    U32 hz = 0;
    // MeasureCpuSpeed reports the clock as an int in which negative means failure, so the upper
    // bound is the largest positive int.
    if (!ParseU32(args, &hz) || hz == 0 || hz > 0x7FFFFFFFu) {
        *error = "Test.SetCoreClock: expected a clock in Hz";
        return -1;
    }
    if (!m_pBackend) {
        *error = "Test.SetCoreClock: probe is not open";
        return -1;
    }
    m_pBackend->SetCoreClockHz(hz);
    return 0;
}

int CProbe::CmdEndDownloadResult(const std::string& args, std::string* error)
{
    std::string t = Trim(args);
    // ParseU32 takes no sign, so it is split off first: "-3" is parsed as 3 and negated when
    // stored.
    bool negative = !t.empty() && t[0] == '-';
    U32 v = 0;
    if (!ParseU32(negative ? t.substr(1) : t, &v) || v > 4) {
        *error = "Test.EndDownloadResult: expected 0, -1, -2, -3 or -4";
        return -1;
    }
    // A separate flag is needed because 0 is itself a result that can be injected.
    m_hasInjectedDownloadResult = true;
    m_injectedDownloadResult = negative ? -int(v) : int(v);
    return 0;
}
