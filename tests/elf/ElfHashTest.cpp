#include "elf/ELF_Internal.h"

#include <gtest/gtest.h>

TEST(ElfHash, TableSizeSteps)
{
    const struct
    {
        U32 expected;
        U32 size;
    } cases[] = {{0, 97},          {99, 97},         {100, 997},         {999, 997},
                 {1000, 9967},     {9999, 9967},     {10000, 99991},     {99999, 99991},
                 {100000, 999983}, {999999, 999983}, {1000000, 1333330}, {3000000, 3999990}};
    for (const auto& c : cases)
        EXPECT_EQ(_HashTableSize(c.expected), c.size) << c.expected;
}

TEST(ElfHash, PlainInsertReplacesAndEmptyLookupIsZero)
{
    HASH_TABLE* t = _HashCreate(0, 0, HASH_VALUES_NUMBERS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bucketCnt, 1021u);
    EXPECT_EQ(t->bucketCap, 10u);
    EXPECT_EQ(_HashLookup(t, 5), 0u);
    _HashInsert(t, 111, 5);
    _HashInsert(t, 222, 5);
    EXPECT_EQ(t->entryCnt, 1u);
    EXPECT_EQ(_HashLookup(t, 5), 222u);
    EXPECT_EQ(_HashLookup(t, 6), 0u);
    _HashDestroy(t);
    // A missing table is a no-op.
    EXPECT_EQ(_HashLookup(nullptr, 1), 0u);
    EXPECT_EQ(_HashInsert(nullptr, 1, 1), 0);
    EXPECT_EQ(_HashCount(nullptr, 1), 0u);
}

TEST(ElfHash, CollidingKeysFollowTheProbeSequence)
{
    HASH_TABLE* t = _HashCreate(7, 1, HASH_VALUES_NUMBERS);
    // 3 and 10 start at the same bucket of 7.
    _HashInsert(t, 30, 3);
    _HashInsert(t, 100, 10);
    EXPECT_EQ(_HashLookup(t, 3), 30u);
    EXPECT_EQ(_HashLookup(t, 10), 100u);
    EXPECT_EQ(t->entryCnt, 2u);
    EXPECT_EQ(t->bucketCnt, 7u);
    _HashDestroy(t);
}

TEST(ElfHash, FullBucketsPassLookupsOnAndBucketsKeepTheirEntries)
{
    // Keys 0, 7, 14, ... all start at bucket 0 of 7; a capacity of 3 (not a power of two) lets
    // bucket 0 fill through its array sizes 1, 2 and 3 and sends the fourth key on.
    HASH_TABLE* t = _HashCreate(7, 3, HASH_VALUES_NUMBERS);
    for (U32 i = 0; i < 5; i++)
        ASSERT_EQ(_HashInsert(t, 100 + i, i * 7), 0);
    EXPECT_EQ(t->bucketCnt, 7u);
    EXPECT_EQ(t->buckets[0].count, 3u);
    for (U32 i = 0; i < 5; i++)
        EXPECT_EQ(_HashLookup(t, i * 7), 100u + i) << i;
    // Absent keys: past the full bucket, and at a bucket with room.
    EXPECT_EQ(_HashLookup(t, 35), 0u);
    EXPECT_EQ(_HashLookup(t, 1), 0u);
    // A replaced value stays where its key is.
    ASSERT_EQ(_HashInsert(t, 999, 28), 0);
    EXPECT_EQ(_HashLookup(t, 28), 999u);
    EXPECT_EQ(t->entryCnt, 5u);
    _HashDestroy(t);
}

TEST(ElfHash, GrowKeepsEveryEntryAndMultiValueOrder)
{
    HASH_TABLE* t = _HashCreate(7, 2, HASH_VALUES_NUMBERS);
    for (U32 v = 1; v <= 3; v++)
        _HashInsertMulti(t, v * 10, 42);
    for (U32 k = 100; k < 140; k++)
        _HashInsertMulti(t, k, k);
    EXPECT_GT(t->bucketCnt, 7u); // grew more than once
    U32 count = 0;
    const U64* values = _HashLookupMulti(t, 42, &count);
    // A bucket holds at most its capacity and lookups answer from one bucket only.
    ASSERT_EQ(count, 2u);
    EXPECT_LT(values[0], values[1]);
    for (U32 k = 100; k < 140; k++)
        EXPECT_EQ(_HashCount(t, k), 1u) << k;
    _HashDestroy(t);

    HASH_TABLE* m = _HashCreate(7, 8, HASH_VALUES_DIES);
    for (U32 v = 1; v <= 3; v++)
        _HashInsertMulti(m, v, 9);
    ASSERT_EQ(_HashGrow(m), 0);
    values = _HashLookupMulti(m, 9, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(values[2], 3u);
    EXPECT_EQ(_HashLookupMulti(m, 8, &count), nullptr);
    EXPECT_EQ(count, 0u);
    _HashDestroy(m);
}

TEST(ElfHash, ManyPlainKeysSurviveGrowth)
{
    HASH_TABLE* t = _HashCreate(6, 1, HASH_VALUES_NUMBERS);
    for (U32 k = 1; k <= 5000; k++)
        ASSERT_EQ(_HashInsert(t, (U64)k * 3, k * 7919u), 0);
    EXPECT_EQ(t->entryCnt, 5000u);
    for (U32 k = 1; k <= 5000; k++)
        ASSERT_EQ(_HashLookup(t, k * 7919u), (U64)k * 3) << k;
    _HashDestroy(t);
}

TEST(ElfHash, TablesGrowBeforeTheyAreCrowded)
{
    const struct
    {
        U32 n;
        U32 prime;
    } primes[] = {{0, 7}, {7, 7}, {8, 11}, {15, 17}, {1022, 1031}, {2000004, 2000029}};
    for (const auto& c : primes)
        EXPECT_EQ(_HashPrimeAtLeast(c.n), c.prime) << c.n;

    // A multi-map holds one key per bucket: it grows by buckets in use, not by entries.
    HASH_TABLE* m = _HashCreate(7, 1024, HASH_VALUES_NUMBERS);
    HASH_TABLE* t = _HashCreate(7, 8, HASH_VALUES_NUMBERS);
    for (U32 k = 1; k <= 5000; k++) {
        ASSERT_EQ(_HashInsertMulti(m, k, k * 13), 0);
        ASSERT_EQ(_HashInsert(t, k, k * 13), 0);
        ASSERT_LT((U64)m->usedCnt * 4, (U64)m->bucketCnt * 3 + 4) << k;
        ASSERT_LT((U64)t->entryCnt * 4, (U64)t->bucketCnt * t->bucketCap * 3 + 4) << k;
    }
    for (U32 k = 1; k <= 5000; k++) {
        ASSERT_EQ(_HashCount(m, k * 13), 1u) << k;
        ASSERT_EQ(_HashLookup(t, k * 13), k) << k;
    }
    EXPECT_EQ(m->usedCnt, 5000u);
    _HashDestroy(m);
    _HashDestroy(t);
}

TEST(ElfVector, AppendRemoveAndShrink)
{
    PTR_VECTOR v;
    ASSERT_EQ(_VectorInit(&v), 0);
    EXPECT_EQ(v.capacity, 4u);
    for (U64 i = 0; i < 16; i++)
        _VectorAppend(&v, i);
    EXPECT_EQ(v.capacity, 16u);
    EXPECT_EQ(_VectorRemoveAt(&v, 99), 0u);
    EXPECT_EQ(_VectorRemoveAt(&v, 0), 0u);
    EXPECT_EQ(v.data[0], 1u);
    while (v.count > 4)
        _VectorRemoveAt(&v, v.count - 1);
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(v.data[3], 4u);
    _VectorFree(&v);
    EXPECT_EQ(v.count, 0u);
}

// Storage from the heap, the pool and mappings of its own as a vector grows past each size and
// shrinks back: the values stay.
TEST(ElfVector, ValuesStayAcrossEveryKindOfStorage)
{
    PTR_VECTOR v;
    ASSERT_EQ(_VectorInit(&v), 0);
    const U64 n = 3 * (ELF_ARENA::kBlock / sizeof(U64));
    for (U64 i = 0; i < n; i++)
        ASSERT_EQ(_VectorAppend(&v, i * 5), 0);
    for (U64 i = 0; i < n; i += 4099)
        ASSERT_EQ(v.data[i], i * 5) << i;
    while (v.count > 3)
        _VectorRemoveAt(&v, v.count - 1);
    EXPECT_LT(v.capacity, 64u);
    EXPECT_EQ(v.data[2], 10u);
    _VectorFree(&v);
}

// A table's buckets come from memory a table before it used (the pool gives its pieces again):
// a new table still starts empty, at every size of its buckets.
TEST(ElfHash, NewTablesStartEmptyOnMemoryUsedBefore)
{
    for (const U32 buckets : {U32(101), U32(5003), U32(70001), U32(200003)}) {
        for (int round = 0; round < 2; round++) {
            HASH_TABLE* t = _HashCreate(buckets, 2, HASH_VALUES_NUMBERS);
            ASSERT_TRUE(t);
            for (U32 k = 1; k <= buckets / 2; k++)
                ASSERT_EQ(_HashLookup(t, k * 31), 0u) << buckets << " " << k;
            for (U32 k = 1; k <= buckets / 2; k++)
                ASSERT_EQ(_HashInsert(t, k + round, k * 31), 0);
            for (U32 k = 1; k <= buckets / 2; k += 7)
                ASSERT_EQ(_HashLookup(t, k * 31), k + round) << buckets;
            _HashDestroy(t);
        }
    }
}

// Scopes filled out of order and looked up between additions: each scope answers its entries in
// the order added, with nothing of its neighbours, also past the merge of a later batch.
TEST(ElfScopeMap, EntriesStayTogetherInTheOrderAdded)
{
    ELF_SCOPE_MAP map;
    U32 count = 7;
    EXPECT_EQ(_ScopeLookup(&map, 5, &count), nullptr);
    EXPECT_EQ(count, 0u);
    const U32 batch1[][2] = {{30, 9}, {10, 4}, {30, 2}, {20, 8}, {10, 1}, {30, 5}};
    for (const auto& e : batch1)
        _ScopeAdd(&map, e[0], e[1]);
    EXPECT_EQ(_ScopeLookup(&map, 15, &count), nullptr);
    // The later batch puts entries below, between and above the ordered ones.
    const U32 batch2[][2] = {{20, 3}, {5, 6}, {30, 1}, {40, 7}, {10, 0}};
    for (const auto& e : batch2)
        _ScopeAdd(&map, e[0], e[1]);
    const struct
    {
        U32 scope;
        std::vector<U32> entries;
    } cases[] = {{5, {6}}, {10, {4, 1, 0}}, {20, {8, 3}}, {30, {9, 2, 5, 1}}, {40, {7}}, {25, {}}, {0xFFFFFFFF, {}}};
    for (const auto& c : cases) {
        const U64* found = _ScopeLookup(&map, c.scope, &count);
        std::vector<U32> entries;
        for (U32 i = 0; i < count; i++)
            entries.push_back((U32)found[i]);
        EXPECT_EQ(entries, c.entries) << c.scope;
    }
    EXPECT_EQ(_ScopeLookup(nullptr, 10, &count), nullptr);
}

// Scopes that differ in any one of their four bytes, many entries each, added in a scrambled
// order with the entries of a scope falling: every scope answers all its entries in the order
// added. The batches cover an ordered batch, one scope only, and a scrambled one.
TEST(ElfScopeMap, LargeBatchesKeepTheOrderAddedAcrossAllScopeBytes)
{
    const U32 scopes[] = {0, 1, 0xFF, 0x100, 0x1FF, 0x10000, 0xFF0000, 0x1000000, 0x80000001, 0xFFFFFFFF};
    struct Batch
    {
        const char* name;
        std::vector<std::pair<U32, U32>> added; // scope, entry
    };
    std::vector<Batch> batches(3);
    batches[0].name = "ordered";
    batches[1].name = "one scope";
    batches[2].name = "scrambled";
    U32 seed = 12345;
    for (U32 i = 0; i < 3000; i++) {
        seed = seed * 1103515245u + 12345u;
        batches[2].added.push_back({scopes[(seed >> 16) % std::size(scopes)], 5000 - i});
    }
    for (U32 scope : scopes) {
        for (U32 i = 0; i < 20; i++)
            batches[0].added.push_back({scope, 100 - i});
    }
    for (U32 i = 0; i < 50; i++)
        batches[1].added.push_back({0x12345678, 50 - i});
    for (const Batch& batch : batches) {
        ELF_SCOPE_MAP map;
        for (const auto& [scope, entry] : batch.added)
            _ScopeAdd(&map, scope, entry);
        size_t total = 0;
        for (U32 scope : {0x12345678u, scopes[0], scopes[1], scopes[2], scopes[3], scopes[4], scopes[5],
                          scopes[6], scopes[7], scopes[8], scopes[9]}) {
            std::vector<U32> expected;
            for (const auto& [s, entry] : batch.added) {
                if (s == scope) expected.push_back(entry);
            }
            U32 count = 0;
            const U64* found = _ScopeLookup(&map, scope, &count);
            std::vector<U32> entries;
            for (U32 i = 0; i < count; i++) {
                EXPECT_EQ(U32(found[i] >> 32), scope);
                entries.push_back((U32)found[i]);
            }
            EXPECT_EQ(entries, expected) << batch.name << " " << scope;
            total += count;
        }
        EXPECT_EQ(total, batch.added.size()) << batch.name;
    }
}
