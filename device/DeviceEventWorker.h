#pragma once

#include <QTimer>

// Drains the device event ring on the GUI thread: a repeating 1 ms timer that delivers at most ten
// events per tick.
class CDeviceEventWorker : public QTimer
{
    Q_OBJECT

public:
    explicit CDeviceEventWorker(QObject* parent = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;
};
