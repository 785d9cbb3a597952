#pragma once

#include "device/CallStack.h"

// Empties the main call stack, which outlives the tests that unwound it.
class CCallStackTestAccess
{
public:
    static void Clear()
    {
        CCallStack::GetFrameList(0).clear();
        CCallStack::GetInstance()->m_callerPCs.clear();
    }
};
