#pragma once

// The instruction cache over the open program file, pre-decoded with the probe's decoder for a
// core of the given Thumb kind, for as long as the object lives.

#include "elf/ArmInst.h"
#include "elf/ICacheTable.h"
#include "probe/TarvoApi.h"

class CICacheScope
{
public:
    explicit CICacheScope(U32 thumbKind = ICACHE_THUMB_2, bool withDecoder = true)
    {
        ICACHE_InitTable(Callbacks(thumbKind, withDecoder));
    }
    // The callbacks the scope installs, for a test that initialises the cache itself.
    static const ICACHE_CALLBACKS* Callbacks(U32 thumbKind = ICACHE_THUMB_2, bool withDecoder = true)
    {
        s_thumbKind = thumbKind;
        s_withDecoder = withDecoder;
        static const ICACHE_CALLBACKS callbacks = {nullptr, nullptr, &DecoderInfo, nullptr, nullptr};
        return &callbacks;
    }
    ~CICacheScope() { ICACHE_Clear(); }
    CICacheScope(const CICacheScope&) = delete;
    CICacheScope& operator=(const CICacheScope&) = delete;

private:
    static void DecoderInfo(ICACHE_DECODER_INFO* info)
    {
        info->thumbKind = s_thumbKind;
        info->instEndian = 0;
        info->dataEndian = 0;
        info->pfDecode = s_withDecoder
                             ? reinterpret_cast<TARVO_PF_DECODE_INST>(TARVO_GetpFunc(TARVO_PFUNC_DECODE_INST))
                             : nullptr;
    }
    static inline U32 s_thumbKind = ICACHE_THUMB_2;
    static inline bool s_withDecoder = true;
};
