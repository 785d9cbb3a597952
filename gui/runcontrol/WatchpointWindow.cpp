#include "gui/runcontrol/WatchpointWindow.h"

#include "device/Device.h"
#include "gui/framework/NameListModel.h"

#include <algorithm>

namespace {

// One job of the type with the records (at most 256) in its buffer.
int ScheduleWatchpointJob(U32 type, const QWatchpoints& watchpoints)
{
    if (watchpoints.isEmpty()) return -1;
    const int count = std::min<int>(int(watchpoints.size()), CDevice::kMaxWatchpoints);
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = U64(count);
    CDevice::SetJobBuffer(&job, 0, U32(count * sizeof(CWatchpoint)), watchpoints.constData());
    return CDevice::GetInstance()->ScheduleJob(&job);
}

} // namespace

CWatchpointWindow::CWatchpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("WatchpointWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("Address"), QStringLiteral("Access"), QStringLiteral("Size"),
                               QStringLiteral("Value"), QStringLiteral("State")});
}

CWatchpointWindow* CWatchpointWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CWatchpointWindow>(parent);
}

QWatchpoints CWatchpointWindow::FindMatchingWatchpoints(const QStringList& args)
{
    CWatchpoint wanted;
    const int form = wanted.Resolve(args);
    if (form < 0) return QWatchpoints();
    // Only the fields the arguments give are compared: the mask exists in the address form only,
    // and the others follow it in order.
    const int base = form == 0 ? 2 : 1;
    const qsizetype given = args.size();
    CWatchpoint listed[CDevice::kMaxWatchpoints];
    const int count = CDevice::GetInstance()->GetWatchpoints(listed);
    QWatchpoints found;
    for (int i = 0; i < count; ++i) {
        const CWatchpoint& wp = listed[i];
        if (wp.address != wanted.address) continue;
        if (form == 0 && given > 1 && wp.addrMask != wanted.addrMask) continue;
        if (given > base && wp.access != wanted.access) continue;
        if (given > base + 1 && wp.size != wanted.size) continue;
        if (given > base + 2 && wp.value != wanted.value) continue;
        if (given > base + 3 && wp.valueMask != wanted.valueMask) continue;
        found.append(wp);
    }
    return found;
}

int CWatchpointWindow::SetWatchpointsOnDevice(const QWatchpoints& watchpoints)
{
    return ScheduleWatchpointJob(JT_SET_WPS, watchpoints);
}

int CWatchpointWindow::ClearWatchpointsOnDevice(const QWatchpoints& watchpoints)
{
    return ScheduleWatchpointJob(JT_CLEAR_WPS, watchpoints);
}

void CWatchpointWindow::OnActionWpOpenDialogTriggered() {}

void CWatchpointWindow::OnActionWpOpenDialogTriggered(QWidget* /*parent*/, QString text, I64 address,
                                                      bool edit)
{
    dialogRequests.append({text, address, edit});
}
