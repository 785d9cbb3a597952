#pragma once

#include "app/Types.h"

class CProbeBackend;

// Host side of the real-time terminal: finds the control block in target memory and moves
// bytes through its rings with the backend's memory access.
class CKvtTerminal
{
public:
    void SetAddress(U32 addr)
    {
        m_addr = addr;
        m_hasAddr = true;
    }
    // Uses the address given with SetAddress, where the block may appear later (reads find
    // nothing and writes fail until it does), else searches RAM for the signature.
    // 0, or -1 with *psError set.
    int Start(CProbeBackend& backend, U32 ramStart, U32 ramSize, const char** psError);
    void Stop() { m_started = false; }
    bool IsStarted() const { return m_started; }
    void Forget();
    // Bytes moved (0 when nothing is there or there is no room), or -1.
    int Read(CProbeBackend& backend, U32 channel, U8* pData, U32 size, const char** psError);
    int Write(CProbeBackend& backend, U32 channel, const U8* pData, U32 size, const char** psError);

private:
    struct RING
    {
        U32 buffer, size, head, tail;
    };
    bool IsControlBlock(CProbeBackend& backend, U32 addr, U32* pNumChannels);
    // ReadRing's answer while no block is at the given address.
    static constexpr int kNoBlockYet = -2;
    // The ring descriptor of a channel, checked for sense: 0, -1, or kNoBlockYet.
    int ReadRing(CProbeBackend& backend, U32 channel, U32 ringOffset, U32* pRingAddr, RING* pRing,
                 const char** psError);
    int Transfer(CProbeBackend& backend, U32 channel, bool up, U8* input, const U8* output, U32 size,
                 const char** error);
    static U32 Used(const RING& ring)
    {
        return ring.head >= ring.tail ? ring.head - ring.tail : ring.size - ring.tail + ring.head;
    }

    U32 m_addr = 0;
    bool m_hasAddr = false;
    bool m_started = false;
    U32 m_blockAddr = 0;
    U32 m_numChannels = 0;
};
