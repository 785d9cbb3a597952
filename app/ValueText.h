#pragma once

#include "app/Types.h"

#include <QByteArray>
#include <QChar>
#include <QString>

// Display formats of values; FormatValue takes them as its radix.
enum DISPLAY_FORMAT : int
{
    DISPLAY_FORMAT_AUTO = 0,
    DISPLAY_FORMAT_BINARY = 2,
    DISPLAY_FORMAT_CHAR = 8,
    DISPLAY_FORMAT_DEC = 10,
    DISPLAY_FORMAT_HEX = 16,
};

// Separator between thousands in value texts (U+2008 punctuation space).
inline constexpr QChar kThousandsSeparator = QChar(0x2008);

namespace Util {

// The value at data (host order, as many bytes as its basic type has on the target; 8 for
// type 0, 4 for ids without a size) as text in the display format. digits: hexadecimal or
// binary digits to show; prefix: "0x" / "b'"; group: thousands separators in decimal.
QString FormatValue(const void* data, int type, int radix, int digits, bool prefix, bool group);
// Upper-case hexadecimal with 2, 4 or 8 digits (fewer than 2: unpadded 32-bit); empty for a
// negative value or another digit count.
QString FormatHex(I64 value, int digits, bool prefix);
// Base-2 digits padded to digits, a blank after every groupSize digits; empty when negative.
QString FormatBinary(I64 value, int digits, bool prefix, int groupSize);
QString FormatFloatValue(double value);
// A C character literal in single quotes: 'A', '\n', '\t', '\033' (other unprintable bytes in
// octal, as C reads them).
QString FormatCharLiteral(U8 byte);
// C's escape of a control character (C0, DEL, C1): its letter where C has one ('\a', '\b', '\t',
// '\n', '\v', '\f', '\r'), else three octal digits; empty for any other character.
QString EscapeControlChar(char16_t c);
// "0A 1B FF"
QString FormatHexBytes(const QByteArray& bytes);
// "[msb:lsb]"; empty for a width of 0.
QString FormatBitRange(int offset, int width);
// The text read as a value of the basic type, little-endian; empty when it does not read or
// is out of range.
QByteArray TextToBytes(const QString& text, int type);

} // namespace Util

// Decimal numbers, with the thousands grouped by separator when group is set.
namespace CUtil {

QString FormatInt(int value, bool group, QChar separator);
QString FormatUInt(unsigned int value, bool group, QChar separator);
QString FormatInt64(I64 value, bool group, QChar separator);
QString FormatUInt64(U64 value, bool group, QChar separator);
// 6 significant digits; grouped when the integer part reaches 1000.
QString FormatDouble(double value, QChar separator);

} // namespace CUtil
