// GDB server replies through the packet layer: the input is everything the server sends, already
// waiting in one end of a socket pair that is then shut for writing, so each exchange reads only
// what is there and the end of the input ends the session without a wait. The requests follow
// the order of a connect, a description read and a few target accesses.
#include "FuzzSupport.h"
#include "probe/gdb/GdbComm.h"
#include "probe/gdb/GdbTargetDesc.h"

#include <algorithm>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Below the socket pair's buffer, so that the whole input is written before the client reads.
constexpr size_t kMaxInput = 64 * 1024;

void Session(CGdbComm& comm)
{
    GDB_SERVER_FEATURES features;
    if (comm.QuerySupported(&features) != EGdbResult::Ok) return;
    if (features.noAckMode) comm.StartNoAckMode();
    std::string text;
    if (comm.ReadXfer("features", "target.xml", &text) == EGdbResult::Ok) {
        CGdbTargetDesc target;
        target.ParseTarget(text, [&comm](const std::string& name, std::string* included) {
            return comm.ReadXfer("features", name.c_str(), included) == EGdbResult::Ok;
        });
    }
    if (comm.ReadXfer("memory-map", "", &text) == EGdbResult::Ok) {
        CGdbTargetDesc map;
        map.ParseMemoryMap(text);
    }
    GDB_STOP_REPLY stop;
    comm.QueryHaltReason(&stop);
    comm.IsEmulator();
    std::vector<U8> bytes, available;
    comm.ReadAllRegisters(&bytes, &available);
    comm.ReadRegister(15, &bytes);
    const U8 value[4] = {1, 2, 3, 4};
    comm.WriteRegister(0, value, sizeof(value));
    std::vector<U8> memory(std::min<U32>(256, comm.MaxMemoryChunk()));
    comm.ReadMemory(0x20000000, U32(memory.size()), memory.data());
    comm.WriteMemory(0x20000000, U32(memory.size()), memory.data());
    comm.InsertPoint(0, 0x100, 2);
    comm.RemovePoint(2, 0x20000000, 4);
    comm.Resume(false);
    if (comm.WaitStopReply(0, &stop) == EGdbResult::Ok && stop.kind == GDB_STOP_REPLY::EKind::FileIo)
        comm.FileIoReply(-1, 9, false);
    std::string output;
    comm.Monitor("reset halt", &output);
    comm.ResetHalt(false, &output);
    comm.FlashErase(0x08000000, 0x800);
    comm.FlashWrite(0x08000000, memory.data(), U32(memory.size()));
    comm.FlashDone();
    comm.Interrupt();
    comm.Detach();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    const char* next = reinterpret_cast<const char*>(data);
    size_t left = std::min(size, kMaxInput);
    while (left > 0) {
        const ssize_t n = write(fds[1], next, left);
        if (n <= 0) abort();
        next += n;
        left -= size_t(n);
    }
    shutdown(fds[1], SHUT_WR);

    CGdbComm comm;
    comm.SetConsoleSink([](const std::string&) {});
    comm.SetErrorSink([](const std::string&) {});
    comm.Attach(fds[0]);
    Session(comm);
    comm.HistoryLines();
    comm.Close();
    close(fds[1]);
    return 0;
}
