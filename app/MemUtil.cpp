#include "app/MemUtil.h"

#include "app/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

bool StartsBefore(const CAddrRange& a, const CAddrRange& b)
{
    return a.start < b.start;
}

// Sorts by start; ranges of one start may come in any order. A long list is sorted by counting,
// a byte of the start per pass.
void SortByStart(QAddrRanges& ranges)
{
    constexpr qsizetype kCountingFrom = 256;
    if (ranges.size() < kCountingFrom) {
        std::sort(ranges.begin(), ranges.end(), StartsBefore);
        return;
    }
    QAddrRanges sorted(ranges.size());
    for (int shift = 0; shift < 32; shift += 8) {
        qsizetype at[257] = {};
        for (const CAddrRange& r : std::as_const(ranges))
            at[((r.start >> shift) & 0xFF) + 1]++;
        // A pass where every start has the same byte leaves the order as it is.
        if (at[((ranges.first().start >> shift) & 0xFF) + 1] == ranges.size()) continue;
        for (int i = 1; i <= 256; i++)
            at[i] += at[i - 1];
        for (const CAddrRange& r : std::as_const(ranges))
            sorted[at[(r.start >> shift) & 0xFF]++] = r;
        ranges.swap(sorted);
    }
}

} // namespace

void CUtil::MergeAddrRanges(QAddrRanges& ranges, U32 gap)
{
    // Ranges of one start merge whatever their order, so the sort need not be stable.
    SortByStart(ranges);
    // Merged in place: the write position never passes the read position.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < ranges.size();) {
        const U32 start = ranges[i].start;
        U32 end = ranges[i].GetEnd();
        // The reach is computed in 64 bits so a range near the top of memory still absorbs its
        // neighbours.
        for (++i; i < ranges.size() && U64(ranges[i].start) <= U64(end) + gap; ++i)
            end = std::max(end, ranges[i].GetEnd());
        ranges[kept++] = CAddrRange(start, end > start ? end - start : 0);
    }
    ranges.resize(kept);
}

QAddrRanges CUtil::SubtractRanges(const QAddrRanges& ranges, const QAddrRanges& remove)
{
    if (remove.isEmpty()) return ranges;
    QAddrRanges a = ranges;
    std::stable_sort(a.begin(), a.end(), StartsBefore);
    QAddrRanges b = remove;
    MergeAddrRanges(b, 0); // sorted and free of overlaps, so one forward walk serves every range

    QAddrRanges result;
    qsizetype j = 0;
    for (const CAddrRange& r : a) {
        const U32 end = r.GetEnd();
        U32 pos = r.start;
        while (j < b.size() && b[j].GetEnd() <= r.start)
            ++j;
        for (qsizetype k = j; k < b.size() && b[k].start < end && pos < end; ++k) {
            if (b[k].start > pos) result.append(CAddrRange(pos, b[k].start - pos));
            pos = std::max(pos, b[k].GetEnd());
        }
        if (pos < end) result.append(CAddrRange(pos, end - pos));
    }
    // Overlapping input ranges give overlapping pieces that may come out of order.
    std::stable_sort(result.begin(), result.end(), StartsBefore);
    return result;
}

void CUtil::NormalizeMemBlocks(QMemBlocks& blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const CMemBlock& x, const CMemBlock& y) { return x.address < y.address; });
    QMemBlocks result;
    for (qsizetype i = 0; i < blocks.size();) {
        const U32 start = blocks[i].address;
        U64 end = U64(start) + U64(blocks[i].data.size());
        qsizetype last = i + 1;
        for (; last < blocks.size() && U64(blocks[last].address) <= end; ++last)
            end = std::max(end, U64(blocks[last].address) + U64(blocks[last].data.size()));
        if (last == i + 1) {
            const CMemBlock& only = blocks[i];
            result.append(CMemBlock(start, U32(only.data.size()), only.data));
        } else {
            QByteArray bytes(qsizetype(end - start), 0);
            for (qsizetype k = i; k < last; ++k) {
                const QByteArray& d = blocks[k].data;
                if (!d.isEmpty()) memcpy(bytes.data() + (blocks[k].address - start), d.constData(), d.size());
            }
            result.append(CMemBlock(start, U32(bytes.size()), bytes));
        }
        i = last;
    }
    blocks = std::move(result);
}

void CUtil::AddToByteArrayValue(QByteArray& bytes, U64 delta, int n)
{
    if (n < 1 || n > 8) {
        bytes.clear();
        return;
    }
    const U32 have = U32(std::min<qsizetype>(bytes.size(), n));
    const U64 value = ByteOrderLoad(reinterpret_cast<const U8*>(bytes.constData()), have, false) + delta;
    bytes.resize(n);
    ByteOrderStore(reinterpret_cast<U8*>(bytes.data()), value, U32(n), false);
}

bool CUtil::SwapBytes(int width, void* destination, const void* source)
{
    if (!source || !destination || (width != 2 && width != 4 && width != 8)) return false;
    U8 tmp[8];
    memcpy(tmp, source, width);
    std::reverse(tmp, tmp + width);
    memcpy(destination, tmp, width);
    return true;
}

char* CUtil::ToHex(char* destination, U32 value, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = n - 1; i >= 0; --i)
        *destination++ = i < 8 ? digits[(value >> (4 * i)) & 0xF] : '0';
    *destination++ = 0;
    return destination;
}
