#pragma once

// A device connected to the simulated target over USB, with the demo program at hand.
#include "DeviceTestSupport.h"
#include "elf/ELF.h"
#include "probe/DemoDownload.h"
#include "probe/DemoFirmware.h"
#include "probe/TarvoApi.h"

#include <QFile>

#include <algorithm>

// The demo's RAM and an address where nothing is mapped.
constexpr U32 kRam = 0x20000000;
constexpr U32 kRamEnd = kRam + 256 * 1024;
constexpr U32 kHole = 0x30000000;

// Writes down the connection, reset and execution-state calls next to the recorded ones.
class CTargetListener : public CRecordingListener
{
public:
    void OnDeviceConnectDone(CONNECT_MODES mode) override
    {
        Add("ConnectDone(" + std::to_string(mode) + ")");
    }
    void OnDeviceConnectFailed(CONNECT_MODES mode) override
    {
        Add("ConnectFailed(" + std::to_string(mode) + ")");
    }
    void OnDeviceDisconnectDone() override { Add("DisconnectDone"); }
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override
    {
        Add("ResetDone(" + Hex(pc) + "," + std::to_string(mode) + ")");
    }
    void OnDeviceResetFailed(U32 pc, RESET_MODES mode) override
    {
        Add("ResetFailed(" + std::to_string(mode) + ")");
    }
    void OnDeviceExecTarvoCmdDone(const char* command) override
    {
        Add(std::string("CmdDone(") + command + ")");
    }
    void OnDeviceExecTarvoCmdFailed(const char* command, char* answer) override
    {
        Add(std::string("CmdFailed(") + command + "," + answer + ")");
    }
    void OnDeviceGetDeviceInfoDone(const char* name, char* coreName) override
    {
        Add(std::string("InfoDone(") + name + "," + coreName + ")");
    }
    void OnDeviceGetDeviceInfoFailed(const char* name) override
    {
        Add(std::string("InfoFailed(") + name + ")");
    }
    void OnDeviceSetTargetExecStateDone(U32 count, I64*) override
    {
        Add("ExecStateDone(" + std::to_string(count) + ")");
    }
    void OnDeviceSetTargetExecStateFailed(U32 count, I64*) override
    {
        Add("ExecStateFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceResetTargetExecStateDone() override { Add("ResetExecStateDone"); }
    void OnDeviceConnectionLost() override { Add("ConnectionLost"); }
    void OnDeviceCPUModeChanged(ARM_CPU_MODES mode) override { Add("CPUMode(" + std::to_string(mode) + ")"); }
    void OnDeviceExecModeChanged(int mode) override { Add("ExecMode(" + std::to_string(mode) + ")"); }

    bool HasLog(const std::string& text) const
    {
        return std::any_of(logTexts.begin(), logTexts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }
    // The calls whose text starts with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        }
        return out;
    }
    void Clear()
    {
        calls.clear();
        logTexts.clear();
        logFlags.clear();
    }
};

using Bytes = std::vector<U8>;

// Bytes that differ from their neighbours, so that a shifted or partial copy shows.
inline Bytes Pattern(U32 size, U8 seed)
{
    Bytes bytes(size);
    for (U32 i = 0; i < size; ++i) {
        bytes[i] = U8(seed + i * 7);
    }
    return bytes;
}

// One memory read result as a listener received it.
struct MEM_READ
{
    U32 addr;
    Bytes data;
    Bytes status;
};

// Target memory as the probe reads it, past the device.
inline Bytes RawRead(U32 addr, U32 size)
{
    Bytes bytes(size);
    EXPECT_EQ(TARVOARM_ReadMem(addr, size, bytes.data()), 0);
    return bytes;
}

inline ELF_SYM_LOC Loc(U32 kind, U32 address, U32 reg = 0)
{
    return MakeSymLoc(kind, address, reg);
}

class TargetTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        static const bool primed = PrimeSimulators(true);
        ASSERT_TRUE(primed);
        ASSERT_TRUE(PrimeSimulators(false));
        Drain();
        App::SetDebugMode(true);
        device->LockJobs();
        device->SetConfigParam(DCP_HOST_IF, 1);
        device->SetConfigParam(DCP_USB_SERIAL_NO, 0);
        device->SetConfigParam(DCP_TARGET_IF, 1);
        device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
        device->UnlockJobs();
        Drain();
    }

    void TearDown() override
    {
        device->LockJobs();
        device->Disconnect();
        device->UnlockJobs();
        CDevice::SetProgramQueries(nullptr);
        CDeviceTestAccess::RestoreDefaultConfig();
        DeviceTest::TearDown();
    }

    static const CDemoFirmware& Demo()
    {
        static const CDemoFirmware demo = [] {
            CDemoFirmware fw;
            fw.Load("demo_cm3.elf");
            return fw;
        }();
        return demo;
    }
    static U32 LowestLoadAddr()
    {
        U32 low = 0xFFFFFFFFu;
        for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
            low = std::min(low, s.addr);
        }
        return low;
    }
    // Word i of the demo's vector table: 0 the initial stack pointer, 1 the reset vector.
    static U32 VectorWord(int i)
    {
        for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
            if (s.addr == LowestLoadAddr() && s.data.size() >= 8) {
                const U8* p = s.data.data() + 4 * i;
                return U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
            }
        }
        return 0;
    }

    // Every simulator instance the tests use holds the demo (downloaded once per process, and again
    // after a test put another program there: a target keeps what was last downloaded across
    // sessions, and a test that attaches runs what it finds) and is reset before each test, so
    // whatever the tests connect to has a valid program counter (a core running from empty memory
    // locks up) and stands halted at the reset vector: an earlier session's disconnect let the core
    // run on, maybe into the demo's semihosting call, and a connect that found it there would serve
    // that call and resume the core beside the test.
    static bool PrimeSimulators(bool download)
    {
        for (U32 serialNo : {TARVO_SIM_SN_FIRST, TARVO_SIM_SN_FIRST + 2}) {
            char error[256] = {};
            if (TARVOARM_EMU_SelectByUSBSN(serialNo) < 0 || TARVOARM_Open() ||
                TARVOARM_ExecCommand("device = Cortex-M3", error, sizeof(error)) < 0 ||
                TARVOARM_Connect() != 0) {
                return false;
            }
            download = download || !HoldsDemo();
            const bool ok = (!download || (!Demo().Segments().empty() && DownloadThroughApi(Demo()) == 0)) &&
                            TARVOARM_Reset() == 0;
            TARVOARM_Close();
            if (!ok) return false;
        }
        return true;
    }

    // Whether the open target's memory holds the demo's segments.
    static bool HoldsDemo()
    {
        for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
            std::vector<U8> held(s.data.size());
            if (TARVOARM_ReadMem(s.addr, U32(held.size()), held.data()) != 0 || held != s.data) return false;
        }
        return true;
    }

    // Schedules through the builder's result, waits for the device thread and delivers the events.
    void Run(int scheduled)
    {
        ASSERT_EQ(scheduled, 0);
        WaitIdle();
        Drain();
    }

    void ConnectAndDownload(CONNECT_MODES mode = CM_DOWNLOAD_RESET) { ConnectAndDownload(Demo(), mode); }
    void ConnectAndDownload(const CDemoFirmware& program, CONNECT_MODES mode = CM_DOWNLOAD_RESET)
    {
        Run(device->ScheduleConnect(mode));
        ASSERT_TRUE(device->IsConnected());
        ASSERT_FALSE(program.Segments().empty());
        ASSERT_EQ(TARVOARM_Halt(), 0);
        ASSERT_EQ(DownloadThroughApi(program), 0);
        SettleHalt();
    }

    // Resets and stops the core and waits until the halt watching has taken the halt, so that its
    // events are out before the test listens.
    void SettleHalt()
    {
        ASSERT_EQ(TARVOARM_Reset(), 0);
        ASSERT_EQ(TARVOARM_Halt(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (device->IsRunning()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the halt was not seen";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        WaitIdle();
        Drain();
    }

    // A host file's bytes, "<missing>" when it does not open.
    static std::string ReadHostFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return "<missing>";
        return file.readAll().toStdString();
    }

    // Runs a device-thread operation on this thread between the device thread's batches.
    template <typename Fn> auto OnDevice(Fn fn)
    {
        device->LockJobs();
        auto result = fn();
        device->UnlockJobs();
        Drain();
        return result;
    }

    // A probe command of the test set, sent straight to the probe.
    static void ProbeCommand(const char* command)
    {
        char error[256] = {};
        EXPECT_GE(TARVOARM_ExecCommand(command, error, sizeof(error)), 0) << command;
        EXPECT_STREQ(error, "") << command;
    }
};
