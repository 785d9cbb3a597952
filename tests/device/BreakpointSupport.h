#pragma once

// Breakpoint and data-breakpoint tests: a listener that writes down the breakpoint calls, records
// and the lists emptied before and after each test.
#include "TargetTestSupport.h"

#include "app/ScriptConst.h"
#include "app/Watchpoint.h"
#include "elf/ElfWrap.h"
#include "probe/GdbTestServer.h"

class CBreakpointListener : public CTargetListener
{
public:
    // The result word of every finished breakpoint job, in delivery order.
    std::vector<I64> results;

    void OnJobEvent(DEVICE_JOB* job) override
    {
        if (job->type >= JT_SET_BP && job->type <= JT_CLEAR_ALL_WPS) results.push_back(I64(job->result));
        CTargetListener::OnJobEvent(job);
    }
    void OnDeviceSetBPDone(U32 address) override { Add("SetBPDone(" + Hex(address) + ")"); }
    void OnDeviceSetBPFailed(U32 address) override { Add("SetBPFailed(" + Hex(address) + ")"); }
    void OnDeviceSetBPsDone(U32 count, U32*) override { Add("SetBPsDone(" + std::to_string(count) + ")"); }
    void OnDeviceClearBPDone(U32 address) override { Add("ClearBPDone(" + Hex(address) + ")"); }
    void OnDeviceClearBPFailed(U32 address) override { Add("ClearBPFailed(" + Hex(address) + ")"); }
    void OnDeviceClearBPsDone(U32 count, U32*) override
    {
        Add("ClearBPsDone(" + std::to_string(count) + ")");
    }
    void OnDeviceClearAllBPsDone() override { Add("ClearAllBPsDone"); }
    void OnDeviceSetWPsDone(U32 count, WP* wps) override
    {
        Add("SetWPsDone(" + std::to_string(count) + ")");
        jobRecords.assign(wps, wps + count);
    }
    void OnDeviceClearWPsDone(U32 count, WP*) override { Add("ClearWPsDone(" + std::to_string(count) + ")"); }
    void OnDeviceClearAllWPsDone() override { Add("ClearAllWPsDone"); }
    void OnDeviceBPStateChanged() override { Add("BPStateChanged"); }
    void OnDeviceWPStateChanged() override { Add("WPStateChanged"); }

    // The records of the last completed set job as the job's buffer holds them.
    std::vector<WP> jobRecords;
};

inline WP MakeWatchpoint(U32 address, U32 state, U32 access, U32 size, U32 valueMask = 0xFFFFFFFF)
{
    WP wp;
    wp.address = address;
    wp.valueMask = valueMask;
    wp.state = state;
    wp.access = access;
    wp.size = size;
    return wp;
}

// Both lists empty, the hidden breakpoint gone; only the lists change while disconnected.
inline void EmptyBreakpointLists(CDevice* device)
{
    device->LockJobs();
    const bool connected = device->IsConnected();
    if (!connected) {
        device->ClearAllBreakpoints();
        device->ClearAllWatchpoints();
    }
    device->UnlockJobs();
    ASSERT_FALSE(connected);
}

inline int ScheduleWatchpointJob(CDevice* device, U32 type, const std::vector<WP>& wps)
{
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = wps.size();
    if (!wps.empty()) CDevice::SetJobBuffer(&job, 0, U32(wps.size() * sizeof(WP)), wps.data());
    return device->ScheduleJob(&job);
}

inline std::vector<WP> ListedWatchpoints(CDevice* device)
{
    std::vector<WP> wps(CDevice::kMaxWatchpoints);
    wps.resize(size_t(device->GetWatchpoints(wps.data())));
    return wps;
}

// A device on the simulated target, not connected yet, with both lists empty and no program file.
// Starts QEMU with a program (the demo) and points the device's TCP/IP host interface at its GDB server;
// null with the reason when QEMU cannot run here.
inline std::unique_ptr<CGdbTestServer> SelectQemu(CDevice* device, std::string* why,
                                                  const char* firmware = "demo_cm3.elf",
                                                  const char* machine = "lm3s6965evb",
                                                  const char* cpu = "cortex-m3")
{
    std::unique_ptr<CGdbTestServer> server = StartQemu(why, firmware, machine, cpu);
    if (!server) return server;
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, host.c_str());
    device->UnlockJobs();
    return server;
}

class BreakpointTest : public TargetTest
{
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        EmptyBreakpointLists(device);
    }
    void TearDown() override
    {
        TargetTest::TearDown();
        EmptyBreakpointLists(device);
        ElfWrap::Close();
    }
};
