#pragma once

#include "app/Types.h"
#include "probe/TarvoApi.h"

// What the halt handling asks of the semihosting service. The service runs its calls on the device
// thread; the device reaches it only through these.
class ISemiHostService
{
public:
    virtual ~ISemiHostService() = default;
    virtual bool IsEnabled() = 0;
    // Set before a call is handed over when the target is to run on once the call is served.
    virtual void SetAutoResume(bool enabled) = 0;
    virtual bool IsAutoResuming() = 0;
    // Answers of HandleInterrupt besides kServed (0) and kWaiting (1); other values: not served.
    static constexpr char kServed = 0;
    static constexpr char kWaiting = 1;
    // The program ended with the call (an exit): the target stays halted at the trap for good.
    static constexpr char kExited = 3;
    // Serves the call of a target halted at a trap at pc: kServed, kWaiting for input, kExited,
    // other values not served.
    virtual char HandleInterrupt(U32 pc) = 0;
    // The call of a running target at the trap at pc, on the thread that runs the core, which goes
    // on after the trap when the call is served: true with *pR0 the answer for R0 where serving it
    // here gives what HandleInterrupt gives after a stop; false leaves the call to the stop.
    // Memory is read through pfRead only.
    virtual bool ServeRunning(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                              U32* pR0)
    {
        return false;
    }
    virtual void SetInputText(const char* text) = 0;
    // Calls served while the core ran may have signals still on their way to the service's thread:
    // they go out now, before whatever the device reports next (a halt, the next call).
    virtual void DeliverServedWhileRunning() {}
    // The target was reset: its program starts again and knows nothing of what it had opened.
    virtual void OnTargetReset() {}
    // The program ended outside a call the service saw (a GDB server served its exit).
    virtual void OnTargetExited(int code) {}
};
