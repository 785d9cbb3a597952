#include "elf/ELF_Arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// Small allocations share 2 MB blocks, aligned and apart; a block that is full makes a new one;
// the newest allocation given back is handed out again; large ones have mappings of their own,
// 2 MB aligned, that go when given back. Every byte handed out is writable.
TEST(ElfArena, SmallAllocationsShareBlocksAndLargeOnesComeAndGo)
{
    ELF_ARENA arena;
    EXPECT_EQ(arena.MappedBytes(), 0u);
    char* a = (char*)arena.Allocate(3);
    char* b = (char*)arena.Allocate(40);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(uintptr_t(a) % ELF_ARENA::kBlock, 0u);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(arena.MappedBytes(), ELF_ARENA::kBlock);
    // The newest comes back; an older one stays taken.
    arena.Release(b, 40);
    EXPECT_EQ(arena.Allocate(16), b);
    arena.Release(a, 3);
    EXPECT_NE(arena.Allocate(1), a);

    // Fills the first block (48 bytes taken) up to its last 16 bytes, which the next small
    // allocation takes; the one after it needs a second block.
    const size_t chunk = 512 * 1024;
    const size_t last = ELF_ARENA::kBlock - 48 - 3 * chunk - 16;
    char* fill = nullptr;
    for (size_t size : {chunk, chunk, chunk, last}) {
        fill = (char*)arena.Allocate(size);
        ASSERT_NE(fill, nullptr);
        std::memset(fill, 0x5A, size);
    }
    EXPECT_EQ(arena.Allocate(16), fill + last);
    EXPECT_EQ(arena.MappedBytes(), ELF_ARENA::kBlock);
    char* next = (char*)arena.Allocate(8);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(uintptr_t(next) % ELF_ARENA::kBlock, 0u);
    EXPECT_EQ(arena.MappedBytes(), 2 * ELF_ARENA::kBlock);

    // Large: rounded up to whole 2 MB, unmapped when given back, in any order.
    const size_t large = ELF_ARENA::kOwnMapping + 1;
    char* big1 = (char*)arena.Allocate(large);
    char* big2 = (char*)arena.Allocate(5 * ELF_ARENA::kBlock);
    ASSERT_TRUE(big1 && big2);
    EXPECT_EQ(uintptr_t(big1) % ELF_ARENA::kBlock, 0u);
    EXPECT_EQ(uintptr_t(big2) % ELF_ARENA::kBlock, 0u);
    std::memset(big1, 1, large);
    std::memset(big2, 2, 5 * ELF_ARENA::kBlock);
    EXPECT_EQ(arena.MappedBytes(), 8 * ELF_ARENA::kBlock);
    arena.Release(big1, large);
    EXPECT_EQ(arena.MappedBytes(), 7 * ELF_ARENA::kBlock);
    EXPECT_EQ(big2[5 * ELF_ARENA::kBlock - 1], 2);
    arena.Release(big2, 5 * ELF_ARENA::kBlock);
    EXPECT_EQ(arena.MappedBytes(), 2 * ELF_ARENA::kBlock);
    // Memory the arena did not give is not taken for its own.
    int elsewhere = 0;
    arena.Release(&elsewhere, ELF_ARENA::kOwnMapping);
    EXPECT_EQ(arena.MappedBytes(), 2 * ELF_ARENA::kBlock);
}

// Containers on an arena keep it through growth, swaps and moves; emptied with _ReleaseVector they
// give their large storage back and stay on the arena; without an arena they use the heap.
TEST(ElfArena, ContainersKeepTheirArena)
{
    ELF_ARENA arena;
    ELF_VECTOR<uint64_t> values{&arena};
    for (uint64_t i = 0; i < 300000; i++)
        values.push_back(i * 3);
    EXPECT_EQ(values.get_allocator().arena, &arena);
    EXPECT_EQ(values[299999], 899997u);
    EXPECT_GE(arena.MappedBytes(), 300000 * sizeof(uint64_t));
    const size_t grown = arena.MappedBytes();
    _ReleaseVector(values);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(values.get_allocator().arena, &arena);
    EXPECT_LT(arena.MappedBytes(), grown);
    values.push_back(7);
    EXPECT_EQ(values.get_allocator().arena, &arena);

    ELF_VECTOR<ELF_VECTOR<uint32_t>> nested{&arena};
    for (uint32_t i = 0; i < 100; i++) {
        nested.push_back(ELF_VECTOR<uint32_t>(&arena));
        nested.back().assign(i + 1, i);
    }
    for (uint32_t i = 0; i < 100; i++) {
        ASSERT_EQ(nested[i].get_allocator().arena, &arena);
        ASSERT_EQ(nested[i].size(), i + 1u);
        ASSERT_EQ(nested[i].back(), i);
    }
    ELF_VECTOR<uint32_t> moved = std::move(nested[5]);
    EXPECT_EQ(moved.get_allocator().arena, &arena);
    EXPECT_EQ(moved.size(), 6u);

    ELF_VECTOR<char> heap;
    heap.assign(100, 'x');
    EXPECT_EQ(heap.get_allocator().arena, nullptr);
    EXPECT_EQ(heap[99], 'x');
}

// A list on the large allocator keeps its contents as it grows from heap storage into mappings
// of its own (2 MB aligned from kOwnMapping up) and back down when it is shrunk.
TEST(ElfArena, LargeListsMoveBetweenHeapAndMappings)
{
    std::vector<uint32_t, ELF_LARGE_ALLOCATOR<uint32_t>> list;
    const size_t count = ELF_ARENA::kOwnMapping / sizeof(uint32_t) * 3;
    for (uint32_t i = 0; i < count; i++)
        list.push_back(i * 7);
    EXPECT_EQ(uintptr_t(list.data()) % ELF_ARENA::kBlock, 0u);
    for (uint32_t i = 0; i < count; i += 4099)
        ASSERT_EQ(list[i], i * 7);
    EXPECT_EQ(list.back(), uint32_t(count - 1) * 7);
    list.resize(10);
    list.shrink_to_fit();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[9], 63u);
    std::vector<char, ELF_LARGE_ALLOCATOR<char>> text(ELF_ARENA::kOwnMapping + 5, 'q');
    EXPECT_EQ(text.back(), 'q');
}

// Huge pages are asked for exactly where the system offers them for memory advised so.
TEST(ElfArena, HugePagesOfferedFollowsTheSystemSetting)
{
    FILE* in = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    char text[256] = {};
    if (in) {
        if (!std::fgets(text, sizeof(text), in)) text[0] = 0;
        std::fclose(in);
    }
    EXPECT_EQ(_HugePagesOffered(),
              std::strstr(text, "[madvise]") != nullptr || std::strstr(text, "[always]") != nullptr);
}
