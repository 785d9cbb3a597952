/*
 * Lets a test script the probe and then read back what the device asked of it. A test fills the
 * static answers, runs a device operation, and compares the texts collected in call order, singly
 * or through Joined. The fixture resets the script before it installs the table, and holds the job
 * lock from SetUp until TearDown or an earlier Unlock. As the script is static, it is shared by
 * every test in the process, so a value left set would carry over without Reset.
 */
#pragma once

// A scripted probe for the trace, statistics, SWO, sampling and core-speed calls of the device: each
// call is written down as a short text and answers what the test set.
#include "DeviceTestSupport.h"
#include "app/SysVar.h"
#include "probe/TarvoApi.h"

#include <string>
#include <vector>

struct CFakeTraceProbe
{
    static inline std::vector<std::string> calls;
    static inline int straceStart = 0;
    static inline int straceStop = 0;
    // Holds 0 until Reset has run, so a read before that would copy PCs and still answer 0.
    static inline int straceRead = 0; // -2: the PCs' count
    static inline std::vector<U32> pcs;
    static inline std::vector<U64> stats; // the answer of every statistics request
    static inline int statsResult = -2;   // -2: the answer's size
    static inline int swoControl = 0;
    static inline int swoEnable = 0;
    static inline int swoDisable = 0;
    static inline std::string swoBytes;
    static inline std::vector<U32> swoSpeeds;
    static inline int hssStart = 0;
    static inline int hssStop = 0;
    static inline std::vector<TARVO_HSS_BLOCK> hssBlocks;
    static inline std::vector<U8> hssBytes;
    static inline int hssRead = -2; // -2: the bytes' count
    static inline int measure = 0;

    // Puts the three overridable counts at -2 rather than 0, because 0 is itself a scripted
    // answer: "nothing read".
    static void Reset()
    {
        calls.clear();
        straceStart = straceStop = 0;
        straceRead = -2;
        pcs.clear();
        stats.clear();
        statsResult = -2;
        swoControl = swoEnable = swoDisable = 0;
        swoBytes.clear();
        swoSpeeds.clear();
        hssStart = hssStop = 0;
        hssBlocks.clear();
        hssBytes.clear();
        hssRead = -2;
        measure = 0;
    }
    static std::string Joined()
    {
        std::string out;
        // The separator depends on the text so far being empty, so the result has no leading
        // blank: "Start" and "Stop" give "Start Stop".
        for (const std::string& call : calls)
            out += (out.empty() ? "" : " ") + call;
        return out;
    }
    static void Add(const std::string& text) { calls.push_back(text); }
    static std::string N(U64 v) { return std::to_string(v); }

    // The entries are positional and must keep the order of the fields in TRACE_PROBE_CALLS.
    // Inside the lambdas the name calls means this local table, not the list of texts, so they
    // record through Add.
    static const CDevice::TRACE_PROBE_CALLS* Calls()
    {
        static const CDevice::TRACE_PROBE_CALLS calls = {
            [](const char* config) {
                Add(std::string("Config(") + config + ")");
                return 0;
            },
            [] {
                Add("Start");
                return straceStart;
            },
            [] {
                Add("Stop");
                return straceStop;
            },
            [](U32* out, U32 maximum) {
                Add("Read(" + N(maximum) + ")");
                // The copy is cut to the caller's maximum: 5 PCs with a maximum of 3 copy 3 and
                // answer 3. The script isn't consumed, so a second read delivers the same PCs.
                // With straceRead at -1 the PCs are still copied, but the answer is -1.
                const size_t n = std::min<size_t>(pcs.size(), maximum);
                std::copy_n(pcs.begin(), n, out);
                return straceRead == -2 ? int(n) : straceRead;
            },
            [](U64* work, U32 start, U32 count, U32 kindA, U32 kindB) {
                Add("Stats(" + N(start) + "," + N(count) + "," + N(kindA) + "," + N(kindB) + ")");
                const size_t n = std::min<size_t>(stats.size(), count);
                std::copy_n(stats.begin(), n, work);
                return statsResult == -2 ? int(n) : statsResult;
            },
            [](U32 command, void* arg) {
                // A null argument is written as "all"; any other is read as one U32, so it must
                // point to at least that much.
                Add("Control(" + N(command) + "," + (arg ? N(*static_cast<U32*>(arg)) : "all") + ")");
                return swoControl;
            },
            [](U32 core, U32 swo, U32 mode, U32 mask) {
                Add("Enable(" + N(core) + "," + N(swo) + "," + N(mode) + "," + N(mask) + ")");
                return swoEnable;
            },
            [](U32 mask) {
                Add("Disable(" + N(mask) + ")");
                return swoDisable;
            },
            [](int port, U8* data, U32 size) {
                // Signed values pass through U32 before they are printed, so a port of -1 appears
                // as 4294967295.
                Add("ReadSWO(" + N(U32(port)) + "," + N(size) + ")");
                const size_t n = std::min<size_t>(swoBytes.size(), size);
                std::copy_n(swoBytes.begin(), n, data);
                return int(n);
            },
            [](U32 core, U32 maximum, U32* speeds, U32 count) {
                Add("Speeds(" + N(core) + "," + N(maximum) + "," + N(count) + ")");
                std::copy_n(swoSpeeds.begin(), std::min<size_t>(swoSpeeds.size(), count), speeds);
                // Answers the full number of scripted speeds even when fewer fit: 3 speeds with a
                // count of 2 copy 2 and answer 3.
                return int(swoSpeeds.size());
            },
            [](const TARVO_HSS_BLOCK* blocks, int count, int period, int flags) {
                Add("HssStart(" + N(U32(count)) + "," + N(U32(period)) + "," + N(U32(flags)) + ")");
                // Copies the blocks, so a test can inspect them after the caller's array is gone.
                hssBlocks.assign(blocks, blocks + count);
                return hssStart;
            },
            [] {
                Add("HssStop");
                return hssStop;
            },
            [](void* data, U32 size) {
                Add("HssRead(" + N(size) + ")");
                const size_t n = std::min<size_t>(hssBytes.size(), size);
                std::copy_n(hssBytes.begin(), n, static_cast<U8*>(data));
                return hssRead == -2 ? int(n) : hssRead;
            },
            [](U32 ram, int preserve, int allowFail) {
                Add("Measure(" + N(ram) + "," + N(U32(preserve)) + "," + N(U32(allowFail)) + ")");
                return measure;
            },
        };
        return &calls;
    }
};

// Operations called directly with the job lock held (the device thread is between batches), on a
// device whose state the test sets; the probe is the scripted one.
class TraceTest : public DeviceTest
{
protected:
    using STATE = CDeviceTestAccess::TRACE_STATE;

    void SetUp() override
    {
        DeviceTest::SetUp();
        App::SetDebugMode(true);
        CFakeTraceProbe::Reset();
        CDevice::SetTraceProbeCalls(CFakeTraceProbe::Calls());
        // The trace port width the start configures.
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_TRACE_PORT_WIDTH), 2, false);
        // Taken last, so the setup above runs without the lock.
        device->LockJobs();
        locked = true;
    }
    void TearDown() override
    {
        // A test that called Unlock has already released the lock, and it must not be released
        // twice.
        if (locked) device->UnlockJobs();
        CDeviceTestAccess::SetTraceState(Idle());
        CDevice::SetTraceProbeCalls(nullptr);
        // Error texts are cleared one by one so that none reaches the next test.
        for (int id = 0; id < ERR_MSG_COUNT; ++id)
            device->SetErrorMsg(id, "");
        DeviceTest::TearDown();
    }
    // The state a device has before any connection.
    static STATE Idle()
    {
        // Only these four fields are set here; the others keep what STATE gives them by default.
        STATE s;
        s.connected = false;
        s.halted = false;
        s.traceEnabled = false;
        s.ramStart = 0;
        return s;
    }
    // Releases the lock early, for tests that need the device thread to run jobs. It doesn't check
    // the flag itself, so call it once at most, while the lock is held.
    void Unlock()
    {
        device->UnlockJobs();
        locked = false;
    }

    bool locked = false;
};
