/*
 * Supplies what the contract tests share: the table of backends, the encoding of data breakpoints,
 * a capture of the API's log output and the set-up and tear-down around each test. The log
 * handlers are plain functions without a context argument, so their lines gather in static storage
 * behind a mutex and stay there until Clear.
 */
#include "ProbeContract.h"

#include "GdbTestServer.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// The GDB row: a fresh stub over the simulated target for every test, reached over TCP/IP.
std::unique_ptr<CGdbTestServer> s_gdbStub;

void StartGdbStub()
{
    // The old stub goes before the new one starts; a failed start leaves the pointer null, which
    // SelectGdbStub reports as false.
    s_gdbStub.reset();
    std::string why;
    s_gdbStub = StartSimStub(&why);
    if (!s_gdbStub) ADD_FAILURE() << why;
}

bool SelectGdbStub()
{
    if (!s_gdbStub) return false;
    const std::string host = "127.0.0.1:" + std::to_string(s_gdbStub->Port());
    return TARVOARM_SelectIP(host.c_str(), 0) == 0;
}

} // namespace

std::vector<PROBE_BACKEND> ProbeBackends()
{
    return {
        {"Usb", [] { return TARVOARM_SelectUSB(0) == 0; }, true, true, true, true, true, true, nullptr},
        {"Gdb", SelectGdbStub, true, false, false, false, false, false, StartGdbStub},
    };
}

TARVO_DATA_EVENT DataEvent(U32 addr, U32 accessType, U32 accessSize, U32 addrMask, U32 data, U32 dataMask)
{
    TARVO_DATA_EVENT ev;
    memset(&ev, 0, sizeof(ev));
    ev.u32Size = TARVO_DATA_EVENT_SIZE;
    ev.u32Type = TARVO_DATA_EVENT_TYPE_BP;
    ev.u32Addr = addr;
    ev.u32AddrMask = addrMask;
    ev.u32Data = data;
    ev.u32DataMask = dataMask;
    // Bit 0 is the write direction and bits 1 and 2 hold the size; a bit set in the mask is not
    // compared. A 4-byte write gives access 5 and mask 0x10, a read or write of any size gives
    // access 0 and mask 0x17.
    ev.u8Access = U8((accessType == 1 ? 1 : 0) | (accessSize == 2 || accessSize == 4 ? accessSize : 0));
    ev.u8AccessMask = U8((accessType == 2 ? 1 : 0) | (accessSize == 0 ? 6 : 0) | 0x10);
    return ev;
}

std::mutex CLogCapture::s_mutex;
std::vector<std::string> CLogCapture::s_lines;

void CLogCapture::Install()
{
    TARVOARM_EnableLog(&OnInfo);
    TARVOARM_SetWarnOutHandler(&OnWarn);
    TARVOARM_SetErrorOutHandler(&OnError);
}

void CLogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.clear();
}

std::vector<std::string> CLogCapture::Lines()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_lines;
}

bool CLogCapture::Contains(const char* sText)
{
    // Lines() locks and returns a copy, so the mutex must not be held here: it is not recursive.
    for (const std::string& line : Lines()) {
        if (line.find(sText) != std::string::npos) return true;
    }
    return false;
}

void CLogCapture::Add(char kind, const char* s)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.push_back(std::string(1, kind) + ": " + s);
}

void CLogCapture::OnInfo(const char* s)
{
    Add('I', s);
}
void CLogCapture::OnWarn(const char* s)
{
    Add('W', s);
}
void CLogCapture::OnError(const char* s)
{
    Add('E', s);
}

void ProbeContract::SetUp()
{
    CLogCapture::Install();
    CLogCapture::Clear();
    // Has to precede select, which for the GDB row needs the port of the stub just started.
    if (GetParam().start) GetParam().start();
    ASSERT_TRUE(GetParam().select());
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    ASSERT_EQ(Exec("device = Cortex-M3"), "");
    TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE);
    TARVOARM_TIF_Select(TARVO_TIF_SWD);
    TARVOARM_SetSpeed(4000);
    ASSERT_EQ(TARVOARM_Connect(), 0);
    ASSERT_TRUE(TARVOARM_IsConnected());
    TARVOARM_EnableSoftBPs(1);
}

void ProbeContract::TearDown()
{
    TARVOARM_ClrBPEx(TARVO_HANDLE_ALL);
    TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL);
    TARVOARM_Close();
    EXPECT_FALSE(TARVOARM_IsOpen());
}

std::string ProbeContract::Exec(const char* sCommand, int* pResult)
{
    char sError[513];
    // Zeroed so that an untouched buffer comes back as the empty string, which callers take as
    // success.
    memset(sError, 0, sizeof(sError));
    int r = TARVOARM_ExecCommand(sCommand, sError, sizeof(sError));
    if (pResult) *pResult = r;
    // An error text must always come with a negative result.
    if (sError[0]) {
        EXPECT_LT(r, 0) << sCommand;
    }
    return sError;
}

bool WaitHalted(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // An error result also counts as not halted, so polling goes on until the deadline.
    while (TARVOARM_IsHalted() != 1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
