/*
 * Hands out memory by size along three paths, all built on 2 MB aligned mappings. Small requests
 * are cut one after another from blocks the arena owns, middle ones are power-of-two pieces of a
 * pool shared by the whole process, and larger ones get a mapping each. The size passed on release
 * picks the path again, so it has to match the size asked for. The arena's lock is held while the
 * pool takes its own; the pool never calls back into an arena, which keeps that order one-way.
 */
#include "elf/ELF_Arena.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <sys/mman.h>

bool _HugePagesOffered()
{
    static const bool offered = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string text;
        std::getline(in, text);
        // The kernel puts brackets around the mode in force, as in "always [madvise] never". If
        // the file cannot be read, text stays empty and the answer is false.
        return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
    }();
    return offered;
}

void* _MapHuge(size_t size, size_t used)
{
    constexpr size_t kAlign = ELF_ARENA::kBlock;
    // Mapped with room to cut an aligned range out of it, so that whole huge pages fit.
    void* mapped = mmap(nullptr, size + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(mapped);
    // With raw at 0x7f0000201000, base becomes 0x7f0000400000; the 0x1ff000 bytes before it and
    // the 0x1000 after the range are unmapped. Exactly size bytes remain, which is what _UnmapHuge
    // is later given.
    char* base =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~(uintptr_t)(kAlign - 1));
    if (base > raw) munmap(raw, size_t(base - raw));
    if (raw + size + kAlign > base + size) munmap(base + size, size_t(raw + size + kAlign - (base + size)));
#ifdef MADV_HUGEPAGE
    // The inner min comes before the rounding because the default used, size_t(-1), would wrap
    // around. For size 6 MB and used 3 MB, the first 4 MB are advised.
    const size_t huge = std::min(size, (std::min(size, used) + kAlign - 1) & ~(kAlign - 1));
    if (huge > 0 && _HugePagesOffered()) madvise(base, huge, MADV_HUGEPAGE);
#endif
    return base;
}

void _UnmapHuge(void* base, size_t size)
{
    if (base) munmap(base, size);
}

namespace {

constexpr size_t kAlignment = 16;

size_t RoundUp(size_t n, size_t to)
{
    // Holds only where to is a power of two: RoundUp(20, 16) is 32.
    return (n + to - 1) & ~(to - 1);
}

// The pool's pieces: a block holds kPieces of kPoolMin; a piece of order k is 2^k of them.
constexpr size_t kPieces = ELF_ARENA::kBlock / ELF_ARENA::kPoolMin;
constexpr int kWholeOrder = 7;
static_assert(size_t(1) << kWholeOrder == kPieces, "a whole block is the piece of the highest order");
// Blocks kept whole for the next pieces; more go back to the system.
constexpr size_t kKeptWhole = 4;

// The order of the smallest piece that holds bytes (at most kBlock).
int PieceOrder(size_t bytes)
{
    // 40 KB passes 16 and 32 KB and stops at 64 KB, order 2. Anything up to 16 KB is order 0.
    int order = 0;
    while ((ELF_ARENA::kPoolMin << order) < bytes)
        order++;
    return order;
}

struct CPoolBlock
{
    char* base;
    // At the first kPoolMin of each free piece, 1 + its order; 0 elsewhere.
    unsigned char freeOrder[kPieces];
};

// A buddy allocator. Each free piece is recorded twice, in m_free under its order and in its
// block's freeOrder, and both must change together under m_lock.
class CPool
{
public:
    void* Allocate(size_t bytes)
    {
        const int order = PieceOrder(bytes);
        std::lock_guard<std::mutex> hold(m_lock);
        int from = order;
        while (from <= kWholeOrder && m_free[from].empty())
            from++;
        char* piece;
        CPoolBlock* block;
        if (from > kWholeOrder) {
            piece = static_cast<char*>(_MapHuge(ELF_ARENA::kBlock));
            if (!piece) return nullptr;
            // The empty braces zero freeOrder: nothing in the new block is free until the
            // splitting below lists its halves.
            block = new (std::nothrow) CPoolBlock{piece, {}};
            if (!block) {
                _UnmapHuge(piece, ELF_ARENA::kBlock);
                return nullptr;
            }
            m_blocks.insert(std::upper_bound(m_blocks.begin(), m_blocks.end(), block, ByBase), block);
            from = kWholeOrder;
        } else {
            // The lowest free piece: pieces in use gather in the lowest blocks, so that the
            // others come free whole.
            std::vector<char*>& list = m_free[from];
            const auto lowest = std::min_element(list.begin(), list.end(), std::less<char*>());
            piece = *lowest;
            *lowest = list.back();
            // The last entry has taken the removed one's place, so nothing is shifted; the lists
            // have no order to keep.
            list.pop_back();
            block = Find(piece);
            block->freeOrder[Index(block, piece)] = 0;
        }
        // The upper halves of what is cut off are free pieces of their own.
        while (from > order) {
            // For 40 KB (order 2) from a whole block, the halves at 1 MB, 512, 256, 128 and 64 KB
            // are listed with orders 6 down to 2, and the first 64 KB are returned.
            from--;
            char* half = piece + (ELF_ARENA::kPoolMin << from);
            m_free[from].push_back(half);
            block->freeOrder[Index(block, half)] = (unsigned char)(from + 1);
        }
        return piece;
    }

    void Release(void* p, size_t bytes)
    {
        int order = PieceOrder(bytes);
        std::lock_guard<std::mutex> hold(m_lock);
        CPoolBlock* block = Find(p);
        if (!block) return;
        size_t index = Index(block, static_cast<char*>(p));
        while (order < kWholeOrder) {
            // Flipping the bit of the order gives the other half: at order 2, index 4 pairs with
            // index 0, and they join as index 0 of order 3.
            const size_t other = index ^ (size_t(1) << order);
            // The order must match exactly: a half in use reads 0, and one that was split reads a
            // smaller order or 0.
            if (block->freeOrder[other] != order + 1) break;
            Unlist(order, block->base + other * ELF_ARENA::kPoolMin);
            block->freeOrder[other] = 0;
            index = std::min(index, other);
            order++;
        }
        // The joined block is not listed yet, as Unmap requires, so a fifth whole block can go
        // straight back to the system.
        if (order == kWholeOrder && m_free[kWholeOrder].size() >= kKeptWhole) {
            Unmap(block);
            return;
        }
        m_free[order].push_back(block->base + index * ELF_ARENA::kPoolMin);
        block->freeOrder[index] = (unsigned char)(order + 1);
    }

    void Trim()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<char*> whole;
        // Taking the list out first leaves none of these blocks listed as free when Unmap deletes
        // them.
        whole.swap(m_free[kWholeOrder]);
        for (char* base : whole)
            Unmap(Find(base));
    }

    size_t Mapped()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_blocks.size() * ELF_ARENA::kBlock;
    }

private:
    static bool ByBase(const CPoolBlock* a, const CPoolBlock* b) { return std::less<char*>()(a->base, b->base); }
    static size_t Index(const CPoolBlock* block, const char* p)
    {
        return size_t(p - block->base) / ELF_ARENA::kPoolMin;
    }

    // The block holding p; nullptr where it is none of the pool's.
    CPoolBlock* Find(const void* p)
    {
        const char* at = static_cast<const char*>(p);
        // The search finds the first block starting above p, so the one before it is the sole
        // candidate. Its end is checked too, since there may be gaps between blocks.
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), at,
                                   [](const char* q, const CPoolBlock* b) { return std::less<const char*>()(q, b->base); });
        if (it == m_blocks.begin()) return nullptr;
        CPoolBlock* block = *(it - 1);
        return std::less<const char*>()(at, block->base + ELF_ARENA::kBlock) ? block : nullptr;
    }

    void Unlist(int order, char* piece)
    {
        std::vector<char*>& list = m_free[order];
        // Searched from the back, where the latest pieces were added. A reverse iterator's base()
        // points one element further on, hence the next().
        const auto it = std::find(list.rbegin(), list.rend(), piece);
        if (it != list.rend()) list.erase(std::next(it).base());
    }

    // The block's whole piece is not listed as free.
    void Unmap(CPoolBlock* block)
    {
        // Must precede the delete, as the search reads block->base.
        m_blocks.erase(std::lower_bound(m_blocks.begin(), m_blocks.end(), block, ByBase));
        _UnmapHuge(block->base, ELF_ARENA::kBlock);
        delete block;
    }

    std::mutex m_lock;
    std::vector<CPoolBlock*> m_blocks; // by ascending base
    std::vector<char*> m_free[kWholeOrder + 1];
};

// Shared by every file and thread, and left to the process's end: lists freed late (by static
// objects) still give their pieces back to it.
CPool& Pool()
{
    static CPool* const pool = new CPool;
    return *pool;
}

} // namespace

void* _PoolAllocate(size_t bytes)
{
    // A larger size would give an order beyond the end of m_free.
    if (bytes > ELF_ARENA::kBlock) return nullptr;
    return Pool().Allocate(bytes);
}

void _PoolRelease(void* p, size_t bytes)
{
    if (p && bytes <= ELF_ARENA::kBlock) Pool().Release(p, bytes);
}

void _PoolTrim()
{
    Pool().Trim();
}

size_t _PoolMappedBytes()
{
    return Pool().Mapped();
}

// Takes no lock, so no thread may still be using the arena. Pool pieces return to the pool for
// others; the rest is unmapped. Destructors of objects placed in the memory are not run.
ELF_ARENA::~ELF_ARENA()
{
    for (const CMapping& m : m_pooled)
        _PoolRelease(m.base, m.size);
    for (const CMapping& m : m_blocks)
        _UnmapHuge(m.base, m.size);
    for (const CMapping& m : m_large)
        _UnmapHuge(m.base, m.size);
}

size_t ELF_ARENA::MappedBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_mapped;
}

void* ELF_ARENA::Allocate(size_t bytes)
{
    if (bytes == 0) bytes = 1;
    // Keeps the later rounding up from wrapping around.
    if (bytes > size_t(-1) / 2) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (bytes >= kOwnMapping) {
        const size_t size = RoundUp(bytes, kBlock);
        void* base = _MapHuge(size, bytes);
        if (!base) return nullptr;
        m_large.push_back({base, size});
        m_mapped += size;
        return base;
    }
    if (bytes >= kPoolMin) {
        void* piece = _PoolAllocate(bytes);
        if (!piece) return nullptr;
        // Keeps the size asked for, not the piece's; PieceOrder derives the same order from it on
        // release.
        const CMapping taken{piece, bytes};
        m_pooled.insert(std::upper_bound(m_pooled.begin(), m_pooled.end(), taken, ByBase), taken);
        m_mapped += kPoolMin << PieceOrder(bytes);
        return piece;
    }
    bytes = RoundUp(bytes, kAlignment);
    // Both pointers start out null, so the first small request maps a block. When a block runs
    // short, its tail of less than 16 KB is left unused.
    if (size_t(m_end - m_next) < bytes) {
        void* base = _MapHuge(kBlock);
        if (!base) return nullptr;
        m_blocks.push_back({base, kBlock});
        m_mapped += kBlock;
        m_next = static_cast<char*>(base);
        m_end = m_next + kBlock;
    }
    m_newest = m_next;
    m_next += bytes;
    return m_newest;
}

void ELF_ARENA::Release(void* p, size_t bytes)
{
    if (!p) return;
    if (bytes == 0) bytes = 1;
    std::lock_guard<std::mutex> hold(m_lock);
    if (bytes >= kOwnMapping) {
        // A linear search, as m_large is kept in order of allocation.
        const auto found =
            std::find_if(m_large.begin(), m_large.end(), [&](const CMapping& m) { return m.base == p; });
        if (found == m_large.end()) return;
        _UnmapHuge(found->base, found->size);
        m_mapped -= found->size;
        m_large.erase(found);
        return;
    }
    if (bytes >= kPoolMin) {
        const auto found = std::lower_bound(m_pooled.begin(), m_pooled.end(), CMapping{p, bytes}, ByBase);
        if (found == m_pooled.end() || found->base != p) return;
        _PoolRelease(found->base, found->size);
        m_mapped -= kPoolMin << PieceOrder(found->size);
        m_pooled.erase(found);
        return;
    }
    // An allocation of 40 bytes at offset 64 ends at 112; if m_next is there, it moves back to 64.
    // Clearing m_newest means the allocation before it cannot be taken back in turn. A growing
    // vector gets its new buffer before freeing the old one, so the old one usually stays.
    if (p == m_newest && m_newest + RoundUp(bytes, kAlignment) == m_next) {
        m_next = m_newest;
        m_newest = nullptr;
    }
}
