#pragma once

#include "app/Types.h"
#include "device/DeviceEvents.h"
#include "device/DeviceJob.h"

#include <vector>

// What the GUI side hears of the target. Every operation does nothing by default; constructing a
// listener registers it, destroying it unregisters it. All operations run on the GUI thread.
// The Done/Failed pairs come from the job table, one pair per job type in job-number order.
class CDeviceEventListener
{
public:
    CDeviceEventListener();
    virtual ~CDeviceEventListener();
    CDeviceEventListener(const CDeviceEventListener&) = delete;
    CDeviceEventListener& operator=(const CDeviceEventListener&) = delete;

    // Turns a finished job into its Done or Failed call and the state calls after it.
    virtual void OnJobEvent(DEVICE_JOB* job);

#define DEVICE_LISTENER_DECL_X(num, name, queue, timeout, buf, op, stem, doneParams, doneArgs, failParams,   \
                               failArgs)                                                                     \
    virtual void OnDevice##stem##Done doneParams {}                                                          \
    virtual void OnDevice##stem##Failed failParams {}
#define DEVICE_LISTENER_DECL_XN(...)
    DEVICE_JOB_TABLE(DEVICE_LISTENER_DECL_X, DEVICE_LISTENER_DECL_XN)
#undef DEVICE_LISTENER_DECL_X
#undef DEVICE_LISTENER_DECL_XN

    // The number forms of JT_SET_CONFIG_PARAM (the text forms come from the table).
    virtual void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS id, int value) {}
    virtual void OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS id, int value) {}
    // No device path raises it.
    virtual void OnDeviceConnectCanceled(CONNECT_MODES mode) {}
    virtual void OnDeviceStepped(U32 pc) {}

#define DEVICE_LISTENER_EVENT_X(num, kind, stem, field, params, ...)                                         \
    virtual void OnDevice##stem params {}
#define DEVICE_LISTENER_EVENT_XJ(...)
#define DEVICE_LISTENER_EVENT_XU(...)
    TARGET_EVENT_TABLE(DEVICE_LISTENER_EVENT_X, DEVICE_LISTENER_EVENT_XJ, DEVICE_LISTENER_EVENT_XU)
#undef DEVICE_LISTENER_EVENT_X
#undef DEVICE_LISTENER_EVENT_XJ
#undef DEVICE_LISTENER_EVENT_XU
    virtual void OnDeviceWPStateChanged() {}
    virtual void OnDeviceBPStateChanged() {}
    virtual void OnDeviceWriteAccess() {}

    // The registered listeners: the data provider first, then the others in registration order (a
    // freed head place is taken first).
    static std::vector<CDeviceEventListener*> GetListeners();
    static bool IsRegistered(const CDeviceEventListener* listener);
    // The one listener that receives register, memory and location read results.
    static void SetDataProvider(CDeviceEventListener* listener);
    static CDeviceEventListener* GetDataProvider();
    // Called with every listener that goes away, before it is unregistered.
    using DestroyHook = void (*)(const CDeviceEventListener* listener);
    static void SetDestroyHook(DestroyHook hook);

private:
    friend class CDeviceEventListenerTestAccess;
    // Moves every registration out, leaving an empty list, and back again: the order of the list
    // shows only while no listener that lives as long as the process holds its head.
    static void SetRegistrationsAside();
    static void RestoreRegistrations();
};
