#include "app/NumberText.h"

#include <cmath>
#include <limits>

namespace {

// The "k" / "M" suffix of a number text: the factor, with the suffix letters removed from text.
U64 TakeSuffixFactor(QString& text)
{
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

} // namespace

namespace Util {

U32 TextToUInt(const QString& text, bool* ok)
{
    bool good = false;
    U32 value = text.toUInt(&good, 0);
    if (!good) value = (QStringLiteral("0x") + text).toUInt(&good, 0);
    if (!good) {
        QString rest = text;
        const U64 factor = TakeSuffixFactor(rest);
        const U64 number = rest.toUInt(&good, 0);
        good = good && factor > 1 && number * factor <= std::numeric_limits<U32>::max();
        value = good ? U32(number * factor) : 0;
    }
    SetFlag(ok, good);
    return good ? value : 0;
}

I64 TextToInt64(const QString& text, bool* ok)
{
    QString rest = text.trimmed();
    bool good = false;
    I64 value = rest.toLongLong(&good, 0);
    if (!good) {
        const I64 factor = I64(TakeSuffixFactor(rest));
        rest.remove(u'%');
        value = rest.toLongLong(&good, 0);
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
        good = good && std::isfinite(value);
    }
    SetFlag(ok, good);
    return good ? value : 0.0f;
}

bool TextToBool(const QString& text, bool* isBoolean)
{
    static const char* const kTrue[] = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
    static const char* const kFalse[] = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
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
    text.toULong(&ok, 0);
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
        if (us % 1000000 == 0) return QString::number(double(us / 1000000), 'g', 6) + u's';
        if (us % 1000 == 0) return QString::number(double(us / 1000), 'g', 6) + QStringLiteral("ms");
        return QString::number(us) + QStringLiteral("us");
    }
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
    return QString::asprintf("%02d%02d%02d", date.year() % 100, date.month(), date.day());
}

} // namespace Util

namespace CUtil {

QString FormatCountKM(I64 value, int precision)
{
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

U64 NiceNumber(double x)
{
    if (!std::isfinite(x) || x <= 0) return 0;
    const int e = int(std::trunc(std::log10(x)));
    const double power = std::pow(10.0, e);
    const double f = x / power;
    const double n = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    const double nice = std::floor(n * power + 0.5);
    if (nice >= 18446744073709551616.0) return std::numeric_limits<U64>::max();
    return U64(nice);
}

} // namespace CUtil
