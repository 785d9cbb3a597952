// Open-addressing hash table keyed by 32-bit numbers with small buckets, used as map and
// multi-map, the growable vectors of 64-bit values, and the scope maps.

#include "elf/ELF_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const U32 kMinBuckets = 6;

// Walks the probe sequence of a key: start at k mod n, step (k mod (n - 2)) + 1.
struct _Probe
{
    U32 bucket;
    U32 step;
    U32 n;
    U32 visited;

    _Probe(U32 key, U32 bucketCnt) : bucket(key % bucketCnt), step(key % (bucketCnt - 2) + 1), n(bucketCnt)
    {
        visited = 0;
    }
    bool Next()
    {
        if (++visited >= n) return false;
        bucket = (U32)(((U64)bucket + step) % n);
        return true;
    }
};

// Bucket storage comes from blocks owned by the table: entries are never removed, so a bucket's
// arrays are only ever replaced by larger ones and everything is freed with the table. Blocks
// double from 4 KB to 1 MB, so that small tables stay small; from ELF_ARENA::kPoolMin up they are
// pieces of the library's pool, which the next table takes again once this one has gone.
struct _ArenaBlock
{
    _ArenaBlock* next;
    size_t size; // of the block, this header included
    size_t used;
};

const size_t kFirstBlockSize = 4096;
const size_t kMaxBlockSize = 1 << 20;

void* _ArenaAlloc(HASH_TABLE* t, size_t bytes)
{
    bytes = (bytes + 7) & ~(size_t)7;
    _ArenaBlock* block = (_ArenaBlock*)t->arena;
    if (!block || block->size - sizeof(_ArenaBlock) - block->used < bytes) {
        size_t size = block ? std::min(block->size * 2, kMaxBlockSize) : kFirstBlockSize;
        size = std::max(size, sizeof(_ArenaBlock) + bytes);
        _ArenaBlock* grown =
            (_ArenaBlock*)(size >= ELF_ARENA::kPoolMin && size <= ELF_ARENA::kBlock ? _PoolAllocate(size)
                                                                                   : malloc(size));
        if (!grown) return nullptr;
        grown->next = block;
        grown->size = size;
        grown->used = 0;
        t->arena = grown;
        block = grown;
    }
    void* p = (char*)(block + 1) + block->used;
    block->used += bytes;
    return p;
}

void _ArenaFree(void* arena)
{
    for (_ArenaBlock* block = (_ArenaBlock*)arena; block;) {
        _ArenaBlock* next = block->next;
        if (block->size >= ELF_ARENA::kPoolMin && block->size <= ELF_ARENA::kBlock)
            _PoolRelease(block, block->size);
        else
            free(block);
        block = next;
    }
}

// Bucket tables and vector storage, as the library's large lists take it: small ones from the
// heap, middle ones pieces of the pool, large ones mappings of their own on huge pages (fresh, so
// already zero); which one follows from the size alone. nullptr when the system has no memory.
template <class T> T* _LargeAlloc(size_t n, bool zero)
{
    try {
        T* p = ELF_LARGE_ALLOCATOR<T>().allocate(n);
        if (zero && ELF_LARGE_ALLOCATOR<T>::MappedSize(n) == 0) memset((void*)p, 0, n * sizeof(T));
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T> void _LargeFree(T* p, size_t n)
{
    if (p) ELF_LARGE_ALLOCATOR<T>().deallocate(p, n);
}

// A bucket's arrays hold the smallest power of two of entries not below its count, cut at the
// table's bucket capacity: they are replaced only when the count reaches that size.
int _BucketAppend(HASH_TABLE* t, HASH_BUCKET* b, U64 value, U32 key)
{
    if (b->count == 0 || (b->count & (b->count - 1)) == 0) {
        U32 room = b->count == 0 ? 1 : b->count * 2;
        if (room > t->bucketCap) room = t->bucketCap;
        U64* values = (U64*)_ArenaAlloc(t, (sizeof(U64) + sizeof(U32)) * room);
        if (!values) return -1;
        U32* keys = (U32*)(values + room);
        if (b->count) {
            memcpy(values, b->values, sizeof(U64) * b->count);
            memcpy(keys, b->keys, sizeof(U32) * b->count);
        }
        b->values = values;
        b->keys = keys;
    }
    b->values[b->count] = value;
    b->keys[b->count] = key;
    b->count++;
    return 0;
}

// A table grows before its probe sequences get long: a map at three quarters of its entries, a
// multi-map (one key per bucket) at three quarters of its buckets in use.
bool _IsCrowded(const HASH_TABLE* t)
{
    if (t->multi) return (U64)t->usedCnt * 4 >= (U64)t->bucketCnt * 3;
    return (U64)t->entryCnt * 4 >= (U64)t->bucketCnt * t->bucketCap * 3;
}

bool _IsPrime(U32 n)
{
    if (n < 2) return false;
    for (U32 d = 2; (U64)d * d <= n; d++) {
        if (n % d == 0) return false;
    }
    return true;
}


// One insertion attempt without growing: 1 stored, 0 no bucket took it, -1 out of memory.
int _TryInsert(HASH_TABLE* t, U64 value, U32 key, bool multi)
{
    _Probe p(key, t->bucketCnt);
    do {
        HASH_BUCKET* b = &t->buckets[p.bucket];
        if (multi) {
            if ((b->count == 0 || b->keys[0] == key) && b->count < t->bucketCap) {
                if (b->count == 0) t->usedCnt++;
                if (_BucketAppend(t, b, value, key) < 0) return -1;
                t->entryCnt++;
                return 1;
            }
            continue;
        }
        for (U32 i = 0; i < b->count; i++) {
            if (b->keys[i] == key) {
                b->values[i] = value;
                return 1;
            }
        }
        if (b->count < t->bucketCap) {
            if (b->count == 0) t->usedCnt++;
            if (_BucketAppend(t, b, value, key) < 0) return -1;
            t->entryCnt++;
            return 1;
        }
    } while (p.Next());
    return 0;
}

int _Insert(HASH_TABLE* t, U64 value, U32 key, bool multi)
{
    if (!t) return 0;
    if (multi) t->multi = 1;
    if (_IsCrowded(t) && _HashGrow(t) < 0) return -1;
    for (;;) {
        int r = _TryInsert(t, value, key, multi);
        if (r != 0) return r > 0 ? 0 : -1;
        if (_HashGrow(t) < 0) return -1;
    }
}

int _ReinsertBucket(HASH_TABLE* grown, const HASH_BUCKET* b, bool multi)
{
    for (U32 j = 0; j < b->count; j++) {
        if (_Insert(grown, b->values[j], b->keys[j], multi) < 0) return -1;
    }
    return 0;
}

int _DropGrown(HASH_TABLE* grown)
{
    _HashDestroy(grown);
    return -1;
}

// The bucket a multi-map lookup of the key answers from; the bucket count when none.
U32 _FirstMultiBucket(const HASH_TABLE* t, U32 key)
{
    _Probe p(key, t->bucketCnt);
    do {
        const HASH_BUCKET* b = &t->buckets[p.bucket];
        if (b->count == 0) break;
        if (b->keys[0] == key) return p.bucket;
    } while (p.Next());
    return t->bucketCnt;
}

} // namespace

U32 _HashPrimeAtLeast(U32 n)
{
    if (n < kMinBuckets) n = kMinBuckets;
    while (n < 0xFFFFFFFB && !_IsPrime(n))
        n++;
    return n;
}

U32 _HashTableSize(U32 expected)
{
    if (expected < 100) return 97;
    if (expected < 1000) return 997;
    if (expected < 10000) return 9967;
    if (expected < 100000) return 99991;
    if (expected < 1000000) return 999983;
    // n x 1.33333 in integers, so that no rounding of the double product loses a unit.
    U64 size = (U64)expected * 133333 / 100000;
    return size > 0xFFFFFFFFull ? 0xFFFFFFFF : (U32)size;
}

HASH_TABLE* _HashCreate(U32 bucketCnt, U32 bucketCap, U32 valueKind)
{
    if (bucketCnt == 0) bucketCnt = 1021;
    if (bucketCnt < kMinBuckets) bucketCnt = kMinBuckets;
    if (bucketCap == 0) bucketCap = 10;
    HASH_TABLE* t = (HASH_TABLE*)calloc(1, sizeof(HASH_TABLE));
    if (!t) return nullptr;
    t->buckets = _LargeAlloc<HASH_BUCKET>(bucketCnt, true);
    if (!t->buckets) {
        free(t);
        return nullptr;
    }
    t->bucketCnt = bucketCnt;
    t->bucketCap = bucketCap;
    t->valueKind = valueKind;
    return t;
}

int _HashInsert(HASH_TABLE* table, U64 value, U32 key)
{
    return _Insert(table, value, key, false);
}

int _HashInsertMulti(HASH_TABLE* table, U64 value, U32 key)
{
    return _Insert(table, value, key, true);
}

U64 _HashLookup(const HASH_TABLE* table, U32 key)
{
    if (!table || table->entryCnt == 0) return 0;
    _Probe p(key, table->bucketCnt);
    do {
        const HASH_BUCKET* b = &table->buckets[p.bucket];
        if (b->count == 0) return 0;
        for (U32 i = 0; i < b->count; i++) {
            if (b->keys[i] == key) return b->values[i];
        }
        // A map stores a key in the first bucket of its probe sequence with room, and entries
        // are never removed: past a bucket with room the key cannot be.
        if (!table->multi && b->count < table->bucketCap) return 0;
    } while (p.Next());
    return 0;
}

const U64* _HashLookupMulti(const HASH_TABLE* table, U32 key, U32* count)
{
    if (count) *count = 0;
    if (!table || table->entryCnt == 0) return nullptr;
    const U32 i = _FirstMultiBucket(table, key);
    if (i >= table->bucketCnt) return nullptr;
    if (count) *count = table->buckets[i].count;
    return table->buckets[i].values;
}

U32 _HashCount(const HASH_TABLE* table, U32 key)
{
    U32 count = 0;
    _HashLookupMulti(table, key, &count);
    return count;
}

int _HashGrow(HASH_TABLE* table)
{
    if (!table) return 0;
    // Twice the buckets, prime so that every probe sequence visits them all.
    if (table->bucketCnt > 0x7FFFFFF0) return -1;
    U32 newCnt = _HashPrimeAtLeast(table->bucketCnt * 2 + 1);
    HASH_TABLE* grown = _HashCreate(newCnt, table->bucketCap, table->valueKind);
    if (!grown) return -1;
    grown->multi = table->multi;
    // Buckets keep their entries in insertion order. A multi-map key's values may fill several
    // buckets along its probe sequence: they move together, in probe order, from the key's first
    // bucket, so that the key keeps its values and their order.
    for (U32 i = 0; i < table->bucketCnt; i++) {
        const HASH_BUCKET* b = &table->buckets[i];
        if (b->count == 0) continue;
        if (!table->multi) {
            if (_ReinsertBucket(grown, b, false) < 0) return _DropGrown(grown);
            continue;
        }
        const U32 key = b->keys[0];
        if (_FirstMultiBucket(table, key) != i) continue;
        _Probe p(key, table->bucketCnt);
        do {
            const HASH_BUCKET* c = &table->buckets[p.bucket];
            if (c->count == 0) break;
            if (c->keys[0] != key) continue;
            if (_ReinsertBucket(grown, c, true) < 0) return _DropGrown(grown);
            if (c->count < table->bucketCap) break;
        } while (p.Next());
    }
    _LargeFree(table->buckets, table->bucketCnt);
    _ArenaFree(table->arena);
    table->buckets = grown->buckets;
    table->arena = grown->arena;
    table->bucketCnt = grown->bucketCnt;
    table->entryCnt = grown->entryCnt;
    table->usedCnt = grown->usedCnt;
    free(grown);
    return 0;
}

void _HashDestroy(HASH_TABLE* table)
{
    if (!table) return;
    _LargeFree(table->buckets, table->bucketCnt);
    _ArenaFree(table->arena);
    free(table);
}

int _VectorInit(PTR_VECTOR* vector)
{
    if (!vector) return -1;
    vector->count = 0;
    vector->capacity = 0;
    vector->data = _LargeAlloc<U64>(4, false);
    if (!vector->data) return -1;
    vector->capacity = 4;
    return 0;
}

int _VectorResize(PTR_VECTOR* vector, U32 capacity)
{
    if (!vector || capacity < vector->count) return -1;
    if (capacity == 0) {
        _LargeFree(vector->data, vector->capacity);
        vector->data = nullptr;
        vector->capacity = 0;
        return 0;
    }
    U64* data = _LargeAlloc<U64>(capacity, false);
    if (!data) return -1;
    if (vector->count > 0) memcpy(data, vector->data, sizeof(U64) * vector->count);
    _LargeFree(vector->data, vector->capacity);
    vector->data = data;
    vector->capacity = capacity;
    return 0;
}

int _VectorAppend(PTR_VECTOR* vector, U64 value)
{
    if (!vector) return -1;
    if (vector->count == vector->capacity) {
        U32 capacity = vector->capacity ? vector->capacity * 2 : 4;
        if (capacity <= vector->capacity || _VectorResize(vector, capacity) < 0) return -1;
    }
    vector->data[vector->count++] = value;
    return 0;
}

U64 _VectorRemoveAt(PTR_VECTOR* vector, U32 index)
{
    if (!vector || index >= vector->count) return 0;
    U64 value = vector->data[index];
    memmove(&vector->data[index], &vector->data[index + 1], sizeof(U64) * (vector->count - index - 1));
    vector->count--;
    if (vector->count > 0 && vector->count == vector->capacity / 4)
        _VectorResize(vector, vector->capacity / 2);
    return value;
}

void _VectorFree(PTR_VECTOR* vector)
{
    if (!vector) return;
    _LargeFree(vector->data, vector->capacity);
    vector->data = nullptr;
    vector->capacity = 0;
    vector->count = 0;
}

// ---------------------------------------------------------------------------------------------
// Scope maps

void _ScopeAdd(ELF_SCOPE_MAP* map, U32 scope, U32 entry)
{
    if (map) map->entries.push_back((U64)scope << 32 | entry);
}

namespace {

bool _ByScope(U64 a, U64 b)
{
    return (a >> 32) < (b >> 32);
}

// Orders [first, last) by scope, keeping the order of entries within a scope: a least
// significant digit radix sort over the scope's four bytes, skipping bytes all entries share.
void _SortByScope(U64* first, U64* last)
{
    const size_t count = (size_t)(last - first);
    if (std::is_sorted(first, last, _ByScope)) return;
    ELF_LARGE_VECTOR<U64> buffer(count);
    U64* from = first;
    U64* to = buffer.data();
    for (int shift = 32; shift < 64; shift += 8) {
        size_t bucket[256] = {};
        for (size_t i = 0; i < count; ++i)
            ++bucket[(from[i] >> shift) & 0xFF];
        if (bucket[(from[0] >> shift) & 0xFF] == count) continue;
        size_t start = 0;
        for (size_t& b : bucket) {
            const size_t n = b;
            b = start;
            start += n;
        }
        for (size_t i = 0; i < count; ++i)
            to[bucket[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + count, first);
}

} // namespace

void _ScopeOrder(const ELF_SCOPE_MAP* map)
{
    if (!map || map->orderedCnt == map->entries.size()) return;
    // Stable: entries of one scope keep the order they were added in, the ordered ones first.
    ELF_VECTOR<U64>& entries = map->entries;
    const auto mid = entries.begin() + (std::ptrdiff_t)map->orderedCnt;
    _SortByScope(entries.data() + map->orderedCnt, entries.data() + entries.size());
    std::inplace_merge(entries.begin(), mid, entries.end(), _ByScope);
    map->orderedCnt = entries.size();
}

const U64* _ScopeLookup(const ELF_SCOPE_MAP* map, U32 scope, U32* count)
{
    *count = 0;
    if (!map) return nullptr;
    _ScopeOrder(map);
    const ELF_VECTOR<U64>& entries = map->entries;
    auto range = std::equal_range(entries.begin(), entries.end(), (U64)scope << 32, _ByScope);
    if (range.first == range.second) return nullptr;
    *count = (U32)(range.second - range.first);
    return &*range.first;
}
