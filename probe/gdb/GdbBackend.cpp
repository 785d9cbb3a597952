/*
 * Drives a target through a GDB remote server: run control, registers, memory, flash download,
 * break- and watchpoints and a few monitor commands. Open connects, agrees on features, reads the
 * target description and maps each probe register to a place among the server's; later requests go
 * through m_comm, with Usable telling whether the connection still stands. m_running,
 * m_interrupted and m_hostCall hold what the target is doing, and ProcessStop updates them from
 * stop replies. The register block is cached and must be dropped whenever the target runs or a
 * register is written. m_aPoint lists the planted points, because several operations lift them and
 * plant them again. Flash data written during a download is only collected and is programmed by
 * EndDownload.
 */
#include "probe/gdb/GdbBackend.h"

#include "app/ByteOrder.h"
#include "app/UTIL.h"
#include "probe/DeviceDatabase.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr int STOP_TIMEOUT_MS = 1000; // a step or a halt request
// Sets just the Thumb bit; a Cortex-M core faults on its first instruction without it.
constexpr U32 XPSR_RESET = 0x01000000u;
// Server register names of each probe register, first match wins.
const char* const* RegisterNames(U32 index)
{
    static const char* const s_sp[] = {"sp", "r13", nullptr};
    static const char* const s_lr[] = {"lr", "r14", nullptr};
    static const char* const s_pc[] = {"pc", "r15", nullptr};
    // The fallback layout has no xpsr, so the second name is what finds the status register there.
    static const char* const s_xpsr[] = {"xpsr", "cpsr", nullptr};
    static const char* const s_msp[] = {"msp", nullptr};
    static const char* const s_psp[] = {"psp", nullptr};
    static const char* const s_primask[] = {"primask", nullptr};
    static const char* const s_basepri[] = {"basepri", nullptr};
    static const char* const s_faultmask[] = {"faultmask", nullptr};
    static const char* const s_control[] = {"control", nullptr};
    static const char* const s_fpscr[] = {"fpscr", nullptr};
    switch (index) {
    case TARVO_CM_REG_SP:
        return s_sp;
    case TARVO_CM_REG_LR:
        return s_lr;
    case TARVO_CM_REG_PC:
        return s_pc;
    case TARVO_CM_REG_XPSR:
        return s_xpsr;
    case TARVO_CM_REG_MSP:
        return s_msp;
    case TARVO_CM_REG_PSP:
        return s_psp;
    case TARVO_CM_REG_PRIMASK:
        return s_primask;
    case TARVO_CM_REG_BASEPRI:
        return s_basepri;
    case TARVO_CM_REG_FAULTMASK:
        return s_faultmask;
    case TARVO_CM_REG_CONTROL:
        return s_control;
    case TARVO_CM_REG_FPSCR:
        return s_fpscr;
    // MapRegisters then has no name to look for and leaves the register at its default place.
    default:
        return nullptr;
    }
}

// The register layout servers assume when they describe nothing: r0-r15, eight 12-byte FPA
// registers, their status word and the CPSR as number 25.
const char* const FALLBACK_TARGET_XML =
    "<target><feature name=\"core\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\"/><reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\"/>"
    "<reg name=\"f0\" bitsize=\"96\"/><reg name=\"f1\" bitsize=\"96\"/><reg name=\"f2\" bitsize=\"96\"/>"
    "<reg name=\"f3\" bitsize=\"96\"/><reg name=\"f4\" bitsize=\"96\"/><reg name=\"f5\" bitsize=\"96\"/>"
    "<reg name=\"f6\" bitsize=\"96\"/><reg name=\"f7\" bitsize=\"96\"/><reg name=\"fps\" bitsize=\"32\"/>"
    "<reg name=\"cpsr\" bitsize=\"32\"/></feature></target>";

// Monitor commands that only report; anything else is never passed to a server.
const char* const s_asMonitorAllowed[] = {"info registers", "info mtree", "info version", "info qtree",
                                          "version",        "targets",    "reg",          "flash banks"};

// The layer's answer for a request: 0 done, -1 not.
int Answer(EGdbResult r)
{
    return r == EGdbResult::Ok ? 0 : -1;
}

} // namespace

CGdbBackend::CGdbBackend(const char* sHost, int port) : m_host(sHost ? sHost : ""), m_port(port)
{
    // Kept as a member because FirmwareText hands out a pointer into it, which must stay valid
    // while the object lives.
    m_firmware = UTIL_sprintf("GDB remote client for %s:%d V1.00 compiled " __DATE__, m_host.c_str(), port);
    // Both sinks capture this object, which is why the destructor takes them away again.
    m_comm.SetConsoleSink(
        [this](const std::string& text) { Log(ETarvoLogKind::Info, ("Target: " + text).c_str()); });
    m_comm.SetErrorSink([this](const std::string& text) { Log(ETarvoLogKind::Error, text.c_str()); });
}

CGdbBackend::~CGdbBackend()
{
    // Comes before the sinks are cleared, so messages during the detach still reach the log.
    Disconnect();
    m_comm.SetConsoleSink(nullptr);
    m_comm.SetErrorSink(nullptr);
}

const char* CGdbBackend::FirmwareText() const
{
    return m_firmware.c_str();
}

int CGdbBackend::SelectDevice(const TARVO_DEVICE_ENTRY& device)
{
    // Only the address is kept, so the entry must outlive its use here; Reset and PlaceBreakpoint
    // read the flash range from it.
    m_pDevice = &device;
    return 0;
}

// ---- Session ------------------------------------------------------------------------------

const char* CGdbBackend::Open()
{
    // The result is null on success and otherwise the text of the error, which Connect logs.
    const char* sError = nullptr;
    if (m_comm.Connect(m_host.c_str(), m_port, &sError) != EGdbResult::Ok) return sError;
    if (Handshake(&sError) < 0) {
        // Connect opens a session only when none is open, so a half-finished one must not stay
        // behind.
        m_comm.Close();
        return sError;
    }
    return nullptr;
}

int CGdbBackend::Handshake(const char** psError)
{
    *psError = "GDB server does not answer the protocol handshake";
    if (m_comm.QuerySupported(&m_features) != EGdbResult::Ok) return -1;
    if (m_features.noAckMode) m_comm.StartNoAckMode();
    // Only a lost connection ends the handshake here; a server that keeps its acknowledgements is
    // no obstacle.
    if (m_comm.IsLost()) return -1;

    std::string text;
    bool described = false;
    if (m_features.targetXml && m_comm.ReadXfer("features", "target.xml", &text) == EGdbResult::Ok) {
        // Lets the parser ask for further description documents by name. A colon is refused
        // because it separates the fields of the transfer request.
        auto fetch = [this](const std::string& name, std::string* pText) {
            return name.find(':') == std::string::npos &&
                   m_comm.ReadXfer("features", name.c_str(), pText) == EGdbResult::Ok;
        };
        // A description that parses but has no pc is of no use for run control, so the fallback
        // layout replaces it.
        described = m_desc.ParseTarget(text, fetch) == 0 && m_desc.FindRegister("pc");
        if (!described)
            Log(ETarvoLogKind::Warning,
                "GDB server's target description is not usable; assuming ARM core registers");
    }
    if (m_comm.IsLost()) return -1;
    // Also reached without a warning when the server offers no description or does not deliver it.
    if (!described) m_desc.ParseTarget(FALLBACK_TARGET_XML, nullptr);
    // Looks names up in m_desc, so it has to follow the parsing of whichever layout was chosen.
    MapRegisters();
    if (m_features.memoryMap && m_comm.ReadXfer("memory-map", "", &text) == EGdbResult::Ok &&
        m_desc.ParseMemoryMap(text) < 0)
        Log(ETarvoLogKind::Warning, "GDB server's memory map is not usable; flash is written like RAM");

    m_isQemu = m_comm.IsEmulator();

    // Shows whether the server has a program at all, and whether the program already waits in a
    // host call.
    GDB_STOP_REPLY stop;
    if (m_comm.QueryHaltReason(&stop) != EGdbResult::Ok) return -1;
    if (stop.kind == GDB_STOP_REPLY::EKind::Exited) {
        *psError = "GDB server has no running target";
        return -1;
    }
    m_running = false;
    m_interrupted = false;
    m_hostCall = HOST_CALL();
    // Values read from an earlier connection must not show up in this one.
    InvalidateRegisters();
    // Has to come after m_hostCall was reset, or the call just presented would be wiped.
    if (stop.kind == GDB_STOP_REPLY::EKind::FileIo) PresentHostCall(stop);
    return m_comm.IsLost() ? -1 : 0;
}

void CGdbBackend::MapRegisters()
{
    for (U32 i = 0; i < TARVO_CM_NUM_REGS; i++) {
        REG_PLACE& place = m_aRegPlace[i];
        // Clears the place from an earlier connection, whose register numbers may not fit this
        // server.
        place = REG_PLACE();
        const CGdbTargetDesc::REG* pReg = nullptr;
        char sName[8];
        if (i <= TARVO_CM_REG_R12) {
            snprintf(sName, sizeof(sName), "r%u", i);
            pReg = m_desc.FindRegister(sName);
        } else if (i >= TARVO_CM_REG_S0 && i <= TARVO_CM_REG_S31) {
            U32 s = i - TARVO_CM_REG_S0;
            snprintf(sName, sizeof(sName), "s%u", s);
            pReg = m_desc.FindRegister(sName);
            if (!pReg) {
                // Single-precision registers as halves of the double ones.
                snprintf(sName, sizeof(sName), "d%u", s / 2);
                pReg = m_desc.FindRegister(sName);
                if (pReg && pReg->bitSize == 64) {
                    // S5 is the upper half of D2: 5 / 2 gives 2, and (5 & 1) * 4 gives offset 4,
                    // so bytes 4 to 7 of the 8-byte register.
                    place = {int(pReg->regnum), (s & 1) * 4, 4, 8, pReg->gOffset};
                    continue;
                }
                pReg = nullptr;
            }
        } else if (const char* const* asNames = RegisterNames(i)) {
            for (; *asNames && !pReg; asNames++)
                pReg = m_desc.FindRegister(*asNames);
        }
        // A register narrower than 32 bits is not mapped; of a wider one the first four bytes are
        // used.
        if (pReg && pReg->bitSize >= 32) place = {int(pReg->regnum), 0, 4, pReg->bitSize / 8, pReg->gOffset};
    }
}

int CGdbBackend::Connect()
{
    if (!m_comm.IsOpen()) {
        const char* sError = Open();
        if (sError) {
            Log(ETarvoLogKind::Error, sError);
            return -1;
        }
    }
    // An open connection is reused, but the flags of the session start afresh, so a loss or a
    // refused channel is logged again.
    m_connected = true;
    m_lostReported = false;
    m_exitCode = -1;
    std::fill(std::begin(m_aRefused), std::end(m_aRefused), false);
    return 0;
}

// Logs the refusal once per channel and session, so repeated polling does not fill the log, and
// returns the caller's result unchanged. The texts must stand in the order of EChannel.
int CGdbBackend::Refuse(EChannel channel, int result)
{
    static const char* const s_aText[NUM_CHANNELS] = {
        "Instruction trace is not available through a GDB server.",
        "Instruction statistics are not available through a GDB server.",
        "SWO is not available through a GDB server.",
        "High-speed sampling is not available through a GDB server.",
    };
    if (!m_aRefused[channel]) Log(ETarvoLogKind::Error, s_aText[channel]);
    m_aRefused[channel] = true;
    return result;
}

void CGdbBackend::Disconnect()
{
    if (m_comm.IsOpen()) {
        // The server waits for the answer to a pending call, so the call is finished before the
        // points are removed and the detach is sent.
        if (m_hostCall.active) FinishHostCall(false);
        // The points must go while the connection is open; otherwise they could stop the program
        // with no debugger attached.
        for (const POINT& p : m_aPoint)
            m_comm.RemovePoint(p.type, p.addr, p.kind);
        m_comm.Detach();
    }
    // The rest is reset even when the connection was already gone, so the next session starts
    // without old points or collected flash data.
    m_aPoint.clear();
    m_aFlashWrite.clear();
    m_inDownload = false;
    m_comm.Close();
    m_connected = false;
    m_running = false;
    m_interrupted = false;
    m_hostCall = HOST_CALL();
}

// Also reports a lost connection, which is why some callers use it without looking at the result.
bool CGdbBackend::Usable()
{
    if (m_comm.IsLost()) OnConnectionLost();
    return m_connected && m_comm.IsOpen();
}

void CGdbBackend::OnConnectionLost()
{
    // Usable runs at the start of many requests, so without this flag one loss would be logged
    // over and over.
    if (m_lostReported) return;
    m_lostReported = true;
    Log(ETarvoLogKind::Error,
        UTIL_sprintf("Connection to the GDB server at %s:%d lost", m_host.c_str(), m_port));
}

// ---- Run control --------------------------------------------------------------------------

void CGdbBackend::InvalidateRegisters()
{
    // Only marks the block as stale; LoadRegisterCache fetches it at the next access.
    m_regBlockValid = false;
}

int CGdbBackend::WaitStop(GDB_STOP_REPLY* pReply)
{
    // With the second wait below, a call can take about two seconds: 1000 ms for the stop itself
    // and 1000 ms after the interrupt.
    EGdbResult r = m_comm.WaitStopReply(STOP_TIMEOUT_MS, pReply);
    if (r == EGdbResult::Timeout) {
        // No stop within the time: ask for one; a server that ignores that is gone.
        if (m_comm.Interrupt() != EGdbResult::Ok) return -1;
        r = m_comm.WaitStopReply(STOP_TIMEOUT_MS, pReply);
        if (r == EGdbResult::Timeout) {
            // The state of the target is unknown from here on, so the session ends and later
            // requests fail in Usable.
            m_comm.Close();
            Log(ETarvoLogKind::Error, "GDB server does not stop the target");
            m_connected = false;
            return -1;
        }
    }
    return Answer(r);
}

// The stop our interrupt asked for (SIGINT), not one the program's run came to.
bool CGdbBackend::IsInterruptStop(const GDB_STOP_REPLY& reply)
{
    return reply.kind == GDB_STOP_REPLY::EKind::Signal && !reply.watchKind && reply.signal == 2;
}

// Takes a stop reply while the target is believed running or stepping. 1 halted, -1 lost.
int CGdbBackend::ProcessStop(const GDB_STOP_REPLY& reply)
{
    // Marked halted before anything else, because the steps below may access registers and memory,
    // which are refused while m_running is set.
    m_running = false;
    InvalidateRegisters();
    m_interrupted = IsInterruptStop(reply);
    switch (reply.kind) {
    case GDB_STOP_REPLY::EKind::Exited:
        // The signal field holds the exit code when the program ended by itself and the signal
        // number when it was terminated.
        Log(ETarvoLogKind::Info, UTIL_sprintf(reply.terminated ? "Target program terminated by signal %d."
                                                               : "Target program exited with code %d.",
                                              reply.signal));
        // An exit is the program's own end, no loss; a termination by signal is not.
        if (!reply.terminated) m_exitCode = reply.signal;
        // No target is left, so requests fail in Usable until Connect opens a new session.
        m_comm.Close();
        m_connected = false;
        return -1;
    case GDB_STOP_REPLY::EKind::FileIo:
        PresentHostCall(reply);
        break;
    case GDB_STOP_REPLY::EKind::Signal:
        // Servers stop before the access is done; the caller expects to see its effect.
        if (reply.watchKind) StepPastWatchpoint();
        break;
    }
    // IsHalted passes this value on as its own answer; the other callers only test for a negative
    // one.
    return !Usable() ? -1 : m_running ? 0 : 1; // a refused host call runs on
}

// Types 2 to 4 are the protocol's write, read and access watchpoints. All of them are lifted, not
// just the one hit, because another may cover the same access and stop the step again.
int CGdbBackend::StepPastWatchpoint()
{
    for (const POINT& p : m_aPoint)
        if (p.type >= 2) m_comm.RemovePoint(p.type, p.addr, p.kind);
    GDB_STOP_REPLY reply;
    // The result is kept and tested after the points are planted again, so a failed step does not
    // leave them off.
    int r = m_comm.Resume(true) == EGdbResult::Ok ? WaitStop(&reply) : -1;
    for (const POINT& p : m_aPoint)
        if (p.type >= 2) m_comm.InsertPoint(p.type, p.addr, p.kind);
    if (r < 0) return -1;
    InvalidateRegisters();
    // The completed instruction can lead straight into a host call, which must not be lost.
    if (reply.kind == GDB_STOP_REPLY::EKind::FileIo) PresentHostCall(reply);
    return 0;
}

// One instruction; a breakpoint at the PC is lifted while it executes.
int CGdbBackend::StepOnce(GDB_STOP_REPLY* pReply)
{
    U32 pc = 0;
    std::vector<const POINT*> aAtPc;
    // The PC is read only when some breakpoint exists, which saves a register read on other steps.
    bool anyCodePoint =
        std::any_of(m_aPoint.begin(), m_aPoint.end(), [](const POINT& p) { return p.type <= 1; });
    if (anyCodePoint && ReadReg(TARVO_CM_REG_PC, &pc) == 0) {
        for (const POINT& p : m_aPoint)
            if (p.type <= 1 && p.addr == (pc & ~1u)) aAtPc.push_back(&p);
    }
    // A hardware and a software breakpoint may share the address, hence a list. Its pointers into
    // m_aPoint stay valid because nothing adds or removes entries before the points are planted
    // again.
    for (const POINT* p : aAtPc)
        m_comm.RemovePoint(p->type, p->addr, p->kind);
    // Reading the PC above may have filled the cache with values from before the step.
    InvalidateRegisters();
    int r = m_comm.Resume(true) == EGdbResult::Ok ? WaitStop(pReply) : -1;
    for (const POINT* p : aAtPc)
        m_comm.InsertPoint(p->type, p->addr, p->kind);
    return r < 0 || !Usable() ? -1 : 0;
}

int CGdbBackend::Resume(bool overBreakpoint)
{
    // Answering the pending call is what sets the target going again, so no continue request is
    // sent on this path.
    if (m_hostCall.active) return FinishHostCall(false);
    U32 pc = 0;
    bool bpAtPc = false;
    bool anyCodePoint =
        std::any_of(m_aPoint.begin(), m_aPoint.end(), [](const POINT& p) { return p.type <= 1; });
    if (anyCodePoint && ReadReg(TARVO_CM_REG_PC, &pc) == 0) {
        for (const POINT& p : m_aPoint)
            bpAtPc |= p.type <= 1 && p.addr == (pc & ~1u);
    }
    // A breakpoint at the PC was hit at the last stop and is stepped over when asked, unless that
    // stop was the answer to our interrupt: the core then stands on the breakpoint before taking it.
    if (bpAtPc && overBreakpoint && !m_interrupted) {
        // After an ordinary step stop the breakpoint is planted again and the code goes on to the
        // continue below, so a loop that returns to this address hits it again.
        GDB_STOP_REPLY reply;
        if (StepOnce(&reply) < 0) return -1;
        // The step itself stopped for a reason of its own: the target stays halted there.
        if (reply.kind != GDB_STOP_REPLY::EKind::Signal || reply.watchKind)
            return ProcessStop(reply) < 0 ? -1 : 0;
    }
    InvalidateRegisters();
    if (m_comm.Resume(false) != EGdbResult::Ok) return -1;
    // Set only once the server took the request, so a refusal leaves the target known as halted.
    m_running = true;
    m_interrupted = false;
    return 0;
}

int CGdbBackend::Go(bool overBreakpoint)
{
    if (!Usable()) return -1;
    // A target that already runs needs no request, and the call succeeds.
    if (m_running) return 0;
    return Resume(overBreakpoint);
}

int CGdbBackend::Step()
{
    if (!Usable() || m_running) return -1;
    if (m_hostCall.active) {
        // Read before FinishHostCall changes m_hostCall. It is set when WriteReg already moved the
        // PC past the trap; the step then belongs to the next instruction and is carried out
        // below. The second look at active catches a new call.
        bool skip = m_hostCall.skipTrap;
        if (FinishHostCall(true) < 0) return -1;
        // Answering the call moved the PC past the trap, which is the step the trap took.
        if (!skip || m_hostCall.active) return 0;
    }
    GDB_STOP_REPLY reply;
    U32 before = 0, after = 0;
    // The PC is compared for one step only, as the flag is cleared right away. An instruction that
    // branches to itself also leaves the PC unchanged and is then executed twice.
    bool recheck = m_recheckStep && ReadReg(TARVO_CM_REG_PC, &before) == 0;
    m_recheckStep = false;
    if (StepOnce(&reply) < 0) return -1;
    // QEMU sometimes reports the first step after a host call without having executed it.
    if (recheck && reply.kind == GDB_STOP_REPLY::EKind::Signal && !reply.watchKind &&
        ReadReg(TARVO_CM_REG_PC, &after) == 0 && after == before && StepOnce(&reply) < 0)
        return -1;
    return ProcessStop(reply) < 0 ? -1 : 0;
}

int CGdbBackend::Halt()
{
    if (!Usable()) return -1;
    if (!m_running) return 0;
    GDB_STOP_REPLY reply;
    if (m_comm.Interrupt() != EGdbResult::Ok || WaitStop(&reply) < 0) return -1;
    // The program may have stopped for a reason of its own before the interrupt arrived, so the
    // reply is handled like any other stop.
    return ProcessStop(reply) < 0 ? -1 : 0;
}

int CGdbBackend::IsHalted()
{
    if (!Usable()) return -1;
    if (!m_running) {
        // No stop reply is due from a halted target, so a vanished server would go unnoticed
        // without this check.
        m_comm.CheckAlive();
        return Usable() ? 1 : -1;
    }
    GDB_STOP_REPLY reply;
    // A wait of 0 ms only picks up a reply that has already arrived; this polling is how a stop of
    // the running program is noticed.
    EGdbResult r = m_comm.WaitStopReply(0, &reply);
    if (r == EGdbResult::Timeout) return 0;
    if (r != EGdbResult::Ok) {
        // Called for its effect, the log entry about a lost connection.
        Usable();
        return -1;
    }
    return ProcessStop(reply);
}

int CGdbBackend::Reset()
{
    if (!Usable()) return -1;
    if (m_running && Halt() < 0) return -1;
    // The reset cannot go ahead while the server still waits for the answer to a host call.
    if (m_hostCall.active && FinishHostCall(true) < 0) return -1;
    std::string output;
    EGdbResult r = m_comm.ResetHalt(m_isQemu, &output);
    InvalidateRegisters();
    if (!Usable()) return -1;
    GDB_STOP_REPLY stop;
    // The server's consent to the reset is not enough: the target must also report an ordinary
    // stop, or the vector table is used below.
    if (r == EGdbResult::Ok && QueryHaltReasonKeepingPoints(&stop) == EGdbResult::Ok &&
        stop.kind == GDB_STOP_REPLY::EKind::Signal) {
        m_running = false;
        m_interrupted = false;
        return 0;
    }
    if (!Usable()) return -1;
    // No reset command: start from the vector table as a core reset would.
    Log(ETarvoLogKind::Warning,
        "Reset: the GDB server cannot reset the target; SP and PC were loaded from the vector table");
    // The table is taken from the start of the device's flash, or from address 0 when no device is
    // selected or its entry holds 0xFFFFFFFF.
    U32 vtor = m_pDevice && m_pDevice->flashStart != 0xFFFFFFFFu ? m_pDevice->flashStart : 0;
    U8 vectors[8];
    if (ReadMemory(vtor, 8, vectors, TARVO_AW_WORD) != 8) return -1;
    // The first word of the table is the initial stack pointer, the second the reset handler.
    U32 sp = UTIL_LoadU32(vectors, 0), pc = UTIL_LoadU32(vectors + 4, 0);
    // MSP and XPSR are written as far as the server allows, without a check; SP and PC must
    // succeed. Bit 0 of the handler address is cleared for the PC, so 0x08000101 becomes
    // 0x08000100.
    if (m_aRegPlace[TARVO_CM_REG_MSP].regnum >= 0) WriteReg(TARVO_CM_REG_MSP, sp);
    if (WriteReg(TARVO_CM_REG_SP, sp) < 0 || WriteReg(TARVO_CM_REG_PC, pc & ~1u) < 0) return -1;
    WriteReg(TARVO_CM_REG_XPSR, XPSR_RESET);
    m_running = false;
    m_interrupted = false;
    return 0;
}

// Some servers (QEMU) take a halt-reason query for a new debugger and drop every break- and
// watchpoint: the points are lifted around it and planted again after it.
EGdbResult CGdbBackend::QueryHaltReasonKeepingPoints(GDB_STOP_REPLY* pReply)
{
    for (const POINT& p : m_aPoint)
        m_comm.RemovePoint(p.type, p.addr, p.kind);
    const EGdbResult r = m_comm.QueryHaltReason(pReply);
    for (const POINT& p : m_aPoint) {
        // When the connection is gone, Usable has reported that, and no warning follows for each
        // point.
        if (m_comm.InsertPoint(p.type, p.addr, p.kind) != EGdbResult::Ok && Usable())
            Log(ETarvoLogKind::Warning,
                UTIL_sprintf("Reset: the GDB server did not take back the point at 0x%08X", p.addr));
    }
    return r;
}

// Stops a running target for a short operation. The result is 1 when it must be started again, 0
// when it was halted before or came to a stop of its own, and -1 on failure; the caller hands it
// to ResumeAfterPause.
int CGdbBackend::Pause()
{
    if (!m_running) return 0;
    GDB_STOP_REPLY reply;
    if (m_comm.Interrupt() != EGdbResult::Ok || WaitStop(&reply) < 0) return -1;
    const bool onlyOurs = IsInterruptStop(reply);
    m_running = false;
    InvalidateRegisters();
    // Our own interrupt is not shown as a stop. The flag tells Resume that a breakpoint at the PC
    // has not been taken yet.
    if (onlyOurs) {
        m_interrupted = true;
        return 1;
    }
    // The program reached a stop by itself at that moment. It is processed and 0 returned, so the
    // target stays halted and the stop is not lost.
    return ProcessStop(reply) < 0 ? -1 : 0;
}

void CGdbBackend::ResumeAfterPause(int paused)
{
    // Although stepping over is asked for, m_interrupted prevents it here, so a breakpoint just
    // planted at the PC still hits.
    if (paused == 1 && Usable()) Resume(true);
}

// ---- Registers ----------------------------------------------------------------------------

int CGdbBackend::LoadRegisterCache()
{
    if (m_regBlockValid) return 0;
    // Once reading the whole block has failed it is not tried again, and ReadServerReg fetches
    // registers one by one.
    if (!m_gWorks || m_comm.ReadAllRegisters(&m_regBlock, &m_regAvail) != EGdbResult::Ok) {
        m_gWorks = false;
        return -1;
    }
    m_regBlockValid = true;
    return 0;
}

int CGdbBackend::ReadServerReg(const REG_PLACE& place, U32* pValue)
{
    if (place.regnum < 0) return -1;
    std::vector<U8> value;
    // Added in 64 bits so that a large offset cannot wrap round and pass the size check.
    U64 at = U64(place.gOffset) + place.offset;
    // A block too short for the whole register leads to a single read instead of a failure.
    if (LoadRegisterCache() == 0 && U64(place.gOffset) + place.regBytes <= m_regBlock.size() &&
        at + place.size <= m_regBlock.size()) {
        // A byte the server marks as unavailable fails the read and does not pass for a value.
        for (U32 i = 0; i < place.size; i++)
            if (!m_regAvail[at + i]) return -1;
        value.assign(m_regBlock.begin() + at, m_regBlock.begin() + at + place.size);
    } else {
        if (!Usable() || m_comm.ReadRegister(U32(place.regnum), &value) != EGdbResult::Ok ||
            value.size() < place.offset + place.size)
            return -1;
        // For S5 within D2 the offset is 4, so the first four bytes go and the value starts at the
        // upper half.
        value.erase(value.begin(), value.begin() + place.offset);
    }
    *pValue = UTIL_LoadU32(value.data(), m_settings.endian == TARVO_ENDIAN_BIG);
    return 0;
}

int CGdbBackend::WriteServerReg(const REG_PLACE& place, U32 value)
{
    if (place.regnum < 0) return -1;
    U8 bytes[4];
    ByteOrderStore(bytes, value, 4, m_settings.endian == TARVO_ENDIAN_BIG);
    std::vector<U8> full;
    const U8* pBytes = bytes;
    U32 size = 4;
    // Writing S5 fetches all eight bytes of D2 and replaces bytes 4 to 7, so S4 keeps its value.
    if (place.offset || place.size != 4 || place.regBytes != 4) {
        // Part of a wider register: read it, change the part, write it whole.
        if (m_comm.ReadRegister(U32(place.regnum), &full) != EGdbResult::Ok || full.size() < place.offset + 4)
            return -1;
        memcpy(full.data() + place.offset, bytes, 4);
        pBytes = full.data();
        size = U32(full.size());
    }
    // Dropped before the request, so the old block is not used again even when the write fails.
    InvalidateRegisters();
    return Answer(m_comm.WriteRegister(U32(place.regnum), pBytes, size));
}

int CGdbBackend::ReadReg(U32 index, U32* pValue)
{
    if (!Usable() || m_running || index >= TARVO_CM_NUM_REGS) return -1;
    // During a host call the caller sees the PC at the trap, wherever the server has it.
    if (m_hostCall.active && index == TARVO_CM_REG_PC) {
        *pValue = m_hostCall.trapPc;
        return 0;
    }
    // R0 and R1 are the first two words of the exception frame, so R1 is read at frame + 4.
    if (m_hostCall.inFrame && index <= TARVO_CM_REG_R1) {
        U8 word[4];
        if (ReadMemory(m_hostCall.frame + 4 * index, 4, word, TARVO_AW_WORD) != 4) return -1;
        *pValue = UTIL_LoadU32(word, 0);
        return 0;
    }
    // The partial views of the status register have no place of their own; they are the bits of
    // XPSR under a mask.
    if (U32 mask = TarvoPsrViewMask(index)) {
        U32 xpsr = 0;
        if (ReadServerReg(m_aRegPlace[TARVO_CM_REG_XPSR], &xpsr) < 0) return -1;
        *pValue = xpsr & mask;
        return 0;
    }
    return ReadServerReg(m_aRegPlace[index], pValue);
}

int CGdbBackend::WriteReg(U32 index, U32 value)
{
    if (!Usable() || m_running || index >= TARVO_CM_NUM_REGS) return -1;
    if (m_hostCall.active) {
        if (index == TARVO_CM_REG_PC) {
            // Moving past the trap is what answering the call does anyway.
            if ((value & ~1u) == m_hostCall.trapPc + 2) {
                // With the trap at 0x1000, writing 0x1002 is only noted for Step. Any other
                // address finishes the call first and then writes the PC below.
                m_hostCall.skipTrap = true;
                return 0;
            }
            if (FinishHostCall(true) < 0) return -1;
        } else if (index == TARVO_CM_REG_R0) {
            // Keeps the result for the answer to the call. Without a frame the code goes on and
            // writes the server's R0 as well.
            m_hostCall.answered = true;
            m_hostCall.r0 = value;
            if (m_hostCall.inFrame) {
                // The interrupted code gets R0 back from the frame; the handler's own R0 is
                // scratch, so the server's write of the result there does no harm.
                U8 word[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
                return WriteMemory(m_hostCall.frame, 4, word, TARVO_AW_WORD) == 4 ? 0 : -1;
            }
        } else if (index == TARVO_CM_REG_R1 && m_hostCall.inFrame) {
            U8 word[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
            return WriteMemory(m_hostCall.frame + 4, 4, word, TARVO_AW_WORD) == 4 ? 0 : -1;
        }
    }
    if (U32 mask = TarvoPsrViewMask(index)) {
        U32 xpsr = 0;
        if (ReadServerReg(m_aRegPlace[TARVO_CM_REG_XPSR], &xpsr) < 0) return -1;
        // The bits outside the view keep the value just read.
        return WriteServerReg(m_aRegPlace[TARVO_CM_REG_XPSR], (xpsr & ~mask) | (value & mask));
    }
    return WriteServerReg(m_aRegPlace[index], value);
}

// ---- Memory -------------------------------------------------------------------------------

// Moves numBytes in packet-sized pieces; a refused piece is narrowed down to the bytes before
// the first one that cannot be reached. The count moved before that byte.
template <class OP> U32 CGdbBackend::Transfer(U32 addr, U32 numBytes, OP op)
{
    // Cuts the range at the top of the address space: 0x20 bytes from 0xFFFFFFF0 become 0x10.
    U64 end = std::min<U64>(U64(addr) + numBytes, 0x100000000ull);
    U32 total = U32(end - addr);
    U32 chunk = m_comm.MaxMemoryChunk();
    U32 done = 0;
    while (done < total) {
        U32 len = std::min(total - done, chunk);
        if (op(addr + done, len, done) == 0) {
            done += len;
            continue;
        }
        if (!Usable()) return done;
        U32 good = 0, bad = len;
        // Halves the refused piece: the first good bytes are moved, and bad is a length known to
        // fail. With 8 bytes and byte 5 unreachable, bytes 0 to 3 pass, 4 to 5 fail, 4 alone
        // passes, and the loop ends with good at 5.
        while (bad - good > 1) {
            U32 mid = good + (bad - good) / 2;
            if (op(addr + done + good, mid - good, done + good) == 0)
                good = mid;
            else if (!Usable())
                return done + good;
            else
                bad = mid;
        }
        return done + good;
    }
    return done;
}

U32 CGdbBackend::ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width)
{
    if (!Usable() || m_running) return 0;
    // The width is not passed on, since the protocol's memory requests carry an address and a
    // length only.
    U32 got = Transfer(addr, numBytes, [&](U32 a, U32 n, U32 offset) {
        return Answer(m_comm.ReadMemory(a, n, pData + offset));
    });
    if (m_hostCall.active && m_hostCall.hasHandle) {
        // The handle word of the call's parameter block as the device knows it.
        for (U32 i = 0; i < 4; i++) {
            U32 a = m_hostCall.paramAddr + i;
            // For a byte before the range the subtraction wraps to a huge number, so one
            // comparison checks both ends. With the block at 0x2000 and a read of 4 bytes from
            // 0x2002, bytes 2 and 3 go to pData[0] and pData[1].
            if (a - addr < got) pData[a - addr] = U8(m_hostCall.handle >> (8 * i));
        }
    }
    return got;
}

U32 CGdbBackend::WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width)
{
    if (!Usable() || m_running) return 0;
    const CGdbTargetDesc::MEMORY* pFlash = m_desc.FindMemory(addr);
    if (m_inDownload && pFlash && pFlash->flash) {
        // Flash is written by the server's flash commands when the download ends.
        U64 regionEnd = U64(pFlash->start) + pFlash->size;
        // Only the part inside this region is collected. If the region ends at 0x08010000, a write
        // of 0x20 bytes at 0x0800FFF0 collects 0x10 and passes the other 0x10 to a new call, which
        // looks up its own region.
        U32 n = U32(std::min<U64>(numBytes, regionEnd - addr));
        // The data is copied because the caller's buffer need not live until EndDownload. The
        // bytes count as written here, and flash errors appear only there.
        m_aFlashWrite.push_back({addr, std::vector<U8>(pData, pData + n)});
        return n < numBytes ? n + WriteMemory(addr + n, numBytes - n, pData + n, width) : n;
    }
    return Transfer(addr, numBytes, [&](U32 a, U32 n, U32 offset) {
        return Answer(m_comm.WriteMemory(a, n, pData + offset));
    });
}

int CGdbBackend::BeginDownload()
{
    if (!Usable()) return -1;
    m_inDownload = true;
    // Drops data left from a download that was never ended.
    m_aFlashWrite.clear();
    return 0;
}

int CGdbBackend::EndDownload()
{
    // Download mode ends whatever happens below, and the swap empties the collection, so no data
    // is programmed a second time.
    m_inDownload = false;
    std::vector<SEGMENT> aSeg;
    aSeg.swap(m_aFlashWrite);
    if (aSeg.empty()) return 0;
    if (!Usable() || m_running) return TARVO_DL_ERR_UNSPECIFIED;
    std::sort(aSeg.begin(), aSeg.end(), [](const SEGMENT& a, const SEGMENT& b) { return a.addr < b.addr; });
    // Erase whole blocks under each region's data, then program and finish.
    for (const CGdbTargetDesc::MEMORY& m : m_desc.Memory()) {
        if (!m.flash) continue;
        // The limits start crossed, so a region that no segment touches is recognised by lo > hi.
        U64 lo = ~0ull, hi = 0;
        for (const SEGMENT& s : aSeg) {
            if (s.addr < m.start || s.addr - m.start >= m.size) continue;
            lo = std::min<U64>(lo, s.addr);
            hi = std::max<U64>(hi, U64(s.addr) + s.data.size());
        }
        if (lo > hi) continue;
        // A region without a block size counts as having one-byte blocks, which also avoids a
        // division by zero.
        U64 block = m.blockSize ? m.blockSize : 1;
        // With blocks of 0x400 from 0x08000000, data from 0x08000410 to 0x08000900 erases
        // 0x08000400 to 0x08000C00. Gaps between segments are erased too, and the end is held
        // within the region.
        lo = m.start + (lo - m.start) / block * block;
        hi = std::min<U64>(m.start + (hi - m.start + block - 1) / block * block, U64(m.start) + m.size);
        if (m_comm.FlashErase(U32(lo), U32(hi - lo)) != EGdbResult::Ok) {
            Log(ETarvoLogKind::Error,
                UTIL_sprintf("EndDownload: the GDB server could not erase flash at 0x%08X", U32(lo)));
            return Usable() ? TARVO_DL_ERR_PROGRAM : TARVO_DL_ERR_UNSPECIFIED;
        }
    }
    // The lower limit guarantees that the loop below moves forward.
    U32 chunk = std::max<U32>(m_comm.MaxMemoryChunk(), 16);
    for (const SEGMENT& s : aSeg) {
        for (U32 off = 0; off < s.data.size(); off += chunk) {
            U32 n = std::min<U32>(chunk, U32(s.data.size()) - off);
            if (m_comm.FlashWrite(s.addr + off, s.data.data() + off, n) != EGdbResult::Ok) {
                Log(ETarvoLogKind::Error,
                    UTIL_sprintf("EndDownload: the GDB server could not program flash at 0x%08X",
                                 s.addr + off));
                return Usable() ? TARVO_DL_ERR_PROGRAM : TARVO_DL_ERR_UNSPECIFIED;
            }
        }
    }
    // A server may put off erasing and programming until this request, so reading back makes sense
    // only after it.
    if (m_comm.FlashDone() != EGdbResult::Ok) {
        Log(ETarvoLogKind::Error, "EndDownload: the GDB server could not finish programming flash");
        return Usable() ? TARVO_DL_ERR_PROGRAM : TARVO_DL_ERR_UNSPECIFIED;
    }
    for (const SEGMENT& s : aSeg) {
        std::vector<U8> back(s.data.size());
        // A short read counts as a failed verification, just like differing bytes.
        if (ReadMemory(s.addr, U32(back.size()), back.data(), TARVO_AW_AUTO) != back.size() ||
            back != s.data) {
            Log(ETarvoLogKind::Error,
                UTIL_sprintf("EndDownload: flash at 0x%08X does not hold what was written", s.addr));
            return TARVO_DL_ERR_VERIFY;
        }
    }
    return 0;
}

// ---- Break- and watchpoints ----------------------------------------------------------------

// Placements are counted, so the server sees one point per address and type.
int CGdbBackend::ChangePoint(int type, U32 addr, U32 kind, bool insert)
{
    auto it = std::find_if(m_aPoint.begin(), m_aPoint.end(), [&](const POINT& p) {
        return p.type == type && p.addr == addr && p.kind == kind;
    });
    if (insert) {
        if (it != m_aPoint.end()) {
            it->count++;
            return 0;
        }
        // Recorded only after the server accepted it, so the loops that lift and replant points
        // work on accepted ones.
        if (m_comm.InsertPoint(type, addr, kind) != EGdbResult::Ok) return -1;
        m_aPoint.push_back({type, addr, kind, 1});
        return 0;
    }
    if (it == m_aPoint.end()) return -1;
    // After two placements and one removal the count is 1, and the server's point stays.
    if (--it->count > 0) return 0;
    m_aPoint.erase(it);
    // If the connection is gone the point went with it, so the removal counts as done.
    return m_comm.RemovePoint(type, addr, kind) == EGdbResult::Ok || !Usable() ? 0 : -1;
}

int CGdbBackend::PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced)
{
    if (!Usable()) return -1;
    // The protocol's kind gives the breakpoint size, 4 bytes for ARM and 2 for Thumb.
    U32 kind = (implFlags & TARVO_BP_MODE_MASK) == TARVO_BP_MODE_ARM ? 4 : 2;
    // Bit 0 of a code address only marks Thumb state; StepOnce and Resume compare with the PC in
    // the same even form.
    addr &= ~1u;
    int paused = Pause();
    if (paused < 0) return -1;
    int r = -1;
    // Hardware (type 1) is tried first when the flags permit both; software (type 0) follows if it
    // is allowed. pPlaced is written only on success.
    if ((implFlags & TARVO_BP_IMP_HW_MASK) && ChangePoint(1, addr, kind, true) == 0) {
        *pPlaced = TARVO_BP_TYPE_HW;
        r = 0;
    } else if ((implFlags & TARVO_BP_IMP_SW_MASK) && softAllowed && Usable() &&
               ChangePoint(0, addr, kind, true) == 0) {
        const CGdbTargetDesc::MEMORY* pMem = m_desc.FindMemory(addr);
        // The server's memory map decides when it covers the address, otherwise the flash range of
        // the selected device. The unsigned subtraction also rules out addresses below its start.
        bool flash =
            pMem ? pMem->flash
                 : m_pDevice && m_pDevice->flashSize && addr - m_pDevice->flashStart < m_pDevice->flashSize;
        *pPlaced = flash ? TARVO_BP_TYPE_SW_FLASH : TARVO_BP_TYPE_SW_RAM;
        r = 0;
    }
    // Also runs after a refusal, so a breakpoint that could not be placed does not leave the
    // program halted.
    ResumeAfterPause(paused);
    return r;
}

int CGdbBackend::RemoveBreakpoint(U32 addr, U32 placed)
{
    if (!Usable()) return 0; // nothing left on a server that is gone
    int type = placed == TARVO_BP_TYPE_HW ? 1 : 0;
    addr &= ~1u;
    // The caller does not give the kind, so the point is found by type and address and its stored
    // kind is used.
    for (const POINT& p : m_aPoint) {
        if (p.type == type && p.addr == addr) {
            int paused = Pause();
            if (paused < 0) return 0;
            // May erase the entry that p refers to, so p is not used afterwards and the loop is
            // left at once.
            int r = ChangePoint(type, addr, p.kind, false);
            ResumeAfterPause(paused);
            return r;
        }
    }
    return -1;
}

namespace {

struct WATCH
{
    int type;
    U32 addr;
    U32 length;
};

// A data event as a watchpoint: direction from the access bits, length from the access size
// or the address mask, whichever covers more.
WATCH WatchOf(const TARVO_DATA_EVENT& event)
{
    bool anyDirection = event.u8AccessMask & 0x01;
    bool write = event.u8Access & TARVO_DE_ACCESS_WRITE;
    // The protocol's types: 2 write, 3 read, 4 either.
    int type = anyDirection ? 4 : write ? 2 : 3;
    U32 size = 1;
    // When the mask excludes the size bits, any size matches and one byte is the starting length.
    if (!(event.u8AccessMask & TARVO_DE_ACCESS_SIZE_MASK)) {
        U32 code = event.u8Access & TARVO_DE_ACCESS_SIZE_MASK;
        size = code == TARVO_DE_ACCESS_SIZE_WORD ? 4 : code == TARVO_DE_ACCESS_SIZE_HALF ? 2 : 1;
    }
    // A mask of 3 covers 3 + 1 = 4 bytes, so an event at 0x20000006 watches four bytes from
    // 0x20000004. A halfword event with mask 0 watches two bytes.
    U32 length = std::max(size, event.u32AddrMask + 1);
    return {type, event.u32Addr & ~event.u32AddrMask, length};
}

} // namespace

int CGdbBackend::PlaceDataEvent(const TARVO_DATA_EVENT& event)
{
    if (!Usable()) return TARVO_DE_ERR_UNKNOWN;
    // Servers compare addresses only.
    if (event.u32DataMask != 0xFFFFFFFFu) return TARVO_DE_ERR_DATA_MASK;
    WATCH w = WatchOf(event);
    int paused = Pause();
    if (paused < 0) return TARVO_DE_ERR_UNKNOWN;
    int r = ChangePoint(w.type, w.addr, w.length, true);
    ResumeAfterPause(paused);
    // A refusal by a server that is still there is taken as having no comparator left.
    return r == 0 ? 0 : Usable() ? TARVO_DE_ERR_NO_MORE_ADDR_COMP : TARVO_DE_ERR_UNKNOWN;
}

int CGdbBackend::RemoveDataEvent(const TARVO_DATA_EVENT& event)
{
    if (!Usable()) return 0;
    // Worked out again from the event, so a removal needs the same address, mask and access bits
    // as the placement.
    WATCH w = WatchOf(event);
    int paused = Pause();
    if (paused < 0) return 0;
    int r = ChangePoint(w.type, w.addr, w.length, false);
    ResumeAfterPause(paused);
    return r;
}

// ---- Commands -----------------------------------------------------------------------------

// "Gdb.History" writes the last packets to the log. "Monitor <command>" passes a command from a
// short list of reporting commands to the server.
int CGdbBackend::ExecCommand(const char* sCommand, char* sError, int errorSize)
{
    if (strcasecmp(sCommand, "Gdb.History") == 0) {
        for (const std::string& line : m_comm.HistoryLines())
            Log(ETarvoLogKind::Info, line.c_str());
        return 0;
    }
    const char* sPrefix = "Monitor";
    size_t n = strlen(sPrefix);
    // The result 1 means the command is not one of these, as opposed to -1 with an error text. A
    // blank or tab must follow the word, so "Monitors" does not match.
    if (strncasecmp(sCommand, sPrefix, n) != 0 || (sCommand[n] != ' ' && sCommand[n] != '\t')) return 1;
    std::string command = sCommand + n;
    // With nothing but blanks the search finds no position and the whole text is erased; the empty
    // command then fails the list check.
    command.erase(0, command.find_first_not_of(" \t"));
    command.erase(command.find_last_not_of(" \t") + 1);
    bool allowed = false;
    // The whole command must match in the same case, so "reg" passes but "reg pc 0" does not.
    for (const char* s : s_asMonitorAllowed)
        allowed |= command == s;
    if (!allowed) {
        UTIL_strncpy(sError,
                     UTIL_sprintf("Monitor: \"%s\" is not a command this client passes to a GDB server",
                                  command.c_str()),
                     U32(errorSize));
        return -1;
    }
    if (!Usable() || m_running) {
        UTIL_strncpy(sError, "Monitor: the target must be connected and halted", U32(errorSize));
        return -1;
    }
    std::string output;
    EGdbResult r = m_comm.Monitor(command.c_str(), &output);
    // Logged before the result is checked, since a refusing server may have explained itself in
    // the output.
    if (!output.empty()) Log(ETarvoLogKind::Info, output.c_str());
    if (r != EGdbResult::Ok) {
        UTIL_strncpy(sError,
                     r == EGdbResult::Unsupported ? "Monitor: the GDB server has no monitor"
                                                  : "Monitor: the GDB server refused the command",
                     U32(errorSize));
        return -1;
    }
    return 0;
}
