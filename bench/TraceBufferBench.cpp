// The instruction trace buffer filled to its 10,000,000 PCs in appends of 100,000 (as the trace
// reads deliver them) and read back whole with GetData in blocks of 100,000, next to a plain copy
// of the same 40 MB into a fresh array and back. Prints both times, the ratio and the peak memory.
#include "device/InstTraceBuffer.h"

#include <QtGlobal>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr U32 kBlock = 100000;
constexpr U32 kTotal = 10000000;

} // namespace

int main()
{
    // The buffer writes a debug line per append; the bench times the buffer, not the console.
    qInstallMessageHandler(&Quiet);
    std::vector<U32> source(kTotal);
    for (U32 i = 0; i < kTotal; ++i)
        source[i] = 0x08000000 + 2 * (i % 50000);
    std::vector<U32> back(kTotal);

    // Plain copy: a fresh 40 MB array filled block by block, then copied back.
    const Clock::time_point c0 = Clock::now();
    U32* plain = static_cast<U32*>(std::malloc(size_t(kTotal) * 4));
    for (U32 i = 0; i < kTotal; i += kBlock)
        memcpy(plain + i, source.data() + i, kBlock * 4);
    const Clock::time_point c1 = Clock::now();
    for (U32 i = 0; i < kTotal; i += kBlock)
        memcpy(back.data() + i, plain + i, kBlock * 4);
    const Clock::time_point c2 = Clock::now();
    const bool plainSame = memcmp(back.data(), source.data(), size_t(kTotal) * 4) == 0;
    std::free(plain);
    memset(back.data(), 0, size_t(kTotal) * 4);

    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    buffer->Clear();
    const Clock::time_point t0 = Clock::now();
    U64 added = 0;
    for (U32 i = 0; i < kTotal; i += kBlock)
        added += buffer->AddData(kBlock, source.data() + i);
    const Clock::time_point t1 = Clock::now();
    U64 read = 0;
    for (U32 i = 0; i < kTotal; i += kBlock)
        read += buffer->GetData(i, kBlock, back.data() + i);
    const Clock::time_point t2 = Clock::now();
    const bool same = memcmp(back.data(), source.data(), size_t(kTotal) * 4) == 0;
    const U64 refused = buffer->AddData(kBlock, source.data());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("PCs appended %llu, read back %llu, refused after the limit %llu, capacity %llu, data %s\n",
           (unsigned long long)added, (unsigned long long)read, (unsigned long long)(kBlock - refused),
           (unsigned long long)buffer->capacity, same && plainSame ? "identical" : "DIFFERENT");
    printf("fill:      CInstTraceBuffer %8.2f ms   plain copy %8.2f ms   ratio %.2f\n", Ms(t0, t1),
           Ms(c0, c1), Ms(t0, t1) / Ms(c0, c1));
    printf("read back: GetData          %8.2f ms   plain copy %8.2f ms   ratio %.2f\n", Ms(t1, t2),
           Ms(c1, c2), Ms(t1, t2) / Ms(c1, c2));
    printf("peak memory %.1f MB (source and read-back arrays 80 MB of it)\n", usage.ru_maxrss / 1024.0);
    printf("goal: fill within 100 ms: %s\n", Ms(t0, t1) <= 100.0 ? "met" : "NOT met");
    buffer->Clear();
    return same && plainSame && added == kTotal && read == kTotal ? 0 : 1;
}
