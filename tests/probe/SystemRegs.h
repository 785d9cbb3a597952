#pragma once

#include "app/Types.h"

// Registers of the Cortex-M system block that the target tests read and write.
constexpr U32 SYST_CSR = 0xE000E010u;
constexpr U32 SYST_RVR = 0xE000E014u;
constexpr U32 SCB_CFSR = 0xE000ED28u;
constexpr U32 SCB_HFSR = 0xE000ED2Cu;
constexpr U32 SCB_CPACR = 0xE000ED88u;
