#include "device/DeviceEventWorker.h"

#include "device/DeviceEvents.h"

CDeviceEventWorker::CDeviceEventWorker(QObject* parent) : QTimer(parent)
{
    setInterval(1);
    setSingleShot(false);
    start();
}

void CDeviceEventWorker::timerEvent(QTimerEvent*)
{
    CDeviceEventProcess(kMaxEventsPerTick);
}
