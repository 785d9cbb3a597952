// The GDB remote client against scripted servers that send what no sound server sends: register
// numbers given twice, run lengths that expand without end, includes that fan out, and a
// program that ends.
#include "GdbTestServer.h"
#include "ProbeContract.h"

#include "probe/TarvoRegs.h"
#include "probe/gdb/GdbComm.h"
#include "probe/gdb/GdbTargetDesc.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// No register here carries a regnum, so each is numbered by its position: r0 is 0, sp is 13, pc is
// 15. Tests that add registers after this block rely on that. It is a bare fragment and has to be
// put inside a feature element.
const char* const CORE_REGS =
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\"/><reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\"/>";

// A halted target that serves the documents it is given (by name, whole); everything else goes
// to the extra handler, or gets the empty "not supported" answer.
class CScriptedServer
{
public:
    using Extra = std::function<bool(const std::string& packet, std::string* pReply)>;
    using Document = std::function<bool(const std::string& name, std::string* pText)>;

    CScriptedServer(Document document, Extra extra = nullptr, CLoopbackGdbServer::Idle idle = nullptr)
        : m_document(std::move(document)), m_extra(std::move(extra)),
          m_server([this](const std::string& p, std::string* r) { return Handle(p, r); }, nullptr,
                   std::move(idle))
    {
    }
    int Port() const { return m_server.Port(); }
    // Hands out a copy taken under the lock, so a test can walk it while the server may still be
    // counting.
    std::map<std::string, int> Fetches()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fetches;
    }

private:
    // A true result means the text in r is the reply, even when it is empty. The extra handler's
    // result is passed through unchanged, so it can return false to leave a packet unanswered for
    // now, as a continue needs.
    bool Handle(const std::string& p, std::string* r)
    {
        const std::string xfer = "qXfer:features:read:";
        // Packets nobody fills in keep this empty string, which the remote protocol defines as
        // "not supported". The extra handlers depend on it too, since they return true without
        // touching the reply.
        r->clear();
        if (p.rfind("qSupported", 0) == 0) {
            *r = "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+";
        } else if (p == "QStartNoAckMode" || p == "D") {
            *r = "OK";
        } else if (p == "?") {
            *r = "S05";
        } else if (p.rfind(xfer, 0) == 0) {
            // Takes the text between the prefix and the next colon. In
            // "qXfer:features:read:target.xml:0,100" the prefix is 20 characters long and the next
            // colon is at 30, which leaves the 10 characters of "target.xml". The offset and
            // length behind it are ignored: the reply is the whole document, marked by "l" as the
            // last piece.
            std::string name = p.substr(xfer.size(), p.find(':', xfer.size()) - xfer.size());
            std::string text;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Counted before the lookup, so requests for documents that do not exist count as
                // well.
                m_fetches[name]++;
            }
            *r = m_document(name, &text) ? "l" + text : "E01";
        } else if (m_extra) {
            return m_extra(p, r);
        }
        return true;
    }

    Document m_document;
    Extra m_extra;
    std::mutex m_mutex;
    std::map<std::string, int> m_fetches;
    // Declared last on purpose: members are built in this order and destroyed in reverse, so the
    // callbacks, mutex and counters that Handle uses exist before the server starts and outlive
    // it.
    CLoopbackGdbServer m_server;
};

class GdbHostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLogCapture::Install();
        CLogCapture::Clear();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& line : CLogCapture::Lines())
                printf("  log: %s\n", line.c_str());
        }
        // Also covers a test that a failed ASSERT ended before its own close. The test's local
        // server is already destroyed by then.
        TARVOARM_Close();
    }
    // Compares the complete line, level prefix included, where CLogCapture::Contains is used for
    // fragments.
    static bool HasLine(const std::string& line)
    {
        for (const std::string& l : CLogCapture::Lines())
            if (l == line) return true;
        return false;
    }
};

// Registers travel as hex in target byte order, lowest byte first: 0x12345678 becomes "78563412".
std::string LittleEndianHex(U32 value)
{
    U8 bytes[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
    return CGdbComm::ToHex(bytes, 4);
}

// A second register with the PC's number and a smaller size: the PC is read from where it was
// placed, never past the register block, whether the 'g' block holds it or only 'p' does.
TEST_F(GdbHostileServer, RegisterNumberGivenTwice)
{
    // The trailing flags register claims number 15, which pc already holds by position, and is
    // only one byte wide.
    const std::string target = std::string("<target><feature name=\"core\">") + CORE_REGS +
                               "<reg name=\"flags\" bitsize=\"8\" regnum=\"15\"/></feature></target>";
    const U32 PC = 0x12345678;
    std::string block;
    // r0 to r14 get distinct values, 0x100 to 0x10E, and fill the first 60 bytes, so the PC lies
    // at offset 60.
    for (U32 i = 0; i < 15; i++)
        block += LittleEndianHex(0x100 + i);
    block += LittleEndianHex(PC) + "aa"; // 65 bytes: r0-r15 and the byte-wide duplicate
    struct
    {
        const char* sName;
        // With 62 bytes the block stops two bytes into the PC. The one-byte size of the duplicate
        // would still fit at offset 60, but the real four bytes would need 64, so the value has to
        // come from the single-register read.
        size_t blockBytes;
    } const aCase[] = {{"whole block", 65}, {"block without the PC", 62}};
    for (const auto& c : aCase) {
        CScriptedServer server(
            [&](const std::string& name, std::string* pText) {
                *pText = target;
                return name == "target.xml";
            },
            [&](const std::string& p, std::string* r) {
                // Two hex digits stand for one byte, so 62 bytes are 124 characters.
                if (p == "g") *r = block.substr(0, 2 * c.blockBytes);
                // The register number in a p packet is hex: "pf" asks for register 15, the PC.
                if (p == "pf") *r = LittleEndianHex(PC);
                if (p == "p0") *r = LittleEndianHex(0x100);
                return true;
            });
        std::string why;
        ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
        ASSERT_EQ(TARVOARM_Connect(), 0);
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), PC) << c.sName;
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_R0), 0x100u) << c.sName;
        EXPECT_EQ(TARVOARM_IsConnected(), 1) << c.sName;
        TARVOARM_Close();
    }
}

// A reply of 90 KB that would expand to almost 3 MB is garbled: the connection is given up.
TEST_F(GdbHostileServer, RunLengthBombIsAGarbledPacket)
{
    // In the protocol's run-length coding the character after "*" gives the extra repeats as its
    // code minus 29. "~" is 126, so each "0*~" stands for 98 zeros, and 30,000 of them for
    // 2,940,000 characters.
    std::string bomb = "0";
    for (int i = 0; i < 30000; i++)
        bomb += "0*~";
    CScriptedServer server([](const std::string&, std::string*) { return false; },
                           [&](const std::string& p, std::string* r) {
                               // Only memory reads get the oversized reply, so opening and
                               // connecting succeed first and the failure falls on the read below.
                               if (p[0] == 'm') *r = bomb;
                               return true;
                           });
    std::string why;
    ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
    ASSERT_EQ(TARVOARM_Connect(), 0);
    U8 aData[16];
    EXPECT_LE(TARVOARM_ReadMemEx(0x20000000, sizeof(aData), aData, 0), 0);
    EXPECT_EQ(TARVOARM_IsConnected(), 0);
    EXPECT_TRUE(CLogCapture::Contains("garbled"));
}

// Twenty includes per document over every level would be 168,420 fetches; the client takes a
// bounded number, each name once, and falls back to the core registers.
TEST_F(GdbHostileServer, IncludesAreLimitedInNumber)
{
    // Every document names 20 new ones: the top gives d_0 to d_19, d_3 gives d_3_0 to d_3_19, and
    // so on without end. Since no name repeats, remembering fetched names cannot stop this; only a
    // limit on the number can.
    auto fanOut = [](const std::string& name, std::string* pText) {
        bool top = name == "target.xml";
        *pText = top ? "<target>" : "<feature name=\"f\">";
        for (int i = 0; i < 20; i++)
            *pText +=
                "<xi:include href=\"" + (top ? std::string("d") : name) + "_" + std::to_string(i) + "\"/>";
        *pText += top ? "</target>" : "</feature>";
        return true;
    };
    CScriptedServer server(fanOut);
    auto start = Clock::now();
    std::string why;
    ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    int fetched = 0;
    for (const auto& [name, count] : server.Fetches()) {
        EXPECT_EQ(count, 1) << name;
        fetched += count;
    }
    // The 1 is target.xml itself, which is not an include.
    EXPECT_LE(fetched, 1 + CGdbTargetDesc::MAX_INCLUDES);
    EXPECT_TRUE(CLogCapture::Contains("target description is not usable"));
    TARVOARM_Close();

    // A document two others include is fetched once and stands in both places.
    std::map<std::string, std::string> docs = {
        {"target.xml", "<target><xi:include href=\"a.xml\"/><xi:include href=\"b.xml\"/></target>"},
        {"a.xml",
         std::string("<feature name=\"a\">") + CORE_REGS + "<xi:include href=\"common.xml\"/></feature>"},
        {"b.xml", "<feature name=\"b\"><xi:include href=\"common.xml\"/></feature>"},
        {"common.xml", "<feature name=\"c\"><reg name=\"extra\" bitsize=\"32\"/></feature>"}};
    CScriptedServer shared([&](const std::string& name, std::string* pText) {
        auto it = docs.find(name);
        if (it == docs.end()) return false;
        *pText = it->second;
        return true;
    });
    // The first half logged "not usable" as expected; without clearing, the check for its absence
    // below would fail.
    CLogCapture::Clear();
    ASSERT_TRUE(SelectAndOpenGdb(shared.Port(), &why)) << why;
    EXPECT_EQ(shared.Fetches(),
              (std::map<std::string, int>{{"a.xml", 1}, {"b.xml", 1}, {"common.xml", 1}, {"target.xml", 1}}));
    EXPECT_FALSE(CLogCapture::Contains("not usable"));

    // Parses the same documents directly, because the register list is not visible through the
    // API.
    CGdbTargetDesc desc;
    ASSERT_EQ(desc.ParseTarget(docs["target.xml"],
                               [&](const std::string& name, std::string* pText) {
                                   *pText = docs[name];
                                   return true;
                               }),
              0);
    // Sixteen core registers plus "extra" twice, once through a.xml and once through b.xml. Having
    // no regnum, the two copies take the next numbers, 16 and 17.
    ASSERT_EQ(desc.Registers().size(), 18u);
    EXPECT_EQ(desc.Registers()[16].regnum, 16u);
    EXPECT_EQ(desc.Registers()[17].name, "extra");
    EXPECT_EQ(desc.Registers()[17].regnum, 17u);
}

// A program that ends is told as information with its exit code or signal.
TEST_F(GdbHostileServer, ProgramEndIsInformation)
{
    // The digits after W and X are hex: 2a is 42 and 0b is 11.
    struct
    {
        const char* sStop;
        const char* sLine;
    } const aCase[] = {{"W2a", "I: Target program exited with code 42."},
                       {"X0b", "I: Target program terminated by signal 11."}};
    for (const auto& c : aCase) {
        // Declared before the server, whose callbacks hold a reference to it, so it is destroyed
        // after them.
        std::atomic<bool> running{false};
        CScriptedServer server([](const std::string&, std::string*) { return false; },
                               [&](const std::string& p, std::string*) {
                                   // The continue gets no immediate reply; it only sets the flag,
                                   // and the idle callback sends the stop packet later.
                                   if (p != "c") return true;
                                   running = true;
                                   return false;
                               },
                               [&](std::string* pPacket) {
                                   // The exchange clears the flag as it reads it, so one continue
                                   // yields exactly one stop packet.
                                   if (!running.exchange(false)) return false;
                                   *pPacket = c.sStop;
                                   return true;
                               });
        CLogCapture::Clear();
        std::string why;
        ASSERT_TRUE(SelectAndOpenGdb(server.Port(), &why)) << why;
        ASSERT_EQ(TARVOARM_Connect(), 0);
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int halted = 0;
        // Zero means still running. The deadline turns a missing stop packet into a failed check
        // instead of a hang.
        while ((halted = TARVOARM_IsHalted()) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LT(halted, 0) << c.sStop;
        EXPECT_TRUE(HasLine(c.sLine)) << c.sStop;
        for (const std::string& line : CLogCapture::Lines())
            EXPECT_NE(line.rfind("E:", 0), 0u) << line;
        TARVOARM_Close();
    }
}

// The last packets reach the log when the connection is lost to a garbled reply or a server that
// went away, and on request; long packets are cut.
TEST_F(GdbHostileServer, PacketHistoryIsLogged)
{
    std::string bomb = "0";
    for (int i = 0; i < 30000; i++)
        bomb += "0*~";
    struct
    {
        const char* sName;
        bool kill;             // the server goes away instead of answering
        // Shown as received, before run-length expansion: "$" followed by the start of the bomb.
        const char* sReceived; // the last packet received, as the history shows it
    } const aCase[] = {{"garbled reply", false, "<- $00*~0*~"}, {"killed server", true, nullptr}};
    auto hasLine = [](const std::string& part) {
        for (const std::string& line : CLogCapture::Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    for (const auto& c : aCase) {
        // Held by pointer so the killed case can destroy it while the client is still connected.
        auto server =
            std::make_unique<CScriptedServer>([](const std::string&, std::string*) { return false; },
                                              [&](const std::string& p, std::string* r) {
                                                  if (p[0] == 'm') *r = bomb;
                                                  return true;
                                              });
        CLogCapture::Clear();
        std::string why;
        ASSERT_TRUE(SelectAndOpenGdb(server->Port(), &why)) << why;
        ASSERT_EQ(TARVOARM_Connect(), 0);
        char sError[256] = "";
        // A history asked for on a working connection is logged at information level, so no error
        // line may appear.
        ASSERT_EQ(TARVOARM_ExecCommand("Gdb.History", sError, sizeof(sError)), 0) << sError;
        EXPECT_TRUE(hasLine("I: GDB packet history, last ")) << c.sName;
        EXPECT_TRUE(hasLine(" -> qSupported:swbreak+;hwbreak+;xmlRegisters=arm")) << c.sName;
        EXPECT_FALSE(hasLine("E: ")) << c.sName;

        // Drops the requested history, so the packet lines checked below can only come from the
        // one logged on the loss.
        CLogCapture::Clear();
        if (c.kill) server.reset();
        U8 aData[16];
        EXPECT_LE(TARVOARM_ReadMemEx(0x20000000, sizeof(aData), aData, 0), 0) << c.sName;
        EXPECT_EQ(TARVOARM_IsConnected(), 0) << c.sName;
        EXPECT_TRUE(hasLine("E: GDB packet history, last ")) << c.sName;
        // Address and length are hex: 10 is the 16 bytes of aData.
        EXPECT_TRUE(hasLine(" -> m20000000,10")) << c.sName;
        EXPECT_TRUE(hasLine(" <- S05")) << c.sName;
        if (c.sReceived) {
            EXPECT_TRUE(hasLine(c.sReceived)) << c.sName;
            // The bomb is 1 + 3 * 30,000 = 90,001 characters; the leading "$" makes it 90,002.
            EXPECT_TRUE(hasLine("... (90002 bytes)")) << c.sName;
        }
        TARVOARM_Close();
    }
}

} // namespace
