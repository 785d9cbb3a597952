#pragma once

// Starts an unwind the way the call-stack window does when the target halts: from the device's
// cached registers.
#include "device/CallStack.h"
#include "device/Device.h"

#include <gtest/gtest.h>

inline void StartUnwindFromDevice()
{
    U64 regs[CCallFrame::kNumRegs];
    for (int i = 0; i < CCallFrame::kNumRegs; ++i) {
        regs[i] = U64(CDevice::GetInstance()->GetRegCache(i));
    }
    CCallStack::GetInstance()->Init(CCallFrame::kNumRegs, regs);
    CCallStack::GetInstance()->UnwindNextFrame();
}

// Unwinds the whole stack from the device's registers, taking each next frame as the call-stack
// window does, and waits through the test's own wait until the unwind completes.
template <class Wait>
void UnwindFromDevice(Wait waitFor)
{
    CCallStack* stack = CCallStack::GetInstance();
    bool complete = false;
    const QMetaObject::Connection next =
        QObject::connect(stack, &CCallStack::UnwindNextFrameDone, [stack] { stack->UnwindNextFrame(); });
    const QMetaObject::Connection done =
        QObject::connect(stack, &CCallStack::UnwindComplete, [&complete] { complete = true; });
    StartUnwindFromDevice();
    EXPECT_TRUE(waitFor([&] { return complete; }));
    QObject::disconnect(next);
    QObject::disconnect(done);
}
