/*
 * Turns raw values into display text and typed text back into bytes. FormatValue loads the bytes
 * in host order, zero-extended to 64 bits, and picks a formatter by radix and then by type,
 * narrowing again where a sign matters; the integer formatters in CUtil share GroupedNumber.
 * TextToBytes goes the other way, but its numbers come out little-endian, whereas FormatValue
 * expects host order. Both answer a type or text they cannot handle with an empty result.
 */
#include "app/ValueText.h"

#include "app/NumberText.h"
#include "app/TypeNames.h"

#include <QLocale>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Bytes a value of the type occupies in the caller's data. Type 0 values arrive as 64-bit
// numbers; ids without a size are taken as one 32-bit word.
int ValueSize(int type)
{
    if (type == BT_NONE) return 8;
    const int size = CUtil::GetTypeSize(type);
    return size > 0 ? size : 4;
}

// The value's own bytes (host order), zero-extended; never reads past them.
U64 ReadValue(const void* data, int size)
{
    switch (size) {
    case 1:
        return *static_cast<const U8*>(data);
    case 2: {
        U16 v;
        std::memcpy(&v, data, sizeof(v));
        return v;
    }
    case 4: {
        U32 v;
        std::memcpy(&v, data, sizeof(v));
        return v;
    }
    default: {
        U64 v;
        std::memcpy(&v, data, sizeof(v));
        return v;
    }
    }
}

QString BinaryText(U64 value, int digits, bool prefix, int groupSize)
{
    QString text = QString::number(value, 2);
    if (digits > 0) text = text.rightJustified(digits, u'0');
    // The step below is one more than the group, to cover the blank just inserted: with groupSize
    // 4, 10100101 gets one at 4, then pos 9 equals the new length and ends the loop. A groupSize
    // of 0 would never end it, hence this test.
    if (groupSize > 0) {
        // A blank after each full group, counted from the first digit, unless it ends the text.
        for (qsizetype pos = groupSize; pos < text.size(); pos += groupSize + 1) {
            text.insert(pos, u' ');
        }
    }
    if (prefix) text.prepend(QStringLiteral("b'"));
    return text;
}

template <typename T> QString GroupedNumber(T value, bool group, QChar separator)
{
    bool large = value >= T(1000);
    // For an unsigned T, T(-1000) would wrap to a huge number and nearly every value would count
    // as large.
    if constexpr (std::is_signed_v<T>) large = large || value <= T(-1000);
    if (!group || !large) return QString::number(value);
    // The fixed English locale groups by comma whatever the user's settings are, so the
    // replacement below knows what to look for.
    QString text = QLocale(QLocale::English).toString(value);
    if (separator != u',') text.replace(u',', separator);
    return text;
}

template <typename T> QByteArray LittleEndianBytes(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

// Reads a signed number, else an unsigned 32-bit one ("0xFFFFFFFF" still reads for an int).
bool ReadSigned32(const QString& text, int base, qint64& value)
{
    bool ok = false;
    // value is 64 bits wide to hold both ranges: 0xFFFFFFFF arrives as 4294967295, and a caller's
    // cast to U32 gives the same bytes as -1.
    value = Util::TextToInteger<int>(text, &ok, base);
    if (!ok) value = Util::TextToInteger<U32>(text, &ok, base);
    return ok;
}

} // namespace

namespace Util {

QString FormatValue(const void* data, int type, int radix, int digits, bool prefix, bool group)
{
    if (!data) return {};
    if (radix == DISPLAY_FORMAT_AUTO) {
        radix = (type == BT_VOIDSTAR || type == BT_NONE) ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
    }
    // Floating types return before the radix is looked at, so it has no effect on them; nor has it
    // on BT_BOOL below.
    if (type == BT_FLOAT) {
        float f;
        std::memcpy(&f, data, sizeof(f));
        return FormatFloatValue(f);
    }
    if (type == BT_DOUBLE) {
        double d;
        std::memcpy(&d, data, sizeof(d));
        return FormatFloatValue(d);
    }
    const U64 raw = ReadValue(data, ValueSize(type));
    if (type == BT_BOOL) return FormatBinary(raw & 0xFF, 1, false, 0);

    const bool wide = type == BT_LONGLONG || type == BT_ULONGLONG;
    // A one-byte -1 arrives here as 0xFF, zero-extended, so FormatHex does not take it for a
    // negative value and refuse it.
    const U32 word = U32(raw);
    switch (radix) {
    case DISPLAY_FORMAT_CHAR:
        return FormatCharLiteral(*static_cast<const U8*>(data));
    case DISPLAY_FORMAT_HEX:
        // FormatHex keeps 32 bits only, so 64-bit types are printed here, without regard to
        // digits.
        if (wide) return QString::asprintf("%s%llX", prefix ? "0x" : "", raw);
        return FormatHex(word, digits, prefix);
    case DISPLAY_FORMAT_BINARY:
        return BinaryText(wide ? raw : word, digits, prefix, 0);
    case DISPLAY_FORMAT_DEC:
        break;
    default:
        return {};
    }

    switch (type) {
    case BT_CHAR:
        // The cast brings back the sign that zero-extension hid: 0xFF becomes -1.
        return QString::number(I8(raw));
    case BT_UCHAR:
        return QString::number(U8(raw));
    case BT_SHORT:
        return CUtil::FormatInt(I16(raw), group, kThousandsSeparator);
    case BT_USHORT:
        return CUtil::FormatInt(U16(raw), group, kThousandsSeparator);
    case BT_LONG:
    case BT_INT:
        return CUtil::FormatInt(I32(word), group, kThousandsSeparator);
    case BT_ULONG:
    case BT_UINT:
        return CUtil::FormatUInt(word, group, kThousandsSeparator);
    case BT_LONGLONG:
        return CUtil::FormatInt64(I64(raw), group, kThousandsSeparator);
    case BT_ULONGLONG:
        return CUtil::FormatUInt64(raw, group, kThousandsSeparator);
    case BT_VOIDSTAR:
        // A pointer stays hexadecimal even in decimal format and has its 0x whatever prefix says.
        return QString::asprintf("0x%X", word);
    case BT_NONE:
        return QString::number(raw);
    default:
        return {};
    }
}

QString FormatHex(I64 value, int digits, bool prefix)
{
    if (value < 0) return {};
    const char* p = prefix ? "0x" : "";
    const U32 v = U32(value);
    if (digits < 2) return QString::asprintf("%s%X", p, v);
    // The precision in the format is a minimum, so the masks do the cutting: 0x1FF with two digits
    // gives FF.
    switch (digits) {
    case 2:
        return QString::asprintf("%s%.2X", p, v & 0xFF);
    case 4:
        return QString::asprintf("%s%.4X", p, v & 0xFFFF);
    case 8:
        return QString::asprintf("%s%.8X", p, v);
    default:
        return {};
    }
}

QString FormatBinary(I64 value, int digits, bool prefix, int groupSize)
{
    if (value < 0) return {};
    return BinaryText(U64(value), digits, prefix, groupSize);
}

QString FormatFloatValue(double value)
{
    // Twenty significant digits are enough to show the rounding of the stored value: a float 0.1
    // reads 0.10000000149011611938.
    return QStringLiteral("%1").arg(value, 0, 'g', 20);
}

QString EscapeControlChar(char16_t c)
{
    switch (c) {
    case 7:
        return QStringLiteral("\\a");
    case 8:
        return QStringLiteral("\\b");
    case 9:
        return QStringLiteral("\\t");
    case 10:
        return QStringLiteral("\\n");
    case 11:
        return QStringLiteral("\\v");
    case 12:
        return QStringLiteral("\\f");
    case 13:
        return QStringLiteral("\\r");
    default:
        break;
    }
    // The C0 and C1 controls and DEL, in octal as C reads three digits after a backslash.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return QString::asprintf("\\%03o", unsigned(c));
    return {};
}

QString FormatCharLiteral(U8 byte)
{
    // Zero goes first because EscapeControlChar would spell it \000.
    QString body = byte == 0 ? QStringLiteral("\\0") : EscapeControlChar(byte);
    if (body.isEmpty()) {
        const QChar c{char16_t(byte)};
        // The byte is taken as a Latin-1 code. Some bytes that are not controls are still
        // unprintable, such as the soft hyphen 0xAD, which becomes \255.
        body = c.isPrint() ? QString(c) : QString::asprintf("\\%03o", unsigned(byte));
    }
    return u'\'' + body + u'\'';
}

QString FormatHexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString FormatBitRange(int offset, int width)
{
    if (width <= 0) return {};
    // Widened to 64 bits so the sum cannot overflow an int; offset 8 and width 4 give [11:8].
    return QStringLiteral("[%1:%2]").arg(qint64(offset) + width - 1).arg(offset);
}

QByteArray TextToBytes(const QString& text, int type)
{
    // A text value is written as typed; only numbers get the separator clean-up.
    if (type == BT_TEXT) {
        if (text.isEmpty()) return {};
        const QByteArray chars = text.toLatin1();
        // The characters follow a four-byte length and have no terminator: AB becomes 02 00 00 00
        // 41 42.
        return LittleEndianBytes<U32>(U32(chars.size())) + chars;
    }

    QString t = text;
    // The comma is a decimal sign here, not a thousands separator: 1,5 reads as 1.5.
    t.replace(u',', u'.');
    t.remove(kThousandsSeparator);
    int base = 0;
    if (t.contains(QLatin1StringView("b'"))) {
        t.remove(QLatin1StringView("b'"));
        base = 2;
    }
    if (t.isEmpty()) return {};

    bool ok = false;
    qint64 s = 0;
    switch (type) {
    case BT_BOOL: {
        const uint v = Util::TextToInteger<U32>(t, &ok, base);
        if (!ok || v > 1) return {};
        return LittleEndianBytes<U8>(U8(v));
    }
    case BT_INT:
    case BT_LONG:
        if (!ReadSigned32(t, base, s)) return {};
        return LittleEndianBytes<U32>(U32(s));
    case BT_UINT:
    case BT_VOIDSTAR:
    case BT_ULONG: {
        const uint v = Util::TextToInteger<U32>(t, &ok, base);
        if (!ok) return {};
        return LittleEndianBytes<U32>(v);
    }
    case BT_LONGLONG: {
        U64 v = U64(Util::TextToInteger<I64>(t, &ok, base));
        // Numbers from 2^63 up do not fit the signed reading and get a second try as unsigned.
        if (!ok) v = Util::TextToInteger<U64>(t, &ok, base);
        if (!ok) return {};
        return LittleEndianBytes<U64>(v);
    }
    case BT_ULONGLONG:
    case BT_UINT64: {
        const U64 v = Util::TextToInteger<U64>(t, &ok, base);
        if (!ok) return {};
        return LittleEndianBytes<U64>(v);
    }
    case BT_DOUBLE: {
        const double d = t.toDouble(&ok);
        if (!ok) return {};
        U64 bits;
        // The bit pattern goes through an integer so that its byte order can be set: 1.0 is
        // 0x3FF0000000000000 and its bytes end in F0 3F.
        std::memcpy(&bits, &d, sizeof(bits));
        return LittleEndianBytes<U64>(bits);
    }
    case BT_FLOAT: {
        const float f = t.toFloat(&ok);
        if (!ok) return {};
        U32 bits;
        std::memcpy(&bits, &f, sizeof(bits));
        return LittleEndianBytes<U32>(bits);
    }
    case BT_SHORT:
        // The test runs on the full value, so 40000 is refused, not wrapped to a negative number.
        if (!ReadSigned32(t, base, s) || s < -32768 || s > 32767) return {};
        return LittleEndianBytes<U16>(U16(s));
    case BT_CHAR:
        if (!ReadSigned32(t, base, s) || s < -128 || s > 127) return {};
        return LittleEndianBytes<U8>(U8(s));
    case BT_USHORT: {
        const ushort v = Util::TextToInteger<U16>(t, &ok, base);
        if (!ok) return {};
        return LittleEndianBytes<U16>(v);
    }
    case BT_UCHAR: {
        const uint v = Util::TextToInteger<U32>(t, &ok, base);
        if (!ok || v > 255) return {};
        return LittleEndianBytes<U8>(U8(v));
    }
    default:
        return {};
    }
}

} // namespace Util

namespace CUtil {

QString FormatInt(int value, bool group, QChar separator)
{
    return GroupedNumber(value, group, separator);
}

QString FormatUInt(unsigned int value, bool group, QChar separator)
{
    return GroupedNumber(value, group, separator);
}

QString FormatInt64(I64 value, bool group, QChar separator)
{
    // The cast selects the qlonglong overloads, whatever type I64 stands for.
    return GroupedNumber(qlonglong(value), group, separator);
}

QString FormatUInt64(U64 value, bool group, QChar separator)
{
    return GroupedNumber(qulonglong(value), group, separator);
}

QString FormatDouble(double value, QChar separator)
{
    // The negated comparison also sends NaN down the ungrouped path; trunc makes 999.7 count as
    // 999.
    if (!(std::fabs(std::trunc(value)) >= 1000)) return QString::number(value, 'g', 6);
    QString text = QLocale(QLocale::English).toString(value, 'g', 6);
    if (separator != u',') text.replace(u',', separator);
    return text;
}

} // namespace CUtil
