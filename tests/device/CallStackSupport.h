#pragma once

// Starts an unwind the way the call-stack window does when the target halts: from the device's
// cached registers.
#include "device/CallStack.h"
#include "device/Device.h"

inline void StartUnwindFromDevice()
{
    U64 regs[CCallFrame::kNumRegs];
    for (int i = 0; i < CCallFrame::kNumRegs; ++i) {
        regs[i] = U64(CDevice::GetInstance()->GetRegCache(i));
    }
    CCallStack::GetInstance()->Init(CCallFrame::kNumRegs, regs);
    CCallStack::GetInstance()->UnwindNextFrame();
}
