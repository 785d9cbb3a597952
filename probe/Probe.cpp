/*
 * Drives one debug probe at a time behind a single recursive lock: a Select call records the
 * choice, Open creates or reuses its backend and stores it in m_pBackend, and Connect makes
 * Target() return it for the operations that need a target. Settings live in m_settings, so they
 * can be changed before Open, are pushed to an open backend at once, and outlast Close.
 * Breakpoints, data events and the download bracket are tracked here too, and Close undoes them
 * before it disconnects. The device query, host-call offers and breakpoint information do their
 * normal work without waiting for the main lock.
 */
#include "probe/Probe.h"

#include "app/ByteOrder.h"
#include "app/UTIL.h"
#include "probe/BackendFactory.h"
#include "probe/DeviceDatabase.h"
#include "probe/ProbeText.h"
#include "probe/TarvoRegs.h"
#include "probe/disasm/Disassembler.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

using namespace ProbeText;

namespace {

// Upper limit for one ReadRegs call; a request for 64 registers is refused as a whole, not cut to
// 63.
constexpr U32 MAX_READ_REGS = 63;
constexpr size_t MAX_DATA_EVENTS = 32;
// The largest value a signed 32-bit int holds. ReadMem and WriteMem return byte counts as int, so
// a longer transfer could not be told from a negative error code.
constexpr U32 MAX_TRANSFER = 0x7FFFFFFFu;
constexpr int DEFAULT_GDB_PORT = 3333;

// GetpFunc hands out plain code addresses, and a member function has none without its object.
// These free functions bind the call to the single CProbe instance.
int BgMemAccessThunk()
{
    return CProbe::Get().BgMemAccess();
}

int GetEndianThunk()
{
    return CProbe::Get().GetEndian();
}

bool IsValidWidth(U32 width)
{
    return width == TARVO_AW_AUTO || width == TARVO_AW_BYTE || width == TARVO_AW_HALF_WORD ||
           width == TARVO_AW_WORD;
}

} // namespace

CProbe& CProbe::Get()
{
    // Built on the first call, and C++ makes that first construction thread-safe. The backend log
    // sink captures this object, which works because the instance lives until the program exits.
    static CProbe s_probe;
    return s_probe;
}

// Consumes one armed failure of the function, if there is one. With a count of 2 the next two
// calls return true and the third returns false and runs normally.
bool CProbe::TakeFailure(ETarvoFunc func)
{
    std::atomic<U32>& n = m_aFailNext[int(func)];
    U32 left = n.load();
    // Lock-free because DeviceGetInfo gets here without m_mutex. When another thread changes the
    // counter first, the exchange reloads left and the zero test runs again, so the counter can't
    // wrap below 0.
    do {
        if (left == 0) return false;
    } while (!n.compare_exchange_weak(left, left - 1));
    // Log takes m_mutex, so a caller without the lock waits here, but only when a failure is
    // really taken.
    Log(ETarvoLogKind::Info, UTIL_sprintf("Test: injected failure of %s", FuncName(int(func))));
    return true;
}

// Must stand as a statement of its own at the top level of a method: it declares the lock, which
// then lasts until the method returns, and it may return failValue itself. Wrapped in an unbraced
// if, the two statements would come apart.
#define PROBE_ENTER(func, failValue)                                                                         \
    Lock lock(m_mutex);                                                                                      \
    if (TakeFailure(ETarvoFunc::func)) return failValue

// Call it with the lock held and fetch it anew in each operation, since Close or a dropped
// connection makes an earlier pointer stale. Code that only needs an open backend, such as GetSN
// or HasCapability, tests m_pBackend instead.
CProbeBackend* CProbe::Target()
{
    if (!m_pBackend || m_lost || !m_pBackend->IsConnected()) return nullptr;
    return m_pBackend;
}

const TARVO_DEVICE_ENTRY& CProbe::SelectedDevice() const
{
    const TARVO_DEVICE_ENTRY* p = CDeviceDatabase::Get(m_deviceIndex);
    // Index 0 counts as no choice, just like -1: both give the default entry, so the result can be
    // dereferenced without a test.
    return p && m_deviceIndex > 0 ? *p : *CDeviceDatabase::Get(CDeviceDatabase::DefaultIndex());
}

// ---- Library facts and logging ------------------------------------------------------------

void CProbe::SetLogHandler(ETarvoLogKind kind, TARVO_LOG_FUNC pf)
{
    Lock lock(m_mutex);
    m_apfLog[int(kind)] = pf;
}

void CProbe::SetLogFile(const char* sPath)
{
    Lock lock(m_mutex);
    // The old file is closed first, so a null or empty path simply switches file logging off.
    if (m_pLogFile) fclose(m_pLogFile);
    m_pLogFile = nullptr;
    if (sPath && *sPath) {
        m_pLogFile = fopen(sPath, "a");
        // m_pLogFile is null at this point, so the warning can only reach the handler for
        // warnings.
        if (!m_pLogFile)
            Log(ETarvoLogKind::Warning, UTIL_sprintf("Cannot open the probe log file \"%s\"", sPath));
    }
}

// Can be called with the lock already held, as most callers here do, because the mutex is
// recursive. The handler runs under the lock too: it may call back into the probe from the same
// thread, but while it runs other threads wait.
void CProbe::Log(ETarvoLogKind kind, const char* sText)
{
    Lock lock(m_mutex);
    // Indexed by the value of ETarvoLogKind, as is m_apfLog, so both must follow the order of that
    // enum.
    static const char* const s_asKind[] = {"Info", "Warning", "Error"};
    if (m_pLogFile) {
        fprintf(m_pLogFile, "%s: %s\n", s_asKind[int(kind)], sText);
        // Flushed after each line, so the last messages are in the file even if the program ends
        // abnormally.
        fflush(m_pLogFile);
    }
    if (m_apfLog[int(kind)]) m_apfLog[int(kind)](sText);
}

void* CProbe::GetpFunc(int id)
{
    switch (id) {
    case TARVO_PFUNC_BG_MEM_ACCESS:
        return reinterpret_cast<void*>(&BgMemAccessThunk);
    case TARVO_PFUNC_GET_ENDIAN:
        return reinterpret_cast<void*>(&GetEndianThunk);
    case TARVO_PFUNC_DECODE_INST: {
        // Assigning to the typed pointer lets the compiler check the signature of Decode; the cast
        // to void* below would accept any function.
        TARVO_PF_DECODE_INST pf = &CDisassembler::Decode;
        return reinterpret_cast<void*>(pf);
    }
    default:
        return nullptr;
    }
}

int CProbe::BgMemAccess()
{
    Lock lock(m_mutex);
    // Asked before connecting too; a missing answer means "yes" to the caller, so say what
    // the backend can do once open.
    return m_pBackend && m_pBackend->CanAccessMemoryWhileRunning() ? 1 : 0;
}

// Reports what the connected target says, not the value given to SetEndian, and -1 without a
// target.
int CProbe::GetEndian()
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t ? t->Endianness() : -1;
}

// ---- Device database ---------------------------------------------------------------------

int CProbe::DeviceGetInfo(int index, TARVO_DEVICE_INFO* pInfo)
{
    m_deviceInfoCalls.fetch_add(1);
    if (TakeFailure(ETarvoFunc::DEVICE_GetInfo)) return -1;
    // Index -1 asks for the number of entries and leaves pInfo untouched, so it may be null then.
    if (index == -1) return CDeviceDatabase::Count();
    int r = CDeviceDatabase::FillInfo(index, pInfo);
    // The order of the tests matters: the exchange clears the hook, so it must run only for a
    // successful query of an index above 0. A count query or a failed one leaves the hook armed
    // for the next call.
    if (r == 0 && index > 0 && m_namelessNext.exchange(false)) pInfo->sName = nullptr;
    return r;
}

int CProbe::DeviceGetIndex(const char* sName)
{
    PROBE_ENTER(DEVICE_GetIndex, -1);
    return DeviceIndexOf(sName);
}

// ---- Connecting ---------------------------------------------------------------------------

void CProbe::Deselect()
{
    // Closes before the choice changes, so that an open backend is never left behind with a
    // selection that no longer describes it. The Select methods check their arguments before
    // coming here, so a refused selection keeps the current session.
    if (m_pBackend) Close();
    m_host = EHost::None;
}

int CProbe::SelectUSB(int serialNo)
{
    PROBE_ENTER(SelectUSB, -1);
    // Zero and negative numbers mean the first USB instance. The nested call takes the lock a
    // second time, which the recursive mutex allows, and can also use up a failure armed for
    // EMU_SelectByUSBSN.
    if (serialNo > 0) return SelectByUSBSN(U32(serialNo));
    Deselect();
    m_host = EHost::Usb;
    m_usbInstance = 0;
    return 0;
}

int CProbe::SelectByUSBSN(U32 serialNo)
{
    PROBE_ENTER(EMU_SelectByUSBSN, -1);
    if (serialNo < TARVO_SIM_SN_FIRST || serialNo >= TARVO_SIM_SN_FIRST + TARVO_SIM_NUM_INSTANCES) {
        Log(ETarvoLogKind::Error, UTIL_sprintf("No probe with serial number %u", serialNo));
        return -1;
    }
    Deselect();
    m_host = EHost::Usb;
    // Serial numbers are consecutive, so the distance from the first one is the slot in m_apUsb.
    // The range test above keeps it below TARVO_SIM_NUM_INSTANCES.
    m_usbInstance = int(serialNo - TARVO_SIM_SN_FIRST);
    return 0;
}

// Accepts the port as an argument, inside the host text, or not at all. "box:2331" with port 0
// gives 2331, the same text with port 4000 gives 4000, and "box" with port 0 gives the default
// 3333. Returns 1, not -1, on bad input.
int CProbe::SelectIP(const char* sHost, int port)
{
    PROBE_ENTER(SelectIP, 1);
    std::string host = sHost ? Trim(sHost) : std::string();
    int hostPort = port;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        U32 p = 0;
        // The port in the text must be valid even when the argument overrides it: "box:0" and
        // "box:70000" are refused with any port.
        if (!ParseU32(host.substr(colon + 1), &p) || p == 0 || p > 65535) return 1;
        if (hostPort <= 0) hostPort = int(p);
        host = host.substr(0, colon);
    }
    if (host.empty() || hostPort < 0 || hostPort > 65535) return 1;
    Deselect();
    m_host = EHost::Ip;
    m_ipHost = host;
    m_ipPort = hostPort > 0 ? hostPort : DEFAULT_GDB_PORT;
    return 0;
}

// Returns nullptr on success and the error text otherwise. Opening again while open succeeds
// without touching the running session.
const char* CProbe::Open()
{
    PROBE_ENTER(Open, "Test: injected failure of Open");
    if (m_pBackend) return nullptr;
    const char* sError = nullptr;
    CProbeBackend* pBackend = nullptr;
    if (m_host == EHost::Usb) {
        std::unique_ptr<CProbeBackend>& p = m_apUsb[m_usbInstance];
        // A USB backend is created once for each instance and kept in its slot after Close, so
        // opening it again finds the same object. An IP backend is made anew on each Open, because
        // host and port may have changed.
        if (!p) p = CBackendFactory::CreateUsb(m_usbInstance);
        pBackend = p.get();
    } else if (m_host == EHost::Ip) {
        m_pIp = CBackendFactory::CreateIp(m_ipHost.c_str(), m_ipPort, &sError);
        pBackend = m_pIp.get();
    } else {
        return "No probe selected";
    }
    if (!pBackend) return sError ? sError : "Cannot create the probe backend";
    // Both callbacks are installed before the backend opens, so messages from the opening itself
    // already reach the log.
    pBackend->SetLogSink([this](ETarvoLogKind kind, const char* sText) { Log(kind, sText); });
    pBackend->SetHostCallHandler(&CProbe::OfferHostCall);
    sError = pBackend->Open();
    if (sError) {
        m_pIp.reset();
        return sError;
    }
    // Published only after the backend opened, so a failed Open leaves m_pBackend null and the
    // probe counts as not open.
    m_pBackend = pBackend;
    m_lost = false;
    m_kvtRefused = false;
    m_pBackend->ApplySettings(m_settings);
    // The result is not needed here: Connect selects the device again and fails there if the
    // backend refuses it.
    m_pBackend->SelectDevice(SelectedDevice());
    return nullptr;
}

U32 CProbe::GetSN()
{
    Lock lock(m_mutex);
    return m_pBackend ? m_pBackend->SerialNumber() : 0;
}

void CProbe::GetFirmwareString(char* sBuffer, int size)
{
    Lock lock(m_mutex);
    if (!sBuffer || size <= 0) return;
    UTIL_strncpy(sBuffer, m_pBackend ? m_pBackend->FirmwareText() : "", U32(size));
}

int CProbe::TIFSelect(int tif)
{
    PROBE_ENTER(TIF_Select, -1);
    if (tif != TARVO_TIF_JTAG && tif != TARVO_TIF_SWD) return -1;
    m_settings.tif = tif;
    // With no open backend the value just waits in m_settings until Open applies it. The other
    // setters work the same way.
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
    return 0;
}

void CProbe::ConfigJTAG(int irPre, int drPre)
{
    Lock lock(m_mutex);
    m_settings.irPre = irPre;
    m_settings.drPre = drPre;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
}

void CProbe::SetCoreIndex(int index)
{
    Lock lock(m_mutex);
    m_settings.coreIndex = index;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
}

int CProbe::SetEndian(int endian)
{
    PROBE_ENTER(SetEndian, -1);
    if (endian != TARVO_ENDIAN_LITTLE && endian != TARVO_ENDIAN_BIG) return -1;
    m_settings.endian = endian;
    // OfferHostCall reads this copy without the lock, so it must change together with
    // m_settings.endian.
    m_bigEndian.store(endian == TARVO_ENDIAN_BIG);
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
    return 0;
}

int CProbe::SetSpeed(U32 kHz)
{
    PROBE_ENTER(SetSpeed, -1);
    // Values above TARVO_SPEED_ADAPTIVE are pulled down to it rather than refused, and GetSpeed
    // then returns the limited value, not the requested one.
    m_settings.speedKHz = kHz > TARVO_SPEED_ADAPTIVE ? TARVO_SPEED_ADAPTIVE : kHz;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
    return 0;
}

U32 CProbe::GetSpeed()
{
    Lock lock(m_mutex);
    return m_settings.speedKHz;
}

int CProbe::Connect()
{
    PROBE_ENTER(Connect, -1);
    if (!m_pBackend) {
        Log(ETarvoLogKind::Error, "Connect: probe is not open");
        return -1;
    }
    // Cleared before the attempt because Target() returns nullptr as long as m_lost is set,
    // whatever the backend reports.
    m_lost = false;
    m_kvtRefused = false;
    m_pBackend->ApplySettings(m_settings);
    // The device goes first, so a refused device means no connection attempt. Connected state is
    // asked for separately afterwards, so success is reported only if the link is really up.
    if (m_pBackend->SelectDevice(SelectedDevice()) < 0 || m_pBackend->Connect() < 0) return -1;
    return m_pBackend->IsConnected() ? 0 : -1;
}

int CProbe::IsConnected()
{
    Lock lock(m_mutex);
    return Target() ? 1 : 0;
}

int CProbe::IsOpen()
{
    Lock lock(m_mutex);
    return m_pBackend ? 1 : 0;
}

// Empties both tables even without a target: the removers then return 0 and nothing is sent. With
// one, each entry is taken off the target first, and a refusal does not keep it in the table.
void CProbe::ClearDebugTables()
{
    CProbeBackend* t = Target();
    RemoveByHandle(m_aBP, TARVO_HANDLE_ALL,
                   [t](const BP_ENTRY& bp) { return t ? t->RemoveBreakpoint(bp.addr, bp.placed) : 0; });
    PublishBPs();
    RemoveByHandle(m_aWP, TARVO_HANDLE_ALL,
                   [t](const WP_ENTRY& wp) { return t ? t->RemoveDataEvent(wp.event) : 0; });
}

// The order is fixed by what needs the connection: breakpoints, data events and an open download
// are ended first, then the backend disconnects and closes. m_host is kept, so Open can follow
// without a new selection.
void CProbe::Close()
{
    Lock lock(m_mutex);
    if (!m_pBackend) return;
    m_kvt.Forget();
    ClearDebugTables();
    if (m_inDownload && Target()) Target()->EndDownload();
    m_inDownload = false;
    // Otherwise an EndDownload in the next session, without its own BeginDownload, would repeat a
    // result from this one.
    m_lastDownloadResult = 0;
    m_pBackend->Disconnect();
    m_pBackend->Close();
    m_pBackend->SetLogSink(nullptr);
    m_pBackend->SetHostCallHandler(nullptr);
    // Cleared before m_pIp is reset, since for an IP probe it points to the object that the reset
    // destroys.
    m_pBackend = nullptr;
    m_pIp.reset();
    m_lost = false;
}

// ---- Run control --------------------------------------------------------------------------

void CProbe::SetResetType(int type)
{
    Lock lock(m_mutex);
    m_settings.resetType = type;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
}

void CProbe::SetResetDelay(int ms)
{
    Lock lock(m_mutex);
    m_settings.resetDelayMs = ms < 0 ? 0 : ms;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
}

void CProbe::SetInitRegsOnReset(int on)
{
    Lock lock(m_mutex);
    m_settings.initRegsOnReset = on != 0;
    if (m_pBackend) m_pBackend->ApplySettings(m_settings);
}

int CProbe::Reset()
{
    PROBE_ENTER(Reset, -1);
    CProbeBackend* t = Target();
    return t ? t->Reset() : -1;
}

int CProbe::Halt()
{
    PROBE_ENTER(Halt, -1);
    CProbeBackend* t = Target();
    return t ? t->Halt() : -1;
}

int CProbe::IsHalted()
{
    PROBE_ENTER(IsHalted, -1);
    CProbeBackend* t = Target();
    if (!t) return -1;
    int r = t->IsHalted();
    // Any positive answer becomes 1, while 0 (running) and negative errors pass through unchanged.
    return r > 0 ? 1 : r;
}

int CProbe::GetTargetExitCode(int* pCode)
{
    Lock lock(m_mutex);
    // Asked once the session has ended: the backend is no longer connected.
    return m_pBackend && pCode && m_pBackend->GetExitCode(pCode) ? 0 : -1;
}

int CProbe::Go(bool overBreakpoint)
{
    PROBE_ENTER(GoEx, -1);
    CProbeBackend* t = Target();
    return t ? t->Go(overBreakpoint) : -1;
}

int CProbe::Step()
{
    PROBE_ENTER(Step, -1);
    CProbeBackend* t = Target();
    return t ? t->Step() : -1;
}

// Takes no lock, since a thread that holds m_mutex may itself be waiting for the core. It
// therefore reads nothing but atomics, and returning 0 leaves the call unhandled.
int CProbe::OfferHostCall(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext, U32* pR0)
{
    CProbe& probe = Get();
    // Loaded once into a local, so that the pointer tested is the pointer called even if
    // SetHostCallHandler changes it in between.
    const TARVO_PF_HOST_CALL pfHandler = probe.m_pfHostCall.load();
    if (!pfHandler || probe.m_bigEndian.load() || probe.AnyFailureArmed()) return 0;
    return pfHandler(pc, op, param, pfRead, pReadContext, pR0);
}

bool CProbe::AnyFailureArmed() const
{
    return std::any_of(std::begin(m_aFailNext), std::end(m_aFailNext),
                       [](const std::atomic<U32>& n) { return n.load(std::memory_order_relaxed) != 0; });
}

// ---- Registers ----------------------------------------------------------------------------

U32 CProbe::ReadReg(U32 index)
{
    PROBE_ENTER(ReadReg, 0);
    CProbeBackend* t = Target();
    U32 value = 0;
    if (!t || index >= TARVO_MAX_REG_INDEX || t->ReadReg(index, &value) < 0) return 0;
    return value;
}

int CProbe::ReadRegs(const U32* paIndex, U32* paValue, U8* paStatus, U32 numRegs)
{
    PROBE_ENTER(ReadRegs, -1);
    CProbeBackend* t = Target();
    if (!t || !paIndex || !paValue || !paStatus || numRegs == 0 || numRegs > MAX_READ_REGS) return -1;
    // A register that can't be read doesn't end the loop: it gets value 0 and status 1. The call
    // still returns 0, so callers have to check each status byte.
    for (U32 i = 0; i < numRegs; i++) {
        U32 value = 0;
        bool ok = paIndex[i] < TARVO_MAX_REG_INDEX && t->ReadReg(paIndex[i], &value) == 0;
        paValue[i] = ok ? value : 0;
        paStatus[i] = ok ? 0 : 1;
    }
    return 0;
}

int CProbe::WriteReg(U32 index, U32 value)
{
    PROBE_ENTER(WriteReg, -1);
    CProbeBackend* t = Target();
    if (!t || index >= TARVO_MAX_REG_INDEX) return -1;
    return t->WriteReg(index, value) == 0 ? 0 : -1;
}

int CProbe::ReadCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32* pValue)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t && pValue ? t->ReadCp15(crn, crm, op1, op2, pValue) : -1;
}

int CProbe::WriteCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32 value)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t ? t->WriteCp15(crn, crm, op1, op2, value) : -1;
}

// ---- Memory -------------------------------------------------------------------------------

// ReadMemEx: bytes read; ReadMem and ReadMemHW: 0 when all were read.
int CProbe::ReadMem(ETarvoFunc func, U32 addr, U32 numBytes, void* pData, U32 width)
{
    Lock lock(m_mutex);
    bool countResult = func == ETarvoFunc::ReadMemEx;
    if (TakeFailure(func)) return -1;
    CProbeBackend* t = Target();
    if (!t || (!pData && numBytes) || !IsValidWidth(width) || numBytes > MAX_TRANSFER) return -1;
    // A length of 0 succeeds without reaching the backend, which is also why pData may be null
    // then.
    U32 got = numBytes ? t->ReadMemory(addr, numBytes, static_cast<U8*>(pData), width) : 0;
    if (countResult) return int(got);
    return got == numBytes ? 0 : -1;
}

// ReadMemU8..U64: items in target byte order turned into host values, one status byte per
// item (0 = read). Items past a hole are tried one by one, so the status is exact.
int CProbe::ReadItems(ETarvoFunc func, U32 addr, U32 numItems, U32 itemSize, void* pItems, U8* pStatus)
{
    Lock lock(m_mutex);
    // Marked as failed before the first check, so an early return leaves no stale status behind.
    // Each item that is read clears its own byte below.
    if (pStatus) memset(pStatus, 1, numItems);
    if (TakeFailure(func)) return 0;
    CProbeBackend* t = Target();
    // Multiplied in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32 bits and pass the
    // limit.
    if (!t || !pItems || numItems == 0 || U64(numItems) * itemSize > MAX_TRANSFER) return 0;
    U32 numBytes = numItems * itemSize;
    std::vector<U8> bytes(numBytes);
    // Eight-byte items are transferred as words, the widest access that IsValidWidth knows.
    U32 width = itemSize <= 4 ? itemSize : TARVO_AW_WORD;
    U32 got = t->ReadMemory(addr, numBytes, bytes.data(), width);
    bool big = m_settings.endian == TARVO_ENDIAN_BIG;
    int numRead = 0;
    U8* pOut = static_cast<U8*>(pItems);
    for (U32 i = 0; i < numItems; i++) {
        U8* pItem = bytes.data() + U64(i) * itemSize;
        bool ok = (i + 1) * itemSize <= got;
        // Only items that start at or after the end of the first read are retried. With 4-byte
        // items and 6 bytes read, item 0 is good, item 1 was cut in half and stays failed, and
        // items 2 and up get a read of their own.
        if (!ok && i * itemSize >= got)
            ok = t->ReadMemory(addr + i * itemSize, itemSize, pItem, width) == itemSize;
        if (!ok) continue;
        U64 v = ByteOrderLoad(pItem, itemSize, big);
        // Stored low byte first. Big-endian target bytes 12 34 56 78 load as 0x12345678 and end up
        // in the caller's array as 78 56 34 12.
        ByteOrderStore(pOut + U64(i) * itemSize, v, itemSize, false);
        if (pStatus) pStatus[i] = 0;
        numRead++;
    }
    return numRead;
}

// WriteMemEx: bytes written; WriteMem: 0 when all were written.
int CProbe::WriteMem(ETarvoFunc func, U32 addr, U32 numBytes, const void* pData, U32 width)
{
    Lock lock(m_mutex);
    if (TakeFailure(func)) return -1;
    CProbeBackend* t = Target();
    if (!t || (!pData && numBytes) || !IsValidWidth(width) || numBytes > MAX_TRANSFER) return -1;
    U32 done = numBytes ? t->WriteMemory(addr, numBytes, static_cast<const U8*>(pData), width) : 0;
    if (func == ETarvoFunc::WriteMemEx) return int(done);
    return done == numBytes ? 0 : -1;
}

int CProbe::WriteItem(ETarvoFunc func, U32 addr, U64 value, U32 itemSize)
{
    Lock lock(m_mutex);
    if (TakeFailure(func)) return -1;
    CProbeBackend* t = Target();
    if (!t) return -1;
    U8 bytes[8];
    // The mirror of ReadItems: the value is laid out in target order, so 0x1234 as two bytes
    // becomes 12 34 on a big-endian target and 34 12 otherwise. The buffer limits itemSize to 8.
    ByteOrderStore(bytes, value, itemSize, m_settings.endian == TARVO_ENDIAN_BIG);
    return t->WriteMemory(addr, itemSize, bytes, itemSize <= 4 ? itemSize : TARVO_AW_WORD) == itemSize ? 0
                                                                                                       : -1;
}

int CProbe::BeginDownload(U32 flags)
{
    PROBE_ENTER(BeginDownload, -1);
    CProbeBackend* t = Target();
    if (!t) return -1;
    // Brackets don't nest: a second begin succeeds without reaching the backend, and the first
    // EndDownload closes the whole bracket.
    if (m_inDownload) return 0;
    int r = t->BeginDownload();
    if (r < 0) return r;
    m_inDownload = true;
    m_lastDownloadResult = 0;
    return 0;
}

int CProbe::EndDownload()
{
    PROBE_ENTER(EndDownload, TARVO_DL_ERR_UNSPECIFIED);
    // Called once more after the bracket was closed: repeat the bracket's result, so a
    // failed download is not reported as success the second time.
    if (!m_inDownload) return m_lastDownloadResult;
    CProbeBackend* t = Target();
    int r = t ? t->EndDownload() : TARVO_DL_ERR_UNSPECIFIED;
    // A result set by a test replaces the real one once, after the backend has finished its work.
    // It is stored as the last result too, so a repeated EndDownload returns it again.
    if (m_hasInjectedDownloadResult) {
        m_hasInjectedDownloadResult = false;
        r = m_injectedDownloadResult;
    }
    m_inDownload = false;
    m_lastDownloadResult = r;
    return r;
}

// ---- Breakpoints and data events ---------------------------------------------------------

void CProbe::EnableSoftBPs(int on)
{
    Lock lock(m_mutex);
    m_softBPs = on != 0;
}

U32 CProbe::SetBP(U32 addr, U32 implFlags)
{
    PROBE_ENTER(SetBPEx, 0);
    CProbeBackend* t = Target();
    if (!t) return 0;
    U32 placed = 0;
    if (t->PlaceBreakpoint(addr, implFlags, m_softBPs, &placed) < 0) {
        Log(ETarvoLogKind::Warning, UTIL_sprintf("SetBPEx: no breakpoint could be placed at 0x%08X", addr));
        return 0;
    }
    // Taken only after the backend placed the breakpoint, so a refusal uses up no handle and
    // leaves no entry.
    U32 handle = NextHandle(&m_nextBpHandle, m_aBP);
    // Keeps both the requested flags and what was really placed. Removal hands placed back to the
    // backend, and GetBPInfo reports the two separately.
    m_aBP.push_back({handle, addr, implFlags, placed});
    PublishBPs();
    return handle;
}

int CProbe::ClrBP(U32 handle)
{
    PROBE_ENTER(ClrBPEx, -1);
    CProbeBackend* t = Target();
    // Without a target the remover returns 0, so the entry is still dropped and the caller can
    // clean up after the connection has gone. If a connected backend refuses, the entry stays and
    // the result is -1.
    const int r = RemoveByHandle(
        m_aBP, handle, [t](const BP_ENTRY& bp) { return t ? t->RemoveBreakpoint(bp.addr, bp.placed) : 0; });
    PublishBPs();
    return r;
}

// Call it with m_mutex held. Locks are taken in the order m_mutex, then m_bpInfoMutex; GetBPInfo
// lets go of the first before it takes the second, so the two can't block each other.
void CProbe::PublishBPs()
{
    std::lock_guard<std::mutex> lock(m_bpInfoMutex);
    m_aBPInfo = m_aBP;
}

int CProbe::GetBPInfo(int index, TARVO_BP_INFO* pInfo)
{
    {
        // An injected failure is taken only when no probe call runs: this function never waits.
        std::unique_lock<std::recursive_mutex> probeLock(m_mutex, std::try_to_lock);
        if (probeLock.owns_lock() && TakeFailure(ETarvoFunc::GetBPInfoEx)) return -1;
    }
    std::lock_guard<std::mutex> lock(m_bpInfoMutex);
    const BP_ENTRY* pEntry = nullptr;
    if (index == -1) {
        // With a handle in the record, that breakpoint's record is filled as well.
        if (pInfo && pInfo->u32Size >= 8 && pInfo->u32Handle != 0) {
            for (const BP_ENTRY& bp : m_aBPInfo) {
                if (bp.handle == pInfo->u32Handle) pEntry = &bp;
            }
        }
    } else {
        if (index < 0 || size_t(index) >= m_aBPInfo.size() || !pInfo) return -1;
        pEntry = &m_aBPInfo[size_t(index)];
    }
    if (pEntry && pInfo) {
        TARVO_BP_INFO info = {};
        info.u32Size = pInfo->u32Size;
        info.u32Handle = pEntry->handle;
        info.u32Addr = pEntry->addr;
        info.u32ImplFlags = pEntry->placed;
        info.u32ReqFlags = pEntry->reqFlags;
        // Copies no more than the caller's record holds, so a caller built with a shorter struct
        // gets just the leading fields. A size of 8 receives eight bytes.
        memcpy(pInfo, &info, std::min<size_t>(pInfo->u32Size, sizeof(info)));
    }
    // For -1 the count comes back even if the handle in the record is unknown; the record is then
    // left as it was.
    return index == -1 ? int(m_aBPInfo.size()) : 0;
}

int CProbe::CheckDataEvent(const TARVO_DATA_EVENT& event)
{
    if (event.u32Size != TARVO_DATA_EVENT_SIZE || event.u32Type != TARVO_DATA_EVENT_TYPE_BP)
        return TARVO_DE_ERR_UNKNOWN;
    // Only the low three bits of the access byte may be set, and its size bits may not all be set
    // at once.
    if ((event.u8Access & ~0x07u) ||
        (event.u8Access & TARVO_DE_ACCESS_SIZE_MASK) == TARVO_DE_ACCESS_SIZE_MASK ||
        (event.u8AccessMask & ~TARVO_DE_ACCESS_VALID_BITS))
        return TARVO_DE_ERR_ACCESS_MASK;
    // Comparators ignore a block of low address bits: the mask must be 2^n - 1.
    if (event.u32AddrMask & (event.u32AddrMask + 1)) return TARVO_DE_ERR_ADDR_MASK;
    return 0;
}

int CProbe::SetDataEvent(const TARVO_DATA_EVENT* pEvent, U32* pHandle)
{
    PROBE_ENTER(SetDataEvent, TARVO_DE_ERR_UNKNOWN);
    CProbeBackend* t = Target();
    if (!t || !pEvent || !pHandle) return TARVO_DE_ERR_UNKNOWN;
    int r = CheckDataEvent(*pEvent);
    if (r < 0) return r;
    // Counted here before the backend is asked, so the table never grows past MAX_DATA_EVENTS even
    // if the backend would accept more.
    if (m_aWP.size() >= MAX_DATA_EVENTS) return TARVO_DE_ERR_NO_MORE_EVENTS;
    r = t->PlaceDataEvent(*pEvent);
    if (r < 0) return r;
    U32 handle = NextHandle(&m_nextWpHandle, m_aWP);
    m_aWP.push_back({handle, *pEvent});
    *pHandle = handle;
    return 0;
}

int CProbe::ClrDataEvent(U32 handle)
{
    PROBE_ENTER(ClrDataEvent, -1);
    CProbeBackend* t = Target();
    return RemoveByHandle(m_aWP, handle,
                          [t](const WP_ENTRY& wp) { return t ? t->RemoveDataEvent(wp.event) : 0; });
}

// Takes the main lock, unlike GetBPInfo, so it can wait for a running probe call. Index -1 returns
// the count and ignores pInfo.
int CProbe::GetWPInfo(int index, TARVO_WP_INFO* pInfo)
{
    PROBE_ENTER(GetWPInfoEx, -1);
    if (index == -1) return int(m_aWP.size());
    if (index < 0 || size_t(index) >= m_aWP.size() || !pInfo) return -1;
    const WP_ENTRY& wp = m_aWP[size_t(index)];
    TARVO_WP_INFO info = {};
    info.u32Size = pInfo->u32Size;
    info.u32Handle = wp.handle;
    info.u32Addr = wp.event.u32Addr;
    info.u32AddrMask = wp.event.u32AddrMask;
    info.u32Data = wp.event.u32Data;
    info.u32DataMask = wp.event.u32DataMask;
    info.u32Ctrl = wp.event.u8Access;
    info.u32CtrlMask = wp.event.u8AccessMask;
    memcpy(pInfo, &info, std::min<size_t>(pInfo->u32Size, sizeof(info)));
    return 0;
}

int CProbe::HasCapability(int capability)
{
    Lock lock(m_mutex);
    return m_pBackend ? m_pBackend->HasCapability(capability) : 0;
}

int CProbe::RawTraceControl(U32 command, U32* pArg)
{
    Lock lock(m_mutex);
    // A closed probe is no error for this command: it succeeds with capabilities of 0.
    if (command != TARVO_RAWTRACE_CMD_GET_CAPS || !pArg) return -1;
    *pArg = m_pBackend ? m_pBackend->RawTraceCapabilities() : 0;
    return 0;
}

// ---- Instruction decoding -----------------------------------------------------------------

int CProbe::DisassembleInst(char* sText, U32 size, U32 addr, const TARVO_DISASM_OPTIONS* pOptions)
{
    // Done before any check, so that the caller has an empty string to show when the call fails.
    if (sText && size) sText[0] = 0;
    PROBE_ENTER(DisassembleInstEx, 0);
    CProbeBackend* t = Target();
    if (!t || !pOptions || pOptions->u32Size < TARVO_DISASM_OPTIONS_SIZE) return 0;
    U32 instSet = pOptions->u8InstSet;
    U8 code[4];
    U32 got = t->ReadMemory(addr, sizeof(code), code, TARVO_AW_AUTO);
    if (t->Endianness() & 2) {
        // Big-endian code: bring each halfword (Thumb) or word (ARM) into little-endian order.
        U32 unit = instSet == TARVO_INST_SET_ARM ? 4 : 2;
        // Only whole units are turned. Bytes 12 34 56 78 become 34 12 78 56 for Thumb and 78 56 34
        // 12 for ARM; after a short read of 3 bytes, Thumb turns the first two and ARM none.
        for (U32 i = 0; i + unit <= got; i += unit)
            std::reverse(code + i, code + i + unit);
    }
    return CDisassembler::Disassemble(sText, size, code, got, addr, instSet, pOptions->u8ITHint);
}

// ---- Trace, SWO, sampling, core speed ----------------------------------------------------

int CProbe::StraceConfig(const char* sConfig)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t && sConfig ? t->StraceConfig(sConfig) : -1;
}

int CProbe::StraceStart()
{
    PROBE_ENTER(STRACE_Start, -1);
    CProbeBackend* t = Target();
    return t ? t->StraceStart() : -1;
}

int CProbe::StraceStop()
{
    PROBE_ENTER(STRACE_Stop, -1);
    CProbeBackend* t = Target();
    return t ? t->StraceStop() : -1;
}

int CProbe::StraceRead(U32* paPC, U32 maxItems)
{
    PROBE_ENTER(STRACE_Read, -1);
    CProbeBackend* t = Target();
    // A null buffer is accepted only together with a count of 0. SwoReadStimulus and HssRead
    // follow the same rule.
    return t && (paPC || maxItems == 0) ? t->StraceRead(paPC, maxItems) : -1;
}

int CProbe::StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t && paWork ? t->StraceGetInstStats(paWork, start, numEntries, kindA, kindB) : -1;
}

int CProbe::SwoControl(U32 command, void* pArg)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t ? t->SwoControl(command, pArg) : -1;
}

int CProbe::SwoEnableTarget(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask)
{
    PROBE_ENTER(SWO_EnableTarget, -1);
    CProbeBackend* t = Target();
    return t ? t->SwoEnable(cpuHz, swoHz, mode, portMask) : -1;
}

int CProbe::SwoDisableTarget(U32 portMask)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t ? t->SwoDisable(portMask) : -1;
}

int CProbe::SwoReadStimulus(int port, U8* pData, U32 size)
{
    PROBE_ENTER(SWO_ReadStimulus, -1);
    CProbeBackend* t = Target();
    return t && (pData || size == 0) ? t->SwoRead(port, pData, size) : -1;
}

int CProbe::SwoGetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds)
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t && paSpeed && numSpeeds ? t->SwoSpeeds(cpuHz, maxSwoHz, paSpeed, numSpeeds) : -1;
}

int CProbe::HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs, int flags)
{
    PROBE_ENTER(HSS_Start, TARVO_HSS_ERR_UNSPECIFIED);
    CProbeBackend* t = Target();
    if (!t || !paBlock || numBlocks <= 0) return TARVO_HSS_ERR_UNSPECIFIED;
    if (numBlocks > TARVO_HSS_MAX_BLOCKS) return TARVO_HSS_ERR_TOO_MANY_BLOCKS;
    // A negative period is passed on as 0.
    return t->HssStart(paBlock, numBlocks, periodUs < 0 ? 0 : periodUs);
}

int CProbe::HssStop()
{
    Lock lock(m_mutex);
    CProbeBackend* t = Target();
    return t ? t->HssStop() : -1;
}

int CProbe::HssRead(void* pData, U32 size)
{
    PROBE_ENTER(HSS_Read, -1);
    CProbeBackend* t = Target();
    return t && (pData || size == 0) ? t->HssRead(pData, size) : -1;
}

int CProbe::MeasureCpuSpeed(U32 ramAddr, int preserveMem, int allowFail)
{
    PROBE_ENTER(MeasureCPUSpeedEx, -1);
    CProbeBackend* t = Target();
    return t ? t->MeasureCpuSpeed(ramAddr) : -1;
}

// ---- Real-time terminal -------------------------------------------------------------------

// The rings are reached while the target runs only with background memory access; without it
// the refusal is logged once per start of the terminal.
bool CProbe::KvtReachable(CProbeBackend& backend)
{
    if (backend.CanAccessMemoryWhileRunning() || backend.IsHalted() == 1) return true;
    if (!m_kvtRefused)
        Log(ETarvoLogKind::Error,
            "The terminal needs memory access while the target runs, which a GDB server does not give.");
    m_kvtRefused = true;
    return false;
}

int CProbe::KvtControl(U32 command, void* pArg)
{
    PROBE_ENTER(KVTERMINAL_Control, -1);
    // Handled before the target is looked up, so the terminal can be stopped after the connection
    // has gone.
    if (command == TARVO_KVT_CMD_STOP) {
        m_kvt.Stop();
        return 0;
    }
    CProbeBackend* t = Target();
    if (command != TARVO_KVT_CMD_START || !t) return -1;
    // A new start may log the refusal again if the rings turn out to be out of reach.
    m_kvtRefused = false;
    const TARVO_DEVICE_ENTRY& device = SelectedDevice();
    const char* sError = nullptr;
    // The RAM range of the selected device goes along with the backend, so the device must be
    // chosen before the terminal starts.
    if (m_kvt.Start(*t, device.ramStart, device.ramSize, &sError) < 0) {
        Log(ETarvoLogKind::Error, sError);
        return -1;
    }
    return 0;
}

int CProbe::KvtRead(U32 channel, U8* pData, U32 size)
{
    PROBE_ENTER(KVTERMINAL_Read, -1);
    CProbeBackend* t = Target();
    if (!t || (!pData && size)) return -1;
    if (!m_kvt.IsStarted() || !KvtReachable(*t)) return -1;
    // Comes after the started and reachable tests on purpose: a call with size 0 returns 0 only if
    // a real read could be tried now, and -1 otherwise.
    if (size == 0) return 0;
    const char* sError = nullptr;
    int r = m_kvt.Read(*t, channel, pData, size, &sError);
    if (r < 0) Log(ETarvoLogKind::Error, sError);
    return r;
}

int CProbe::KvtWrite(U32 channel, const U8* pData, U32 size)
{
    PROBE_ENTER(KVTERMINAL_Write, -1);
    CProbeBackend* t = Target();
    if (!t || (!pData && size)) return -1;
    // Same order as in KvtRead. KvtReachable may ask the backend for the halt state and may log,
    // so it runs only once the terminal is started.
    if (!m_kvt.IsStarted() || !KvtReachable(*t)) return -1;
    if (size == 0) return 0;
    const char* sError = nullptr;
    int r = m_kvt.Write(*t, channel, pData, size, &sError);
    if (r < 0) Log(ETarvoLogKind::Error, sError);
    return r;
}
