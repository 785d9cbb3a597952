/*
 * Speaks the client side of the GDB remote protocol over a socket. Requests go through Exchange,
 * which frames and sends a payload with SendPacket and then takes the answer from ReadPacket; the
 * callers turn the reply text into an EGdbResult. Received bytes collect in m_in, which WaitAck
 * and ReadPacket both consume. Resume, Interrupt and FileIoReply only send, and what the target
 * does next is fetched with WaitStopReply. Failures of the stream end in Lose, after which
 * requests return Lost until Connect or Attach starts a new session. QuerySupported belongs early
 * in a session, since the packet size it stores sets the chunk sizes.
 */
#include "probe/gdb/GdbComm.h"

#include "app/ByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CONNECT_TIMEOUT_MS = 2000;
// Counts the repeats after the first try, so a packet goes out at most four times.
constexpr int MAX_RESENDS = 3;
constexpr size_t MAX_PACKET_BYTES = 16 * 1024 * 1024; // a peer that never ends a packet is broken
// Tested after a piece was appended, so the text can pass this by up to one reply.
constexpr U32 MAX_XFER_TEXT = 4 * 1024 * 1024;

bool ParseHexNumber(const std::string& text, U64* pValue)
{
    // Sixteen digits fill 64 bits exactly, so the shift below cannot push out a digit. *pValue is
    // written only on success, and "1f" gives 1 * 16 + 15 = 31.
    if (text.empty() || text.size() > 16) return false;
    U64 v = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0) return false;
        v = (v << 4) | U64(d);
    }
    *pValue = v;
    return true;
}

bool IsErrorReply(const std::string& reply)
{
    // The length separates errors from hex data that happens to start with E: "E01" is an error,
    // while the register value "E0000000" is not. "E." introduces an error given as text.
    return reply.size() >= 1 && reply[0] == 'E' && (reply.size() == 3 || reply.compare(0, 2, "E.") == 0);
}

// A console-output packet: 'O' and an even number of hex digits (never "OK").
bool IsConsoleOutput(const std::string& reply)
{
    if (reply.size() < 3 || reply[0] != 'O' || (reply.size() - 1) % 2) return false;
    for (size_t i = 1; i < reply.size(); i++)
        if (HexDigitValue(reply[i]) < 0) return false;
    return true;
}

std::string Format(const char* sFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* sFormat, ...)
{
    // Longer results are cut to 255 characters, so register and memory data are appended to the
    // returned string and not passed through the format.
    char buffer[256];
    va_list args;
    va_start(args, sFormat);
    vsnprintf(buffer, sizeof(buffer), sFormat, args);
    va_end(args);
    return buffer;
}

} // namespace

// ---- Packet texts -------------------------------------------------------------------------

std::string CGdbComm::Frame(const std::string& payload)
{
    // The checksum is the byte sum modulo 256: "OK" is 0x4F + 0x4B = 0x9A and becomes "$OK#9a".
    // Binary payloads must be escaped before they get here, because a bare '#' would end the
    // packet early.
    U8 sum = 0;
    for (char c : payload)
        sum = U8(sum + U8(c));
    return "$" + payload + Format("#%02x", sum);
}

std::string CGdbComm::EscapeBinary(const U8* pData, size_t size)
{
    std::string out;
    out.reserve(size + size / 8);
    for (size_t i = 0; i < size; i++) {
        U8 c = pData[i];
        // These characters have a meaning in the packet stream. '#' (0x23) goes out as '}' and
        // 0x03. In the worst case each byte becomes two, no more than hex needs, so a chunk that
        // fits as hex also fits escaped.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            out += char(c ^ 0x20);
        } else {
            out += char(c);
        }
    }
    return out;
}

bool CGdbComm::Decode(const std::string& raw, std::string* pDecoded)
{
    std::string& out = *pDecoded;
    out.clear();
    out.reserve(std::min(raw.size(), MAX_DECODED_BYTES));
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        size_t repeat = 0;
        // Escapes are undone before run lengths are looked at, so an escaped '*' is plain data. A
        // '}' or '*' at the very end has no partner and is kept as it stands.
        if (c == '}' && i + 1 < raw.size()) {
            c = char(raw[++i] ^ 0x20);
        } else if (c == '*' && i + 1 < raw.size() && !out.empty()) {
            // The character after '*' is the number of extra copies plus 29. In "0* " the space is
            // 32, so three more zeros follow and the result is "0000".
            int n = U8(raw[++i]) - 29;
            if (n <= 0) continue;
            c = out.back();
            repeat = size_t(n) - 1;
        }
        // Two raw characters can expand to 226, so the size is tested before anything is appended.
        // The output is left empty on failure and never grows past the limit.
        if (out.size() + 1 + repeat > MAX_DECODED_BYTES) {
            out.clear();
            return false;
        }
        out.append(repeat + 1, c);
    }
    return true;
}

std::string CGdbComm::ToHex(const U8* pData, size_t size)
{
    // Bytes are written in memory order, high digit first; nothing is swapped for the target's
    // byte order.
    static const char s_digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; i++) {
        out[2 * i] = s_digits[pData[i] >> 4];
        out[2 * i + 1] = s_digits[pData[i] & 15];
    }
    return out;
}

bool CGdbComm::ParseHex(const std::string& text, std::vector<U8>* pBytes)
{
    // An odd length is refused before *pBytes is touched, while a bad digit later on leaves it
    // resized and partly filled. An empty text succeeds with no bytes.
    if (text.size() % 2) return false;
    pBytes->resize(text.size() / 2);
    for (size_t i = 0; i < pBytes->size(); i++) {
        int hi = HexDigitValue(text[2 * i]), lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*pBytes)[i] = U8(hi << 4 | lo);
    }
    return true;
}

bool CGdbComm::ParseStopReply(const std::string& payload, GDB_STOP_REPLY* pReply)
{
    *pReply = GDB_STOP_REPLY();
    if (payload.empty()) return false;
    char kind = payload[0];
    if (kind == 'F') {
        pReply->kind = GDB_STOP_REPLY::EKind::FileIo;
        size_t comma = payload.find(',');
        // "Fwrite,2,20001000,6" gives the call "write" and the arguments 2, 0x20001000 and 6.
        pReply->ioCall = payload.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
        if (pReply->ioCall.empty()) return false;
        while (comma != std::string::npos) {
            // The slash splits like a comma, so "20001000/9" adds two arguments, the pointer and
            // then the length.
            size_t next = payload.find_first_of(",/", comma + 1);
            U64 v = 0;
            if (!ParseHexNumber(payload.substr(comma + 1, next == std::string::npos ? std::string::npos
                                                                                    : next - comma - 1),
                                &v))
                return false;
            pReply->aIoArg.push_back(v);
            comma = next;
        }
        return true;
    }
    // From here on each kind carries a two-digit code after its letter, so anything shorter is
    // malformed.
    if (payload.size() < 3) return false;
    U64 code = 0;
    if (!ParseHexNumber(payload.substr(1, 2), &code)) return false;
    pReply->signal = int(code);
    // Text after the exit code is accepted and ignored.
    if (kind == 'W' || kind == 'X') {
        pReply->kind = GDB_STOP_REPLY::EKind::Exited;
        pReply->terminated = kind == 'X';
        return true;
    }
    if (kind == 'S') return payload.size() == 3;
    if (kind != 'T') return false;
    // T: "n:r;" pairs; the watchpoint pairs name the address that was hit.
    size_t pos = 3;
    while (pos < payload.size()) {
        size_t colon = payload.find(':', pos);
        size_t semi = payload.find(';', pos);
        // A piece without a colon ends the scan, but the reply still counts because the signal is
        // already known.
        if (colon == std::string::npos || (semi != std::string::npos && semi < colon)) break;
        if (semi == std::string::npos) semi = payload.size();
        std::string name = payload.substr(pos, colon - pos);
        std::string value = payload.substr(colon + 1, semi - colon - 1);
        // Other pairs, such as register values, are skipped. "T05watch:20000010;" gives signal 5,
        // watchKind 2 and watchAddr 0x20000010.
        int watch = name == "watch" ? 2 : name == "rwatch" ? 3 : name == "awatch" ? 4 : 0;
        U64 addr = 0;
        if (watch && ParseHexNumber(value, &addr)) {
            pReply->watchKind = watch;
            pReply->watchAddr = U32(addr);
        }
        pos = semi + 1;
    }
    return true;
}

// ---- Stream -------------------------------------------------------------------------------

EGdbResult CGdbComm::Connect(const char* sHost, int port, const char** psError)
{
    // Drops an earlier connection and its unread bytes, so that nothing of the old session is
    // taken for a reply in the new one.
    Close();
    if (m_socket.Connect(sHost, port, CONNECT_TIMEOUT_MS, psError) < 0) return EGdbResult::Lost;
    StartSession();
    return EGdbResult::Ok;
}

void CGdbComm::Attach(int fd)
{
    Close();
    m_socket.Adopt(fd);
    StartSession();
}

void CGdbComm::StartSession()
{
    // Acknowledgements are on at the start of every session, and -1 makes WriteMemory try binary
    // writes anew, since the new server may differ from the last. m_in is not cleared here: both
    // callers have run Close before.
    m_lost = false;
    m_answered = false;
    m_ackMode = true;
    m_binaryWrite = -1;
    m_packetSize = 400;
    m_historyCount = 0;
    m_connectTime = std::chrono::steady_clock::now();
}

void CGdbComm::Close()
{
    // An ordinary close leaves m_lost and the history as they are and reports nothing.
    m_socket.Close();
    m_in.clear();
}

void CGdbComm::Lose(const char* sWhy)
{
    // Only the first reason is reported. The flag is set before the sinks run, so a further call
    // from inside a sink returns here.
    if (m_lost) return;
    m_lost = true;
    m_socket.Close();
    if (m_error) m_error(sWhy);
    ReportHistory();
}

void CGdbComm::Remember(bool sent, const std::string& packet)
{
    // The count keeps growing and the modulo picks the slot: with 64 slots, record number 70
    // overwrites slot 6.
    PACKET_RECORD& record = m_history[m_historyCount % HISTORY_SIZE];
    record.sent = sent;
    record.time = std::chrono::steady_clock::now();
    record.text.clear();
    // Control characters and binary data are shown as escapes so that a line stays one line.
    size_t i = 0;
    for (; i < packet.size() && record.text.size() < HISTORY_TEXT_MAX; i++) {
        const U8 c = U8(packet[i]);
        // The backslash is escaped too, so a "\x0a" in the log always stands for a byte and not
        // for literal text. An escape adds four characters, so the text can end slightly above
        // HISTORY_TEXT_MAX.
        record.text += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, char(c)) : Format("\\x%02x", c);
    }
    if (i < packet.size()) record.text += Format("... (%zu bytes)", packet.size());
    m_historyCount++;
}

std::vector<std::string> CGdbComm::HistoryLines() const
{
    const size_t count = std::min(m_historyCount, HISTORY_SIZE);
    std::vector<std::string> lines;
    lines.push_back(Format("GDB packet history, last %zu packets:", count));
    // The indices are running record numbers: after 70 packets the loop goes from 6 to 69, oldest
    // first.
    for (size_t i = m_historyCount - count; i < m_historyCount; i++) {
        const PACKET_RECORD& record = m_history[i % HISTORY_SIZE];
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(record.time - m_connectTime).count();
        lines.push_back(Format("%8lld.%03lld %s ", ms / 1000, ms % 1000, record.sent ? "->" : "<-") +
                        record.text);
    }
    return lines;
}

void CGdbComm::ReportHistory()
{
    if (!m_error) return;
    for (const std::string& line : HistoryLines())
        m_error(line);
}

void CGdbComm::CheckAlive()
{
    if (m_lost || !m_socket.IsOpen()) return;
    // Bytes that arrive here stay in m_in, where the next read finds them.
    if (m_socket.Receive(&m_in, 0) < 0) Lose("GDB server closed the connection");
}

int CGdbComm::SendPacket(const std::string& payload)
{
    if (!IsOpen()) return -1;
    // Recorded once, as the unframed payload, however often the frame is sent again.
    Remember(true, payload);
    std::string frame = Frame(payload);
    for (int attempt = 0; attempt <= MAX_RESENDS; attempt++) {
        if (m_socket.Send(frame.data(), frame.size(), REPLY_TIMEOUT_MS) < 0) {
            Lose("GDB server connection lost while sending");
            return -1;
        }
        // Without acknowledgements a completed send counts as success; a damaged packet then shows
        // only in the reply or its absence.
        if (!m_ackMode) return 0;
        int r = WaitAck();
        // Only a request to send again (1) continues the loop.
        if (r <= 0) return r;
    }
    Lose("GDB server keeps refusing a packet");
    return -1;
}

// 0 acknowledged, 1 asked to send again, -1 lost.
int CGdbComm::WaitAck()
{
    for (;;) {
        while (!m_in.empty()) {
            char c = m_in[0];
            // The start character stays in the buffer, because ReadPacket needs it to find the
            // packet.
            if (c == '$' || c == '%') return 0; // an answer without the ack; take it as one
            m_in.erase(0, 1);
            if (c == '+') return 0;
            if (c == '-') return 1;
        }
        int n = m_socket.Receive(&m_in, WaitLimit(REPLY_TIMEOUT_MS));
        // Silence counts as a loss here, just like a closed stream.
        if (n <= 0) {
            Lose(n < 0 ? "GDB server closed the connection" : "GDB server does not answer");
            return -1;
        }
    }
}

int CGdbComm::ReadPacket(int timeoutMs, std::string* pPayload)
{
    // Makes sure the socket is read at least once even with a timeout of 0, so data that has
    // already arrived is picked up. The deadline is fixed once and covers notifications and
    // repeated packets too.
    bool waited = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimit(timeoutMs));
    for (;;) {
        // Drop acknowledgements and noise in front of a packet.
        size_t start = m_in.find_first_of("$%");
        if (start == std::string::npos) {
            m_in.clear();
        } else {
            if (start > 0) m_in.erase(0, start);
            size_t hash = m_in.find('#');
            // A packet is complete only with both checksum digits after the '#'. For "$OK#9a" hash
            // is 3 and six characters are needed. Until then the partial packet stays in m_in,
            // even across a timeout.
            if (hash != std::string::npos && m_in.size() >= hash + 3) {
                std::string raw = m_in.substr(1, hash - 1);
                int hi = HexDigitValue(m_in[hash + 1]), lo = HexDigitValue(m_in[hash + 2]);
                bool notification = m_in[0] == '%';
                // Removed before it is checked, so a bad packet cannot be found again on the next
                // round.
                m_in.erase(0, hash + 3);
                // The checksum covers the bytes as sent, with escapes and run lengths still in
                // place, so it is computed before decoding.
                U8 sum = 0;
                for (char c : raw)
                    sum = U8(sum + U8(c));
                bool good = hi >= 0 && lo >= 0 && U8(hi << 4 | lo) == sum;
                std::string payload;
                const bool decoded = good && Decode(raw, &payload);
                // A packet that failed is recorded raw with its start character, which shows what
                // really arrived.
                Remember(false, decoded ? payload : (notification ? "%" : "$") + raw);
                // Leaves before the acknowledgement below, because notifications are not
                // acknowledged.
                if (notification) continue; // non-stop notifications: not used in all-stop
                // The acknowledgement concerns the checksum alone: a packet that arrived intact
                // but does not decode still gets '+', as a repeat would bring the same bytes.
                if (m_ackMode && m_socket.Send(good ? "+" : "-", 1, REPLY_TIMEOUT_MS) < 0) {
                    Lose("GDB server connection lost while sending");
                    return -1;
                }
                if (!good) {
                    // With acknowledgements off there is no way to ask for the packet again.
                    if (!m_ackMode) {
                        Lose("GDB server sent a packet with a wrong checksum");
                        return -1;
                    }
                    continue; // the server sends it again
                }
                if (!decoded) {
                    Lose("GDB server sent a garbled packet");
                    return -1;
                }
                // From now on WaitLimit grants the full timeouts.
                m_answered = true;
                *pPayload = std::move(payload);
                return 0;
            }
            // Reached only while the packet in the buffer is still unfinished.
            if (m_in.size() > MAX_PACKET_BYTES) {
                Lose("GDB server sent an endless packet");
                return -1;
            }
        }
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (waited && left <= 0) return 1;
        int n = m_socket.Receive(&m_in, left > 0 ? left : 0);
        if (n < 0) {
            Lose("GDB server closed the connection");
            return -1;
        }
        if (n == 0) return 1;
        waited = true;
    }
}

EGdbResult CGdbComm::Exchange(const std::string& request, std::string* pReply, int timeoutMs)
{
    if (SendPacket(request) < 0) return EGdbResult::Lost;
    int r = ReadPacket(timeoutMs, pReply);
    // A late reply would be taken for the answer to the next request, so a timeout ends the
    // session here, unlike in WaitStopReply.
    if (r == 1) Lose("GDB server does not answer");
    return r == 0 ? EGdbResult::Ok : EGdbResult::Lost;
}

EGdbResult CGdbComm::SimpleCommand(const std::string& request, int timeoutMs)
{
    std::string reply;
    EGdbResult r = Exchange(request, &reply, timeoutMs);
    if (r != EGdbResult::Ok) return r;
    return reply == "OK" ? EGdbResult::Ok : EGdbResult::Refused;
}

bool CGdbComm::IsEmulator()
{
    std::string reply;
    // A server that does not know the query answers with an empty packet, which gives false. A
    // lost connection gives false as well; IsLost tells the two apart.
    return Exchange("qqemu.sstepbits", &reply) == EGdbResult::Ok &&
           reply.find("ENABLE=") != std::string::npos;
}

// ---- Session set-up -----------------------------------------------------------------------

EGdbResult CGdbComm::QuerySupported(GDB_SERVER_FEATURES* pFeatures)
{
    std::string reply;
    // Tells the server that the client understands breakpoint stop reasons and ARM register
    // descriptions. *pFeatures is left alone when no reply comes.
    if (Exchange("qSupported:swbreak+;hwbreak+;xmlRegisters=arm", &reply) != EGdbResult::Ok)
        return EGdbResult::Lost;
    *pFeatures = GDB_SERVER_FEATURES();
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t semi = reply.find(';', pos);
        if (semi == std::string::npos) semi = reply.size();
        std::string item = reply.substr(pos, semi - pos);
        pos = semi + 1;
        U64 v = 0;
        // The size is hexadecimal: "PacketSize=4000" means 16384 bytes. Values below 64 are
        // ignored and leave the default of 400; larger ones are capped at 1 MiB, which
        // MAX_DECODED_BYTES relies on.
        if (item.compare(0, 11, "PacketSize=") == 0 && ParseHexNumber(item.substr(11), &v) && v >= 64)
            pFeatures->packetSize = U32(v > 0x100000 ? 0x100000 : v);
        else if (item == "qXfer:features:read+")
            pFeatures->targetXml = true;
        else if (item == "qXfer:memory-map:read+")
            pFeatures->memoryMap = true;
        else if (item == "QStartNoAckMode+")
            pFeatures->noAckMode = true;
    }
    m_packetSize = pFeatures->packetSize;
    return EGdbResult::Ok;
}

EGdbResult CGdbComm::StartNoAckMode()
{
    EGdbResult r = SimpleCommand("QStartNoAckMode");
    // Switched only after the "OK" was read, so that reply is itself still acknowledged, as the
    // server expects.
    if (r == EGdbResult::Ok) m_ackMode = false;
    return r;
}

EGdbResult CGdbComm::ReadXfer(const char* sObject, const char* sAnnex, std::string* pText)
{
    pText->clear();
    // Leaves 32 bytes for the reply's letter and frame: a packet size of 400 gives pieces of 368.
    U32 chunk = m_packetSize > 64 ? m_packetSize - 32 : 32;
    for (;;) {
        std::string reply;
        // The length collected so far is the next offset, so a server may return less than was
        // asked for. After a full first piece of 368 bytes the second request starts at 170 hex.
        if (Exchange(Format("qXfer:%s:read:%s:%x,%x", sObject, sAnnex, U32(pText->size()), chunk), &reply) !=
            EGdbResult::Ok)
            return EGdbResult::Lost;
        // 'm' means more text follows and 'l' marks the last piece. An empty reply, from a server
        // without this object, also counts as refused.
        if (reply.empty() || (reply[0] != 'm' && reply[0] != 'l')) return EGdbResult::Refused;
        pText->append(reply, 1, std::string::npos);
        if (reply[0] == 'l') return EGdbResult::Ok;
        // An 'm' without data would repeat the same offset forever. The text read so far stays in
        // *pText on refusal.
        if (reply.size() == 1 || pText->size() > MAX_XFER_TEXT) return EGdbResult::Refused;
    }
}

EGdbResult CGdbComm::QueryHaltReason(GDB_STOP_REPLY* pReply)
{
    std::string reply;
    if (Exchange("?", &reply) != EGdbResult::Ok) return EGdbResult::Lost;
    return ParseStopReply(reply, pReply) ? EGdbResult::Ok : EGdbResult::Refused;
}

void CGdbComm::Detach()
{
    // The stream stays open afterwards; closing it is left to Close.
    if (!IsOpen()) return;
    std::string reply;
    // A server that does not answer quickly is left alone: closing must never hang.
    if (SendPacket("D") == 0) ReadPacket(200, &reply);
}

// ---- Registers ----------------------------------------------------------------------------

EGdbResult CGdbComm::ReadRegister(U32 regnum, std::vector<U8>* pValue)
{
    std::string reply;
    if (Exchange(Format("p%x", regnum), &reply) != EGdbResult::Ok) return EGdbResult::Lost;
    if (reply.empty()) return EGdbResult::Unsupported;
    // 'x' digits mark a value the server cannot supply. A single register is then refused as a
    // whole, whereas ReadAllRegisters flags the single bytes.
    if (IsErrorReply(reply) || reply.find('x') != std::string::npos) return EGdbResult::Refused;
    return ParseHex(reply, pValue) ? EGdbResult::Ok : EGdbResult::Refused;
}

EGdbResult CGdbComm::WriteRegister(U32 regnum, const U8* pValue, U32 size)
{
    // Register 15 with the bytes 00 01 00 08 is sent as "Pf=00010008".
    return SimpleCommand(Format("P%x=", regnum) + ToHex(pValue, size));
}

EGdbResult CGdbComm::ReadAllRegisters(std::vector<U8>* pBytes, std::vector<U8>* pAvailable)
{
    std::string reply;
    if (Exchange("g", &reply) != EGdbResult::Ok) return EGdbResult::Lost;
    if (reply.empty()) return EGdbResult::Unsupported;
    if (IsErrorReply(reply) || reply.size() % 2) return EGdbResult::Refused;
    // Every byte starts as zero and available; the loop clears the flag where the digits are not
    // hex. "xxxxxxxx01000000" gives four unavailable zeros and then 01 00 00 00.
    pBytes->assign(reply.size() / 2, 0);
    pAvailable->assign(reply.size() / 2, 1);
    for (size_t i = 0; i < pBytes->size(); i++) {
        int hi = HexDigitValue(reply[2 * i]), lo = HexDigitValue(reply[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            (*pAvailable)[i] = 0;
            continue;
        }
        (*pBytes)[i] = U8(hi << 4 | lo);
    }
    return EGdbResult::Ok;
}

// ---- Memory -------------------------------------------------------------------------------

U32 CGdbComm::MaxMemoryChunk() const
{
    // Hex doubles the data; leave room for the command and the frame.
    U32 n = m_packetSize > 64 ? (m_packetSize - 32) / 2 : 16;
    // The default packet size of 400 allows (400 - 32) / 2 = 184 bytes, and no announced size
    // raises the result above 64 KiB.
    return n > 0x10000 ? 0x10000 : n;
}

EGdbResult CGdbComm::ReadMemory(U32 addr, U32 size, U8* pData)
{
    std::string reply;
    if (Exchange(Format("m%x,%x", addr, size), &reply) != EGdbResult::Ok) return EGdbResult::Lost;
    // Error replies and short reads both fail this exact length test or the hex parse after it, so
    // pData is written only when the whole block arrived.
    if (reply.size() != size_t(size) * 2) return EGdbResult::Refused;
    std::vector<U8> bytes;
    if (!ParseHex(reply, &bytes)) return EGdbResult::Refused;
    memcpy(pData, bytes.data(), size);
    return EGdbResult::Ok;
}

EGdbResult CGdbComm::WriteMemory(U32 addr, U32 size, const U8* pData)
{
    // Binary writes are tried while untested (-1) or known to work (1).
    if (m_binaryWrite != 0) {
        std::string reply;
        if (Exchange(Format("X%x,%x:", addr, size) + EscapeBinary(pData, size), &reply) != EGdbResult::Ok)
            return EGdbResult::Lost;
        // Any answer, even an error, shows that the server knows the X packet, so a refused
        // address does not switch binary writes off.
        if (!reply.empty()) {
            m_binaryWrite = 1;
            return reply == "OK" ? EGdbResult::Ok : EGdbResult::Refused;
        }
        // The empty reply means nothing was written, so the same data goes out again below as hex.
        m_binaryWrite = 0; // not supported: hex writes from now on
    }
    return SimpleCommand(Format("M%x,%x:", addr, size) + ToHex(pData, size));
}

// ---- Break- and watchpoints ---------------------------------------------------------------

EGdbResult CGdbComm::InsertPoint(int type, U32 addr, U32 kind)
{
    // Type 2 at 0x20000010 with kind 4 becomes "Z2,20000010,4", a write watchpoint on four bytes.
    // RemovePoint needs the same three values to name the same point.
    return PointCommand(Format("Z%d,%x,%x", type, addr, kind));
}

EGdbResult CGdbComm::RemovePoint(int type, U32 addr, U32 kind)
{
    return PointCommand(Format("z%d,%x,%x", type, addr, kind));
}

EGdbResult CGdbComm::PointCommand(const std::string& request)
{
    std::string reply;
    if (Exchange(request, &reply) != EGdbResult::Ok) return EGdbResult::Lost;
    return reply == "OK" ? EGdbResult::Ok : reply.empty() ? EGdbResult::Unsupported : EGdbResult::Refused;
}

// ---- Execution ----------------------------------------------------------------------------

EGdbResult CGdbComm::Resume(bool step)
{
    // No reply is read here: the server answers only when the target stops. Collect that with
    // WaitStopReply before sending another request, or the stop reply would be taken for its
    // answer.
    return SendPacket(step ? "s" : "c") == 0 ? EGdbResult::Ok : EGdbResult::Lost;
}

EGdbResult CGdbComm::Interrupt()
{
    if (!IsOpen()) return EGdbResult::Lost;
    // The interrupt is a single bare byte without frame, checksum or acknowledgement, so it
    // bypasses SendPacket. The stop it causes arrives through WaitStopReply.
    Remember(true, "\x03");
    if (m_socket.Send("\x03", 1, REPLY_TIMEOUT_MS) < 0) {
        Lose("GDB server connection lost while sending");
        return EGdbResult::Lost;
    }
    return EGdbResult::Ok;
}

EGdbResult CGdbComm::WaitStopReply(int timeoutMs, GDB_STOP_REPLY* pReply)
{
    if (!IsOpen()) return EGdbResult::Lost;
    for (;;) {
        std::string payload;
        int r = ReadPacket(timeoutMs, &payload);
        // A timeout is normal while the target runs and leaves the connection usable, so the
        // caller can poll.
        if (r != 0) return r == 1 ? EGdbResult::Timeout : EGdbResult::Lost;
        if (IsConsoleOutput(payload)) {
            std::vector<U8> text;
            ParseHex(payload.substr(1), &text);
            if (m_console) m_console(std::string(text.begin(), text.end()));
            // Waiting starts again with the full timeout after each piece of output.
            continue;
        }
        // A packet that is no stop reply is logged with the history and skipped, and the wait goes
        // on. *pReply may have been changed by the failed parse.
        if (ParseStopReply(payload, pReply)) return EGdbResult::Ok;
        if (m_error) m_error("GDB server sent an unexpected packet while the target ran");
        ReportHistory();
    }
}

EGdbResult CGdbComm::FileIoReply(I64 result, int error, bool stayHalted)
{
    // The sign is written apart from the hex digits: result -1 with error 2 becomes "F-1,2".
    std::string packet = result < 0 ? Format("F-%llx", (unsigned long long)(-result))
                                    : Format("F%llx", (unsigned long long)result);
    if (result < 0) packet += Format(",%x", error);
    // The Ctrl-C flag is the third field, so a successful result needs a 0 in the error field
    // first: result 5 gives "F5,0,C". As after Resume, the next packet is read by WaitStopReply.
    if (stayHalted) packet += result < 0 ? ",C" : ",0,C";
    return SendPacket(packet) == 0 ? EGdbResult::Ok : EGdbResult::Lost;
}

// ---- Server commands and flash -------------------------------------------------------------

EGdbResult CGdbComm::Monitor(const char* sCommand, std::string* pOutput)
{
    pOutput->clear();
    // Exchange does not fit here, because one command can bring any number of output packets
    // before its final reply. The command travels as hex, so its characters need no escaping.
    if (SendPacket("qRcmd," + ToHex(reinterpret_cast<const U8*>(sCommand), strlen(sCommand))) < 0)
        return EGdbResult::Lost;
    for (;;) {
        std::string reply;
        // Each packet gets a fresh timeout, so a long command may go on as long as it keeps
        // printing.
        int r = ReadPacket(REPLY_TIMEOUT_MS, &reply);
        if (r != 0) {
            if (r == 1) Lose("GDB server does not answer");
            return EGdbResult::Lost;
        }
        if (IsConsoleOutput(reply)) {
            std::vector<U8> text;
            ParseHex(reply.substr(1), &text);
            pOutput->append(text.begin(), text.end());
            continue;
        }
        if (reply.empty()) return EGdbResult::Unsupported;
        if (reply == "OK") return EGdbResult::Ok;
        // Some servers answer with the output as plain hex and no "OK".
        std::vector<U8> text;
        if (!IsErrorReply(reply) && ParseHex(reply, &text)) {
            pOutput->append(text.begin(), text.end());
            return EGdbResult::Ok;
        }
        // Output gathered before the refusal stays in *pOutput.
        return EGdbResult::Refused;
    }
}

EGdbResult CGdbComm::ResetHalt(bool emulator, std::string* output)
{
    return Monitor(emulator ? "system_reset" : "reset halt", output);
}

EGdbResult CGdbComm::FlashErase(U32 addr, U32 size)
{
    // Flash goes in the order erase, write, done. Erasing can keep the server silent for long,
    // hence the larger timeout.
    return SimpleCommand(Format("vFlashErase:%x,%x", addr, size), FLASH_TIMEOUT_MS);
}

EGdbResult CGdbComm::FlashWrite(U32 addr, const U8* pData, U32 size)
{
    // The size is not sent; the server takes it from the packet's length. Pieces up to
    // MaxMemoryChunk fit even if every byte has to be escaped.
    return SimpleCommand(Format("vFlashWrite:%x:", addr) + EscapeBinary(pData, size), FLASH_TIMEOUT_MS);
}

EGdbResult CGdbComm::FlashDone()
{
    // Ends the sequence. A server may hold back the programming until this packet, so the writes
    // count as finished only after its "OK".
    return SimpleCommand("vFlashDone", FLASH_TIMEOUT_MS);
}
