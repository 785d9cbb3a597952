/*
 * Packs each failed read into one 64-bit key and searches a mutex-guarded array of 64 keys, so a
 * place counts as new again after Forget or once newer places overwrite it.
 */
#include "device/FailedReads.h"

#include <algorithm>

bool CFailedReads::IsFirst(U32 address, U32 size)
{
    // Address 0x1000 with size 4 becomes 0x0000100000000004, so equal addresses with different
    // sizes stay distinct.
    const U64 place = U64(address) << 32 | size;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto end = m_places.begin() + m_count;
    if (std::find(m_places.begin(), end, place) != end) return false;
    if (m_count < kMaxPlaces) {
        m_places[size_t(m_count++)] = place;
    } else {
        m_places[size_t(m_next)] = place;
        m_next = (m_next + 1) % kMaxPlaces;
    }
    return true;
}

void CFailedReads::Forget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_next = 0;
}
