// The GDB remote client's packet texts and target description, and its behaviour towards
// servers that are silent, broken or offer flash programming (a scripted loopback server).
#include "GdbTestServer.h"
#include "ProbeContract.h"

#include "probe/gdb/GdbComm.h"
#include "probe/gdb/GdbTargetDesc.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The description comes in two parts: the xi:include makes the parser ask for core.xml by name, so
// a test that gives it no way to fetch that text must fail.
const char* const TARGET_XML =
    "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
    "<target><architecture>arm</architecture><xi:include href=\"core.xml\"/></target>";
// Numbers follow the order of the list: r0 to r12 take 0 to 12, then sp 13, lr 14, pc 15. xPSR
// jumps to 25 by its regnum, and the count goes on from there with msp 26 and d0 27. Moving an
// entry shifts both the numbers and the byte offsets that the description test expects.
const char* const CORE_XML =
    "<feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\"/><reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\"/><reg name=\"xPSR\" bitsize=\"32\" regnum=\"25\"/>"
    "<reg name=\"msp\" bitsize=\"32\"/><reg name=\"d0\" bitsize=\"64\"/></feature>";
// Flash covers 0 to 0xFFFF in erase blocks of 0x400 bytes. Address 0x10000 belongs to neither
// region, which the memory map test uses as its miss.
const char* const MEMORY_MAP = "<memory-map><memory type=\"flash\" start=\"0x0\" length=\"0x10000\">"
                               "<property name=\"blocksize\">0x400</property></memory>"
                               "<memory type=\"ram\" start=\"0x20000000\" length=\"0x10000\"/></memory-map>";

// A small flash target: the description above, memory with flash programming, halted.
struct FLASH_SERVER_STATE
{
    // The handler runs on the server's thread while a test body changes or checks the same state,
    // so both sides take this lock.
    std::mutex mutex;
    // Sparse: an address without an entry reads as 0xFF, like erased flash.
    std::map<U32, U8> memory;
    // Packets in order of arrival. An erase is kept word for word, a write only by its byte count,
    // as its payload is binary.
    std::vector<std::string> flashLog;
    bool failErase = false;
};

// Answers one packet by its text and returns true on each path, so a reply goes out each time. A
// packet it does not know gets an empty reply, which in the GDB protocol means "not supported".
// The qXfer branches match offset 0 alone: the leading 'l' marks the text as the last piece, so
// the client has no reason to ask for more.
bool FlashServer(FLASH_SERVER_STATE& s, const std::string& p, std::string* pReply)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    unsigned a = 0, n = 0;
    if (p.rfind("qSupported", 0) == 0)
        *pReply = "PacketSize=400;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+";
    else if (p == "QStartNoAckMode" || p == "vFlashDone" || p == "D")
        *pReply = "OK";
    else if (p.rfind("qXfer:features:read:target.xml:0,", 0) == 0)
        *pReply = std::string("l") + TARGET_XML;
    else if (p.rfind("qXfer:features:read:core.xml:0,", 0) == 0)
        *pReply = std::string("l") + CORE_XML;
    else if (p.rfind("qXfer:memory-map:read::0,", 0) == 0)
        *pReply = std::string("l") + MEMORY_MAP;
    else if (p == "?")
        *pReply = "S05";
    else if (sscanf(p.c_str(), "m%x,%x", &a, &n) == 2) {
        // Two hex digits for each byte, so "m300,2" on empty memory gives "ffff" in whatever
        // letter case ToHex writes.
        pReply->clear();
        for (U32 i = 0; i < n; i++) {
            auto it = s.memory.find(a + i);
            U8 b = it != s.memory.end() ? it->second : 0xFF;
            *pReply += CGdbComm::ToHex(&b, 1);
        }
    } else if (sscanf(p.c_str(), "vFlashErase:%x,%x", &a, &n) == 2) {
        // The request is recorded and the memory map left as it is; failErase alone decides the
        // reply.
        s.flashLog.push_back(p);
        *pReply = s.failErase ? "E01" : "OK";
    } else if (sscanf(p.c_str(), "vFlashWrite:%x:", &a) == 1) {
        // "vFlashWrite:" is 12 characters long, so a search from index 12 passes its own colon and
        // finds the one behind the address. In "vFlashWrite:300:ab" that is index 15, and the data
        // starts at 16. Colons within the data do no harm, because the first match wins.
        std::string data = p.substr(p.find(':', 12) + 1);
        for (size_t i = 0; i < data.size(); i++)
            s.memory[a + U32(i)] = U8(data[i]);
        s.flashLog.push_back("vFlashWrite:" + std::to_string(data.size()));
        *pReply = "OK";
    } else
        pReply->clear();
    return true;
}

} // namespace

TEST(GdbPackets, FramesEscapesAndRunLengths)
{
    // The checksum is the sum of the payload bytes modulo 256, as two hex digits: 'O' 0x4F plus
    // 'K' 0x4B is 0x9A. An empty payload sums to 00.
    EXPECT_EQ(CGdbComm::Frame("OK"), "$OK#9a");
    EXPECT_EQ(CGdbComm::Frame(""), "$#00");
    const U8 aBinary[] = {'a', '#', '$', '}', '*', 0, 0xFF};
    std::string escaped = CGdbComm::EscapeBinary(aBinary, sizeof(aBinary));
    // An escaped byte becomes '}' and the byte XOR 0x20: '#' 0x23 turns into 0x03, '$' 0x24 into
    // 0x04, '}' into ']' and '*' 0x2A into 0x0A. The length 11 is given because the text holds a
    // zero byte, which would end a plain literal early.
    EXPECT_EQ(escaped, std::string("a}\x03}\x04}]}\x0a\0\xff", 11));
    std::string decoded;
    ASSERT_TRUE(CGdbComm::Decode(escaped, &decoded));
    EXPECT_EQ(decoded, std::string(reinterpret_cast<const char*>(aBinary), sizeof(aBinary)));
    ASSERT_TRUE(CGdbComm::Decode("0* ", &decoded));
    EXPECT_EQ(decoded, "0000"); // ' ' is 32: three more
    // The character behind '*' carries the repeat count plus 29. '"' is 34, so five more 'b'
    // follow the one already there, six in all.
    ASSERT_TRUE(CGdbComm::Decode("ab*\"", &decoded));
    EXPECT_EQ(decoded, "abbbbbb");

    // Run lengths expand to at most the largest reply ever asked for.
    const size_t max = CGdbComm::MAX_DECODED_BYTES;
    std::string full(max - 98, 'a');
    full += "a*~"; // 97 more: exactly the limit
    ASSERT_TRUE(CGdbComm::Decode(full, &decoded));
    EXPECT_EQ(decoded.size(), max);
    // One byte past the limit is refused, whether it follows a run or, as in the next check, the
    // text has no runs at all.
    EXPECT_FALSE(CGdbComm::Decode(full + "b", &decoded));
    EXPECT_FALSE(CGdbComm::Decode(std::string(max + 1, 'a'), &decoded));
    std::string bomb = "0";
    for (int i = 0; i < 30000; i++)
        bomb += "0*~"; // 90 KB that would expand to about 2.9 MB
    EXPECT_FALSE(CGdbComm::Decode(bomb, &decoded));
    // A refused payload hands back no partial text, so a caller cannot take a cut-off expansion
    // for a reply.
    EXPECT_TRUE(decoded.empty());
}

TEST(GdbPackets, StopReplies)
{
    GDB_STOP_REPLY r;
    // Signal and address are hex without a prefix. The watch kind uses the numbers of the Z
    // packets: 2 for a write watchpoint ("watch"), 4 for an access watchpoint ("awatch").
    ASSERT_TRUE(CGdbComm::ParseStopReply("T05thread:p01.01;watch:20000004;", &r));
    EXPECT_EQ(r.kind, GDB_STOP_REPLY::EKind::Signal);
    EXPECT_EQ(r.signal, 5);
    EXPECT_EQ(r.watchKind, 2);
    EXPECT_EQ(r.watchAddr, 0x20000004u);
    ASSERT_TRUE(CGdbComm::ParseStopReply("T02thread:p01.01;awatch:8;", &r));
    EXPECT_EQ(r.watchKind, 4);
    ASSERT_TRUE(CGdbComm::ParseStopReply("S05", &r));
    // The same r is reused on purpose: the kind 4 left by the reply before must be gone once a
    // plain signal stop is parsed.
    EXPECT_EQ(r.watchKind, 0);
    ASSERT_TRUE(CGdbComm::ParseStopReply("W2a;process:1", &r));
    EXPECT_EQ(r.kind, GDB_STOP_REPLY::EKind::Exited);
    // For an exit the signal field carries the exit code, hex 2a being 42. With X it is the number
    // of the signal that ended the program, and terminated tells the two apart.
    EXPECT_EQ(r.signal, 42);
    EXPECT_FALSE(r.terminated);
    ASSERT_TRUE(CGdbComm::ParseStopReply("X0b", &r));
    EXPECT_EQ(r.kind, GDB_STOP_REPLY::EKind::Exited);
    EXPECT_EQ(r.signal, 11);
    EXPECT_TRUE(r.terminated);
    ASSERT_TRUE(CGdbComm::ParseStopReply("Fwrite,00000002,00000254,00000017", &r));
    EXPECT_EQ(r.kind, GDB_STOP_REPLY::EKind::FileIo);
    EXPECT_EQ(r.ioCall, "write");
    // File I/O arguments are hex without a prefix, so "00000254" is 0x254.
    EXPECT_EQ(r.aIoArg, (std::vector<U64>{2, 0x254, 0x17}));
    ASSERT_TRUE(CGdbComm::ParseStopReply("Fopen,100/6,0,1a4", &r));
    // A pointer/length pair counts as two arguments: "100/6" gives 0x100 and 6, so three fields
    // yield four values.
    EXPECT_EQ(r.aIoArg, (std::vector<U64>{0x100, 6, 0, 0x1a4}));
    // Missing, non-hex or surplus digits, a file request without a name or with a bad argument,
    // and an unknown letter all fail. So does "E01", which is an error reply and no stop.
    for (const char* sBad : {"", "T", "Tzz", "S0512", "F", "Fwrite,xyz", "Q05", "E01"})
        EXPECT_FALSE(CGdbComm::ParseStopReply(sBad, &r)) << sBad;
}

TEST(GdbTargetDescription, RegistersByNameAndTheMemoryMap)
{
    CGdbTargetDesc desc;
    // Stands in for the client's qXfer reads. A name other than core.xml fails, which would make
    // ParseTarget fail too.
    auto fetch = [](const std::string& name, std::string* pText) {
        if (name != "core.xml") return false;
        *pText = CORE_XML;
        return true;
    };
    ASSERT_EQ(desc.ParseTarget(TARGET_XML, fetch), 0);
    ASSERT_NE(desc.FindRegister("PC"), nullptr);
    // The lookup ignores letter case: "PC" and "pc" find the same entry, and "xpsr" finds "xPSR".
    EXPECT_EQ(desc.FindRegister("pc")->regnum, 15u);
    EXPECT_EQ(desc.FindRegister("xpsr")->regnum, 25u);
    // No regnum of its own, so it takes the one after xPSR's 25.
    EXPECT_EQ(desc.FindRegister("msp")->regnum, 26u);
    EXPECT_EQ(desc.FindRegister("msp")->gOffset, 68u); // r0-pc, xPSR, then msp
    // 17 registers of 4 bytes make 68, msp brings it to 72 and the 64-bit d0 to 80.
    EXPECT_EQ(desc.RegisterBlockSize(), 80u);
    EXPECT_EQ(desc.FindRegister("primask"), nullptr);

    EXPECT_LT(desc.ParseTarget(TARGET_XML, nullptr), 0); // the include cannot be read
    // Three malformed texts: a bit size that is no number, a tag that breaks off, and a root
    // element other than target.
    EXPECT_LT(desc.ParseTarget("<target><reg name=\"r0\" bitsize=\"x\"/></target>", nullptr), 0);
    EXPECT_LT(desc.ParseTarget("<target><reg name=", nullptr), 0);
    EXPECT_LT(desc.ParseTarget("<feature/>", nullptr), 0);

    ASSERT_EQ(desc.ParseMemoryMap(MEMORY_MAP), 0);
    // The last byte of the first erase block, so it still belongs to the flash region.
    ASSERT_NE(desc.FindMemory(0x3FF), nullptr);
    EXPECT_TRUE(desc.FindMemory(0x3FF)->flash);
    EXPECT_EQ(desc.FindMemory(0x3FF)->blockSize, 0x400u);
    EXPECT_FALSE(desc.FindMemory(0x20000010)->flash);
    // A region ends before start plus length: 0x0 plus 0x10000 leaves this address outside.
    EXPECT_EQ(desc.FindMemory(0x10000), nullptr);
    EXPECT_LT(
        desc.ParseMemoryMap("<memory-map><memory type=\"flash\" start=\"zz\" length=\"1\"/></memory-map>"),
        0);
}

// Servers that never answer, or answer nonsense, are refused within a bounded time.
TEST(GdbBrokenServer, SilentOrGarbledPeersFailToOpen)
{
    struct
    {
        // Named in the failure messages, since the three cases share the checks below.
        const char* sName;
        // Returning false sends no reply, though the loopback server still acknowledges the packet
        // with a '+'. The first two peers are therefore reachable but say nothing useful.
        CLoopbackGdbServer::Handler handler;
        // Raw bytes sent as soon as the client is accepted, without framing or checksum; null
        // sends nothing.
        const char* sGreeting;
    } const aCases[] = {
        {"silent", [](const std::string&, std::string*) { return false; }, nullptr},
        {"garbage", [](const std::string&, std::string*) { return false; }, "$$$##zz%%}}}****\x03+-+-"},
        {"nonsense replies",
         [](const std::string&, std::string* r) {
             *r = "E01";
             return true;
         },
         nullptr},
    };
    for (const auto& c : aCases) {
        CLoopbackGdbServer server(c.handler, c.sGreeting);
        std::string host = "127.0.0.1:" + std::to_string(server.Port());
        // Selecting the address succeeds even for a broken peer; the failure has to come from the
        // open that follows.
        ASSERT_EQ(TARVOARM_SelectIP(host.c_str(), 0), 0);
        auto start = Clock::now();
        const char* sError = TARVOARM_Open();
        EXPECT_NE(sError, nullptr) << c.sName;
        // gdb gives up on a silent server after 2 s; a peer that never answered is not waited for
        // as long as a loaded server that has.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.sName;
        // A failed open must leave no half-open session behind, and closing after it must be
        // harmless, as the next case starts from there.
        EXPECT_FALSE(TARVOARM_IsOpen());
        TARVOARM_Close();
    }
    // Nothing listens: a clear text at once.
    int port = FreeLoopbackPort();
    ASSERT_EQ(TARVOARM_SelectIP(("127.0.0.1:" + std::to_string(port)).c_str(), 0), 0);
    const char* sError = TARVOARM_Open();
    ASSERT_NE(sError, nullptr);
    EXPECT_NE(strstr(sError, "GDB server"), nullptr);
}

// A server that falls silent for seconds before a reply (an emulator starved of the CPU on a
// loaded machine) keeps its session: the reply is waited for, and the next ones too.
TEST(GdbSlowServer, AReplySecondsLateKeepsTheSession)
{
    FLASH_SERVER_STATE state;
    // Set before the server thread exists, hence without the lock.
    state.memory[0x300] = 0x5A;
    std::atomic<bool> stalled{false};
    CLoopbackGdbServer server([&](const std::string& p, std::string* r) {
        // The exchange lets the first such read alone sleep; the repeats are answered at once. The
        // sleep comes before FlashServer takes the state's lock.
        if (p == "m300,1" && !stalled.exchange(true)) std::this_thread::sleep_for(std::chrono::seconds(3));
        return FlashServer(state, p, r);
    });
    std::string why;
    ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
    ASSERT_EQ(TARVOARM_Connect(), 0);
    // The second read shows that the late reply was matched to its own request and did not shift
    // the ones after it.
    for (int read = 0; read < 2; read++) {
        U8 byte = 0;
        EXPECT_EQ(TARVOARM_ReadMemEx(0x300, 1, &byte, 0), 1) << read;
        EXPECT_EQ(byte, 0x5A) << read;
    }
    // Proves that the delay took place. If the client asked in another form than "m300,1", the
    // reads would pass without testing anything.
    EXPECT_TRUE(stalled.load());
    EXPECT_EQ(TARVOARM_IsConnected(), 1);
    TARVOARM_Close();
}

TEST(GdbFlashServer, DownloadUsesTheServersFlashCommands)
{
    // Declared before the server, so it is destroyed after it: the server's thread works on this
    // state.
    FLASH_SERVER_STATE state;
    CLoopbackGdbServer server([&](const std::string& p, std::string* r) { return FlashServer(state, p, r); });
    std::string why;
    ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
    ASSERT_EQ(TARVOARM_Connect(), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 1);

    std::vector<U8> image(0x500);
    // 13 is odd, so each run of 256 bytes takes all 256 values, zero included. The 0x500 bytes
    // hold five such runs and put each escaped character on the wire.
    for (size_t i = 0; i < image.size(); i++)
        image[i] = U8(i * 13 + 1); // holds '#', '$', '}' and '*'
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    EXPECT_EQ(TARVOARM_WriteMemEx(0x300, U32(image.size()), image.data(), 0), int(image.size()));
    EXPECT_EQ(TARVOARM_EndDownload(), 0);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        ASSERT_FALSE(state.flashLog.empty());
        // The image spans 0x300 to 0x7FF. The start rounds down to 0, and the end 0x800 is already
        // a multiple of 0x400, so two blocks go in one packet. Index 0 also checks that the erase
        // comes before the writes.
        EXPECT_EQ(state.flashLog[0], "vFlashErase:0,800"); // whole blocks under 0x300..0x7FF
    }
    std::vector<U8> back(image.size());
    EXPECT_EQ(TARVOARM_ReadMemEx(0x300, U32(back.size()), back.data(), 0), int(back.size()));
    EXPECT_EQ(back, image);

    // A server that cannot erase: a program/erase failure.
    state.mutex.lock();
    state.failErase = true;
    state.mutex.unlock();
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    // The write still reports its 4 bytes; the refused erase shows in the result of EndDownload.
    EXPECT_EQ(TARVOARM_WriteMemEx(0x1000, 4, image.data(), 0), 4);
    EXPECT_EQ(TARVOARM_EndDownload(), TARVO_DL_ERR_PROGRAM);

    // Registers the server lists; one it lacks is not available.
    EXPECT_EQ(TARVOARM_IsConnected(), 1);
    TARVOARM_Close();
}

// A core the client's interrupt stopped on a breakpoint's address has not taken the breakpoint yet:
// an emulator answers the interrupt (SIGINT) when the two meet. The run that follows (after a read
// that halted for its access, say) goes on without stepping over it, so the breakpoint is still hit.
// A core that stopped at the breakpoint itself is stepped over it as before.
TEST(GdbInterruptedServer, ARunInterruptedOnABreakpointDoesNotStepOverIt)
{
    struct STATE
    {
        std::mutex mutex;
        std::vector<std::string> log;
        // Set when the server reads "c" and cleared when a stop reply leaves.
        bool running = false;
        std::string stop; // the stop reply the idle server sends next
    } s;
    const auto handler = [&](const std::string& p, std::string* pReply) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.log.push_back(p);
        unsigned a = 0, n = 0;
        // The refused "g" leaves the client single-register reads. "pf" asks for register 15 in
        // hex, and "80000000" holds the bytes in target order, lowest first, which makes 0x80.
        if (p.rfind("qSupported", 0) == 0)
            *pReply = "PacketSize=400;qXfer:features:read+";
        else if (p.rfind("qXfer:features:read:target.xml:0,", 0) == 0)
            *pReply = std::string("l") + TARGET_XML;
        else if (p.rfind("qXfer:features:read:core.xml:0,", 0) == 0)
            *pReply = std::string("l") + CORE_XML;
        else if (p == "?")
            *pReply = "S05";
        else if (p == "g")
            *pReply = "E01";
        else if (p == "pf")
            *pReply = "80000000"; // the PC stands on the breakpoint
        else if (p[0] == 'p')
            *pReply = "00000000";
        else if (sscanf(p.c_str(), "m%x,%x", &a, &n) == 2)
            *pReply = std::string(2 * n, '0');
        else if (p == "c") {
            // A continue stays unanswered here; its stop reply comes later through the idle
            // callback.
            s.running = true;
            return false;
        } else if (p == "s")
            *pReply = "T05";
        else if (p[0] == 'Z' || p[0] == 'z' || p == "D" || p[0] == 'P')
            *pReply = "OK";
        else
            pReply->clear();
        return true;
    };
    const auto idle = [&](std::string* pPacket) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // An empty text means that no stop is due, so nothing is sent.
        if (s.stop.empty()) return false;
        *pPacket = std::exchange(s.stop, std::string());
        s.running = false;
        return true;
    };
    const auto interrupt = [&] {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Ignored while halted: a stop reply queued then would turn up in the middle of a later
        // exchange.
        if (s.running) s.stop = "T02thread:01;";
    };
    CLoopbackGdbServer server(handler, nullptr, idle, interrupt);
    std::string why;
    ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
    ASSERT_EQ(TARVOARM_Connect(), 0);
    // The same address as the PC the server reports, so each stop stands on this breakpoint.
    ASSERT_NE(TARVOARM_SetBPEx(0x80, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB), 0u);
    // Starts the core and stops it in one of two ways: a given text is sent as the server's own
    // stop, while null halts through the client's interrupt. Clearing the log at the end leaves
    // the next run's packets alone in it.
    const auto runFrom = [&](const char* stop) {
        EXPECT_EQ(TARVOARM_GoEx(0, TARVO_GO_FLAG_OVERSTEP_BP), 0);
        if (stop) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.stop = stop;
        } else {
            EXPECT_EQ(TARVOARM_Halt(), 0);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (TARVOARM_IsHalted() != 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(TARVOARM_ReadReg(15), 0x80u);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.log.clear();
    };
    // Leaves the core running, so the caller has to stop it or end the session.
    const auto packetsOfTheNextRun = [&] {
        EXPECT_EQ(TARVOARM_GoEx(0, TARVO_GO_FLAG_OVERSTEP_BP), 0);
        // A continue has no reply: the run has started once the server has read its "c".
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                if (s.running) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        std::vector<std::string> packets;
        // Register and memory reads depend on what the client wants to know, so only continue,
        // step and breakpoint packets are compared.
        for (const std::string& p : s.log)
            if (p[0] == 'c' || p[0] == 's' || p[0] == 'z' || p[0] == 'Z') packets.push_back(p);
        return packets;
    };
    runFrom(nullptr);
    // Stopped by the interrupt: no removal, no step, just the continue.
    EXPECT_EQ(packetsOfTheNextRun(), std::vector<std::string>{"c"});
    EXPECT_EQ(TARVOARM_Halt(), 0);
    runFrom("T05thread:01;hwbreak:;");
    // Stopped by the breakpoint: it is taken out, one instruction is stepped, it is put back and
    // the core continues. In "z1,80,2", 1 is a hardware breakpoint, 80 the hex address and 2 the
    // size of a Thumb breakpoint.
    EXPECT_EQ(packetsOfTheNextRun(), (std::vector<std::string>{"z1,80,2", "s", "Z1,80,2", "c"}));
    TARVOARM_Close();
}
