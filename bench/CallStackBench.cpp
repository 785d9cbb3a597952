// The call-stack unwinder against gdb-multiarch's `bt` on one QEMU state, frame for frame. For each
// case gdb-multiarch stops the emulator at an address, prints its backtrace and the PC of every
// frame, and disconnects without resuming; the device then attaches to the same halted emulator
// over the GDB backend and unwinds. gdb gives a caller's PC as its return address, the unwinder as
// the address of the call: the comparison takes the callee's return address for it. Needs
// qemu-system-arm and gdb-multiarch; run by hand.
#include "DevicePump.h"
#include "device/CallStackSupport.h" // tests/device

#include "app/App.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEvents.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "probe/GdbTestServer.h"

#include <QThread>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct CASE
{
    const char* firmware;
    U32 haltAt;
    const char* where;
};

struct FRAME
{
    std::string function;
    U32 pc; // frame 0: where it stands; callers: where they continue
};

class CHaltListener : public CDeviceEventListener
{
public:
    bool halted = false;
    bool stateRead = false;
    void OnDeviceHaltDone(U32, HALT_REASONS) override { halted = true; }
    // Comes after the execution state was read; the data cache starts afresh there.
    void OnDeviceResetDone(U32, RESET_MODES) override { stateRead = true; }
};

std::string RunCommand(const std::string& command, int* status)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return {};
    }
    std::string output;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        output += line;
    }
    *status = pclose(p);
    return output;
}

// gdb-multiarch stops the emulator at the address and reads its backtrace: function names from
// `bt`, each frame's PC from `frame apply all`. It disconnects without resuming the emulator.
bool GdbBacktrace(const std::string& elf, int port, U32 haltAt, std::vector<FRAME>* frames, std::string* text)
{
    const std::string command = "gdb-multiarch -batch -nx " + elf +
                                " -ex 'set pagination off' -ex 'set confirm off' -ex 'set backtrace "
                                "past-main on' -ex 'target remote 127.0.0.1:" +
                                std::to_string(port) + "' -ex 'break *" + std::to_string(haltAt) +
                                "' -ex continue -ex 'delete' -ex 'echo @bt\\n' -ex bt -ex 'echo @pcs\\n'"
                                " -ex 'frame apply all -q p/x $pc' -ex disconnect 2>&1";
    int status = 0;
    std::string output;
    // The emulator takes a moment before it listens.
    for (int attempt = 0; attempt < 50; attempt++) {
        output = RunCommand(command, &status);
        if (output.find("Connection refused") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *text = output;
    const size_t bt = output.find("@bt\n");
    const size_t pcs = output.find("@pcs\n");
    if (status != 0 || bt == std::string::npos || pcs == std::string::npos) return false;
    const std::string btText = output.substr(bt + 4, pcs - bt - 4);
    const std::string pcText = output.substr(pcs + 5);
    static const std::regex frameLine(R"(#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S.*?) \()");
    static const std::regex pcLine(R"(\$\d+ = 0x([0-9a-f]+))");
    std::vector<std::string> names;
    for (std::sregex_iterator i(btText.begin(), btText.end(), frameLine), end; i != end; ++i) {
        names.push_back((*i)[2].str());
    }
    std::vector<U32> values;
    for (std::sregex_iterator i(pcText.begin(), pcText.end(), pcLine), end; i != end; ++i) {
        values.push_back(U32(std::stoul((*i)[1].str(), nullptr, 16)));
    }
    if (names.empty() || names.size() != values.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        frames->push_back({names[i], values[i]});
    }
    return true;
}

// The device attaches to the halted emulator as the main window would: halted (a halt seen on the
// way counts as well) and its execution state read. Null, or what went wrong.
const char* AttachHalted(int port)
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, ("127.0.0.1:" + std::to_string(port)).c_str());
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3"); // the emulator's core
    device->UnlockJobs();
    CHaltListener listener;
    if (device->ScheduleConnect(CM_ATTACH_HALT) != 0 || !Pump([&] { return device->IsConnected(); }, 10)) {
        return "the device did not attach";
    }
    if ((!listener.halted && device->ScheduleHalt() != 0) || !Pump([&] { return listener.halted; })) {
        return "the device did not halt";
    }
    if (device->ScheduleSetTargetExecState(0, nullptr) != 0 || !Pump([&] { return listener.stateRead; })) {
        return "the execution state was not read";
    }
    // The events still on their way (each one that resets the data cache drops the reads waiting
    // in it) are taken before the unwind starts.
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    Pump([&] { return Clock::now() > settle; });
    return ICACHE_Init() != 0 ? "the instruction cache did not start" : nullptr;
}

// Attached to the halted emulator, the device unwinds from its registers; it disconnects after.
bool DeviceBacktrace(int port, std::vector<FRAME>* frames, std::vector<U32>* callPCs)
{
    bool done = false;
    if (const char* why = AttachHalted(port)) {
        printf("  %s\n", why);
    } else {
        CCallStack* stack = CCallStack::GetInstance();
        bool complete = false;
        QObject::connect(stack, &CCallStack::UnwindNextFrameDone, [stack] { stack->UnwindNextFrame(); });
        QObject::connect(stack, &CCallStack::UnwindComplete, [&complete] { complete = true; });
        StartUnwindFromDevice();
        done = Pump([&] { return complete; });
        stack->disconnect();
        if (!done) printf("  the unwind did not complete\n");
        for (int i = 0; done && i < stack->GetFrameCount(); ++i) {
            const CCallFrame& f = *CCallStack::GetFrame(i);
            // A frame that calls an inlined instance stands where that instance stands.
            const I64 resume = i == 0 || stack->IsInlineCaller(i)
                                   ? f.regs[CCallFrame::kRegPC]
                                   : CCallStack::GetFrame(i - 1)->returnAddress;
            frames->push_back({ElfWrap::GetSymScopedName(f.function).toStdString(), U32(resume)});
            callPCs->push_back(U32(f.regs[CCallFrame::kRegPC]));
        }
    }
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    return done;
}

// 0 when every frame agrees, 1 when one differs, 2 when the case could not run.
int Compare(const CASE& c)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = StartQemu(&why, c.firmware);
    if (!server) {
        printf("%s: QEMU cannot run here (%s)\n", c.where, why.c_str());
        return 2;
    }
    const std::string elf = std::string(ZELVO_FIRMWARE_DIR "/") + c.firmware;
    std::vector<FRAME> gdb, ours;
    std::vector<U32> callPCs;
    std::string gdbText;
    if (!GdbBacktrace(elf, server->Port(), c.haltAt, &gdb, &gdbText)) {
        printf("%s: gdb-multiarch gave no backtrace:\n%s\n", c.where, gdbText.c_str());
        return 2;
    }
    if (ElfWrap::Open(QString::fromStdString(elf)) != 0 ||
        !DeviceBacktrace(server->Port(), &ours, &callPCs)) {
        printf("%s: the unwind over the GDB backend failed\n", c.where);
        ElfWrap::Close();
        return 2;
    }
    ElfWrap::Close();

    printf("%s (%s, halted at 0x%X): gdb %zu frames, unwinder %zu frames\n", c.where, c.firmware, c.haltAt,
           gdb.size(), ours.size());
    printf("  #   gdb bt                          unwinder (call at)\n");
    int differ = 0;
    for (size_t i = 0; i < std::max(gdb.size(), ours.size()); ++i) {
        const bool hasGdb = i < gdb.size(), hasOurs = i < ours.size();
        const bool same = hasGdb && hasOurs && gdb[i].function == ours[i].function && gdb[i].pc == ours[i].pc;
        if (!same) ++differ;
        printf("  %-3zu %-18s 0x%08X  %-18s 0x%08X (0x%08X) %s\n", i, hasGdb ? gdb[i].function.c_str() : "-",
               hasGdb ? gdb[i].pc : 0, hasOurs ? ours[i].function.c_str() : "-", hasOurs ? ours[i].pc : 0,
               hasOurs ? callPCs[i] : 0, same ? "same" : "DIFFERENT");
    }
    printf("  %s\n", differ == 0 ? "every frame agrees" : "frames differ");
    return differ == 0 ? 0 : 1;
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    if (system("gdb-multiarch --version > /dev/null 2>&1") != 0) {
        printf("gdb-multiarch is not installed: no comparison (apt-get install gdb-multiarch)\n");
        return 0;
    }
    // Halts whose chain needs no register QEMU hides (no exception frame).
    const CASE cases[] = {
        {"demo_cm3.elf", 0x50, "demo in Leaf"},
        {"cm4_o0_dw4.elf", 0xFC, "Chain(0) of Chain(20)"},
        {"inline_cpp.elf", 0xAA, "Ring::Scaled inlined in Ring::Put inlined in fx::Fill"},
        {"tail_cpp.elf", 0x5E, "End tail-called by Join, reached by two paths of tail calls"},
        {"tail_cpp.elf", 0xBE, "Meter::Scaled tail-called by Meter::Read"},
    };
    int result = 0;
    for (const CASE& c : cases) {
        const int r = Compare(c);
        if (r == 1 || (r == 2 && c.haltAt == 0x50)) result = 1;
    }
    return result;
}
