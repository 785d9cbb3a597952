#pragma once

#include "app/Types.h"
#include "probe/TarvoRegs.h"

// CONTROL.SPSEL: thread mode runs on the process stack pointer.
inline constexpr U32 CONTROL_SPSEL = 0x2;

// The register file of a Cortex-M core that is not running: plain storage behind the probe
// indices, with SP following CONTROL.SPSEL and APSR/EPSR/IPSR as views of xPSR.
class CCoreRegisters
{
public:
    void Init(bool hasFpu);
    // Reset values: all zero, LR all ones, Thumb state, then SP and PC from the vector table.
    void Reset(U32 initialSp, U32 resetVector);
    int Read(U32 index, U32* pValue) const; // 0, or -1 for a register the core lacks
    int Write(U32 index, U32 value);

private:
    bool Exists(U32 index) const;
    U32 ActiveSpIndex() const;

    U32 m_aValue[TARVO_CM_NUM_REGS] = {};
    bool m_hasFpu = false;
};
