#pragma once

#include "app/Types.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <limits>
#include <type_traits>

// Conversions between user-facing texts and numbers: counts with "k"/"M", boolean words, time
// spans in microseconds, compact dates and axis steps. Stateless; callable from any thread.
namespace Util {

// The one reader of integer texts. A whole text, blanks around it allowed, with an optional sign
// ("-" only for a signed result). Base 0 reads the C way: "0x"/"0X" and hexadecimal digits, a
// leading "0" and octal digits, else decimal digits; no other prefix (not "0b") and no group
// separators. Base 16 also takes an optional "0x"; other bases read plain digits. False when the
// text is no number or its value lies outside [min, max]; value is then left alone.
bool ReadUnsigned(QStringView text, U64 max, U64* value, int base = 0);
bool ReadSigned(QStringView text, I64 min, I64 max, I64* value, int base = 0);

// The reader for one integer type: the value, or 0 with ok cleared.
template <typename T> T TextToInteger(QStringView text, bool* ok = nullptr, int base = 0)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    bool good;
    T result = 0;
    if constexpr (std::is_signed_v<T>) {
        I64 value = 0;
        good = ReadSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &value, base);
        if (good) result = T(value);
    } else {
        U64 value = 0;
        good = ReadUnsigned(text, std::numeric_limits<T>::max(), &value, base);
        if (good) result = T(value);
    }
    if (ok != nullptr) *ok = good;
    return result;
}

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
// An axis step for x: the exponent is log10(x) truncated toward zero, the mantissa rounded up to
// 1, 2, 5 or 10, the product rounded half up. 0 for x up to 0.1 and for NaN; the largest U64 for
// results beyond it (infinity included).
U64 NiceStep(double x);

} // namespace CUtil
