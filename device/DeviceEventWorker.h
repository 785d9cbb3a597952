#pragma once

#include <QTimer>

// Drains the device event ring on the GUI thread: a repeating 1 ms timer that delivers at most ten
// events per tick, and none once the tick's handlers have taken a few milliseconds; after such a
// tick the next one is left out.
class CDeviceEventWorker : public QTimer
{
    Q_OBJECT

public:
    explicit CDeviceEventWorker(QObject* parent = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool m_overran = false; // the last tick spent its budget
};
