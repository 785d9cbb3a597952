#pragma once

#include "app/Types.h"
#include "device/DeviceEventListener.h"
#include "elf/ELF.h"

#include <vector>

struct ARM_CPR;

// The one place where the GUI thread reads target data. It answers reads from the memory cache
// tables while the target is halted, turns misses into read jobs and completes the waiting requests
// when the job results arrive. Results: 0 the data is there, 1 not available, 2 requested (the
// listener is called when it arrives). A read answered now has called its listener before it returns.
//
// Waits pump the device event ring, so listeners run inside them and may read, cancel or reset
// again. The pending list is therefore never walked while a listener runs: the requests to answer
// are taken out first, each is answered at most once, and a reset or a cancel made inside a listener
// call wins over the answers still to be given.
class CDeviceDataProvider : public CDeviceEventListener
{
public:
    enum REQUEST_KINDS : U8
    {
        DR_MEMORY = 0,
        DR_REGISTERS = 1,
        DR_CPR = 2,
        DR_LOCATION = 3,
    };

    static constexpr U32 kMaxRegsPerRead = 64;
    static constexpr U32 kNumRegValues = 256;
    static constexpr U32 kMaxMemRuns = 5;
    static constexpr U32 kWaitMs = 150;
    static constexpr int kEventsPerPump = 10;
    // Waits nested deeper than this answer from the cache at once.
    static constexpr int kMaxWaitDepth = 4;

    // Created on first use; registers itself as a listener and as the receiver of read results.
    static CDeviceDataProvider* GetInstance();
    ~CDeviceDataProvider() override;

    // The probe register indices that the caller of ReadRegs fills before the call.
    static U32* GetRegIndices();

    // ---- Reads (GUI thread) -------------------------------------------------------------------
    int ReadMem(U32 addr, U32 len, U8 width, U8* data);
    // flags: MAF_NO_CACHE forces a new read; the others go to the read job.
    int ReadMemEx(CDeviceEventListener* listener, U32 addr, U32 len, U32 chunk, U8 width, U32 flags);
    int ReadReg(U32 index, U32* value);
    // The n (at most 64) registers of the shared index array.
    int ReadRegs(CDeviceEventListener* listener, U32 n);
    int ReadCPR(CDeviceEventListener* listener, const ARM_CPR* cpr);
    // Cache look-up only: the entry's state; the listener is called for states 0 and 1.
    int GetCPRValue(const ARM_CPR* cpr, U32* value, CDeviceEventListener* listener);
    // 0 read, 1 not available, -1 for a size above 8.
    int ReadLoc(const ELF_SYM_LOC& loc, U32 size, U8* data);
    int ReadLocEx(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, U32 size);

    // Bounded waits (150 ms) that deliver device events meanwhile; true when the data is 0 or 1.
    bool WaitForMemData(U32 addr, U32 len);
    bool WaitForRegData(U32 index);
    bool WaitForCPRData(const ARM_CPR* cpr);

    // Whether the listener's read of exactly this range still waits for its answer; a reset or a
    // cancel drops it unanswered.
    bool IsMemRequestPending(CDeviceEventListener* listener, U32 addr, U32 len) const;

    // Drops the listeners' pending memory requests and the queued memory read jobs.
    void CancelMemRequests();
    // Forgets everything: the tables back to unknown, the pending list emptied unanswered.
    void Reset();

    // ---- Listener operations --------------------------------------------------------------------
    void OnJobEvent(DEVICE_JOB* job) override;
    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U32 address, U32 size) override;
    void OnDeviceReadRegDone(U32 reg, I64 value) override;
    void OnDeviceReadRegFailed(U32 reg, I64 value) override;
    void OnDeviceReadRegsDone(U32 count, U32* regs, I64* values) override;
    void OnDeviceReadRegsFailed(U32 count, U32* regs) override;
    void OnDeviceReadCPRDone(const ARM_CPR* id, I64 value) override;
    void OnDeviceReadCPRFailed(const ARM_CPR* id) override;
    void OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* value) override;
    void OnDeviceReadLocFailed(const ELF_SYM_LOC& loc, U32 size) override;
    void OnDeviceSetTargetExecStateDone(U32 count, I64* values) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceResetTargetExecStateDone() override;
    void OnDeviceEvalBPCondition(U32 address) override;
    void OnDeviceEndianessChanged(int dataEndian, int instEndian) override;
    void OnDeviceWriteAccess() override;

private:
    friend class CDeviceDataProviderTestAccess;

    struct DATA_REQUEST
    {
        U8 kind;
        CDeviceEventListener* listener; // null once it must not be answered any more
        std::vector<U8> payload;

        bool operator==(const DATA_REQUEST& other) const
        {
            return kind == other.kind && listener == other.listener && payload == other.payload;
        }
    };
    // Requests taken out of the pending list while their listeners are called.
    struct ANSWER_BATCH
    {
        std::vector<DATA_REQUEST> requests;
    };

    CDeviceDataProvider();

    static void ForgetListener(const CDeviceEventListener* listener);

    void AddRequest(DATA_REQUEST request);
    void CompletePending(U8 kind);
    // The request's state in the cache; its listener is called (given) for states 0 and 1.
    int Examine(const DATA_REQUEST& request, CDeviceEventListener* listener);

    int ReadCachedMem(U32 addr, U32 len, U8* data, CDeviceEventListener* listener);
    int AnswerRegs(U32 n, const U32* indices, CDeviceEventListener* listener);
    int ReadCachedLoc(const ELF_SYM_LOC& loc, U32 size, U8* data, CDeviceEventListener* listener);
    void RequestMemory(U32 addr, U32 len, U32 chunk, U8 width, U32 flags);
    // Marks the unknown ones of the indices requested and reads them with one job; their number.
    U32 RequestRegisters(U32 n, const U32* indices);
    void StoreReg(U32 index, I64 value);
    void StoreDeviceLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data, bool ok);

    // Runs the wait loop while state() stays 2 or 3; true when it became 0 or 1.
    template <typename StateFn> bool Wait(StateFn state, const char* timeoutText);

    static DATA_REQUEST MemRequest(CDeviceEventListener* listener, U32 addr, U32 len);
    static DATA_REQUEST RegsRequest(CDeviceEventListener* listener, U32 n, const U32* indices);
    static DATA_REQUEST CPRRequest(CDeviceEventListener* listener, const ARM_CPR* cpr);
    static DATA_REQUEST LocRequest(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, U32 size);

    std::vector<DATA_REQUEST> m_pending;
    std::vector<ANSWER_BATCH*> m_batches;
    // Synchronous memory reads under way (address, length), innermost last.
    std::vector<std::pair<U32, U32>> m_memWaits;
    // Counts resets, so that answers taken before one are not given after it.
    U64 m_resets = 0;
    int m_waitDepth = 0;
    static U32 s_waitMs;
};
