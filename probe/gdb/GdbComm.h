#pragma once

#include "app/Types.h"
#include "probe/gdb/GdbSocket.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What a GDB server reports when the target stops (or asks the client for a host service).
struct GDB_STOP_REPLY
{
    enum class EKind
    {
        Signal, // T or S: halted
        Exited, // W or X: the program or process is gone
        FileIo  // F: a host-service request; the target waits for the F answer
    };
    EKind kind = EKind::Signal;
    int signal = 0;          // the signal; for W the exit code
    bool terminated = false; // X: the program was ended by the signal
    int watchKind = 0;       // 0 none, else the Z type of the watchpoint that hit (2 write, 3 read, 4 access)
    U32 watchAddr = 0;
    std::string ioCall;      // File-I/O call name ("write", "open" ...)
    std::vector<U64> aIoArg; // its parameters; a "pointer/length" pair counts as two
};

// What a request came to: done, refused by the server (an error reply or one that does not parse),
// not known to the server (the empty reply), no reply within the time, or the connection lost.
enum class EGdbResult
{
    Ok,
    Refused,
    Unsupported,
    Timeout,
    Lost
};

struct GDB_SERVER_FEATURES
{
    U32 packetSize = 400; // the protocol's default before the server says otherwise
    bool targetXml = false;
    bool memoryMap = false;
    bool noAckMode = false;
};

// The client side of the GDB remote serial protocol: it builds and parses every packet and
// owns the stream. One exchange at a time; the caller serialises. A reply that does not come
// within the timeout, a broken stream or a closed peer marks the connection lost for good,
// because the packet stream is out of step from then on.
class CGdbComm
{
public:
    using TextSink = std::function<void(const std::string& text)>;

    // How long a reply is waited for before the server counts as gone. A server on a loaded
    // machine (an emulator starved of the CPU) can fall silent for seconds and then answer: a
    // shorter wait lost such sessions in the middle of a command.
    static constexpr int REPLY_TIMEOUT_MS = 10000;
    // Until the server's first packet of a session no wait is longer than this (gdb's own reply
    // time-out): a peer that never answers is refused soon, and only a server that has shown it
    // answers is waited for as long as a loaded machine may need.
    static constexpr int FIRST_REPLY_TIMEOUT_MS = 2000;
    static constexpr int FLASH_TIMEOUT_MS = 30000;
    // The largest decoded packet taken: twice the largest packet size a server may announce.
    static constexpr size_t MAX_DECODED_BYTES = 2 * 0x100000;

    void SetConsoleSink(TextSink sink) { m_console = std::move(sink); }
    void SetErrorSink(TextSink sink) { m_error = std::move(sink); }

    EGdbResult Connect(const char* sHost, int port, const char** psError);
    // Starts a session on an already connected stream, which the object owns from now on.
    void Attach(int fd);
    void Close();
    bool IsOpen() const { return m_socket.IsOpen() && !m_lost; }
    bool IsLost() const { return m_lost; }
    // Checks the stream without waiting: a peer that went away is noticed here.
    void CheckAlive();

    // ---- Session set-up
    EGdbResult QuerySupported(GDB_SERVER_FEATURES* pFeatures);
    EGdbResult StartNoAckMode();
    // The whole text of a qXfer object ("features", "memory-map"), read piece by piece.
    EGdbResult ReadXfer(const char* sObject, const char* sAnnex, std::string* pText);
    EGdbResult QueryHaltReason(GDB_STOP_REPLY* pReply);
    // Whether the server is the emulator, which has its own reset command.
    bool IsEmulator();
    void Detach();

    // ---- Registers: values as target-order bytes (hex text of the protocol decoded)
    EGdbResult ReadRegister(U32 regnum, std::vector<U8>* pValue);
    EGdbResult WriteRegister(U32 regnum, const U8* pValue, U32 size);
    // The 'g' block; bytes the server marks unavailable come back with *pAvailable 0.
    EGdbResult ReadAllRegisters(std::vector<U8>* pBytes, std::vector<U8>* pAvailable);

    // ---- Memory: one packet each; sizes up to MaxMemoryChunk()
    U32 MaxMemoryChunk() const;
    EGdbResult ReadMemory(U32 addr, U32 size, U8* pData);
    EGdbResult WriteMemory(U32 addr, U32 size, const U8* pData);

    // ---- Break- and watchpoints: type 0..4 as in Z packets; Unsupported when the server does
    // not know that type.
    EGdbResult InsertPoint(int type, U32 addr, U32 kind);
    EGdbResult RemovePoint(int type, U32 addr, U32 kind);

    // ---- Execution
    EGdbResult Resume(bool step);
    EGdbResult Interrupt();
    // Ok with a stop reply, Timeout when none came within the time (0 = only what has arrived).
    EGdbResult WaitStopReply(int timeoutMs, GDB_STOP_REPLY* pReply);
    // Answers a File-I/O request: the result, the error number when it is -1, and the
    // Ctrl-C flag that keeps the target halted (the server then sends a stop reply).
    EGdbResult FileIoReply(I64 result, int error, bool stayHalted);

    // ---- Server commands and flash
    // Runs a monitor command; Unsupported when the server has no monitor.
    EGdbResult Monitor(const char* sCommand, std::string* pOutput);
    // Resets the target and leaves it halted, with the emulator's or the usual command.
    EGdbResult ResetHalt(bool emulator, std::string* output);
    EGdbResult FlashErase(U32 addr, U32 size);
    EGdbResult FlashWrite(U32 addr, const U8* pData, U32 size);
    EGdbResult FlashDone();

    // ---- Packet history: the last packets either way, for a log that explains a misbehaving server
    static constexpr size_t HISTORY_SIZE = 64;
    static constexpr size_t HISTORY_TEXT_MAX = 100; // longer packets are cut
    // The history as lines, a title and then the packets oldest first.
    std::vector<std::string> HistoryLines() const;

    // ---- Packet texts, public for tests
    static std::string Frame(const std::string& payload);
    static std::string EscapeBinary(const U8* pData, size_t size);
    // Undoes escapes and run lengths; false when the result would outgrow any reply we ask for.
    static bool Decode(const std::string& raw, std::string* pDecoded);
    static bool ParseStopReply(const std::string& payload, GDB_STOP_REPLY* pReply);
    static bool ParseHex(const std::string& text, std::vector<U8>* pBytes);
    static std::string ToHex(const U8* pData, size_t size);

private:
    int SendPacket(const std::string& payload);
    int WaitAck();
    // The wait for a packet or acknowledgement: timeoutMs once the server has answered, at most
    // FIRST_REPLY_TIMEOUT_MS before.
    int WaitLimit(int timeoutMs) const
    {
        return m_answered ? timeoutMs : std::min(timeoutMs, FIRST_REPLY_TIMEOUT_MS);
    }
    // 0 with a decoded packet, 1 nothing within the timeout, -1 lost.
    int ReadPacket(int timeoutMs, std::string* pPayload);
    // Sends and waits for the one reply; Lost when none came (the connection is then lost).
    EGdbResult Exchange(const std::string& request, std::string* pReply, int timeoutMs = REPLY_TIMEOUT_MS);
    // Ok for an "OK" reply, else Refused.
    // Ok, Refused, or Unsupported for the empty reply of a Z or z packet.
    EGdbResult PointCommand(const std::string& request);
    EGdbResult SimpleCommand(const std::string& request, int timeoutMs = REPLY_TIMEOUT_MS);
    void StartSession();
    void Lose(const char* sWhy);
    void Remember(bool sent, const std::string& packet);
    // Writes the history through the error sink.
    void ReportHistory();

    CGdbSocket m_socket;
    std::string m_in;
    bool m_lost = false;
    bool m_answered = false; // a whole, well-formed packet came from the server in this session
    bool m_ackMode = true;
    int m_binaryWrite = -1; // X packets: -1 untried, 0 refused, 1 work
    U32 m_packetSize = 400;
    TextSink m_console;
    TextSink m_error;

    struct PACKET_RECORD
    {
        bool sent = false;
        std::chrono::steady_clock::time_point time;
        std::string text;
    };
    PACKET_RECORD m_history[HISTORY_SIZE];
    size_t m_historyCount = 0; // records written since Connect; the ring keeps the last HISTORY_SIZE
    std::chrono::steady_clock::time_point m_connectTime;
};
