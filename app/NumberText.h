#pragma once

#include "app/Types.h"

#include <QDate>
#include <QString>

// Conversions between user-facing texts and numbers: counts with "k"/"M", boolean words, time
// spans in microseconds, compact dates and axis steps. Stateless; callable from any thread.
namespace Util {

// Base 0 (C prefixes), then bare hexadecimal digits ("FF"), then a "k" or "M" suffix. A result
// that does not fit 32 bits fails.
U32 TextToUInt(const QString& text, bool* ok = nullptr);
// Trimmed, base 0, then a "k" or "M" suffix and any "%" removed. Overflow fails.
I64 TextToInt64(const QString& text, bool* ok = nullptr);
float TextToFloat(const QString& text, bool* ok = nullptr);
// True only for the "on" words; isBoolean tells whether the text was one of the words at all.
bool TextToBool(const QString& text, bool* isBoolean = nullptr);
bool IsNumber(const QString& text);
// "1.5 ms", "1,5ms", "2 seconds", "250" (microseconds); 0 when the text is no time.
U64 TextToTime(const QString& text);
// Unit form: "2s", "1500ms", "1234us". Clock form: "[h:][mm:]ss.mmm uuu".
QString FormatDuration(U64 us, bool unitForm);
// yyMMdd, for file names.
QString FormatDate(const QDate& date);

} // namespace Util

namespace CUtil {

// "1.2k", "2.50M", "999".
QString FormatCountKM(I64 value, int precision);
// Right-aligned for values up to 999: "  5.0%", " 50.0%", "100.0%".
QString FormatPercent(float percent, int precision);
// The smallest of 1, 2, 5 and 10 times a power of ten not below x; 0 for x that is not a
// positive finite number.
U64 NiceNumber(double x);

} // namespace CUtil
