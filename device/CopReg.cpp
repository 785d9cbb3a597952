/*
 * Converts a coprocessor register's five fields to text and back. Parsing first tries the whole
 * text as one number; otherwise it splits at commas and stores part by part, so a failure midway
 * keeps the earlier assignments. The text that formatting produces parses back through the keyed
 * branch.
 */
#include "device/CopReg.h"

#include "app/NumberText.h"

#include <QStringList>

namespace {

// Writes the output even when conversion fails, so callers pass a local and copy it only on
// success.
bool ToU32(const QString& text, U32* value)
{
    bool ok = false;
    *value = Util::TextToInteger<U32>(text, &ok);
    return ok;
}

} // namespace

QString CCopReg::ToString() const
{
    return QStringLiteral("CpNum=%1,CRn=%2,CRm=%3,Op1=%4,Op2=%5")
        .arg(CpNum)
        .arg(CRn)
        .arg(CRm)
        .arg(Op1)
        .arg(Op2);
}

int CCopReg::FromString(const QString& text)
{
    U32 number = 0;
    if (ToU32(text, &number)) {
        // A bare number stands for coprocessor 15 with each field marked by the bits that belong
        // to it.
        CpNum = 15;
        CRn = (number >> 24) != 0;
        CRm = (number >> 16) != 0;
        Op1 = (number >> 8) != 0;
        Op2 = number != 0;
        return 0;
    }
    // Empty parts vanish before the count: "1,,0,0,0" has four parts and reads as "1,0,0,0".
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    if (parts.size() != 4 && parts.size() != 5) return -1;
    // Shift between a part's place and its field: in "14,1,0,0,2" part 0 is CpNum and part 4 lands
    // in positional[3], Op2. With four parts the shift is 0, so the index stays within 0 to 3.
    const int b = parts.size() == 5 ? 1 : 0;
    U32* const positional[] = {&CRn, &CRm, &Op1, &Op2};
    bool cpNumGiven = false;
    for (int i = 0; i < parts.size(); ++i) {
        U32 value = 0;
        if (parts[i].contains(u'=')) {
            const QStringList pair = parts[i].trimmed().split(u'=');
            if (pair.size() != 2 || !ToU32(pair[1], &value)) return -1;
            // Case is ignored, but a space before the equals sign stays in the key and makes it
            // unknown.
            const QString key = pair[0].toLower();
            if (key == QLatin1String("cpnum")) {
                CpNum = value;
                cpNumGiven = true;
            } else if (key == QLatin1String("crn")) {
                CRn = value;
            } else if (key == QLatin1String("crm")) {
                CRm = value;
            } else if (key == QLatin1String("op1")) {
                Op1 = value;
            } else if (key == QLatin1String("op2")) {
                Op2 = value;
            } else {
                return -1;
            }
            continue;
        }
        // Only a positional part brings in the default 15; four keyed parts without CpNum leave
        // the old number. A later CpNum key still replaces the default.
        if (!cpNumGiven) {
            CpNum = 15;
            cpNumGiven = true;
        }
        if (!ToU32(parts[i].trimmed(), &value)) return -1;
        if (i < b) {
            CpNum = value;
        } else {
            *positional[i - b] = value;
        }
    }
    return 0;
}
