#pragma once

// What the task window tests share: the execution states the device took, and a user's click on
// a row of a plugin table.
#include "device/DeviceEventListener.h"
#include "gui/runcontrol/PluginWindow.h"

#include <QTest>
#include <QTreeView>

#include <vector>

// The execution states the device took, with their values.
class CExecStateRecorder : public CDeviceEventListener
{
public:
    void OnDeviceSetTargetExecStateDone(U32 count, I64* values) override
    {
        states.emplace_back(values, values + count);
    }
    std::vector<std::vector<I64>> states;
};

// A left click on the row's first cell, as the user selects it.
inline void ClickPluginRow(CPluginWindow* window, int row)
{
    auto* view = qobject_cast<QTreeView*>(window->GetView());
    const QModelIndex cell = window->GetPluginModel()->index(row, 0);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
}
