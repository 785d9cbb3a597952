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
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
    }
};
