/*
 * Keeps one word per probe register index and resolves, at each access, the indices that are only
 * views of another register. SP is redirected to MSP or PSP by the stored CONTROL value, and the
 * PSR views are cut out of the stored xPSR by mask, so a write through one index shows at once
 * through the others. Init fixes which registers exist, and Reset leaves that choice alone.
 */
#include "probe/CoreRegisters.h"

#include <cstring>

void CCoreRegisters::Init(bool hasFpu)
{
    m_hasFpu = hasFpu;
    memset(m_aValue, 0, sizeof(m_aValue));
}

void CCoreRegisters::Reset(U32 initialSp, U32 resetVector)
{
    memset(m_aValue, 0, sizeof(m_aValue));
    m_aValue[TARVO_CM_REG_LR] = 0xFFFFFFFFu;
    m_aValue[TARVO_CM_REG_MSP] = initialSp & ~3u;
    // Bit 0 of the vector selects Thumb state and is not part of the address: 0x08000101 gives PC
    // 0x08000100.
    m_aValue[TARVO_CM_REG_PC] = resetVector & ~1u;
    // A vector without the Thumb bit faults on the real core at the first instruction;
    // the state is shown as the vector asks.
    m_aValue[TARVO_CM_REG_XPSR] = (resetVector & 1) ? TARVO_XPSR_THUMB : 0;
}

bool CCoreRegisters::Exists(U32 index) const
{
    // The bound comes first because the index then selects a table entry.
    if (index >= TARVO_CM_NUM_REGS) return false;
    return m_hasFpu || g_aTarvoCmRegs[index].kind != ETarvoRegKind::Fpu;
}

U32 CCoreRegisters::ActiveSpIndex() const
{
    return (m_aValue[TARVO_CM_REG_CONTROL] & CONTROL_SPSEL) ? TARVO_CM_REG_PSP : TARVO_CM_REG_MSP;
}

int CCoreRegisters::Read(U32 index, U32* pValue) const
{
    if (!Exists(index) || !pValue) return -1;
    switch (g_aTarvoCmRegs[index].kind) {
    case ETarvoRegKind::Sp:
        *pValue = m_aValue[ActiveSpIndex()];
        break;
    case ETarvoRegKind::PsrView:
        *pValue = m_aValue[TARVO_CM_REG_XPSR] & TarvoPsrViewMask(index);
        break;
    default:
        *pValue = m_aValue[index];
        break;
    }
    return 0;
}

int CCoreRegisters::Write(U32 index, U32 value)
{
    if (!Exists(index)) return -1;
    switch (g_aTarvoCmRegs[index].kind) {
    case ETarvoRegKind::Sp:
        // The target depends on CONTROL as stored now, so a caller that sets both must write
        // CONTROL before SP.
        m_aValue[ActiveSpIndex()] = value & ~3u;
        break;
    case ETarvoRegKind::PsrView: {
        U32 mask = TarvoPsrViewMask(index);
        // Bits outside the view's mask keep their old value.
        m_aValue[TARVO_CM_REG_XPSR] = (m_aValue[TARVO_CM_REG_XPSR] & ~mask) | (value & mask);
        break;
    }
    default:
        if (index == TARVO_CM_REG_PC) value &= ~1u;
        if (index == TARVO_CM_REG_MSP || index == TARVO_CM_REG_PSP) value &= ~3u;
        if (index == TARVO_CM_REG_PRIMASK || index == TARVO_CM_REG_FAULTMASK) value &= 1u;
        if (index == TARVO_CM_REG_BASEPRI) value &= 0xFFu;
        if (index == TARVO_CM_REG_CONTROL) value &= m_hasFpu ? 0x7u : 0x3u;
        m_aValue[index] = value;
        break;
    }
    return 0;
}
