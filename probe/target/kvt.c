/* Target side of the real-time terminal. Built by the firmware build, not the host build. */
#include "probe/target/kvt.h"

#ifndef KVT_UP_SIZE
#define KVT_UP_SIZE 1024u
#endif
#ifndef KVT_DOWN_SIZE
#define KVT_DOWN_SIZE 64u
#endif

KVT_CONTROL_BLOCK _HALVIK_KVT;
static char s_up[KVT_UP_SIZE];
static char s_down[KVT_DOWN_SIZE];

/* Stops the compiler from moving memory accesses across this point; it emits no machine
   instruction. */
#define KVT_BARRIER() __asm__ volatile("" ::: "memory")

void KVT_Init(void)
{
    static const char signature[KVT_SIGNATURE_SIZE] = KVT_SIGNATURE;
    unsigned i;
    _HALVIK_KVT.numChannels = 1;
    _HALVIK_KVT.reserved = 0;
    _HALVIK_KVT.channel[0].up.buffer = (uint32_t)(uintptr_t)s_up;
    _HALVIK_KVT.channel[0].up.size = KVT_UP_SIZE;
    _HALVIK_KVT.channel[0].up.head = 0;
    _HALVIK_KVT.channel[0].up.tail = 0;
    _HALVIK_KVT.channel[0].down.buffer = (uint32_t)(uintptr_t)s_down;
    _HALVIK_KVT.channel[0].down.size = KVT_DOWN_SIZE;
    _HALVIK_KVT.channel[0].down.head = 0;
    _HALVIK_KVT.channel[0].down.tail = 0;
    /* The host accepts the block only once the signature is complete. */
    KVT_BARRIER();
    /* The block is static and starts zeroed, so until this loop ends a reader finds at most part
       of the signature. */
    for (i = 0; i < KVT_SIGNATURE_SIZE; i++)
        _HALVIK_KVT.signature[i] = signature[i];
}

unsigned KVT_Write(const void* data, unsigned size)
{
    KVT_RING* ring = &_HALVIK_KVT.channel[0].up;
    const char* src = (const char*)data;
    uint32_t head = ring->head;
    unsigned n = 0;
    while (n < size) {
        /* One slot stays free, so that head equal to tail can only mean empty: 1024 bytes hold at
           most 1023. With head at 1023, next wraps to 0, and a tail of 0 then means full. */
        uint32_t next = head + 1 == ring->size ? 0 : head + 1;
        if (next == ring->tail) break;
        s_up[head] = src[n++];
        head = next;
    }
    KVT_BARRIER();
    /* Published once, after the copies, so the new head covers only bytes already stored. */
    ring->head = head;
    return n;
}

unsigned KVT_Read(void* data, unsigned size)
{
    KVT_RING* ring = &_HALVIK_KVT.channel[0].down;
    char* dst = (char*)data;
    uint32_t tail = ring->tail;
    unsigned n = 0;
    while (n < size && tail != ring->head) {
        dst[n++] = s_down[tail];
        tail = tail + 1 == ring->size ? 0 : tail + 1;
    }
    KVT_BARRIER();
    /* Moving tail hands the slots back to the writer, so the bytes must be copied out first. */
    ring->tail = tail;
    return n;
}
