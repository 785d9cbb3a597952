/*
 * Passes console lines from printing threads to one draining thread through a fixed ring of
 * records. Print fills the slot at the write position under the ring lock; Take walks the read
 * position without a lock. Each slot's used flag hands it over: set after filling, cleared after
 * copying. When the next slot is still in use, the new line is dropped and counted.
 */
#include "app/ConsoleLines.h"

#include <QByteArray>

#include <cstring>
#include <mutex>

namespace {

// 268 KB: constinit keeps its set-up out of the start-up (see ConsoleOutputRecord).
constinit ConsoleOutputRecord g_ring[CConsoleLines::kRecordCount];
std::mutex g_ringMutex;
int g_writePos = 0;            // under g_ringMutex
std::atomic<int> g_readPos{0}; // the draining thread's own
std::atomic<U32> g_dropped{0};
std::atomic<bool> g_windowConstructed{false};

} // namespace

QByteArray CConsoleLines::ToRecordText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kTextBytes) return bytes;
    // A three-byte character starting at byte 511 has a continuation byte at 512, so the cut moves
    // to 511 and the whole character goes.
    int cut = kTextBytes;
    // Back off over continuation bytes (10xxxxxx) so the cut lands before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

void CConsoleLines::Print(const QString& text, U32 colour, bool flag)
{
    if (text.isEmpty()) return;
    const QByteArray bytes = ToRecordText(text);

    std::lock_guard<std::mutex> lock(g_ringMutex);
    ConsoleOutputRecord& slot = g_ring[g_writePos];
    if (slot.used.load(std::memory_order_acquire)) {
        // The drain has not freed this slot yet: the ring is full.
        g_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    g_writePos = (g_writePos + 1) % kRecordCount;
    slot.newParagraph = 1;
    slot.fixedPitch = flag ? 1 : 0;
    std::memcpy(slot.text, bytes.constData(), static_cast<size_t>(bytes.size()));
    slot.text[bytes.size()] = 0;
    slot.colour = colour;
    slot.used.store(1, std::memory_order_release);
}

QList<CConsoleLines::Line> CConsoleLines::Take(int max)
{
    QList<Line> out;
    int pos = g_readPos.load(std::memory_order_relaxed);
    while (out.size() < max) {
        ConsoleOutputRecord& slot = g_ring[pos];
        if (!slot.used.load(std::memory_order_acquire)) break;
        out.append({QString::fromUtf8(slot.text), slot.colour, slot.fixedPitch != 0});
        // Freed only after the copy; from here on a writer may overwrite the text.
        slot.used.store(0, std::memory_order_release);
        pos = (pos + 1) % kRecordCount;
    }
    g_readPos.store(pos, std::memory_order_relaxed);
    return out;
}

U32 CConsoleLines::TakeDropped()
{
    // Read and zeroed in one step, so a drop counted in between is not lost.
    return g_dropped.exchange(0, std::memory_order_relaxed);
}

// The lock holds off Print but not Take, so this must not run while another thread drains.
void CConsoleLines::Reset()
{
    std::lock_guard<std::mutex> lock(g_ringMutex);
    for (ConsoleOutputRecord& slot : g_ring)
        slot.used.store(0, std::memory_order_release);
    g_writePos = 0;
    g_readPos.store(0, std::memory_order_relaxed);
    g_dropped.store(0, std::memory_order_relaxed);
}

void CConsoleLines::SetWindowConstructed(bool constructed)
{
    g_windowConstructed.store(constructed);
}
bool CConsoleLines::IsWindowConstructed()
{
    return g_windowConstructed.load();
}
