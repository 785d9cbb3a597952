#pragma once

// The pieces (DW_OP_piece) of a kept location expression.

#include "elf/ELF.h"

#include <vector>

// The sizes of an expression's pieces, in order; empty for one without pieces.
std::vector<U32> ELF_GetPieceSizes(const ELF_EXPR& expr);
