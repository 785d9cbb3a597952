#include "elf/ELF_Arena.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/mman.h>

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
