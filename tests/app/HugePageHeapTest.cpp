#include "app/HugePageHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// A child started with the entries given starts as the second start: it carries the caller's
// value to be put back and the setting; nothing where the caller chose already, or where this is
// itself a second start.
TEST(HugePageHeap, ChildEnvironmentCarriesTheSettingAndTheCallersValue)
{
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = before ? before : "";
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string offered;
    std::getline(in, offered);
    const bool huge = offered.find("[madvise]") != std::string::npos || offered.find("[always]") != std::string::npos;

    setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2", 1);
    const std::vector<std::string> env = App::HugePageHeapChildEnvironment();
    if (huge) {
        EXPECT_EQ(env, (std::vector<std::string>{"ZELVO_SAVED_GLIBC_TUNABLES=glibc.malloc.arena_max=2",
                                                 "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"}));
    } else {
        EXPECT_TRUE(env.empty());
    }
    unsetenv("GLIBC_TUNABLES");
    if (huge) {
        EXPECT_EQ(App::HugePageHeapChildEnvironment().front(), "ZELVO_SAVED_GLIBC_TUNABLES=-");
    }
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
    EXPECT_TRUE(App::HugePageHeapChildEnvironment().empty());
    unsetenv("GLIBC_TUNABLES");
    setenv("ZELVO_SAVED_GLIBC_TUNABLES", "-", 1);
    EXPECT_TRUE(App::HugePageHeapChildEnvironment().empty());
    unsetenv("ZELVO_SAVED_GLIBC_TUNABLES");

    if (before)
        setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
