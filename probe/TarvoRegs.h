#pragma once

// Probe register indices of the Cortex-M cores. This table is the one truth for the index
// numbers: the backends map them to their own register ids and the CPU register
// description files (Config/CPU/Cortex-M*.svd) use the same numbers.

#include "app/Types.h"

// X(name, index, display name, kind)
#define TARVO_CM_REG_LIST(X)                                                                                 \
    X(R0, 0, "R0", Core)                                                                                     \
    X(R1, 1, "R1", Core)                                                                                     \
    X(R2, 2, "R2", Core)                                                                                     \
    X(R3, 3, "R3", Core) X(R4, 4, "R4", Core) X(R5, 5, "R5", Core) X(R6, 6, "R6", Core) X(R7, 7, "R7", Core) \
        X(R8, 8, "R8", Core) X(R9, 9, "R9", Core) X(R10, 10, "R10", Core) X(R11, 11, "R11", Core) X(         \
            R12, 12, "R12", Core) X(SP, 13, "SP", Sp) X(LR, 14, "LR", Core) X(PC, 15, "PC", Core)            \
            X(XPSR, 16, "xPSR", Core) X(MSP, 17, "MSP", Core) X(PSP, 18, "PSP", Core) X(                     \
                PRIMASK, 19, "PRIMASK", Special) X(BASEPRI, 20, "BASEPRI", Special)                          \
                X(APSR, 21, "APSR", PsrView) X(EPSR, 22, "EPSR", PsrView) X(IPSR, 23, "IPSR", PsrView) X(    \
                    FAULTMASK, 24, "FAULTMASK", Special) X(CONTROL, 25, "CONTROL", Special)                  \
                    X(FPSCR, 26, "FPSCR", Fpu) X(S0, 27, "S0", Fpu) X(S1, 28, "S1", Fpu)                     \
                        X(S2, 29, "S2", Fpu) X(S3, 30, "S3", Fpu) X(S4, 31, "S4", Fpu) X(S5, 32, "S5", Fpu)  \
                            X(S6, 33, "S6", Fpu) X(S7, 34, "S7", Fpu) X(S8, 35, "S8", Fpu)                   \
                                X(S9, 36, "S9", Fpu) X(S10, 37, "S10", Fpu) X(S11, 38, "S11", Fpu)           \
                                    X(S12, 39, "S12", Fpu) X(S13, 40, "S13", Fpu) X(S14, 41, "S14", Fpu)     \
                                        X(S15, 42, "S15", Fpu) X(S16, 43, "S16", Fpu) X(S17, 44, "S17", Fpu) \
                                            X(S18, 45, "S18", Fpu) X(S19, 46, "S19", Fpu)                    \
                                                X(S20, 47, "S20", Fpu) X(S21, 48, "S21", Fpu)                \
                                                    X(S22, 49, "S22", Fpu) X(S23, 50, "S23", Fpu)            \
                                                        X(S24, 51, "S24", Fpu) X(S25, 52, "S25", Fpu)        \
                                                            X(S26, 53, "S26", Fpu) X(S27, 54, "S27", Fpu)    \
                                                                X(S28, 55, "S28", Fpu)                       \
                                                                    X(S29, 56, "S29", Fpu)                   \
                                                                        X(S30, 57, "S30", Fpu)               \
                                                                            X(S31, 58, "S31", Fpu)

enum TARVO_CM_REG : U32
{
#define TARVO_CM_REG_ENUM(name, index, text, kind) TARVO_CM_REG_##name = index,
    TARVO_CM_REG_LIST(TARVO_CM_REG_ENUM)
#undef TARVO_CM_REG_ENUM
        TARVO_CM_NUM_REGS
};

// Core: a plain register; Sp: the active stack pointer (MSP or PSP by CONTROL.SPSEL);
// PsrView: the xPSR bits under the view's mask; Special: the special registers read with MRS;
// Fpu: present only on cores with a floating-point unit.
enum class ETarvoRegKind
{
    Core,
    Sp,
    PsrView,
    Special,
    Fpu
};

struct TARVO_REG_DESC
{
    U32 index;
    const char* sName;
    ETarvoRegKind kind;
};

inline constexpr TARVO_REG_DESC g_aTarvoCmRegs[] = {
#define TARVO_CM_REG_DESC(name, index, text, kind) {index, text, ETarvoRegKind::kind},
    TARVO_CM_REG_LIST(TARVO_CM_REG_DESC)
#undef TARVO_CM_REG_DESC
};
static_assert(sizeof(g_aTarvoCmRegs) / sizeof(g_aTarvoCmRegs[0]) == TARVO_CM_NUM_REGS);

// Probe indices run below this bound (the device refuses 82 and above).
inline constexpr U32 TARVO_MAX_REG_INDEX = 82;

// xPSR bits seen through APSR, EPSR and IPSR.
inline constexpr U32 TARVO_APSR_MASK = 0xF80F0000u;
inline constexpr U32 TARVO_EPSR_MASK = 0x0700FC00u;
inline constexpr U32 TARVO_IPSR_MASK = 0x000001FFu;
inline constexpr U32 TARVO_XPSR_THUMB = 0x01000000u;

inline U32 TarvoPsrViewMask(U32 index)
{
    return index == TARVO_CM_REG_APSR   ? TARVO_APSR_MASK
           : index == TARVO_CM_REG_EPSR ? TARVO_EPSR_MASK
           : index == TARVO_CM_REG_IPSR ? TARVO_IPSR_MASK
                                        : 0;
}
