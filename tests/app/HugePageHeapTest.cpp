#include "app/HugePageHeap.h"

#include <gtest/gtest.h>

#include <string>

TEST(HugePageHeap, TunablesAddHugePagesOnceAndKeepTheCallersSettings)
{
    struct Case
    {
        const char* current;
        unsigned size;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 64, "glibc.malloc.hugetlb=1"},
        {"", 64, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", 64, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // The caller's own choice stands, whatever it is.
        {"glibc.malloc.hugetlb=0", 64, ""},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", 64, ""},
        // Nothing cut short: a value that does not fit is not used.
        {"glibc.malloc.arena_max=2", 30, ""},
        {nullptr, 22, ""},
        {nullptr, 23, "glibc.malloc.hugetlb=1"},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        EXPECT_EQ(std::string(App::HeapTunables(c.current, buffer, c.size)), c.expected)
            << (c.current ? c.current : "(none)") << " in " << c.size;
    }
}
