#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "device/DeviceEventListener.h"
#include "elf/ELF.h"

#include <QList>
#include <QMetaType>
#include <QMutexLocker>
#include <QObject>

#include <mutex>

// One frame of the halted target's call chain, copied by value. Values of -1 are unknown, -2
// (return address, frame base, CFA) are being read.
class CCallFrame
{
public:
    static constexpr int kNumRegs = 30;
    enum
    {
        kRegSP = 13,
        kRegLR = 14,
        kRegPC = 15,
        kRegPSR = 16,
        kRegMSP = 17,
        kRegPSP = 18,
    };
    static constexpr U32 kMaxFrameSize = 100000;

    I32 owner = -1;
    I32 index = -1;
    U32 inlined = 0;
    U32 frameSize = 0;
    I64 returnAddress = -1;
    I64 frameBase = -1;
    I64 cfa = -1;
    I64 regs[kNumRegs];
    ELF_SYM_LOC saveLocs[kNumRegs];
    // Where the caller's s0 to s31 are (none: the same value).
    ELF_SYM_LOC vfpSaveLocs[ELF_FRAME_VFP_RULES];
    ELF_SYM_LOC frameBaseLoc{};
    ELF_SYM_HANDLE function = 0;
    // The line of a frame that calls an inlined instance at the same PC: the instance's call site.
    // Null for the other frames, whose line is the line of their PC.
    CSrcLoc callLoc;
    // The xPSR word an exception entry stacked (bit 9: the core inserted an alignment word); -1
    // when not read.
    I64 stackedPSR = -1;

    CCallFrame();

    // The process-wide empty frame: every look-up out of range answers it.
    static CCallFrame* Empty();

    bool IsValid() const { return regs[kRegPC] >= 0 && regs[kRegSP] >= 0 && owner != -1; }
    static bool IsExcReturnCode(I64 value);
    bool IsExceptionFrame() const;
    // Registers EvalFrame reads, and the words an exception entry stacked: 17 for no exception
    // frame, 8/9 for a basic frame, 26/27 for one with floating-point state.
    int GetExcFrameWords() const;

    void SetRegisters(U32 n, const U64* values);
    void SetPC(I64 pc);
    void UpdateFunction();
    // Where the PC is shown at the call site of inlined instances that start there, the frame
    // stands for their caller: its function encloses them and its line is the call site.
    void ShowInlinedCallSite();
    CSrcLoc GetSrcLoc() const;
    void SetCFA(I64 v);
    void EvalSaveLocations();
    void GetExcSaveLocations(ELF_SYM_LOC* locs) const;
    void EvalFrameBaseLocation();
    void EvalFrameBase(U64 fallback);
    ELF_SYM_LOC GetReturnAddressLocation() const;
    const char* GetReturnAddressLocationText() const;
    CCallFrame BuildCaller() const;
    CCallFrame BuildInlineCaller();
};
Q_DECLARE_METATYPE(CCallFrame)

class CCallStack : public QObject, public CDeviceEventListener
{
    Q_OBJECT

public:
    static constexpr int kMaxFrames = 51;
    enum PENDING_VALUES : U32
    {
        PV_FRAME_BASE = 0,
        PV_CFA = 1,
        PV_RETURN_ADDRESS = 2,
        PV_NONE = 3,
    };

    static CCallStack* GetInstance();
    // Registers the "CCallFrame" meta type and the local-location answer of the debug information.
    static void RegisterMetaType();

    // The address whose location-list entries hold in a frame: its PC in the innermost frame and in
    // one an exception interrupted; in a caller the callee's return address less one, which lies
    // in the call instruction, as the values after the call are described there.
    static U32 GetLocationPC(const CCallFrame& frame);
    // Resolves a location in a frame. Reads a stacked word synchronously where a location goes
    // through memory.
    static ELF_SYM_LOC EvalDataLocation(const CCallFrame& frame, const ELF_SYM_LOC& loc);
    // The place of the part [offset, offset + size) of a value whose location is an expression of
    // pieces: the part's piece evaluated alone; not available where its piece is empty or unknown.
    static ELF_SYM_LOC EvalDataLocationPiece(const CCallFrame& frame, const ELF_SYM_LOC& loc, U32 offset,
                                             U32 size);
    // The debug information's question from any thread: evaluates in frame 0 of the main stack.
    // Off the GUI thread it answers from the last published copy of the main stack and reads
    // nothing. 0 with the result, -1 when nothing could evaluate it.
    static int EvalInInnermostFrame(const ELF_SYM_LOC& loc, ELF_SYM_LOC* result);

    void Init(U32 n, const U64* values);
    void UnwindNextFrame();
    void EvalFrame(U32 index);
    static CCallFrame* GetFrame(I32 index, I32 selector = 0);
    int FindFrameByPC(U32 pc) const;
    int FindFrameByFunction(ELF_SYM_HANDLE function) const;
    // Whether a frame calls an inlined instance at its own PC (the frame before it is inlined).
    bool IsInlineCaller(int index) const;
    bool IsPCInCallers(U32 pc) const;
    // Whether a caller frame's call lies on the line (the line of its PC, as windows show it).
    bool IsSrcLocInCallers(const CSrcLoc& loc) const;
    QList<U32> GetCallerPCs() const { return GetInstance()->m_callerPCs; }
    U32 GetLargestFrameSize() const { return m_largestFrameSize; }
    // Between an unwind's start and its completion.
    bool IsUnwinding() const { return GetInstance()->m_unwinding; }
    int GetFrameCount() const { return int(m_frames.size()); }
    // Copies the main stack for the other threads' location questions; after every change a
    // window makes to the main frames directly.
    void PublishFrames();
    // Frame 0 of the main stack takes the registers and its frame base again, so that locals of
    // the current frame evaluate before any unwind; an empty stack gets its frame 0 first.
    void RefreshInnermostFrame(U32 n, const U64* values);
    // Empties the main stack (frames, caller PCs, largest frame) and selects frame 0.
    void ClearFrames();

    U32 selectedFrame = 0;

signals:
    void EvalFrameDone(int index);
    void EvalFrameFailed(int index);
    void UnwindNextFrameDone();
    void UnwindComplete();

public slots:
    void OnEvalFrameDone(int index);
    void OnUnwindNextFrameDone();
    void OnUnwindComplete();

public:
    void OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* data) override;
    void OnDeviceReadLocFailed(const ELF_SYM_LOC& loc, U32 size) override;
    void OnDeviceReadLocsDone(U32 count, const ELF_SYM_LOC* locs, I64* values, U32 index) override;
    void OnDeviceReadLocsFailed(U32 count, const ELF_SYM_LOC* locs, U32 index) override;

private:
    friend class CCallStackTestAccess;

    explicit CCallStack(U32 kind);
    static QList<CCallFrame>& GetFrameList(int selector);
    static CCallStack* Secondary();
    template <typename Match> static int FindFrom(int first, Match match);
    int EvalTopFrame();
    int AppendCallerFrame();
    void AppendTailCallFrames(const CCallFrame& caller);
    int RequestPending(const ELF_SYM_LOC& loc, U32 value);
    void ContinueStep();

    U32 m_kind;
    U32 m_pendingValue = PV_NONE;
    ELF_SYM_LOC m_pendingLoc{};
    QList<CCallFrame> m_frames;
    CCallStack* m_secondary = nullptr;
    QList<U32> m_callerPCs;
    U32 m_largestFrameSize = 0;
    bool m_unwinding = false;

    // The main stack as other threads see it.
    mutable std::mutex m_publishedMutex;
    QList<CCallFrame> m_published;
};
