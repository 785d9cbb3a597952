#pragma once

#include "app/MemBlock.h"
#include "gui/framework/Window.h"

// A memory window (there are four): target memory from a start address. The main window writes
// the selected address, the start address and the edit position before it shows the window.
class CMemoryWindow : public CWindow
{
    Q_OBJECT

public:
    static constexpr U32 kBytesPerLine = 16;

    explicit CMemoryWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool IsEmpty() override { return true; }
    // "Memory @ " and the view's start address in upper-case hexadecimal; the start address
    // field when the view starts at 0.
    QString GetName() override;

    // Moves the view to the line of the address (below 0xFFFFFFFF); the address becomes the
    // selected one when select is set.
    virtual void SetStartAddress(U32 address, bool select);
    U32 GetViewStart() const { return m_viewStart; }
    // Forgets the byte values remembered for the change marks.
    virtual void ClearChangeMarks();

    // Reads size bytes at the address through the data cache and, when exactly that range
    // arrives, writes them as a raw binary file. Nothing is written when the device is not
    // connected or the read fails. 0 when the read was requested.
    virtual int SaveMemory(const QString& path, U32 address, U32 size);
    bool IsSavePending() const { return m_savePending; }

    // One multiple-write job for all blocks: their ranges (ends clamped at 0xFFFFFFFF) and their
    // bytes one after the other. The result of scheduling it.
    virtual int WriteMemBlocks(const QMemBlocks& blocks, U32 chunkSize, U32 flags);

    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U32 address, U32 size) override;

    U32 selectedAddress = 0;
    U32 startAddress = 0;
    int editPosition = 0;

private:
    U32 m_viewStart = 0;
    bool m_savePending = false;
    QString m_savePath;
    U32 m_saveAddress = 0;
    U32 m_saveSize = 0;
};
