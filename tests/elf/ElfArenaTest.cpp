#include "elf/ELF_Arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

    // Fills the first block (48 bytes taken) with allocations just below the pool's up to its
    // last 16 bytes, which the next small allocation takes; the one after it needs a second block.
    const size_t chunk = ELF_ARENA::kPoolMin - 16;
    const size_t chunks = (ELF_ARENA::kBlock - 48 - 16) / chunk;
    const size_t last = ELF_ARENA::kBlock - 48 - chunks * chunk - 16;
    char* fill = nullptr;
    for (size_t n = 0; n <= chunks; n++) {
        const size_t size = n < chunks ? chunk : last;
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
    const size_t large = ELF_ARENA::kOwnMapping;
    char* big1 = (char*)arena.Allocate(large);
    char* big2 = (char*)arena.Allocate(5 * ELF_ARENA::kBlock);
    ASSERT_TRUE(big1 && big2);
    EXPECT_EQ(uintptr_t(big1) % ELF_ARENA::kBlock, 0u);
    EXPECT_EQ(uintptr_t(big2) % ELF_ARENA::kBlock, 0u);
    std::memset(big1, 1, large);
    std::memset(big2, 2, 5 * ELF_ARENA::kBlock);
    EXPECT_EQ(arena.MappedBytes(), 9 * ELF_ARENA::kBlock);
    arena.Release(big1, large);
    EXPECT_EQ(arena.MappedBytes(), 7 * ELF_ARENA::kBlock);
    EXPECT_EQ(big2[5 * ELF_ARENA::kBlock - 1], 2);
    arena.Release(big2, 5 * ELF_ARENA::kBlock);
    EXPECT_EQ(arena.MappedBytes(), 2 * ELF_ARENA::kBlock);
    // Memory the arena did not give is not taken for its own.
    int elsewhere = 0;
    arena.Release(&elsewhere, ELF_ARENA::kOwnMapping);
    arena.Release(&elsewhere, ELF_ARENA::kPoolMin);
    EXPECT_EQ(arena.MappedBytes(), 2 * ELF_ARENA::kBlock);
}

// Allocations from kPoolMin to kBlock are the pool's pieces: the smallest halving of a block that
// holds them, aligned to their size. Given back, one is there for the next allocation of its size
// without new memory; whatever the arena still holds goes back when it goes, so that the pool's
// blocks are whole again and a trim gives them back to the system.
TEST(ElfArena, MiddleAllocationsArePiecesOfThePool)
{
    _PoolTrim();
    const size_t before = _PoolMappedBytes();
    {
        ELF_ARENA arena;
        const size_t sizes[] = {ELF_ARENA::kPoolMin, ELF_ARENA::kPoolMin + 1, 100000, ELF_ARENA::kBlock / 2,
                                ELF_ARENA::kBlock};
        const size_t pieces[] = {ELF_ARENA::kPoolMin, 2 * ELF_ARENA::kPoolMin, 128 * 1024, ELF_ARENA::kBlock / 2,
                                 ELF_ARENA::kBlock};
        char* taken[5] = {};
        size_t held = 0;
        for (int i = 0; i < 5; i++) {
            taken[i] = (char*)arena.Allocate(sizes[i]);
            ASSERT_NE(taken[i], nullptr);
            EXPECT_EQ(uintptr_t(taken[i]) % pieces[i], 0u) << sizes[i];
            std::memset(taken[i], 'a' + i, sizes[i]);
            held += pieces[i];
            EXPECT_EQ(arena.MappedBytes(), held);
        }
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(taken[i][sizes[i] - 1], 'a' + i);
        const size_t mapped = _PoolMappedBytes();
        EXPECT_GE(mapped, before + held);
        arena.Release(taken[2], sizes[2]);
        EXPECT_EQ(arena.MappedBytes(), held - pieces[2]);
        // The piece given back serves the next allocation of its size: no new block.
        char* again = (char*)arena.Allocate(sizes[2]);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(_PoolMappedBytes(), mapped);
        std::memset(again, 'z', sizes[2]);
        EXPECT_EQ(taken[1][sizes[1] - 1], 'b');
        EXPECT_EQ(taken[3][0], 'd');
    }
    _PoolTrim();
    EXPECT_EQ(_PoolMappedBytes(), before);
}

// Pieces of every size taken and given back in any order, on several threads at once, never
// overlap (each keeps the bytes written to it), and once all are back each block is whole again:
// halves rejoin, the blocks kept whole are a few, and a trim gives back every one.
TEST(ElfArena, PoolPiecesRejoinAcrossThreads)
{
    _PoolTrim();
    const size_t before = _PoolMappedBytes();
    auto work = [](unsigned seed) {
        struct CTaken
        {
            unsigned char* p;
            size_t size;
            unsigned char mark;
        };
        std::vector<CTaken> taken;
        for (int step = 0; step < 600; step++) {
            seed = seed * 1103515245u + 12345u;
            const bool give = !taken.empty() && (seed >> 16) % 3 == 0;
            if (give) {
                const size_t at = (seed >> 8) % taken.size();
                const CTaken t = taken[at];
                for (size_t i = 0; i < t.size; i += 4093)
                    ASSERT_EQ(t.p[i], t.mark);
                ASSERT_EQ(t.p[t.size - 1], t.mark);
                _PoolRelease(t.p, t.size);
                taken.erase(taken.begin() + std::ptrdiff_t(at));
                continue;
            }
            // Sizes spread over the pieces' orders, the small ones most often.
            const size_t spread = (seed >> 4) % (ELF_ARENA::kBlock + 1);
            const size_t asked = std::max(ELF_ARENA::kPoolMin, spread >> ((seed >> 20) % 8));
            auto* p = static_cast<unsigned char*>(_PoolAllocate(asked));
            ASSERT_NE(p, nullptr);
            const unsigned char mark = (unsigned char)(seed >> 24);
            std::memset(p, mark, asked);
            taken.push_back({p, asked, mark});
        }
        for (const CTaken& t : taken) {
            ASSERT_EQ(t.p[0], t.mark);
            ASSERT_EQ(t.p[t.size - 1], t.mark);
            _PoolRelease(t.p, t.size);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < 4; n++)
        threads.emplace_back(work, 7919u * (n + 1));
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(_PoolMappedBytes(), before + 4 * ELF_ARENA::kBlock);
    _PoolTrim();
    EXPECT_EQ(_PoolMappedBytes(), before);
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

// A list on the large allocator keeps its contents as it grows from heap storage through pieces of
// the pool into mappings of its own (2 MB aligned from kOwnMapping up) and back down when it is
// shrunk.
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
    // Between the heap and mappings of their own: a piece of the pool, aligned to its size.
    ELF_LARGE_VECTOR<uint32_t> middle(100000 / sizeof(uint32_t), 9);
    EXPECT_EQ(uintptr_t(middle.data()) % (128 * 1024), 0u);
    EXPECT_EQ(middle.back(), 9u);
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
