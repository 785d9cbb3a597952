/* Control block of the real-time terminal (KVT) in target RAM. Shared by the target-side
 * code (probe/target/kvt.c), the simulated target, the GDB backend and the host side of
 * the probe layer, so it is plain C. All words are 32-bit little-endian.
 *
 *   offset  size  field
 *   0       16    signature "ZELVO KVT CB v1" with its NUL; written last by the target
 *   16      4     number of channels (1 to KVT_MAX_CHANNELS)
 *   20      4     reserved, 0
 *   24      32*n  channels: up ring (target to host) at +0, down ring (host to target) at +16
 *
 * A ring is {buffer address, size, head, tail}: the producer writes bytes at head and then
 * advances head, the consumer reads from tail and then advances tail, both modulo size.
 * head == tail means empty; the producer always leaves one byte free. The target is the
 * producer of the up ring and the consumer of the down ring; the host the other way round. */
#ifndef ZELVO_PROBE_KVT_LAYOUT_H
#define ZELVO_PROBE_KVT_LAYOUT_H

#include <stdint.h>

#define KVT_CONTROL_BLOCK_SYMBOL "_HALVIK_KVT"
#define KVT_SIGNATURE "ZELVO KVT CB v1"
#define KVT_SIGNATURE_SIZE 16u
#define KVT_MAX_CHANNELS 16u

#define KVT_OFF_NUM_CHANNELS 16u
#define KVT_OFF_CHANNELS 24u
#define KVT_CHANNEL_SIZE 32u
#define KVT_CHANNEL_OFF_UP 0u
#define KVT_CHANNEL_OFF_DOWN 16u

#define KVT_RING_SIZE 16u
#define KVT_RING_OFF_BUFFER 0u
#define KVT_RING_OFF_SIZE 4u
#define KVT_RING_OFF_HEAD 8u
#define KVT_RING_OFF_TAIL 12u

#ifndef KVT_TARGET_CHANNELS
#define KVT_TARGET_CHANNELS 1
#endif

typedef struct KVT_RING
{
    uint32_t buffer;
    uint32_t size;
    volatile uint32_t head;
    volatile uint32_t tail;
} KVT_RING;

typedef struct KVT_CHANNEL
{
    KVT_RING up;
    KVT_RING down;
} KVT_CHANNEL;

typedef struct KVT_CONTROL_BLOCK
{
    char signature[KVT_SIGNATURE_SIZE];
    uint32_t numChannels;
    uint32_t reserved;
    KVT_CHANNEL channel[KVT_TARGET_CHANNELS];
} KVT_CONTROL_BLOCK;

#endif
