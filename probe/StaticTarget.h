/*
 * Declares the core-less backend, whose state falls into two lifetimes. Device, memory and
 * registers last from one SelectDevice to the next, while the connection is a mere flag. Derived
 * backends reach the map and registers through the accessors or the protected members.
 */
#pragma once

#include "probe/CoreRegisters.h"
#include "probe/DeviceDatabase.h"
#include "probe/MemoryMap.h"
#include "probe/ProbeBackend.h"

// A target without a CPU: the device's memory map, a register file and the debug units,
// with the core halted for good. Run and step fail. A CPU backend builds on it.
class CStaticTarget : public CProbeBackend
{
public:
    explicit CStaticTarget(U32 serialNumber);

    const char* FirmwareText() const override;
    U32 SerialNumber() const override { return m_serialNumber; }
    const char* Open() override { return nullptr; }
    void Close() override { Disconnect(); }
    int SelectDevice(const TARVO_DEVICE_ENTRY& device) override;
    int Connect() override;
    // Clears the flag only, so a later Connect finds memory and registers as they were left.
    void Disconnect() override { m_connected = false; }
    bool IsConnected() override { return m_connected; }

    int Reset() override;
    int Halt() override { return 0; }
    // Constant, because Go and Step always fail here.
    int IsHalted() override { return 1; }
    int Go(bool overBreakpoint) override;
    int Step() override;

    int ReadReg(U32 index, U32* pValue) override { return m_regs.Read(index, pValue); }
    int WriteReg(U32 index, U32 value) override { return m_regs.Write(index, value); }

    U32 ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width) override;
    U32 WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width) override;
    bool CanAccessMemoryWhileRunning() override { return true; }
    int BeginDownload() override;
    int EndDownload() override;

    int PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced) override;
    int RemoveBreakpoint(U32 addr, U32 placed) override;
    int PlaceDataEvent(const TARVO_DATA_EVENT& event) override;
    int RemoveDataEvent(const TARVO_DATA_EVENT& event) override;

    U32 CoreClockHz() override { return m_coreClockHz; }
    // Holds until another device is selected, which loads the clock of its database entry.
    void SetCoreClockHz(U32 hz) override { m_coreClockHz = hz; }
    int MeasureCpuSpeed(U32 ramAddr) override;

    const TARVO_DEVICE_ENTRY* Device() const { return m_pDevice; }
    CMemoryMap& Memory() { return m_memory; }
    CCoreRegisters& Registers() { return m_regs; }

protected:
    U32 VectorTableAddress() const;
    // A mask with all bits set means that the value does not matter, so such an event needs no
    // data comparator.
    static bool HasValueCondition(const TARVO_DATA_EVENT& event) { return event.u32DataMask != 0xFFFFFFFFu; }

    U32 m_serialNumber;
    // Not owned; null until the first SelectDevice, and Connect fails while it is.
    const TARVO_DEVICE_ENTRY* m_pDevice = nullptr;
    TARVO_CORE_UNITS m_units = {};
    CMemoryMap m_memory;
    CCoreRegisters m_regs;
    bool m_connected = false;
    bool m_inDownload = false;
    U32 m_coreClockHz = 0;
    // The three counters run from 0 up to the matching limits in m_units.
    U32 m_bpUnitsUsed = 0;
    U32 m_addrCompsUsed = 0;
    U32 m_dataCompsUsed = 0;
};
