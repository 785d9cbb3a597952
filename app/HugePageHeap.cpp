#include "app/HugePageHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace App {

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";
// Keeps the caller's value across the second start; "-" where there was none.
constexpr const char* kSaved = "ZELVO_SAVED_GLIBC_TUNABLES";

// "madvise" or "always" in the kernel's setting: huge pages are given where asked for.
bool HugePagesOffered()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(in, text);
    return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
}

// GLIBC_TUNABLES as it was: value, or none for nullptr; the saved copy goes.
void PutBackTunables(const char* value)
{
    if (value)
        setenv("GLIBC_TUNABLES", value, 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(kSaved);
}

} // namespace

const char* HeapTunables(const char* current, char* buffer, unsigned size)
{
    if (current && std::strstr(current, kTunable)) return "";
    const int n = current && *current ? std::snprintf(buffer, size, "%s:%s=1", current, kTunable)
                                       : std::snprintf(buffer, size, "%s=1", kTunable);
    return n > 0 && unsigned(n) < size ? buffer : "";
}

namespace {

// The caller's GLIBC_TUNABLES ("-" where none) and the value with huge pages for the heap, where a
// start with that setting is wanted: not set already, offered by the system, not under valgrind
// (whose /proc/self/exe is the tool, which cannot be started again by itself).
bool HugePageStart(std::string* saved, std::string* tunables)
{
    // A copy: setting the variable may free the text getenv gave.
    const char* found = std::getenv("GLIBC_TUNABLES");
    const std::string currentText = found ? found : "";
    char buffer[4096];
    const char* value = HeapTunables(found ? currentText.c_str() : nullptr, buffer, sizeof(buffer));
    if (!*value || !HugePagesOffered()) return false;
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "vgpreload")) return false;
    *saved = found ? currentText : "-";
    *tunables = value;
    return true;
}

} // namespace

void StartWithHugePageHeap(char** argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (const char* saved = std::getenv(kSaved)) {
        // The second start: the setting has been read; the caller's value comes back.
        const std::string value = saved;
        PutBackTunables(value == "-" ? nullptr : value.c_str());
        return;
    }
    std::string saved, tunables;
    if (!argv || !argv[0] || !HugePageStart(&saved, &tunables)) return;
    setenv(kSaved, saved.c_str(), 1);
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again: on as before.
    PutBackTunables(saved == "-" ? nullptr : saved.c_str());
#else
    (void)argv;
#endif
}

std::vector<std::string> HugePageHeapChildEnvironment()
{
#if defined(__linux__) && defined(__GLIBC__)
    std::string saved, tunables;
    if (!std::getenv(kSaved) && HugePageStart(&saved, &tunables))
        return {std::string(kSaved).append("=").append(saved), std::string("GLIBC_TUNABLES=").append(tunables)};
#endif
    return {};
}

} // namespace App
