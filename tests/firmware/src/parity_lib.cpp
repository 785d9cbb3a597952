// C++ at -Og on libstdc++ and newlib-nano against gdb: a map keyed by strings (the library's string
// compare reaches memcmp through a tail call), two range loops in main whose variables share their
// names, newlib's qsort calling back and snprintf formatting a number.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace pl {

volatile int g_sink;

__attribute__((noinline)) void Note(std::map<std::string, int>& index, const char* name, int count)
{
    index[name] = count;
}

int Compare(const void* a, const void* b)
{
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

} // namespace pl

int main()
{
    std::map<std::string, int> index;
    const char* names[] = {"bolt", "nut", "washer", "gear"};
    int n = 0;
    for (const char* name : names)
        pl::Note(index, name, ++n);
    int values[] = {9, 4, 7, 1, 8};
    std::qsort(values, 5, sizeof values[0], pl::Compare);
    char buf[24];
    for (const auto& entry : index) {
        const std::string& name = entry.first;
        std::snprintf(buf, sizeof buf, "%s=%d", name.c_str(), entry.second * values[0]);
        pl::g_sink = pl::g_sink + buf[0];
    }
    for (;;) {
    }
}
