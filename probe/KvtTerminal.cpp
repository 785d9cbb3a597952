#include "probe/KvtTerminal.h"

#include "app/UTIL.h"
#include "probe/KvtLayout.h"
#include "probe/ProbeBackend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr U32 SEARCH_CHUNK = 4096;

bool WriteWord(CProbeBackend& backend, U32 addr, U32 value)
{
    U8 bytes[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
    return backend.WriteMemory(addr, 4, bytes, TARVO_AW_WORD) == 4;
}

} // namespace

void CKvtTerminal::Forget()
{
    m_hasAddr = false;
    m_started = false;
}

bool CKvtTerminal::IsControlBlock(CProbeBackend& backend, U32 addr, U32* pNumChannels)
{
    U8 header[KVT_OFF_CHANNELS];
    if (backend.ReadMemory(addr, sizeof(header), header, TARVO_AW_AUTO) != sizeof(header)) return false;
    if (memcmp(header, KVT_SIGNATURE, KVT_SIGNATURE_SIZE) != 0) return false;
    U32 numChannels = UTIL_LoadU32(header + KVT_OFF_NUM_CHANNELS, 0);
    if (numChannels == 0 || numChannels > KVT_MAX_CHANNELS) return false;
    *pNumChannels = numChannels;
    return true;
}

int CKvtTerminal::Start(CProbeBackend& backend, U32 ramStart, U32 ramSize, const char** psError)
{
    m_started = false;
    U32 numChannels = 0;
    if (m_hasAddr) {
        // The program names the block, which its target code may set up only as it runs (a
        // start at connect comes before it): each transfer looks for it until it is there.
        m_blockAddr = m_addr;
        m_numChannels = IsControlBlock(backend, m_addr, &numChannels) ? numChannels : 0;
        m_started = true;
        return 0;
    } else {
        // The signature is word aligned inside the block; search RAM chunk by chunk with an
        // overlap so a signature across a chunk border is still seen.
        bool found = false;
        std::vector<U8> chunk(SEARCH_CHUNK + KVT_SIGNATURE_SIZE);
        for (U64 pos = ramStart; !found && ramSize && pos < U64(ramStart) + ramSize; pos += SEARCH_CHUNK) {
            U64 end = U64(ramStart) + ramSize;
            U32 want = U32(std::min<U64>(chunk.size(), end - pos));
            U32 got = backend.ReadMemory(U32(pos), want, chunk.data(), TARVO_AW_AUTO);
            for (U32 off = 0; off + KVT_SIGNATURE_SIZE <= got && off < SEARCH_CHUNK; off += 4) {
                if (memcmp(chunk.data() + off, KVT_SIGNATURE, KVT_SIGNATURE_SIZE) == 0 &&
                    IsControlBlock(backend, U32(pos) + off, &numChannels)) {
                    m_blockAddr = U32(pos) + off;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            *psError = "KVT: no control block found in RAM";
            return -1;
        }
    }
    m_numChannels = numChannels;
    m_started = true;
    return 0;
}

int CKvtTerminal::ReadRing(CProbeBackend& backend, U32 channel, U32 ringOffset, U32* pRingAddr, RING* pRing,
                           const char** psError)
{
    if (!m_started) {
        *psError = "KVT: not started";
        return -1;
    }
    if (m_numChannels == 0 && !IsControlBlock(backend, m_blockAddr, &m_numChannels)) {
        *psError = "KVT: no control block at the given address";
        return kNoBlockYet;
    }
    if (channel >= m_numChannels) {
        *psError = "KVT: no such channel";
        return -1;
    }
    U32 ringAddr = m_blockAddr + KVT_OFF_CHANNELS + channel * KVT_CHANNEL_SIZE + ringOffset;
    *pRingAddr = ringAddr;
    U8 bytes[KVT_RING_SIZE];
    if (backend.ReadMemory(ringAddr, KVT_RING_SIZE, bytes, TARVO_AW_WORD) != KVT_RING_SIZE) {
        *psError = "KVT: control block not readable";
        return -1;
    }
    pRing->buffer = UTIL_LoadU32(bytes + KVT_RING_OFF_BUFFER, 0);
    pRing->size = UTIL_LoadU32(bytes + KVT_RING_OFF_SIZE, 0);
    pRing->head = UTIL_LoadU32(bytes + KVT_RING_OFF_HEAD, 0);
    pRing->tail = UTIL_LoadU32(bytes + KVT_RING_OFF_TAIL, 0);
    if (pRing->size < 2 || pRing->head >= pRing->size || pRing->tail >= pRing->size ||
        U64(pRing->buffer) + pRing->size > 0x100000000ull) {
        *psError = "KVT: ring buffer descriptor is corrupt";
        return -1;
    }
    return 0;
}

// Moves up to size bytes between the host and a channel's ring: out of the up ring at its tail, or
// into the down ring at its head (one byte always stays free), then stores the moved index.
int CKvtTerminal::Transfer(CProbeBackend& backend, U32 channel, bool up, U8* input, const U8* output,
                           U32 size, const char** error)
{
    U32 ringAddr = 0;
    RING ring;
    const int found =
        ReadRing(backend, channel, up ? KVT_CHANNEL_OFF_UP : KVT_CHANNEL_OFF_DOWN, &ringAddr, &ring, error);
    // Before the target has set its block up there is nothing to read, and nowhere to write.
    if (found == kNoBlockYet && up) return 0;
    if (found < 0) return -1;
    const U32 limit = up ? Used(ring) : ring.size - 1 - Used(ring);
    const U32 n = std::min(limit, size);
    U32& index = up ? ring.tail : ring.head;
    U32 done = 0;
    while (done < n) {
        U32 piece = std::min(n - done, ring.size - index);
        U32 moved = up ? backend.ReadMemory(ring.buffer + index, piece, input + done, TARVO_AW_AUTO)
                       : backend.WriteMemory(ring.buffer + index, piece, output + done, TARVO_AW_AUTO);
        if (moved != piece) {
            *error = up ? "KVT: ring buffer not readable" : "KVT: ring buffer not writable";
            return -1;
        }
        done += piece;
        index = (index + piece) % ring.size;
    }
    if (n && !WriteWord(backend, ringAddr + (up ? KVT_RING_OFF_TAIL : KVT_RING_OFF_HEAD), index)) {
        *error = "KVT: control block not writable";
        return -1;
    }
    return int(n);
}

int CKvtTerminal::Read(CProbeBackend& backend, U32 channel, U8* pData, U32 size, const char** psError)
{
    return Transfer(backend, channel, true, pData, nullptr, size, psError);
}

int CKvtTerminal::Write(CProbeBackend& backend, U32 channel, const U8* pData, U32 size, const char** psError)
{
    return Transfer(backend, channel, false, nullptr, pData, size, psError);
}
