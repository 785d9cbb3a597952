#pragma once

#include "app/Types.h"

#include <cstdarg>

// The program's own printf-style formatter: a subset of the C conversions into a bounded
// 8-bit buffer with upper-case hexadecimal digits and a single minimum digit count.
#define UTIL_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

void UTIL_vsnprintf(char* buffer, U32 size, const char* format, va_list args);
void UTIL_snprintf(char* buffer, U32 size, const char* format, ...) UTIL_PRINTF_FORMAT(3, 4);

// Formats into a 4096-byte buffer of the calling thread; the text stays valid until that
// thread's next call.
const char* UTIL_sprintf(const char* format, ...) UTIL_PRINTF_FORMAT(1, 2);

U32 UTIL_LoadU32(const U8* bytes, int bigEndian);
void UTIL_strncpy(char* destination, const char* source, U32 size);
