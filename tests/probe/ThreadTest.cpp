// The device thread and the GUI thread call the layer at once.
#include "ProbeContract.h"

#include <atomic>
#include <cstring>
#include <thread>

PROBE_CONTRACT_SUITE(ProbeThreads);

// The two threads use separate memory words, TEST_RAM + 0x200 here and + 0x300 in the GUI loop, so
// the device thread's read-back checks hold however the calls interleave. Errors are counted in
// atomics and judged only after both joins.
TEST_P(ProbeThreads, DeviceAndGuiThreadsCallAtOnce)
{
    constexpr int N = 2000;
    std::atomic<bool> deviceDone{false};
    std::atomic<int> deviceErrors{0};
    std::atomic<int> guiErrors{0};

    std::thread device([&] {
        for (int i = 0; i < N; i++) {
            if (TARVOARM_WriteU32(TEST_RAM + 0x200, U32(i)) != 0) deviceErrors++;
            U32 word = 0;
            if (TARVOARM_ReadMemU32(TEST_RAM + 0x200, 1, &word, nullptr) != 1 || word != U32(i))
                deviceErrors++;
            // Walks eight halfword addresses, from TEST_FLASH + 0x100 to + 0x10E, and clears the
            // breakpoint in the same pass, so this test has at most one set at a time.
            U32 h =
                TARVOARM_SetBPEx(TEST_FLASH + 0x100 + 2 * U32(i % 8), TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
            if (h == 0 || TARVOARM_ClrBPEx(h) != 0) deviceErrors++;
            if (TARVOARM_IsHalted() < 0) deviceErrors++;
            if (TARVOARM_WriteReg(0, U32(i)) != 0 || TARVOARM_ReadReg(0) != U32(i)) deviceErrors++;
        }
        deviceDone = true;
    });
    std::thread gui([&] {
        int i = 0;
        // Runs for as long as the device thread does, and for at least 100 passes even if that
        // thread finishes first.
        while (!deviceDone || i < 100) {
            TARVO_DEVICE_INFO info;
            memset(&info, 0, sizeof(info));
            info.u32Size = TARVO_DEVICE_INFO_SIZE;
            if (TARVOARM_DEVICE_GetInfo(1 + i % 4, &info) != 0) guiErrors++;
            // Index -1 with no record asks for the count, which can be out of date by the time the
            // loop below uses it.
            int count = TARVOARM_GetBPInfoEx(-1, nullptr);
            for (int k = 0; k < count; k++) {
                TARVO_BP_INFO bp;
                memset(&bp, 0, sizeof(bp));
                bp.u32Size = TARVO_BP_INFO_SIZE;
                TARVOARM_GetBPInfoEx(k, &bp); // may be gone already: only must not crash
            }
            U32 word = 0;
            if (TARVOARM_ReadMemU32(TEST_RAM + 0x300, 1, &word, nullptr) != 1) guiErrors++;
            char sText[1024];
            TARVO_DISASM_OPTIONS opt = {TARVO_DISASM_OPTIONS_SIZE, TARVO_INST_SET_THUMB, 0, {0, 0}};
            TARVOARM_DisassembleInstEx(sText, sizeof(sText), TEST_FLASH, &opt);
            i++;
        }
    });
    device.join();
    gui.join();
    EXPECT_EQ(deviceErrors.load(), 0);
    EXPECT_EQ(guiErrors.load(), 0);
    // Each handle was cleared in the pass that set it, so none may be left.
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);
}
