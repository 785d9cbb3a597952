/*
 * Turns the probe's sampling records into wider records with 64-bit stamps, stores them in a ring
 * and serves them by an index that starts at the oldest. The layout comes first: until SetSymbols
 * has set a record size, AddData stores nothing. The base ring's write position decides which slot
 * holds index 0, while unreadBytes and readPosition follow a consumer separately. Values are not
 * kept as numbers; GetValue passes a record's bytes to the installed evaluator on each call.
 */
#include "device/HSSBuffer.h"

#include "device/Device.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<const HSS_EXPRESSION_CALLS*> g_expressionCalls{nullptr};

constexpr int kBasicTypeDouble = 6;
constexpr int kBasicTypeFloat = 135;
constexpr U32 kProbeStampSize = 4;
constexpr U32 kStampSize = 8;

} // namespace

void CHSSBuffer::SetExpressionCalls(const HSS_EXPRESSION_CALLS* calls)
{
    g_expressionCalls.store(calls);
}

CHSSBuffer::CHSSBuffer() : CRingBuffer(kSize) {}

U64 CHSSBuffer::GetCapacity() const
{
    // With 12-byte records an area of 16000000 bytes counts as 15999996, so no record straddles
    // the end of the ring.
    return recordSize ? allocatedSize / recordSize * recordSize : allocatedSize;
}

void CHSSBuffer::SetSymbols(const QAddrRanges& newItems)
{
    items = newItems;
    // Summed in 64 bits, so large item sizes cannot wrap to a small total that would seem to fit.
    U64 size = kStampSize;
    for (const CAddrRange& item : items)
        size += item.size;
    // The record must fit the area at least once; a larger layout leaves the ring unusable.
    recordSize = size <= allocatedSize ? U32(size) : 0;
    if (recordSize == 0) return;
    if (allocatedSize % recordSize != 0) Resize(allocatedSize);
}

int CHSSBuffer::Resize(U64 size)
{
    const U64 newSize = recordSize ? size / recordSize * recordSize : size;
    if (newSize == 0) return -1;
    // Allocated before the old area is released, so a failure leaves the ring as it was.
    Items fresh = AllocateZeroed(newSize);
    if (!fresh) return -1;
    data = std::move(fresh);
    allocatedSize = newSize;
    writtenEnd = 0;
    Empty();
    return 0;
}

U64 CHSSBuffer::AddData(const U8* input, U32 size)
{
    if (!input || size == 0 || recordSize < kProbeStampSize + 1) return 0;
    // A probe record is 4 bytes shorter than a stored one. With 4 value bytes, 20 input bytes make
    // two 8-byte records, stored as 24 bytes; the last 4 input bytes are ignored.
    const U32 inSize = recordSize - kProbeStampSize;
    const U64 n = size / inSize;
    if (n == 0 || n * recordSize >= kMaxStaging) return 0;
    // Each 32-bit stamp continues the newest stored one: the probe's counter may have wrapped.
    U64 stamp = GetCount() ? GetTimestamp(GetCount() - 1) : 0;
    U32 previous = U32(stamp);
    std::vector<U8> staging(n * recordSize);
    for (U64 i = 0; i < n; ++i) {
        const U8* in = input + i * inSize;
        U8* out = staging.data() + i * recordSize;
        U32 t;
        memcpy(&t, in, sizeof(t));
        // The unsigned difference survives a counter wrap: from 0xFFFFFFF0 to 0x10 it adds 0x20.
        // This holds while neighbouring records are less than 2^32 counts apart.
        stamp += U32(t - previous);
        previous = t;
        memcpy(out, &stamp, kStampSize);
        memcpy(out + kStampSize, in + kProbeStampSize, inSize - kProbeStampSize);
    }
    const U64 written = Write(staging.data(), staging.size());
    unreadBytes += written;
    // The consumer fell a whole ring behind and its oldest unread records are overwritten.
    // Everything stored is now unread, starting at the write position, where the oldest record
    // lies.
    if (unreadBytes > GetCapacity()) {
        unreadBytes = GetCapacity();
        readPosition = writePosition;
    }
    return written;
}

U64 CHSSBuffer::GetSlotCount() const
{
    return recordSize ? GetCapacity() / recordSize : 0;
}

U64 CHSSBuffer::GetCount() const
{
    return std::min(GetRecordsWritten(), GetSlotCount());
}

U64 CHSSBuffer::GetOldestSlot() const
{
    return GetRecordsWritten() < GetSlotCount() ? 0 : writePosition / recordSize;
}

U64 CHSSBuffer::GetFirstIndex() const
{
    const U64 slotCount = GetSlotCount();
    if (slotCount == 0) return 0;
    // Turns a slot into an index. With 10 slots and the oldest in slot 7, slot 2 is index 5;
    // adding slotCount first keeps the unsigned difference from going below zero.
    return (oldestPosition / recordSize + slotCount - GetOldestSlot()) % slotCount;
}

U64 CHSSBuffer::GetFirstUnreadIndex() const
{
    const U64 count = GetCount();
    const U64 unread = recordSize ? std::min(unreadBytes / recordSize, count) : 0;
    // Unread records are the newest ones: with 100 stored and 30 unread, the first unread index is
    // 70.
    return count - unread;
}

U64 CHSSBuffer::GetLastIndex() const
{
    const U64 count = GetCount();
    return count ? count - 1 : 0;
}

I64 CHSSBuffer::GetRecordOffset(U64 index) const
{
    const U64 slotCount = GetSlotCount();
    if (recordSize == 0 || index >= slotCount || index >= GetRecordsWritten()) return -1;
    const U64 offset = (GetOldestSlot() + index) % slotCount * recordSize;
    if (offset + kStampSize >= GetCapacity()) return -1;
    return I64(offset);
}

U64 CHSSBuffer::GetTimestamp(U64 index) const
{
    const I64 offset = GetRecordOffset(index);
    if (offset < 0) return 0;
    U64 stamp;
    // Copied because a record may start at an offset that is not aligned for a U64.
    memcpy(&stamp, data.get() + offset, sizeof(stamp));
    return stamp;
}

CHSSBuffer::RECORD CHSSBuffer::GetRecord(U64 index) const
{
    const I64 offset = GetRecordOffset(index);
    if (offset < 0) return {};
    // The values point into the ring, so later writes can change them and Resize invalidates them.
    // The size passed still includes the 8 stamp bytes in front of them.
    return {items, data.get() + offset + kStampSize, recordSize};
}

double CHSSBuffer::GetValue(U64 index, CExpression* expr) const
{
    const RECORD record = GetRecord(index);
    // Without a connection a missing record does not end here: the evaluator then gets null
    // values, no items and size 0.
    if (!record.values && CDevice::GetInstance()->IsConnected()) return 0.0;
    const HSS_EXPRESSION_CALLS* calls = g_expressionCalls.load();
    if (!expr || !calls || !calls->evaluate || !calls->getResult) return 0.0;
    if (calls->evaluate(expr, record.items, record.values, record.recordSize) != 0) return 0.0;
    HSS_EVAL_RESULT result;
    if (!calls->getResult(expr, &result) || result.valueSize == 0) return 0.0;
    if (result.basicType == kBasicTypeDouble || result.basicType == kBasicTypeFloat) {
        if (result.pointerLevel > 0) return double(result.address);
        if (result.valueSize >= 8) {
            double value;
            memcpy(&value, result.value, sizeof(value));
            return value;
        }
        if (result.valueSize >= 4) {
            float value;
            memcpy(&value, result.value, sizeof(value));
            return value;
        }
        return 0.0;
    }
    if (result.isSigned) return result.i64Ok ? double(result.asI64) : 0.0;
    return result.u64Ok ? double(result.asU64) : 0.0;
}

U64 CHSSBuffer::FindSampleByTime(U64* time) const
{
    if (!time) return 0;
    U64 hi = std::min<U64>(GetCount(), 0xFFFFFFFF);
    U64 hiStamp = 0;
    U64 lo = 0;
    U64 loStamp = 0;
    // Halves the range between lo and hi. For stamps 10, 20, 30, 40 and time 25, hi moves to index
    // 2 and lo to index 1, so the result is index 2 with *time set to 30.
    for (U64 h = hi; h >= 1; h /= 2) {
        const U64 mid = (lo + hi) / 2;
        if (hiStamp == *time) break;
        const U64 stamp = GetTimestamp(mid);
        if (stamp >= *time) {
            hi = mid;
            hiStamp = stamp;
        } else {
            lo = mid;
            loStamp = stamp;
        }
    }
    // A stamp stored in loStamp is below *time, so this matches only a *time of 0 and returns
    // index 0.
    if (loStamp == *time) return lo;
    *time = hiStamp;
    return hi;
}

U64 CHSSBuffer::ConsumeRecords(U64 n)
{
    const U64 capacity = GetCapacity();
    if (recordSize == 0 || capacity == 0) return 0;
    const U64 taken = std::min(n, unreadBytes / recordSize);
    // The capacity is a multiple of the record size, so the wrapped position still falls on a
    // record start.
    readPosition = (readPosition + taken * recordSize) % capacity;
    unreadBytes -= taken * recordSize;
    return taken;
}

void CHSSBuffer::Empty()
{
    CRingBuffer::Empty();
    unreadBytes = 0;
    readPosition = 0;
}
