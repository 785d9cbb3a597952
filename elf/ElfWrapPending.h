#pragma once

#include "elf/ELF.h"

// Services of the target-connection layer that ElfWrap calls before they exist. Each keeps the
// name of the operation it stands for and answers "not available" until that module lands; the
// callers treat that as no answer, never as a value.
namespace ElfWrapPending {

// CCallStack::EvalDataLocation in the innermost call frame. 0 with the evaluated location, or -1
// when no frame can evaluate it. Called with ElfWrapMutex held, which the device thread also
// takes: it answers from frames already read and never waits for a device job.
int CCallStack_EvalDataLocation(const ELF_SYM_LOC& loc, ELF_SYM_LOC* result);

} // namespace ElfWrapPending
