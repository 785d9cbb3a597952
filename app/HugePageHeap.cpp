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

void StartWithHugePageHeap(char** argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (const char* saved = std::getenv(kSaved)) {
        // The second start: the setting has been read; the caller's value comes back.
        const std::string value = saved;
        PutBackTunables(value == "-" ? nullptr : value.c_str());
        return;
    }
    // A copy: setting the variable may free the text getenv gave.
    const char* found = std::getenv("GLIBC_TUNABLES");
    const std::string currentText = found ? found : "";
    const char* current = found ? currentText.c_str() : nullptr;
    char buffer[4096];
    const char* tunables = HeapTunables(current, buffer, sizeof(buffer));
    if (!*tunables || !argv || !argv[0] || !HugePagesOffered()) return;
    // Under valgrind /proc/self/exe is the tool, which cannot be started again by itself.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "vgpreload")) return;
    setenv(kSaved, current ? current : "-", 1);
    setenv("GLIBC_TUNABLES", tunables, 1);
    execv("/proc/self/exe", argv);
    // Not started again: on as before.
    PutBackTunables(current);
#else
    (void)argv;
#endif
}

} // namespace App
