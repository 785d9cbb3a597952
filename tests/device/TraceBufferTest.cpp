/*
 * Exercises the two stores that trace and sampling data land in: a growing array of program
 * counters and a fixed-size ring of timestamped samples, the latter also through its underlying
 * byte ring. Sampling tests set a layout first, then feed packed probe records, which are stored
 * widened with 64-bit stamps and read back by index, by time or through the consuming read side.
 * The last test passes a stored record on to expression callbacks and checks the number that comes
 * out. The trace buffer is one shared instance, so its fixture clears it around each test, while
 * the sampling tests build their own buffers.
 */
#include "device/HSSBuffer.h"
#include "device/InstTraceBuffer.h"

#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// ---- Instruction trace buffer -------------------------------------------------------------------

class InstTraceBuffer : public ::testing::Test
{
protected:
    // The singleton outlives each test, and the tests below check absolute counts and capacities,
    // so leftovers from an earlier test would break them. Clearing again afterwards also drops the
    // ten million entries one test stores.
    void SetUp() override { buffer->Clear(); }
    void TearDown() override { buffer->Clear(); }

    // Returns n addresses two bytes apart, so entry i is first + 2 * i: PCs(3) gives 0x08000000,
    // 0x08000002 and 0x08000004. A caller can tell from a value which input position it came from.
    static std::vector<U32> PCs(U32 n, U32 first = 0x08000000)
    {
        std::vector<U32> pcs(n);
        for (U32 i = 0; i < n; ++i)
            pcs[i] = first + 2 * i;
        return pcs;
    }

    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
};

// Below the limit the array grows as soon as it is full, not at the next append, so capacity stays
// above count: reaching 8 of 8 already gives 16. The empty append must change neither number.
TEST_F(InstTraceBuffer, CapacityDoublesFromFour)
{
    struct STEP
    {
        U32 append;
        U64 count;
        U64 capacity;
    };
    // 3 PCs give 4 entries; 2 more reach 5 and double to 8; filling 8 doubles again.
    const STEP steps[] = {{3, 3, 4}, {2, 5, 8}, {3, 8, 16}, {0, 8, 16}, {9, 17, 32}};
    for (const STEP& step : steps) {
        // One element more than is appended, so the step with 0 PCs still passes a pointer to real
        // storage.
        const std::vector<U32> pcs = PCs(step.append + 1);
        EXPECT_EQ(buffer->AddData(step.append, pcs.data()), step.append);
        EXPECT_EQ(buffer->count, step.count);
        EXPECT_EQ(buffer->capacity, step.capacity);
    }
    // Index 3 is the first PC of the second append, which starts again at 0x08000000. Finding it
    // right behind the first three shows that growing kept the order and left no gap.
    EXPECT_EQ(buffer->PCs[3], 0x08000000u);
    EXPECT_EQ(buffer->PCs[4], 0x08000002u);
}

// The copied number is the smaller of n and what is stored from start on: start 18 with n 10
// leaves 20 - 18 = 2. A start at the count gives 0.
TEST_F(InstTraceBuffer, GetDataIsClampedToTheStoredPCs)
{
    const std::vector<U32> pcs = PCs(20);
    ASSERT_EQ(buffer->AddData(20, pcs.data()), 20u);
    struct CASE
    {
        U32 start;
        U32 n;
        U32 copied;
    };
    // With start 19 and n 0xFFFFFFFF, a 32-bit start + n would wrap to 18, below the count, so the
    // clamp must not depend on that sum.
    const CASE cases[] = {{18, 10, 2}, {0, 20, 20}, {5, 1, 1}, {19, 0xFFFFFFFF, 1}, {20, 1, 0}, {3, 0, 0}};
    for (const CASE& c : cases) {
        std::vector<U32> out(25, 0xEEEEEEEE);
        EXPECT_EQ(buffer->GetData(c.start, c.n, out.data()), c.copied) << c.start << "," << c.n;
        for (U32 i = 0; i < c.copied; ++i)
            EXPECT_EQ(out[i], pcs[c.start + i]);
        // The element after the last copied one must still hold the fill value, which catches a
        // copy that runs over. The 25 slots leave room for this check even when all 20 PCs are
        // copied.
        EXPECT_EQ(out[c.copied], 0xEEEEEEEE);
    }
    buffer->Clear();
    EXPECT_EQ(buffer->count, 0u);
    EXPECT_EQ(buffer->capacity, 0u);
    EXPECT_EQ(buffer->PCs, nullptr);
}

// Filled to one below the limit, 5 more PCs store 1; after that nothing is taken.
TEST_F(InstTraceBuffer, StopsAtTenMillionPCs)
{
    const std::vector<U32> block = PCs(100000);
    for (U32 i = 0; i < 99; ++i)
        ASSERT_EQ(buffer->AddData(100000, block.data()), 100000u);
    // 99 blocks of 100,000 plus 99,999 make 9,999,999, one below the limit.
    ASSERT_EQ(buffer->AddData(99999, block.data()), 99999u);
    EXPECT_EQ(buffer->count, 9999999u);
    const std::vector<U32> five = PCs(5, 0x09000000);
    EXPECT_EQ(buffer->AddData(5, five.data()), 1u);
    EXPECT_EQ(buffer->count, CInstTraceBuffer::kMaxPCs);
    // Doubling from 4 passes 8,388,608 and would next reach 16,777,216, so this equality shows
    // that the last growth is cut to the limit.
    EXPECT_EQ(buffer->capacity, CInstTraceBuffer::kMaxPCs);
    EXPECT_EQ(buffer->PCs[9999999], 0x09000000u);
    EXPECT_EQ(buffer->AddData(5, five.data()), 0u);
    U32 last[2];
    EXPECT_EQ(buffer->GetData(U32(buffer->count - 2), 10, last), 2u);
    // Index 9,999,998 was written by the short append of 99,999 PCs, whose last element is
    // block[99998]. The entry after it is the single PC taken from the batch of five.
    EXPECT_EQ(last[0], block[99998]);
    EXPECT_EQ(last[1], 0x09000000u);
}

// ---- Sample ring --------------------------------------------------------------------------------

// Probe records of the layout {U32 a, U16 b}: a U32 stamp and 6 value bytes.
std::vector<U8> ProbeRecords(const std::vector<U32>& stamps, U32 firstValue = 0)
{
    // Fields are copied one by one to offsets 0, 4 and 8, which keeps the record at 10 bytes
    // without struct padding. The value rises by one per record from firstValue, so it identifies
    // the record after it has moved through the ring. The 16-bit field is derived from it and can
    // be checked on its own.
    std::vector<U8> bytes;
    U32 value = firstValue;
    for (U32 stamp : stamps) {
        U8 record[10];
        const U16 half = U16(value ^ 0xA5A5);
        memcpy(record, &stamp, 4);
        memcpy(record + 4, &value, 4);
        memcpy(record + 8, &half, 2);
        bytes.insert(bytes.end(), record, record + 10);
        ++value;
    }
    return bytes;
}

// Reads the first item's four bytes. An index without a record gives 0, which is also what a
// stored value of 0 gives, so callers need to know that the record exists.
U32 ValueOf(const CHSSBuffer& buffer, U64 index)
{
    const CHSSBuffer::RECORD record = buffer.GetRecord(index);
    U32 value = 0;
    if (record.values) memcpy(&value, record.values, 4);
    return value;
}

// The ranges add up to 6 value bytes. With a 4-byte stamp an input record takes 10 bytes, and with
// the widened 8-byte stamp a stored one takes 14; the sizes in the tests below follow from these
// two numbers.
const QAddrRanges kItems = {CAddrRange(0x20000000, 4), CAddrRange(0x20000010, 2)};

TEST(HSSBuffer, LayoutOfFourAndTwoBytes)
{
    CHSSBuffer buffer;
    EXPECT_EQ(buffer.GetCapacity(), 16000000u);
    EXPECT_EQ(buffer.GetCount(), 0u);
    // Nothing is stored before there is a layout.
    const std::vector<U8> input = ProbeRecords({1, 2});
    EXPECT_EQ(buffer.AddData(input.data(), U32(input.size())), 0u);

    buffer.SetSymbols(kItems);
    const CHSSBuffer::LAYOUT layout = buffer.GetLayout();
    EXPECT_EQ(layout.recordSize, 14u);
    EXPECT_EQ(layout.items, kItems);
    // The ring is cut to whole records, so none is split at its end: 16,000,000 / 14 is 1,142,857
    // slots, and 1,142,857 * 14 = 15,999,998.
    EXPECT_EQ(buffer.allocatedSize, 15999998u);
    EXPECT_EQ(buffer.GetCapacity(), 15999998u);
    EXPECT_EQ(buffer.GetCapacity() / 14, 1142857u);
    // Input records are 10 bytes long: 25 bytes hold 2 whole ones, stored widened.
    EXPECT_EQ(buffer.AddData(input.data(), 25), 28u);
    EXPECT_EQ(buffer.GetCount(), 2u);
    EXPECT_EQ(buffer.GetTimestamp(1), 2u);
    const CHSSBuffer::RECORD record = buffer.GetRecord(1);
    EXPECT_EQ(record.recordSize, 14u);
    EXPECT_EQ(record.items, kItems);
    U16 half;
    // The values pointer starts behind the 8-byte stamp, so offset 4 is the second item, right
    // after the 4-byte first one.
    memcpy(&half, record.values + 4, 2);
    EXPECT_EQ(half, U16(1 ^ 0xA5A5));
    // The same layout again keeps the records; another shrinks from the current size and empties.
    buffer.SetSymbols(kItems);
    EXPECT_EQ(buffer.GetCount(), 2u);
    buffer.SetSymbols({CAddrRange(0x20000000, 4)});
    EXPECT_EQ(buffer.GetLayout().recordSize, 12u);
    EXPECT_EQ(buffer.allocatedSize, 15999996u);
    EXPECT_EQ(buffer.GetCount(), 0u);
}

// A stamp lower than the one before it counts as one wrap and adds 2^32 to it and to those that
// follow; an equal stamp does not. The second case puts the wrap between two reads, so the last
// stamp and the wrap count must survive from one AddData call to the next. The last case shows
// that the size of the drop does not matter: 0xFFFFFFFF followed by 0x7FFFFFFF gives 0x17FFFFFFF.
TEST(HSSBuffer, StampsWidenAcrossTheWrap)
{
    struct CASE
    {
        std::vector<std::vector<U32>> reads; // the 32-bit stamps of each read
        std::vector<U64> stored;
    };
    const CASE cases[] = {
        {{{0xFFFFFFF0, 0x10}}, {0xFFFFFFF0, 0x100000010}},
        {{{0xFFFFFFF0}, {0x10}}, {0xFFFFFFF0, 0x100000010}},
        {{{5, 0xFFFFFFFF, 3}}, {5, 0xFFFFFFFF, 0x100000003}},
        {{{0x80000000, 0xFFFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}},
         {0x80000000, 0xFFFFFFFF, 0x17FFFFFFF, 0x17FFFFFFF}},
    };
    for (const CASE& c : cases) {
        // A new buffer per case, since wraps counted in one case would raise the stamps of the
        // next.
        CHSSBuffer buffer;
        buffer.SetSymbols(kItems);
        for (const std::vector<U32>& read : c.reads) {
            const std::vector<U8> input = ProbeRecords(read);
            EXPECT_EQ(buffer.AddData(input.data(), U32(input.size())), read.size() * 14);
        }
        std::vector<U64> stored;
        for (U64 i = 0; i < buffer.GetCount(); ++i)
            stored.push_back(buffer.GetTimestamp(i));
        EXPECT_EQ(stored, c.stored);
    }
}

TEST(HSSBuffer, DroppedInputAndLookupsPastTheData)
{
    CHSSBuffer buffer;
    buffer.SetSymbols(kItems);
    // 71,429 input records widen to 1,000,006 bytes: dropped whole.
    const std::vector<U8> big(714290, 0);
    EXPECT_EQ(buffer.AddData(big.data(), U32(big.size())), 0u);
    EXPECT_EQ(buffer.AddData(nullptr, 10), 0u);
    // Nine bytes are less than one 10-byte input record, so nothing is stored.
    EXPECT_EQ(buffer.AddData(big.data(), 9), 0u);
    EXPECT_EQ(buffer.GetCount(), 0u);
    // 71,428 records give 999,992 bytes: kept.
    EXPECT_EQ(buffer.AddData(big.data(), 714280), 999992u);
    EXPECT_EQ(buffer.GetCount(), 71428u);
    EXPECT_EQ(buffer.GetLastIndex(), 71427u);
    // Index 71,428 equals the count and is therefore the first invalid one. Lookups there answer
    // with zero, null and an empty list.
    EXPECT_EQ(buffer.GetTimestamp(71428), 0u);
    const CHSSBuffer::RECORD none = buffer.GetRecord(71428);
    EXPECT_EQ(none.values, nullptr);
    EXPECT_EQ(none.recordSize, 0u);
    EXPECT_TRUE(none.items.isEmpty());
}

// More records than slots: the count stays at the slots, index 0 is the oldest survivor and the
// stamps rise from it to the newest.
TEST(HSSBuffer, OverwritesTheOldestRecords)
{
    CHSSBuffer buffer;
    buffer.SetSymbols(kItems);
    // A thousand records more than there are slots, so records 0 to 999 are overwritten and index
    // 0 ends up at value 1000.
    const U64 slotCount = buffer.GetCapacity() / 14;
    const U64 total = slotCount + 1000;
    U64 written = 0;
    U32 stamp = 0xFFF00000;
    while (written < total) {
        // Blocks of 50,000 widen to 700,000 bytes, which stays under the size at which AddData
        // drops its input whole.
        const U32 n = U32(std::min<U64>(50000, total - written));
        std::vector<U32> stamps(n);
        // The 32-bit stamp wraps after about 149,800 records, so the survivors span the wrap and
        // the 64-bit checks below cover widening and overwriting together.
        for (U32& s : stamps)
            s = (stamp += 7);
        const std::vector<U8> input = ProbeRecords(stamps, U32(written));
        ASSERT_EQ(buffer.AddData(input.data(), U32(input.size())), U64(n) * 14);
        written += n;
    }
    EXPECT_EQ(buffer.GetCount(), slotCount);
    EXPECT_EQ(buffer.GetFirstIndex(), 0u);
    EXPECT_EQ(buffer.GetLastIndex(), slotCount - 1);
    EXPECT_EQ(ValueOf(buffer, 0), 1000u);
    EXPECT_EQ(ValueOf(buffer, slotCount - 1), U32(total - 1));
    const U64 first = buffer.GetTimestamp(0);
    // Record k carries the start plus 7 * (k + 1), because the stamp is raised before it is
    // stored; the oldest survivor is k = 1000.
    EXPECT_EQ(first, 0xFFF00000ull + 7 * 1001);
    for (U64 i = 1; i < slotCount; i += 997)
        EXPECT_EQ(buffer.GetTimestamp(i), first + 7 * i);
    EXPECT_EQ(buffer.GetTimestamp(slotCount - 1), first + 7 * (slotCount - 1));
    // The read side has kept the newest capacity's worth unread.
    EXPECT_EQ(buffer.GetUnreadBytes(), buffer.GetCapacity());
    // Equal positions also occur when everything has been read, so the unread byte count is what
    // tells a full ring from a drained one.
    EXPECT_EQ(buffer.GetReadPosition(), buffer.writePosition);
}

// The search gives the first record whose stamp is not below the time and writes that stamp back:
// 250 finds index 2 and becomes 300. Past the newest stamp the index equals the count and the time
// becomes 0, so the index must be checked before it is used.
TEST(HSSBuffer, FindSampleByTime)
{
    CHSSBuffer buffer;
    buffer.SetSymbols(kItems);
    const std::vector<U8> input = ProbeRecords({100, 200, 300, 400, 500});
    ASSERT_EQ(buffer.AddData(input.data(), U32(input.size())), 70u);
    struct CASE
    {
        U64 time;
        U64 index;
        U64 timeAfter;
    };
    const CASE cases[] = {{100, 0, 100}, {300, 2, 300}, {500, 4, 500}, {250, 2, 300},
                          {50, 0, 100},  {101, 1, 200}, {501, 5, 0}};
    for (const CASE& c : cases) {
        U64 time = c.time;
        EXPECT_EQ(buffer.FindSampleByTime(&time), c.index) << c.time;
        EXPECT_EQ(time, c.timeAfter) << c.time;
    }
    CHSSBuffer empty;
    U64 time = 7;
    EXPECT_EQ(empty.FindSampleByTime(&time), 0u);
}

TEST(HSSBuffer, ReadSideConsumesWholeRecords)
{
    CHSSBuffer buffer;
    buffer.SetSymbols(kItems);
    const std::vector<U8> input = ProbeRecords({1, 2, 3});
    buffer.AddData(input.data(), U32(input.size()));
    EXPECT_EQ(buffer.GetUnreadBytes(), 42u);
    EXPECT_EQ(buffer.ConsumeRecords(2), 2u);
    EXPECT_EQ(buffer.GetReadPosition(), 28u);
    EXPECT_EQ(buffer.GetUnreadBytes(), 14u);
    // Only one record is left, so a request for five is cut to one and the return value reports
    // it.
    EXPECT_EQ(buffer.ConsumeRecords(5), 1u);
    EXPECT_EQ(buffer.GetUnreadBytes(), 0u);
    // Consuming does not change what is stored; emptying does.
    EXPECT_EQ(buffer.GetCount(), 3u);
    buffer.Empty();
    EXPECT_EQ(buffer.GetCount(), 0u);
    EXPECT_EQ(buffer.GetReadPosition(), 0u);
    EXPECT_EQ(buffer.totalWritten, 0u);
    EXPECT_EQ(buffer.GetLayout().recordSize, 14u);
}

TEST(RingBuffer, WriteWrapsAndKeepsTheOldestPosition)
{
    CRingBuffer ring(10);
    const U8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(ring.Write(nullptr, 3), 0u);
    EXPECT_EQ(ring.Write(bytes, 6), 6u);
    EXPECT_EQ(ring.oldestPosition, 0u);
    // Four bytes fill positions 6 to 9 and the remaining two, 11 and 12, land on 0 and 1. The
    // oldest byte is then at the next write position, 2.
    EXPECT_EQ(ring.Write(bytes + 6, 6), 6u);
    EXPECT_EQ(ring.writePosition, 2u);
    EXPECT_EQ(ring.fill, 10u);
    EXPECT_EQ(ring.oldestPosition, 2u);
    EXPECT_EQ(ring.totalWritten, 12u);
    EXPECT_EQ(std::vector<U8>(ring.data.get(), ring.data.get() + 10),
              (std::vector<U8>{11, 12, 3, 4, 5, 6, 7, 8, 9, 10}));
    // More than the capacity at once: the first capacity's worth.
    EXPECT_EQ(ring.Write(bytes, 13), 10u);
    EXPECT_EQ(ring.writePosition, 2u);
    EXPECT_EQ(std::vector<U8>(ring.data.get(), ring.data.get() + 10),
              (std::vector<U8>{9, 10, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// A new ring reads zeros, and emptying zeroes whatever was written since: a part, a part after
// an earlier emptying, or everything after a wrap.
TEST(RingBuffer, StartsAndEmptiesToZeros)
{
    const std::vector<U8> zeros(10, 0);
    CRingBuffer ring(10);
    const auto contents = [&] { return std::vector<U8>(ring.data.get(), ring.data.get() + 10); };
    EXPECT_EQ(contents(), zeros);
    const U8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // After the 3 bytes written first, 4 more leave the ring part full, 7 fill it exactly, and 13
    // are cut to 10 and run past its end.
    for (const U64 n : {U64(4), U64(7), U64(13)}) {
        ring.Write(bytes, 3);
        ring.Write(bytes, n);
        ring.Empty();
        EXPECT_EQ(contents(), zeros) << n;
        EXPECT_EQ(ring.fill, 0u);
        EXPECT_EQ(ring.writePosition, 0u);
    }
}

// ---- Values through the expression evaluator ----------------------------------------------------

// Stands in for the evaluator: the "expression" names the item whose bytes it reads and how it
// types the result.
struct FAKE_EXPRESSION
{
    // Tests pass a pointer to this struct cast to CExpression*, which works only as long as
    // nothing but the two callbacks below looks behind it.
    U32 address;
    HSS_EVAL_RESULT type;
    int evaluateResult = 0;
};

// The first callback evaluates and leaves its result in the expression's own type field, the
// second hands that field out, so they have to be called in this order on the same object.
const HSS_EXPRESSION_CALLS kFakeCalls = {
    [](CExpression* expr, const QAddrRanges& items, const U8* values, U32 recordSize) {
        FAKE_EXPRESSION* e = reinterpret_cast<FAKE_EXPRESSION*>(expr);
        // Reset first, so a failed evaluation does not leave the size of an earlier result behind.
        e->type.valueSize = 0;
        if (e->evaluateResult != 0 || !values) return e->evaluateResult ? e->evaluateResult : 1;
        // Values lie packed in item order, so an item's offset is the sum of the sizes before it:
        // in the test below, address 0x300 is at 4 + 2 = 6.
        U32 offset = 0;
        for (const CAddrRange& item : items) {
            if (item.start == e->address) {
                const U32 size = std::min<U32>(item.size, 8);
                EXPECT_LE(offset + size, recordSize - 8);
                memset(e->type.value, 0, 8);
                memcpy(e->type.value, values + offset, size);
                e->type.valueSize = e->type.pointerLevel ? 4 : item.size;
                U64 raw = 0;
                memcpy(&raw, values + offset, size);
                e->type.asU64 = raw;
                // Sign extension depends on the item's width: the two bytes 0xFFFE become -2, not
                // 65534.
                e->type.asI64 = size == 2 ? I64(I16(raw)) : size == 4 ? I64(I32(raw)) : I64(raw);
                e->type.i64Ok = e->type.u64Ok = size == 1 || size == 2 || size == 4 || size == 8;
                e->type.address = raw;
                return 0;
            }
            offset += item.size;
        }
        return 1;
    },
    [](CExpression* expr, HSS_EVAL_RESULT* out) {
        *out = reinterpret_cast<FAKE_EXPRESSION*>(expr)->type;
        return true;
    },
};

// One stored record is read under different types, so the same bytes have to give different
// numbers: 0xFFFFFFFE is 4294967294 unsigned and -2 signed. Failures and a type that does not fit
// the item's size give 0.0.
TEST(HSSBufferValue, ConvertsTheResultSymbolByItsType)
{
    CHSSBuffer::SetExpressionCalls(&kFakeCalls);
    CHSSBuffer buffer;
    const QAddrRanges items = {CAddrRange(0x100, 4), CAddrRange(0x200, 2), CAddrRange(0x300, 8),
                               CAddrRange(0x400, 4)};
    buffer.SetSymbols(items);
    // One probe record: stamp, float 1.5, I16 -2, double -0.25, U32 0xFFFFFFFE.
    U8 record[4 + 18];
    const U32 stamp = 9;
    const float f = 1.5f;
    const I16 s = -2;
    const double d = -0.25;
    const U32 u = 0xFFFFFFFE;
    memcpy(record, &stamp, 4);
    memcpy(record + 4, &f, 4);
    memcpy(record + 8, &s, 2);
    memcpy(record + 10, &d, 8);
    memcpy(record + 18, &u, 4);
    // The input is 4 + 18 = 22 bytes, and the widened stamp makes it 26 stored ones.
    ASSERT_EQ(buffer.AddData(record, sizeof(record)), 26u);

    struct CASE
    {
        const char* name;
        FAKE_EXPRESSION expr;
        U64 index;
        double value;
    };
    auto typed = [](int basicType, bool isSigned, int pointerLevel = 0) {
        HSS_EVAL_RESULT r;
        r.basicType = basicType;
        r.isSigned = isSigned;
        r.pointerLevel = pointerLevel;
        return r;
    };
    const CASE cases[] = {
        {"float", {0x100, typed(135, true)}, 0, 1.5},
        {"signed short", {0x200, typed(3, true)}, 0, -2.0},
        {"double", {0x300, typed(6, true)}, 0, -0.25},
        {"unsigned int", {0x400, typed(8, false)}, 0, 4294967294.0},
        {"signed int", {0x400, typed(8, true)}, 0, -2.0},
        {"pointer to float gives its address", {0x400, typed(135, false, 1)}, 0, 4294967294.0},
        {"two-byte float is no value", {0x200, typed(135, true)}, 0, 0.0},
        {"evaluation fails", {0x100, typed(135, true), 5}, 0, 0.0},
        {"record past the data, not connected: evaluated without a sample",
         {0x100, typed(135, true)},
         1,
         0.0},
    };
    for (const CASE& c : cases) {
        // A copy, because evaluating writes the result into the expression and the cases are
        // const.
        FAKE_EXPRESSION expr = c.expr;
        EXPECT_EQ(buffer.GetValue(c.index, reinterpret_cast<CExpression*>(&expr)), c.value) << c.name;
    }
    // The callbacks are set for the whole class, so they are taken out again here. Without them
    // even record 0, which gave 1.5 above for the same expression, yields 0.0.
    CHSSBuffer::SetExpressionCalls(nullptr);
    FAKE_EXPRESSION expr{0x100, typed(135, true)};
    EXPECT_EQ(buffer.GetValue(0, reinterpret_cast<CExpression*>(&expr)), 0.0);
}

} // namespace
