#pragma once

#include "app/Types.h"

// The one signature of every native function of the project-script language: the engine passes
// the call's argument slots (up to eight 64-bit values in prototype order; a text argument is the
// address of its characters in the script heap) with their count and takes back a 32-bit result,
// which it sign-extends. Command handlers of the action table have this type too, so the engine
// never calls through a mismatched function-pointer type.
typedef int (*SCRIPT_NATIVE_FUNC)(const U64* args, int count);
