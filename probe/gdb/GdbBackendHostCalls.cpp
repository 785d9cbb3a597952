// The GDB remote backend: semihosting calls of the target, served over the protocol's File-I/O
// requests.
#include "probe/gdb/GdbBackend.h"

#include "app/ByteOrder.h"
#include "app/UTIL.h"

#include <cstring>

namespace {

constexpr U16 THUMB_SEMIHOST_TRAP = 0xBEAB;
constexpr U32 STAT_SIZE = 64;        // struct stat of the File-I/O protocol
constexpr U32 STAT_SIZE_OFFSET = 28; // its st_size, 8 bytes big-endian
constexpr int FILEIO_EINTR = 4;
constexpr int FILEIO_EBADF = 9;
constexpr int FILEIO_EINVAL = 22;

// ARM semihosting operations whose parameter block starts with a file handle.
bool HasHandleWord(U32 op)
{
    return op == 0x02 || op == 0x05 || op == 0x06 || op == 0x09 || op == 0x0A || op == 0x0C;
}

} // namespace

// ---- Semihosting over File-I/O -------------------------------------------------------------

void CGdbBackend::PresentHostCall(const GDB_STOP_REPLY& reply)
{
    m_hostCall = HOST_CALL();
    m_running = false;
    InvalidateRegisters();
    U32 pc = 0, op = 0, param = 0;
    U8 code[4] = {};
    bool ok = ReadReg(TARVO_CM_REG_PC, &pc) == 0 && ReadReg(TARVO_CM_REG_R0, &op) == 0 &&
              ReadReg(TARVO_CM_REG_R1, &param) == 0 && pc >= 2 &&
              ReadMemory(pc - 2, 4, code, TARVO_AW_AUTO) >= 2;
    U16 before = U16(code[0] | code[1] << 8), at = U16(code[2] | code[3] << 8);
    U32 trapPc = before == THUMB_SEMIHOST_TRAP ? pc - 2 : pc;
    if (ok && before != THUMB_SEMIHOST_TRAP && at != THUMB_SEMIHOST_TRAP) {
        // The server may let a pending interrupt in between the trap and the stop: the core
        // is then at the handler and the trap's return address is in the exception frame.
        U32 xpsr = 0, lr = 0, sp = 0;
        U8 frame[28];
        if (ReadReg(TARVO_CM_REG_XPSR, &xpsr) == 0 && (xpsr & TARVO_IPSR_MASK) &&
            ReadReg(TARVO_CM_REG_LR, &lr) == 0 && (lr & 0xFFFFFF00u) == 0xFFFFFF00u && !(lr & 4) &&
            ReadReg(TARVO_CM_REG_SP, &sp) == 0 &&
            ReadMemory(sp, sizeof(frame), frame, TARVO_AW_WORD) == sizeof(frame)) {
            U32 back = UTIL_LoadU32(frame + 24, 0);
            if (back >= 2 && ReadMemory(back - 2, 2, code, TARVO_AW_AUTO) == 2 &&
                U16(code[0] | code[1] << 8) == THUMB_SEMIHOST_TRAP) {
                m_hostCall.inFrame = true;
                m_hostCall.frame = sp;
                op = UTIL_LoadU32(frame, 0);
                param = UTIL_LoadU32(frame + 4, 0);
                trapPc = back - 2;
                before = THUMB_SEMIHOST_TRAP;
            }
        }
    }
    if (!ok || (before != THUMB_SEMIHOST_TRAP && at != THUMB_SEMIHOST_TRAP)) {
        // Nothing the device could serve: refuse the call and let the target go on.
        Log(ETarvoLogKind::Warning,
            UTIL_sprintf("GDB server asks for host call \"%s\" outside a semihosting trap; refused",
                         reply.ioCall.c_str()));
        m_hostCall = HOST_CALL();
        if (Usable() && m_comm.FileIoReply(-1, FILEIO_EINVAL, false) == EGdbResult::Ok) m_running = true;
        return;
    }
    m_hostCall.active = true;
    m_hostCall.call = reply.ioCall;
    m_hostCall.aArg = reply.aIoArg;
    m_hostCall.trapPc = trapPc;
    m_hostCall.paramAddr = param;
    // The server has turned the target's handle into its own file descriptor; the device
    // knows descriptors as the handles it gave out, and the console as handle 1.
    if (HasHandleWord(op) && !reply.aIoArg.empty() && reply.ioCall != "open") {
        U64 fd = reply.aIoArg[0];
        m_hostCall.hasHandle = true;
        m_hostCall.handle = fd <= 2 ? 1u : U32(fd);
    }
}

int CGdbBackend::FinishHostCall(bool stayHalted)
{
    HOST_CALL call = m_hostCall;
    m_hostCall = HOST_CALL();
    I64 result = -1;
    int error = FILEIO_EINTR;
    const std::vector<U64>& a = call.aArg;
    if (call.answered) {
        bool failed = call.r0 == 0xFFFFFFFFu;
        error = FILEIO_EBADF;
        if ((call.call == "write" || call.call == "read") && a.size() >= 3) {
            // The device answers with the bytes left over, the protocol with those moved.
            if (!failed && call.r0 <= a[2]) result = I64(a[2] - call.r0);
        } else if (call.call == "fstat" && a.size() >= 2) {
            U8 stat[STAT_SIZE] = {};
            ByteOrderStore(stat + STAT_SIZE_OFFSET, call.r0, 8, true);
            if (!failed && WriteMemory(U32(a[1]), STAT_SIZE, stat, TARVO_AW_AUTO) == STAT_SIZE) result = 0;
        } else if (call.call == "gettimeofday" && !a.empty()) {
            U8 tv[12] = {};
            ByteOrderStore(tv, call.r0, 4, true);
            if (WriteMemory(U32(a[0]), sizeof(tv), tv, TARVO_AW_AUTO) == sizeof(tv)) result = 0;
        } else if (!failed) {
            result = I64(call.r0);
        }
    }
    InvalidateRegisters();
    if (m_comm.FileIoReply(result, error, stayHalted) != EGdbResult::Ok) return -1;
    if (!stayHalted) {
        m_running = true;
        return 0;
    }
    GDB_STOP_REPLY reply;
    if (WaitStop(&reply) < 0) return -1;
    m_recheckStep = true;
    return ProcessStop(reply) < 0 ? -1 : 0;
}
