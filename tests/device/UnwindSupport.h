#pragma once

// Unwinds the halted target's call stack from the device's registers, the way the call-stack
// window drives it.
#include "CallStackSupport.h"
#include "RunHaltSupport.h"

#include "device/CallStack.h"

class UnwindTest : public RunHaltTest
{
protected:
    void Unwind()
    {
        CCallStack* stack = CCallStack::GetInstance();
        bool complete = false;
        const QMetaObject::Connection next =
            QObject::connect(stack, &CCallStack::UnwindNextFrameDone, [stack] { stack->UnwindNextFrame(); });
        const QMetaObject::Connection done =
            QObject::connect(stack, &CCallStack::UnwindComplete, [&complete] { complete = true; });
        StartUnwindFromDevice();
        EXPECT_TRUE(WaitFor([&] { return complete; }));
        QObject::disconnect(next);
        QObject::disconnect(done);
    }
};
