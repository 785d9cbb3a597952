#pragma once

// Memory of one program file's load. The load makes millions of small records (DIE lists, name
// records, line rows, range blocks) and some large arrays; taken one by one from the heap, every
// 4 KB page of them costs a page fault. Here they come from large blocks of the file's own,
// advised for huge pages where the system offers them, and all of it goes with the file.
// Lists of middle size, which grow and go while the load runs, come from a pool of such blocks
// shared by the load's threads, so that memory one list gives back is the next one's.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

class ELF_ARENA
{
public:
    ELF_ARENA() = default;
    ~ELF_ARENA();
    ELF_ARENA(const ELF_ARENA&) = delete;
    ELF_ARENA& operator=(const ELF_ARENA&) = delete;

    // 16-byte aligned memory of at least bytes; nullptr when the system has none.
    void* Allocate(size_t bytes);
    // Gives back memory from Allocate: a large allocation's mapping goes at once, a middle one
    // goes back to the pool, the newest small one is taken back, others stay until the arena goes.
    void Release(void* p, size_t bytes);
    // Bytes mapped for the arena now, the pool's pieces it holds included.
    size_t MappedBytes() const;

    // Allocations from kPoolMin up to kBlock are pieces of the pool (_PoolAllocate); above kBlock
    // they have a mapping of their own (kOwnMapping up), freed when released.
    static constexpr size_t kBlock = size_t(2) << 20;
    static constexpr size_t kPoolMin = size_t(16) << 10;
    static constexpr size_t kOwnMapping = kBlock + 1;

private:
    struct CMapping
    {
        void* base;
        size_t size;
    };
    static bool ByBase(const CMapping& a, const CMapping& b) { return std::less<void*>()(a.base, b.base); }

    // The load's threads and the queries after it share the file's records.
    mutable std::mutex m_lock;
    char* m_next = nullptr;
    char* m_end = nullptr;
    char* m_newest = nullptr; // start of the newest small allocation
    size_t m_mapped = 0;
    std::vector<CMapping> m_blocks; // shared by the small allocations
    std::vector<CMapping> m_large;
    std::vector<CMapping> m_pooled; // pieces of the pool, by ascending address
};

// Whether the system gives huge pages to memory advised for them ("[madvise]" or "[always]" in
// /sys/kernel/mm/transparent_hugepage/enabled); read once.
bool _HugePagesOffered();

// Memory of size bytes (a multiple of 2 MB) aligned to 2 MB, the huge pages its first used bytes
// reach (all of it where not given) advised for huge pages where the system offers them. A huge
// page costs one page fault where its 4 KB pages cost 512, each dearer than the whole huge page's
// (far dearer in a virtual machine): a list's last, partly used huge page is one too, so that at
// most one huge page more than the bytes used becomes resident, and only where the list reaches
// it. nullptr when the system has none. Freed with _UnmapHuge.
void* _MapHuge(size_t size, size_t used = size_t(-1));
void _UnmapHuge(void* base, size_t size);

// The pool: memory of kPoolMin to kBlock bytes, a piece of a 2 MB block from _MapHuge, shared by
// every thread. A piece is the block cut in halves until the next cut would not hold the bytes
// (so up to twice their size); a piece given back joins its other half when that is free too, and
// a block left whole is kept for the next piece, a few of them at most. Memory given back is
// thereby used again by the next lists instead of fresh pages being faulted in for them.
// nullptr when the system has no memory.
void* _PoolAllocate(size_t bytes);
// Gives back a piece of _PoolAllocate, bytes as asked for.
void _PoolRelease(void* p, size_t bytes);
// Unmaps the blocks kept whole; a load calls it when it is done.
void _PoolTrim();
// Bytes of the blocks the pool has mapped (those kept whole included).
size_t _PoolMappedBytes();

// Containers on an arena; without one (default-constructed) they use the heap. Swapping and
// moving carry the arena along, so a container emptied by swapping with a fresh one gives its
// memory back to the arena it came from.
template <class T> struct ELF_ARENA_ALLOCATOR
{
    using value_type = T;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;

    ELF_ARENA* arena = nullptr;

    ELF_ARENA_ALLOCATOR() = default;
    ELF_ARENA_ALLOCATOR(ELF_ARENA* a) : arena(a) {}
    template <class U> ELF_ARENA_ALLOCATOR(const ELF_ARENA_ALLOCATOR<U>& other) : arena(other.arena) {}

    T* allocate(size_t n)
    {
        if (!arena) return std::allocator<T>().allocate(n);
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = arena->Allocate(n * sizeof(T));
        // As the standard allocator does: a container cannot go on without its memory.
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n)
    {
        if (!arena)
            std::allocator<T>().deallocate(p, n);
        else
            arena->Release(p, n * sizeof(T));
    }
    template <class U> bool operator==(const ELF_ARENA_ALLOCATOR<U>& other) const
    {
        return arena == other.arena;
    }
};

template <class T> using ELF_VECTOR = std::vector<T, ELF_ARENA_ALLOCATOR<T>>;

// For large lists that live a short while: from ELF_ARENA::kPoolMin up to ELF_ARENA::kBlock
// pieces of the pool, above that a mapping of their own advised for huge pages and unmapped when
// freed, so that no heap keeps their memory; smaller ones come from the heap.
template <class T> struct ELF_LARGE_ALLOCATOR
{
    using value_type = T;

    ELF_LARGE_ALLOCATOR() = default;
    template <class U> ELF_LARGE_ALLOCATOR(const ELF_LARGE_ALLOCATOR<U>&) {}

    static size_t MappedSize(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        return bytes < ELF_ARENA::kOwnMapping ? 0
                                              : (bytes + ELF_ARENA::kBlock - 1) & ~(ELF_ARENA::kBlock - 1);
    }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < ELF_ARENA::kPoolMin) return std::allocator<T>().allocate(n);
        const size_t mapped = MappedSize(n);
        void* p = mapped == 0 ? _PoolAllocate(bytes) : _MapHuge(mapped, bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n)
    {
        const size_t bytes = n * sizeof(T);
        const size_t mapped = MappedSize(n);
        if (bytes < ELF_ARENA::kPoolMin)
            std::allocator<T>().deallocate(p, n);
        else if (mapped == 0)
            _PoolRelease(p, bytes);
        else
            _UnmapHuge(p, mapped);
    }
    template <class U> bool operator==(const ELF_LARGE_ALLOCATOR<U>&) const { return true; }
};

template <class T> using ELF_LARGE_VECTOR = std::vector<T, ELF_LARGE_ALLOCATOR<T>>;

// Empties the container and gives its memory back, keeping its arena.
template <class T> void _ReleaseVector(ELF_VECTOR<T>& v)
{
    ELF_VECTOR<T>(v.get_allocator()).swap(v);
}
