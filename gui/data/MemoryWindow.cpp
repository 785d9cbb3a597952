#include "gui/data/MemoryWindow.h"

#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/MCACHE.h"
#include "files/FileWorker.h"
#include "gui/framework/NameListModel.h"

#include <algorithm>
#include <vector>

CMemoryWindow::CMemoryWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("MemoryWindow"), flags)
{
    Gui::SetNoContentText(this);
}

QString CMemoryWindow::GetName()
{
    const U32 address = m_viewStart ? m_viewStart : startAddress;
    return QStringLiteral("Memory @ ") + QString::number(address, 16).toUpper();
}

void CMemoryWindow::SetStartAddress(U32 address, bool select)
{
    m_viewStart = address - address % kBytesPerLine;
    if (select) selectedAddress = address;
}

void CMemoryWindow::ClearChangeMarks() {}

int CMemoryWindow::SaveMemory(const QString& path, U32 address, U32 size)
{
    if (path.isEmpty() || size == 0 || !CDevice::GetInstance()->IsConnected()) return -1;
    m_savePending = true;
    m_savePath = path;
    m_saveAddress = address;
    m_saveSize = size;
    // A range in the cache is answered before the call returns.
    CDeviceDataProvider::GetInstance()->ReadMemEx(this, address, size, 0, AW_DEFAULT, 0);
    return 0;
}

void CMemoryWindow::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status)
{
    if (!m_savePending || address != m_saveAddress || size != m_saveSize) return;
    m_savePending = false;
    const bool complete =
        data && (!status || std::all_of(status, status + size, [](U8 s) { return s == MCACHE_VALID; }));
    if (complete)
        TvFile::CFileWorker::GetInstance()->SaveFile(m_savePath, reinterpret_cast<const char*>(data), size);
}

void CMemoryWindow::OnDeviceReadMemFailed(U32 address, U32 size)
{
    if (m_savePending && address == m_saveAddress && size == m_saveSize) m_savePending = false;
}

int CMemoryWindow::WriteMemBlocks(const QMemBlocks& blocks, U32 chunkSize, U32 flags)
{
    std::vector<U32> ranges;
    QByteArray bytes;
    for (const CMemBlock& block : blocks) {
        const U64 end = std::min<U64>(U64(block.address) + std::min<U64>(block.size, U64(block.data.size())),
                                      0xFFFFFFFFull);
        const U32 count = end > block.address ? U32(end - block.address) : 0;
        if (count == 0) continue;
        ranges.push_back(block.address);
        ranges.push_back(U32(end));
        bytes.append(block.data.constData(), count);
    }
    if (ranges.empty()) return -1;
    return CDevice::GetInstance()->ScheduleWriteMemMultiple(
        U32(ranges.size() / 2), ranges.data(), U32(bytes.size()),
        reinterpret_cast<const U8*>(bytes.constData()), chunkSize, AW_DEFAULT, flags);
}
