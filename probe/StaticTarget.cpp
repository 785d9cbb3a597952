/*
 * Models a halted target out of a memory map, a register file and counters for the debug units.
 * SelectDevice builds all of it from a database entry and must come before Connect. Reset then
 * loads the registers from the first two words of the vector table. Breakpoints and data events
 * only book units against the limits of the core.
 */
#include "probe/StaticTarget.h"

#include "app/UTIL.h"

CStaticTarget::CStaticTarget(U32 serialNumber) : m_serialNumber(serialNumber) {}

const char* CStaticTarget::FirmwareText() const
{
    return "Zelvo target model V1.00 compiled " __DATE__;
}

int CStaticTarget::SelectDevice(const TARVO_DEVICE_ENTRY& device)
{
    // Memory survives reconnects to the same device, so attaching finds the program again.
    if (m_pDevice == &device) return 0;
    // The pointer is kept and compared by address above, so the entry must outlive this object.
    m_pDevice = &device;
    m_units = CDeviceDatabase::CoreUnits(device.coreId);
    m_memory.Clear();
    if (device.flashSize) m_memory.AddRegion(device.flashStart, device.flashSize, ETargetMemKind::Flash);
    if (device.flashSize && device.flashAlias != TARVO_DEVICE_ENTRY::NO_ALIAS)
        m_memory.AddAlias(device.flashAlias, device.flashStart);
    if (device.ramSize) m_memory.AddRegion(device.ramStart, device.ramSize, ETargetMemKind::Ram);
    m_regs.Init(m_units.hasFpu);
    m_coreClockHz = device.coreClockHz;
    // Units booked on the previous device would otherwise reduce what the new one can offer.
    m_bpUnitsUsed = m_addrCompsUsed = m_dataCompsUsed = 0;
    // Needs the finished map and register file. The call is virtual, so an override in a derived
    // class runs here.
    Reset();
    return 0;
}

int CStaticTarget::Connect()
{
    if (!m_pDevice) return -1;
    m_connected = true;
    return 0;
}

U32 CStaticTarget::VectorTableAddress() const
{
    return m_pDevice && m_pDevice->flashStart != 0xFFFFFFFFu ? m_pDevice->flashStart : 0;
}

int CStaticTarget::Reset()
{
    // These values reach the registers when the table cannot be read in full; the reset still
    // returns 0, with a warning.
    U32 vectors[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    U32 vtor = VectorTableAddress();
    U8 bytes[8];
    if (m_memory.Read(vtor, 8, bytes) == 8) {
        vectors[0] = UTIL_LoadU32(bytes, 0);
        vectors[1] = UTIL_LoadU32(bytes + 4, 0);
    } else {
        Log(ETarvoLogKind::Warning, UTIL_sprintf("Reset: vector table at 0x%08X is not readable", vtor));
    }
    m_regs.Reset(vectors[0], vectors[1]);
    return 0;
}

int CStaticTarget::Go(bool)
{
    Log(ETarvoLogKind::Error, "Go: the target model has no CPU core, it cannot run");
    return -1;
}

int CStaticTarget::Step()
{
    Log(ETarvoLogKind::Error, "Step: the target model has no CPU core, it cannot step");
    return -1;
}

U32 CStaticTarget::ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width)
{
    return m_memory.Read(addr, numBytes, pData);
}

U32 CStaticTarget::WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width)
{
    // The flag tells the map whether the write falls between BeginDownload and EndDownload.
    return m_memory.Write(addr, numBytes, pData, m_inDownload);
}

int CStaticTarget::BeginDownload()
{
    m_inDownload = true;
    return 0;
}

int CStaticTarget::EndDownload()
{
    m_inDownload = false;
    return 0;
}

int CStaticTarget::PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced)
{
    // Hardware comes first when the flags allow it. With four units in use out of four, a request
    // that allows both kinds falls through to software, which books no unit.
    if ((implFlags & TARVO_BP_IMP_HW_MASK) && m_bpUnitsUsed < m_units.numBpUnits) {
        m_bpUnitsUsed++;
        *pPlaced = TARVO_BP_TYPE_HW;
        return 0;
    }
    if ((implFlags & TARVO_BP_IMP_SW_MASK) && softAllowed) {
        const CMemoryMap::REGION* pRegion = m_memory.Find(addr);
        if (pRegion && (addr & 1) == 0) {
            *pPlaced = pRegion->kind == ETargetMemKind::Flash ? TARVO_BP_TYPE_SW_FLASH : TARVO_BP_TYPE_SW_RAM;
            return 0;
        }
    }
    return -1;
}

int CStaticTarget::RemoveBreakpoint(U32 addr, U32 placed)
{
    if (placed == TARVO_BP_TYPE_HW && m_bpUnitsUsed > 0) m_bpUnitsUsed--;
    return 0;
}

int CStaticTarget::PlaceDataEvent(const TARVO_DATA_EVENT& event)
{
    // Both limits are checked before either counter changes, so a refused event books nothing.
    if (m_addrCompsUsed >= m_units.numAddrComps) return TARVO_DE_ERR_NO_MORE_ADDR_COMP;
    if (HasValueCondition(event)) {
        if (m_dataCompsUsed >= m_units.numDataComps) return TARVO_DE_ERR_NO_MORE_DATA_COMP;
        m_dataCompsUsed++;
    }
    m_addrCompsUsed++;
    return 0;
}

int CStaticTarget::RemoveDataEvent(const TARVO_DATA_EVENT& event)
{
    if (m_addrCompsUsed > 0) m_addrCompsUsed--;
    if (HasValueCondition(event) && m_dataCompsUsed > 0) m_dataCompsUsed--;
    return 0;
}

int CStaticTarget::MeasureCpuSpeed(U32 ramAddr)
{
    // Reports the configured clock without measuring. Zero and values above the int range give -1.
    return m_coreClockHz > 0 && m_coreClockHz <= 0x7FFFFFFFu ? int(m_coreClockHz) : -1;
}
