#pragma once

// Fixed-width integer names used in every interface. Target addresses are U32.
// U64/I64 are the long long types, which is what the formatter's "ll" expects.
typedef unsigned char U8;
typedef unsigned short U16;
typedef unsigned int U32;
typedef unsigned long long U64;
typedef signed char I8;
typedef short I16;
typedef int I32;
typedef long long I64;

static_assert(sizeof(U8) == 1 && sizeof(U16) == 2 && sizeof(U32) == 4 && sizeof(U64) == 8);
static_assert(sizeof(I8) == 1 && sizeof(I16) == 2 && sizeof(I32) == 4 && sizeof(I64) == 8);
