/*
 * Turns user texts into numbers, time spans and booleans, and formats numbers back. Integer
 * reading funnels into ReadMagnitude, which yields a sign and a 64-bit magnitude; ReadUnsigned and
 * ReadSigned then apply the range. The count readers try the text as it stands first and strip a
 * suffix only when that fails, so a plain number never loses a character. On failure they return 0
 * and clear the optional flag.
 */
#include "app/NumberText.h"

#include <cmath>
#include <limits>

namespace {

// The "k" / "M" suffix of a number text: the factor, with the suffix letters removed from text.
U64 TakeSuffixFactor(QString& text)
{
    // Case matters: "5M" has the factor 1000000, "5m" has none. Factor 1 means no suffix, which
    // TextToUInt relies on.
    U64 factor = 1;
    if (text.endsWith(u'k')) {
        text.remove(u'k');
        factor = 1000;
    }
    if (text.endsWith(u'M')) {
        text.remove(u'M');
        factor = 1000000;
    }
    return factor;
}

void SetFlag(bool* flag, bool value)
{
    if (flag != nullptr) *flag = value;
}

// Serves bases up to 36, where 'z' is 35. The 99 for other characters exceeds every allowed base,
// so the caller's digit >= base test refuses them.
int DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'z') return u - u'a' + 10;
    if (u >= u'A' && u <= u'Z') return u - u'A' + 10;
    return 99;
}

// The magnitude and sign of an integer text; see Util::ReadUnsigned.
bool ReadMagnitude(QStringView text, int base, U64* magnitude, bool* negative)
{
    text = text.trimmed();
    *negative = false;
    // The sign goes before the prefix test, so "-0x10" reads as -16. A blank after the sign is not
    // trimmed and fails as a digit.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        *negative = text.front() == u'-';
        text = text.mid(1);
    }
    const bool hexPrefix = text.size() > 1 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
    if (base == 0) {
        // A lone "0" takes the octal branch and still gives 0; "08" fails because 8 is no octal
        // digit.
        base = hexPrefix ? 16 : text.startsWith(u'0') ? 8 : 10;
    }
    if (base == 16 && hexPrefix) text = text.mid(2);
    // Also ends a lone sign and a "0x" without digits.
    if (text.isEmpty() || base < 2 || base > 36) return false;
    U64 value = 0;
    for (const QChar c : text) {
        const int digit = DigitValue(c);
        if (digit >= base) return false;
        // Tested before multiplying, since an unsigned product would wrap unnoticed. In base 10,
        // 1844674407370955161 may be followed by 5, giving the largest U64, but not by 6.
        if (value > (std::numeric_limits<U64>::max() - U64(digit)) / U64(base)) return false;
        value = value * U64(base) + U64(digit);
    }
    *magnitude = value;
    return true;
}

} // namespace

namespace Util {

bool ReadUnsigned(QStringView text, U64 max, U64* value, int base)
{
    U64 magnitude = 0;
    bool negative = false;
    // A minus sign is refused whatever follows, even in "-0".
    if (!ReadMagnitude(text, base, &magnitude, &negative) || negative || magnitude > max) return false;
    *value = magnitude;
    return true;
}

bool ReadSigned(QStringView text, I64 min, I64 max, I64* value, int base)
{
    U64 magnitude = 0;
    bool negative = false;
    if (!ReadMagnitude(text, base, &magnitude, &negative)) return false;
    I64 number;
    if (negative) {
        // The negative side reaches one further: for magnitude 2^63 the unsigned 0 - magnitude has
        // the bit pattern of the smallest I64, while negating a signed value would overflow.
        if (magnitude > U64(std::numeric_limits<I64>::max()) + 1) return false;
        number = magnitude == 0 ? 0 : I64(0 - magnitude);
    } else {
        if (magnitude > U64(std::numeric_limits<I64>::max())) return false;
        number = I64(magnitude);
    }
    if (number < min || number > max) return false;
    *value = number;
    return true;
}

U32 TextToUInt(const QString& text, bool* ok)
{
    bool good = false;
    U32 value = TextToInteger<U32>(text, &good);
    // Only texts that failed base 0 are retried as hexadecimal, so "10" stays ten while "FF" gives
    // 255 and "08" gives 8.
    if (!good) value = TextToInteger<U32>(QString(QStringLiteral("0x") + text), &good);
    if (!good) {
        QString rest = text;
        const U64 factor = TakeSuffixFactor(rest);
        const U64 number = TextToInteger<U32>(rest, &good);
        // A 32-bit number times at most 1000000 cannot wrap in 64 bits, so the product can be
        // compared directly: "4294M" fits, "4295M" fails.
        good = good && factor > 1 && number * factor <= std::numeric_limits<U32>::max();
        value = good ? U32(number * factor) : 0;
    }
    SetFlag(ok, good);
    return good ? value : 0;
}

I64 TextToInt64(const QString& text, bool* ok)
{
    // Trimmed first because the suffix test looks at the last character.
    QString rest = text.trimmed();
    bool good = false;
    I64 value = TextToInteger<I64>(rest, &good);
    if (!good) {
        const I64 factor = I64(TakeSuffixFactor(rest));
        rest.remove(u'%');
        value = TextToInteger<I64>(rest, &good);
        // Dividing the limits instead of multiplying the value keeps the test itself from
        // overflowing.
        if (good && (value > std::numeric_limits<I64>::max() / factor ||
                     value < std::numeric_limits<I64>::min() / factor))
            good = false;
        if (good) value *= factor;
    }
    SetFlag(ok, good);
    return good ? value : 0;
}

float TextToFloat(const QString& text, bool* ok)
{
    QString rest = text.trimmed();
    bool good = false;
    float value = rest.toFloat(&good);
    if (!good) {
        const U64 factor = TakeSuffixFactor(rest);
        rest.remove(u'%');
        value = rest.toFloat(&good) * float(factor);
        // "1e38k" parses, but its product leaves the float range and becomes infinite, so it
        // counts as a failure.
        good = good && std::isfinite(value);
    }
    SetFlag(ok, good);
    return good ? value : 0.0f;
}

bool TextToBool(const QString& text, bool* isBoolean)
{
    static const char* const kTrue[] = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
    static const char* const kFalse[] = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
    // Only case is folded; blanks are kept and prevent a match. Words added to the lists must be
    // lower case.
    const QString lower = text.toLower();
    for (const char* word : kTrue) {
        if (lower == QLatin1String(word)) {
            SetFlag(isBoolean, true);
            return true;
        }
    }
    for (const char* word : kFalse) {
        if (lower == QLatin1String(word)) {
            SetFlag(isBoolean, true);
            return false;
        }
    }
    SetFlag(isBoolean, false);
    return false;
}

bool IsNumber(const QString& text)
{
    if (text.isEmpty()) return false;
    const QChar c = text.at(0);
    const bool startsRight = c.isDigit() || c == u'x' || c == u'X' || (c >= u'a' && c <= u'f') ||
                             (c >= u'A' && c <= u'F') || c == u'.' || c == u',';
    if (!startsRight) return false;
    bool ok = false;
    TextToInteger<U64>(text, &ok);
    if (!ok) text.toDouble(&ok);
    return ok;
}

U64 TextToTime(const QString& text)
{
    struct Unit
    {
        const char* word;
        double factor;
    };
    // Tried in this order; the first word found decides.
    static const Unit kUnits[] = {{"us", 1},        {"ms", 1000}, {"microseconds", 1}, {"milliseconds", 1000},
                                  {"seconds", 1e6}, {"sec", 1e6}, {"s", 1e6}};
    QString rest = text;
    rest.replace(u',', u'.');
    double factor = 1;
    // "seconds" also occurs inside "microseconds" and "milliseconds", and "s" inside every other
    // word, so the longer words must come first; otherwise "micro" would stay in the text and fail
    // to parse. "1,5ms" becomes 1.5 times 1000, or 1500.
    for (const Unit& unit : kUnits) {
        const QLatin1String word(unit.word);
        if (rest.contains(word)) {
            rest.remove(word);
            factor = unit.factor;
            break;
        }
    }
    bool ok = false;
    const double us = rest.toDouble(&ok) * factor;
    // Negative, infinite and too large spans are no time rather than a wrapped number.
    if (!ok || !(us >= 0) || us >= 18446744073709551616.0) return 0;
    return U64(us);
}

QString FormatDuration(U64 us, bool unitForm)
{
    if (unitForm) {
        // The largest unit that divides evenly is used: 1500000 is no whole second and gives
        // "1500ms", while 0 gives "0s".
        if (us % 1000000 == 0) return QString::number(double(us / 1000000), 'g', 6) + u's';
        if (us % 1000 == 0) return QString::number(double(us / 1000), 'g', 6) + QStringLiteral("ms");
        return QString::number(us) + QStringLiteral("us");
    }
    // 3723004005 splits into 1 h, 2 min, 3 s, 4 ms and 5 us and reads "1:02:03.004 005". The
    // leading field is not padded, the ones after it are.
    const U64 micro = us % 1000;
    const U64 milli = us / 1000 % 1000;
    const U64 seconds = us / 1000000 % 60;
    const U64 minutes = us / 60000000 % 60;
    const U64 hours = us / 3600000000ULL;
    QString text;
    if (hours != 0) text += QString::number(hours) + u':';
    const bool showMinutes = hours != 0 || minutes != 0;
    if (showMinutes) text += QString::number(minutes).rightJustified(hours != 0 ? 2 : 0, u'0') + u':';
    text += QString::number(seconds).rightJustified(showMinutes ? 2 : 0, u'0') + u'.';
    text += QString::number(milli).rightJustified(3, u'0') + u' ' +
            QString::number(micro).rightJustified(3, u'0');
    return text;
}

QString FormatDate(const QDate& date)
{
    // An invalid QDate has year, month and day 0 and gives "000000".
    return QString::asprintf("%02d%02d%02d", date.year() % 100, date.month(), date.day());
}

} // namespace Util

namespace CUtil {

QString FormatCountKM(I64 value, int precision)
{
    // The precision applies only with a suffix: 1234 at precision 1 gives "1.2k", 999 stays "999".
    if (value >= 1000000 || value <= -1000000)
        return QString::number(float(value) / 1000000.0f, 'f', precision) + u'M';
    if (value >= 1000 || value <= -1000)
        return QString::number(float(value) / 1000.0f, 'f', precision) + u'k';
    return QString::number(value);
}

QString FormatPercent(float percent, int precision)
{
    const QString number = QString::number(percent, 'f', precision) + u'%';
    if (percent < 10) return QStringLiteral("  ") + number;
    if (percent < 100) return u' ' + number;
    return number;
}

U64 NiceStep(double x)
{
    if (std::isnan(x) || x <= 0) return 0;
    if (std::isinf(x)) return std::numeric_limits<U64>::max();
    // For 30 the exponent is 1 and the mantissa 3, which rounds up to 5 and gives 50. For 0.3
    // truncation gives exponent 0, so the mantissa 0.3 becomes 1 and the step 1.
    const int e = int(std::trunc(std::log10(x)));
    const double power = std::pow(10.0, e);
    const double f = x / power;
    const double n = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    const double nice = std::floor(n * power + 0.5);
    // Checked before the cast, as converting a double of 2^64 or more to U64 is undefined.
    if (nice >= 18446744073709551616.0) return std::numeric_limits<U64>::max();
    return U64(nice);
}

} // namespace CUtil
