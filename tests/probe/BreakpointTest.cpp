// Code breakpoints and data events: handles, "all", records, encodings and error codes.
#include "ProbeContract.h"

#include <cstring>
#include <set>

// Declares the parameterized suite that the TEST_P cases below belong to, so it has to come before
// them.
PROBE_CONTRACT_SUITE(ProbeBreakpoints);

namespace {

// Asks for one breakpoint record, by index or, with index -1, by handle. The record is zeroed
// first, so fields the call leaves alone read as 0, and its size field must be set before the
// call. The call's return value goes to pResult if the caller wants it.
TARVO_BP_INFO BpInfo(int index, U32 handle = 0, int* pResult = nullptr)
{
    TARVO_BP_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_BP_INFO_SIZE;
    info.u32Handle = handle;
    int r = TARVOARM_GetBPInfoEx(index, &info);
    if (pResult) *pResult = r;
    return info;
}

} // namespace

TEST_P(ProbeBreakpoints, HandlesRecordsAndClearing)
{
    // A set drops duplicates, so a size of 3 after three insertions proves that the handles
    // differ.
    std::set<U32> handles;
    const U32 aAddr[] = {TEST_FLASH + 0x100, TEST_FLASH + 0x104, TEST_RAM + 0x80};
    for (U32 addr : aAddr) {
        U32 h = TARVOARM_SetBPEx(addr, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
        ASSERT_NE(h, 0u);
        EXPECT_NE(h, TARVO_HANDLE_ALL);
        handles.insert(h);
    }
    EXPECT_EQ(handles.size(), 3u);
    // Index -1 with no record returns just the number of breakpoints. The indexes 0 to 2 then
    // follow the order in which they were set.
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 3);
    for (int i = 0; i < 3; i++) {
        int r = -1;
        TARVO_BP_INFO info = BpInfo(i, 0, &r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(info.u32Addr, aAddr[i]);
        EXPECT_TRUE(handles.count(info.u32Handle));
        EXPECT_TRUE(info.u32ImplFlags == TARVO_BP_TYPE_HW || info.u32ImplFlags == TARVO_BP_TYPE_SW_RAM ||
                    info.u32ImplFlags == TARVO_BP_TYPE_SW_FLASH);
        // Index -1 with a handle: the count, and that breakpoint's record.
        TARVO_BP_INFO byHandle = BpInfo(-1, info.u32Handle, &r);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(byHandle.u32Addr, info.u32Addr);
        EXPECT_EQ(byHandle.u32ImplFlags, info.u32ImplFlags);
    }
    int r = 0;
    BpInfo(3, 0, &r);
    EXPECT_LT(r, 0);
    // An unknown handle is not reported as an error: the call still returns the count of 3, and
    // only the zero implementation flags tell that nothing was found.
    TARVO_BP_INFO unknown = BpInfo(-1, 0x7777777, &r);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(unknown.u32ImplFlags, 0u);

    U32 first = *handles.begin();
    EXPECT_EQ(TARVOARM_ClrBPEx(first), 0);
    // A handle is spent once cleared, and 0 is never a handle because SetBPEx returns it for
    // failure. Clearing all, in contrast, also succeeds when nothing is left, as the last line
    // checks.
    EXPECT_LT(TARVOARM_ClrBPEx(first), 0);
    EXPECT_LT(TARVOARM_ClrBPEx(0), 0);
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 2);
    EXPECT_EQ(TARVOARM_ClrBPEx(TARVO_HANDLE_ALL), 0);
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);
    EXPECT_EQ(TARVOARM_ClrBPEx(TARVO_HANDLE_ALL), 0);
}

TEST_P(ProbeBreakpoints, SoftwareOnlyNeedsSoftBreakpointsEnabled)
{
    TARVOARM_EnableSoftBPs(0);
    EXPECT_EQ(TARVOARM_SetBPEx(TEST_RAM + 0x80, TARVO_BP_IMP_SW_MASK | TARVO_BP_MODE_THUMB), 0u);
    TARVOARM_EnableSoftBPs(1);
    U32 h = TARVOARM_SetBPEx(TEST_RAM + 0x80, TARVO_BP_IMP_SW_MASK | TARVO_BP_MODE_THUMB);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BpInfo(-1, h).u32ImplFlags, TARVO_BP_TYPE_SW_RAM);
    // Makes the next SetBPEx fail on request, so the following call returns 0 although its address
    // and flags are acceptable.
    EXPECT_EQ(Exec("Test.FailNext SetBPEx"), "");
    EXPECT_EQ(TARVOARM_SetBPEx(TEST_RAM + 0x84, TARVO_BP_IMP_ANY), 0u);
}

TEST_P(ProbeBreakpoints, DataEventEncodingsAndRecords)
{
    struct
    {
        U32 type, size;
        // A set mask bit takes the matching access bit out of the comparison. Read/write adds 0x01
        // to the mask of the write-only case (0x10 to 0x11), and any size adds 0x06 (0x11 to 0x17)
        // while the size bits in the access value become 0.
        U8 access, mask;
    } const aCases[] = {
        {1, 4, 0x05, 0x10}, // write-only word
        {2, 0, 0x00, 0x17}, // read/write, any size
        {2, 4, 0x04, 0x11}, // read/write word
    };
    for (const auto& c : aCases) {
        TARVO_DATA_EVENT ev = DataEvent(TEST_RAM + 0x100, c.type, c.size);
        EXPECT_EQ(ev.u8Access, c.access);
        EXPECT_EQ(ev.u8AccessMask, c.mask);
        U32 handle = 0;
        ASSERT_GE(TARVOARM_SetDataEvent(&ev, &handle), 0);
        EXPECT_NE(handle, 0u);
        EXPECT_NE(handle, TARVO_HANDLE_ALL);
        ASSERT_EQ(TARVOARM_GetWPInfoEx(-1, nullptr), 1);
        TARVO_WP_INFO info;
        memset(&info, 0, sizeof(info));
        info.u32Size = TARVO_WP_INFO_SIZE;
        ASSERT_EQ(TARVOARM_GetWPInfoEx(0, &info), 0);
        EXPECT_EQ(info.u32Handle, handle);
        EXPECT_EQ(info.u32Addr, TEST_RAM + 0x100);
        EXPECT_EQ(info.u32AddrMask, 0u);
        EXPECT_EQ(info.u32DataMask, 0xFFFFFFFFu);
        EXPECT_EQ(info.u32Ctrl, c.access);
        EXPECT_EQ(info.u32CtrlMask, c.mask);
        EXPECT_LT(TARVOARM_GetWPInfoEx(1, &info), 0);
        EXPECT_EQ(TARVOARM_ClrDataEvent(handle), 0);
        EXPECT_LT(TARVOARM_ClrDataEvent(handle), 0);
        // Back to no events, so index 0 in the next round is that round's own event.
        EXPECT_EQ(TARVOARM_GetWPInfoEx(-1, nullptr), 0);
    }
}

TEST_P(ProbeBreakpoints, DataEventRefusalsCarryErrorBits)
{
    TARVO_DATA_EVENT ev = DataEvent(TEST_RAM, 1, 4);
    U32 handle = 0;
    // Each refusal starts from the same valid event or differs from it in one value, so the error
    // bit returned belongs to that value.
    TARVO_DATA_EVENT badSize = ev;
    badSize.u32Size = 27;
    EXPECT_EQ(TARVOARM_SetDataEvent(&badSize, &handle), TARVO_DE_ERR_UNKNOWN);
    TARVO_DATA_EVENT badType = ev;
    badType.u32Type = 2;
    EXPECT_EQ(TARVOARM_SetDataEvent(&badType, &handle), TARVO_DE_ERR_UNKNOWN);
    EXPECT_EQ(TARVOARM_SetDataEvent(nullptr, &handle), TARVO_DE_ERR_UNKNOWN);
    TARVO_DATA_EVENT badMask = ev;
    badMask.u8AccessMask = 0x30;
    EXPECT_EQ(TARVOARM_SetDataEvent(&badMask, &handle), TARVO_DE_ERR_ACCESS_MASK);
    TARVO_DATA_EVENT badSizeCode = ev;
    badSizeCode.u8Access = 0x06;
    EXPECT_EQ(TARVOARM_SetDataEvent(&badSizeCode, &handle), TARVO_DE_ERR_ACCESS_MASK);
    // The last argument is the address mask. 5 is binary 101, with a gap, and is refused; 3 is
    // binary 11 and is accepted at the end of this test.
    TARVO_DATA_EVENT badAddrMask = DataEvent(TEST_RAM, 1, 4, 5);
    EXPECT_EQ(TARVOARM_SetDataEvent(&badAddrMask, &handle), TARVO_DE_ERR_ADDR_MASK);
    // None of the refused events may have taken up a comparator.
    EXPECT_EQ(TARVOARM_GetWPInfoEx(-1, nullptr), 0);

    // Comparators run out: the refusal has bit 31 and a "no more" reason.
    int r = 0;
    std::set<U32> handles;
    // The limit of 64 ends the loop even if no refusal comes, and the assertion after it then
    // fails. The addresses lie 4 bytes apart, so no event repeats another.
    for (int i = 0; i < 64 && r >= 0; i++) {
        TARVO_DATA_EVENT e = DataEvent(TEST_RAM + 4 * U32(i), 2, 0);
        handle = 0;
        r = TARVOARM_SetDataEvent(&e, &handle);
        if (r >= 0) handles.insert(handle);
    }
    ASSERT_LT(r, 0);
    EXPECT_NE(U32(r) & 0x80000000u, 0u);
    EXPECT_NE(U32(r) & 0x3u, 0u);
    // The target counts as many events as there are distinct handles, so the refused attempt left
    // nothing behind.
    EXPECT_EQ(handles.size(), size_t(TARVOARM_GetWPInfoEx(-1, nullptr)));
    EXPECT_FALSE(handles.count(0) || handles.count(TARVO_HANDLE_ALL));
    EXPECT_EQ(TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL), 0);
    EXPECT_EQ(TARVOARM_GetWPInfoEx(-1, nullptr), 0);
    // Clearing all has to free the comparators, or this event would be refused like the last one
    // in the loop.
    TARVO_DATA_EVENT again = DataEvent(TEST_RAM, 2, 0, 3);
    EXPECT_GE(TARVOARM_SetDataEvent(&again, &handle), 0);
}

TEST_P(ProbeBreakpoints, CapabilitiesAreAnswered)
{
    // Starts with all bits set, so a call that reports success without writing the capabilities is
    // noticed.
    U32 caps = 0xFFFFFFFF;
    EXPECT_EQ(TARVOARM_RAWTRACE_Control(TARVO_RAWTRACE_CMD_GET_CAPS, &caps), 0);
    EXPECT_NE(caps, 0xFFFFFFFFu);
    EXPECT_LT(TARVOARM_RAWTRACE_Control(TARVO_RAWTRACE_CMD_GET_CAPS, nullptr), 0);
    EXPECT_LT(TARVOARM_RAWTRACE_Control(77, &caps), 0);
    // Either answer, present or absent, is accepted; only a negative error code fails.
    EXPECT_GE(TARVOARM_EMU_HasCapEx(TARVO_CAP_SWO), 0);
}
