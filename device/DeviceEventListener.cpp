/*
 * Keeps the list of objects that want to hear of the target and turns each finished job into calls
 * on them. Constructing a listener enters it in the list and destroying it takes it out. Event
 * delivery takes a copy of the list from GetListeners and asks IsRegistered again before each
 * call, because a handler may destroy other listeners. OnJobEvent then picks the virtual calls
 * from the job's type and status. The list, the data provider and the destroy hook are file-wide
 * state without a lock.
 */
#include "device/DeviceEventListener.h"

#include "device/Device.h"

namespace {

// The registration list: a fixed head node followed by allocated nodes, with one free node at the
// end once a listener has registered. Changed and walked on the GUI thread only.
struct ListenerNode
{
    CDeviceEventListener* listener = nullptr;
    ListenerNode* next = nullptr;
};

ListenerNode g_head;
ListenerNode g_aside;
CDeviceEventListener* g_dataProvider = nullptr;
CDeviceEventListener::DestroyHook g_destroyHook = nullptr;

// Takes the first node without a listener: the head if it was freed, otherwise the free node at
// the end, behind which a new free one is added. Nodes in between are never empty, because
// Unregister deletes them.
void Register(CDeviceEventListener* listener)
{
    ListenerNode* node = &g_head;
    while (node->listener) {
        if (!node->next) node->next = new ListenerNode;
        node = node->next;
    }
    node->listener = listener;
    if (!node->next) node->next = new ListenerNode;
}

void Unregister(CDeviceEventListener* listener)
{
    // The head is a static object, so it is emptied in place; the nodes after it stay linked.
    if (g_head.listener == listener) {
        g_head.listener = nullptr;
        return;
    }
    for (ListenerNode* prev = &g_head; prev->next; prev = prev->next) {
        ListenerNode* node = prev->next;
        if (node->listener == listener) {
            prev->next = node->next;
            delete node;
            return;
        }
    }
}

} // namespace

CDeviceEventListener::CDeviceEventListener()
{
    Register(this);
}

CDeviceEventListener::~CDeviceEventListener()
{
    // The hook runs while the listener is still in the list, but the derived part of the object is
    // already destroyed, so the pointer serves for comparison and not for calls to derived
    // operations.
    if (g_destroyHook) g_destroyHook(this);
    Unregister(this);
    if (g_dataProvider == this) g_dataProvider = nullptr;
}

std::vector<CDeviceEventListener*> CDeviceEventListener::GetListeners()
{
    // The data provider hears every event first, whenever it registered: it forgets the cached
    // values of the last halt before any window asks it about this one, and never drops a
    // request a window made after the event.
    std::vector<CDeviceEventListener*> list;
    // The provider can be set without being in the list, so it is checked here; the loop below
    // skips it to avoid a second entry.
    if (g_dataProvider && IsRegistered(g_dataProvider)) list.push_back(g_dataProvider);
    for (const ListenerNode* node = &g_head; node; node = node->next) {
        if (node->listener && node->listener != g_dataProvider) list.push_back(node->listener);
    }
    return list;
}

// Compares pointers without following them, so it can be asked about a listener that is already
// gone. Null gives false although free nodes hold null.
bool CDeviceEventListener::IsRegistered(const CDeviceEventListener* listener)
{
    for (const ListenerNode* node = &g_head; node; node = node->next) {
        if (listener && node->listener == listener) return true;
    }
    return false;
}

void CDeviceEventListener::SetDataProvider(CDeviceEventListener* listener)
{
    g_dataProvider = listener;
}

CDeviceEventListener* CDeviceEventListener::GetDataProvider()
{
    return g_dataProvider;
}

void CDeviceEventListener::SetDestroyHook(DestroyHook hook)
{
    g_destroyHook = hook;
}

// There is room for one saved list, so each call needs its RestoreRegistrations before the next.
// Listeners put aside must outlive that span, since Unregister searches only the current list.
void CDeviceEventListener::SetRegistrationsAside()
{
    g_aside = g_head;
    g_head = ListenerNode();
}

void CDeviceEventListener::RestoreRegistrations()
{
    // Frees only the nodes added meanwhile, not their listeners, which are no longer registered
    // afterwards.
    for (ListenerNode* node = g_head.next; node;) {
        ListenerNode* next = node->next;
        delete node;
        node = next;
    }
    g_head = g_aside;
    g_aside = ListenerNode();
}

void CDeviceEventListener::OnJobEvent(DEVICE_JOB* j)
{
    if (!j) return;
    CDevice* device = CDevice::GetInstance();
    const U32 type = j->type;
    if (DeviceJobTable::IsWriteType(type) && device->IsProgramStarted()) OnDeviceWriteAccess();

    const bool done = j->status == JOB_STATUS_DONE;
    // Without a buffer the value is the number in arg1; with one, the job goes through the table
    // below.
    if (type == JT_SET_CONFIG_PARAM && !j->buffer0) {
        if (done) {
            OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS(j->arg0), int(j->arg1));
        } else {
            OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS(j->arg0), int(j->arg1));
        }
    } else if (type == JT_DISASS_INSTRS_EX) {
        OnDeviceDisassInstsExDone(U32(j->arg0), U32(j->arg1), j->arg2, j->buffer0);
    } else {
        switch (type) {
// Each table row becomes one case that calls the Done or Failed operation of its stem. Rows of the
// XN kind expand to nothing, so their job types reach the default.
#define DEVICE_LISTENER_CALL_X(num, name, queue, timeout, buf, op, stem, doneParams, doneArgs, failParams,   \
                               failArgs)                                                                     \
    case num:                                                                                                \
        if (done) {                                                                                          \
            OnDevice##stem##Done doneArgs;                                                                   \
        } else {                                                                                             \
            OnDevice##stem##Failed failArgs;                                                                 \
        }                                                                                                    \
        break;
#define DEVICE_LISTENER_CALL_XN(...)
            DEVICE_JOB_TABLE(DEVICE_LISTENER_CALL_X, DEVICE_LISTENER_CALL_XN)
#undef DEVICE_LISTENER_CALL_X
#undef DEVICE_LISTENER_CALL_XN
        default:
            break;
        }
    }

    // These calls follow the Done or Failed call and do not depend on the status.
    switch (type) {
    case JT_RESET:
        OnDeviceHaltDone(U32(j->result), HALT_REASON_PLAIN);
        break;
    case JT_STEP_INST:
    case JT_STEP_INTO:
    case JT_STEP_OVER:
    case JT_STEP_OUT:
        OnDeviceStepped(U32(j->result));
        break;
    case JT_SET_BP:
    case JT_SET_BPS:
    case JT_CLEAR_BP:
    case JT_CLEAR_BPS:
    case JT_CLEAR_ALL_BPS:
        OnDeviceBPStateChanged();
        break;
    case JT_SET_WPS:
    case JT_CLEAR_WPS:
    case JT_CLEAR_ALL_WPS:
        OnDeviceWPStateChanged();
        break;
    case JT_WRITE_REG:
        // Writing the PC moves the place where the target stands, so it is reported as a halt
        // there: a write of 0x100 gives a halt at 0x100.
        if (U32(j->arg0) == device->GetPCProbeIndex()) OnDeviceHaltDone(U32(j->arg1), HALT_REASON_PC_SET);
        break;
    case JT_SET_TARGET_EXEC_STATE:
        OnDeviceResetDone(device->GetCurrentPC(), RM_EXEC_STATE_SET);
        break;
    default:
        break;
    }
}
