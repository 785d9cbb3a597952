#include "elf/ELF_Arena.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

// The sanitizers bring allocators of their own, which the C library's settings do not reach.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ELF_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ELF_OWN_ALLOCATOR 1
#endif
#endif

bool _HugePagesOffered()
{
    static const bool offered = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string text;
        std::getline(in, text);
        return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
    }();
    return offered;
}

void* _MapHuge(size_t size)
{
    constexpr size_t kAlign = ELF_ARENA::kBlock;
    // Mapped with room to cut an aligned range out of it, so that whole huge pages fit.
    void* mapped = mmap(nullptr, size + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(mapped);
    char* base =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~(uintptr_t)(kAlign - 1));
    if (base > raw) munmap(raw, size_t(base - raw));
    if (raw + size + kAlign > base + size) munmap(base + size, size_t(raw + size + kAlign - (base + size)));
#ifdef MADV_HUGEPAGE
    if (_HugePagesOffered()) madvise(base, size, MADV_HUGEPAGE);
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
    return (n + to - 1) & ~(to - 1);
}

} // namespace

ELF_ARENA::~ELF_ARENA()
{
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
    if (bytes > size_t(-1) / 2) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (bytes >= kOwnMapping) {
        const size_t size = RoundUp(bytes, kBlock);
        void* base = _MapHuge(size);
        if (!base) return nullptr;
        m_large.push_back({base, size});
        m_mapped += size;
        return base;
    }
    bytes = RoundUp(bytes, kAlignment);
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
        const auto found =
            std::find_if(m_large.begin(), m_large.end(), [&](const CMapping& m) { return m.base == p; });
        if (found == m_large.end()) return;
        _UnmapHuge(found->base, found->size);
        m_mapped -= found->size;
        m_large.erase(found);
        return;
    }
    if (p == m_newest && m_newest + RoundUp(bytes, kAlignment) == m_next) {
        m_next = m_newest;
        m_newest = nullptr;
    }
}

#if defined(__GLIBC__) && !defined(ELF_OWN_ALLOCATOR)

extern "C" char end; // the end of the program's data: the main heap lies above it

namespace {

// Room kept on top of each heap while a load runs: a thread's heap is made whole (64 MB) at
// once, and the main heap grows once by this much.
constexpr int kLoadTopPad = 256 << 20;
// After the load: mallopt(3)'s default pad, and fixed thresholds in place of the adaptive ones
// that setting the pad turns off, at about where the adaptive ones settle after a load.
constexpr int kTopPad = 128 << 10;
constexpr int kMmapThreshold = 4 << 20;
constexpr int kTrimThreshold = 8 << 20;

bool OnMainHeap(const void* p)
{
    return p >= static_cast<const void*>(&end) && p < sbrk(0);
}

// Grows the main heap now, by the load's pad, and advises the new range for huge pages. The
// blocks taken to make it grow are given back at once.
void GrowMainHeap()
{
    char* const before = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1)) return;
    // The heap grows when its free top cannot serve a request: the top is taken whole first.
    const size_t top = mallinfo2().keepcost;
    void* blocks[16] = {};
    int count = 0;
    blocks[count++] = malloc(top > 256 ? top - 128 : 16);
    while (count < 16 && static_cast<char*>(sbrk(0)) == before && OnMainHeap(blocks[count - 1]))
        blocks[count++] = malloc(64 << 10);
    while (count > 0)
        free(blocks[--count]);
    char* const after = static_cast<char*>(sbrk(0));
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || after <= before || !_HugePagesOffered()) return;
    char* const from = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(before) + uintptr_t(page) - 1) &
                                               ~uintptr_t(page - 1));
#ifdef MADV_HUGEPAGE
    if (after > from) madvise(from, size_t(after - from), MADV_HUGEPAGE);
#endif
}

} // namespace

ELF_LOAD_HEAP::ELF_LOAD_HEAP()
{
    m_active = mallopt(M_TOP_PAD, kLoadTopPad) == 1;
    if (m_active) GrowMainHeap();
}

ELF_LOAD_HEAP::~ELF_LOAD_HEAP()
{
    if (!m_active) return;
    mallopt(M_TOP_PAD, kTopPad);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

#else

ELF_LOAD_HEAP::ELF_LOAD_HEAP() = default;
ELF_LOAD_HEAP::~ELF_LOAD_HEAP() = default;

#endif
