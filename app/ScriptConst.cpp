/*
 * Translates script constants between names, display texts and values, and does the same for
 * target speeds, with one table behind the constant lookups. FindConst scans that table from the
 * top and ignores case; ConstToInt and GetConstText build on it, and ConstToInt falls back to
 * plain integers. The name functions go the other way, from a value to a name, within a run of
 * neighbouring rows. Row order is therefore part of the data, both for which match wins and for
 * where a group begins and ends.
 */
#include "app/ScriptConst.h"

#include "app/NumberText.h"
#include "app/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The AT_, AW_, ISR_ and DF_ rows are read as groups by position. Each of these groups has to stay
// in one piece, with the row that NameInGroup is given as its start in first place.
constexpr SCRIPT_CONST_INFO kConsts[] = {
    // Reset, connect and resume modes, number bases, display formats
    {0, "RM_RESET_HALT", "Reset & Halt"},
    {1, "RM_BREAK_AT_SYMBOL", "Reset & Break at Symbol"},
    {2, "RM_RESET_AND_RUN", "Reset & Run"},
    {0, "CM_DOWNLOAD_RESET", "Download & Reset Program"},
    {1, "CM_ATTACH", "Attach to Running Program"},
    {2, "CM_ATTACH_HALT", "Attach & Halt Program"},
    {0, "GO_USER", "User"},
    {1, "GO_RUN_TO", "Run To"},
    {2, "NUMBER_BASE_BINARY", "Binary"},
    {10, "NUMBER_BASE_DEC", "Decimal"},
    {16, "NUMBER_BASE_HEX", "Hexadecimal"},
    {0, "DISPLAY_FORMAT_AUTO", "Auto"},
    {2, "DISPLAY_FORMAT_BINARY", "Binary"},
    {8, "DISPLAY_FORMAT_CHAR", "Character"},
    {10, "DISPLAY_FORMAT_DEC", "Decimal"},
    {16, "DISPLAY_FORMAT_HEX", "Hexadecimal"},
    // Memory access and breakpoints
    {0, "AW_AUTO", "Auto Access"},
    {1, "AW_BYTE", "Byte"},
    {2, "AW_HALF_WORD", "HalfWord"},
    {4, "AW_WORD", "Word"},
    {0, "AT_READ_ONLY", "Read Only"},
    {1, "AT_WRITE_ONLY", "Write Only"},
    {2, "AT_READ_WRITE", "Read/Write"},
    {3, "AT_NO_ACCESS", "No Access"},
    {0, "BP_STATE_OFF", "Off"},
    {1, "BP_STATE_ON", "On"},
    {3, "BP_STATE_DISABLED", "Disabled"},
    {2, "BP_STATE_ON_HIDDEN", "Hidden"},
    {4, "BP_STATE_UNKNOWN", "Unknown"},
    {0, "BP_TYPE_ANY", "Any"},
    {1, "BP_TYPE_HARD", "Hard"},
    {2, "BP_TYPE_SOFT", "Soft"},
    // ARM processor modes
    {16, "MODE_USR", "User Mode"},
    {31, "MODE_SYS", "System Mode"},
    {19, "MODE_SVC", "Supervisor Mode"},
    {27, "MODE_UND", "Undefined Mode"},
    {17, "MODE_FIQ", "Fast Interrupt Mode"},
    {18, "MODE_IRQ", "Interrupt Mode"},
    {23, "MODE_ABT", "Abort Mode"},
    // Frequencies in Hz
    {0, "FREQ_AUTO", "Auto"},
    {65535, "FREQ_ADAPTIVE", "Adaptive"},
    {1, "FREQ_1_HZ", "1 Hz"},
    {2, "FREQ_2_HZ", "2 Hz"},
    {5, "FREQ_5_HZ", "5 Hz"},
    {10, "FREQ_10_HZ", "10 Hz"},
    {20, "FREQ_20_HZ", "20 Hz"},
    {50, "FREQ_50_HZ", "50 Hz"},
    {100, "FREQ_100_HZ", "100 Hz"},
    {200, "FREQ_200_HZ", "200 Hz"},
    {500, "FREQ_500_HZ", "500 Hz"},
    {1000, "FREQ_1_KHZ", "1 kHz"},
    {2000, "FREQ_2_KHZ", "2 kHz"},
    {5000, "FREQ_5_KHZ", "5 kHz"},
    {10000, "FREQ_10_KHZ", "10 kHz"},
    {20000, "FREQ_20_KHZ", "20 kHz"},
    {50000, "FREQ_50_KHZ", "50 kHz"},
    {100000, "FREQ_100_KHZ", "100 kHz"},
    {200000, "FREQ_200_KHZ", "200 kHz"},
    {500000, "FREQ_500_KHZ", "500 kHz"},
    {1000000, "FREQ_1_MHZ", "1 MHz"},
    {2000000, "FREQ_2_MHZ", "2 MHz"},
    {3000000, "FREQ_3_MHZ", "3 MHz"},
    {4000000, "FREQ_4_MHZ", "4 MHz"},
    {5000000, "FREQ_5_MHZ", "5 MHz"},
    {8000000, "FREQ_8_MHZ", "8 MHz"},
    {10000000, "FREQ_10_MHZ", "10 MHz"},
    {12000000, "FREQ_12_MHZ", "12 MHz"},
    {15000000, "FREQ_15_MHZ", "15 MHz"},
    {20000000, "FREQ_20_MHZ", "20 MHz"},
    {25000000, "FREQ_25_MHZ", "25 MHz"},
    {50000000, "FREQ_50_MHZ", "50 MHz"},
    // Switch words
    {1, "1", "yes"},
    {1, "YES", "yes"},
    {1, "ON", "yes"},
    {1, "TRUE", "yes"},
    {1, "0x1", "yes"},
    {1, "ACTIVE", "yes"},
    {1, "ENABLED", "yes"},
    {0, "0", "no"},
    {0, "NO", "no"},
    {0, "OFF", "no"},
    {0, "FALSE", "no"},
    {0, "0x0", "no"},
    {0, "INACTIVE", "no"},
    {0, "DISABLED", "no"},
    // Host and target interfaces
    {1, "USB", "USB"},
    {2, "IP", "IP"},
    {0, "JTAG", "JTAG"},
    {1, "SWD", "SWD"},
    // Cortex-M exception numbers
    {0, "ISR_THREAD", "Thread"},
    {1, "ISR_RESET", "Reset"},
    {2, "ISR_NMI", "NMI"},
    {3, "ISR_HARD_FAULT", "HardFault"},
    {4, "ISR_MEM_MANAGE", "MemManage"},
    {5, "ISR_BUS_FAULT", "BusFault"},
    {6, "ISR_USAGE_FAULT", "UsageFault"},
    {11, "ISR_SV_CALL", "SVCall"},
    {12, "ISR_DEBUG_MONITOR", "DebugMonitor"},
    {14, "ISR_PEND_SV_CALL", "PendSVCall"},
    {15, "ISR_SYS_TICK", "SysTick"},
    {16, "ISR_EXTERNAL_IRQ", "ExternalIRQ"},
    // Device families
    {1, "DF_CORTEX_M1", "Cortex-M1"},
    {2, "DF_COLDFIRE", "Coldfire"},
    {3, "DF_CORTEX_M3", "Cortex-M3"},
    {4, "DF_SIMULATOR", "Simulator"},
    {5, "DF_XSCALE", "XScale"},
    {6, "DF_CORTEX_M0", "Cortex-M0"},
    {7, "DF_ARM7", "ARM7"},
    {8, "DF_CORTEX_A8", "Cortex-A8"},
    {9, "DF_ARM9", "ARM9"},
    {10, "DF_ARM10", "ARM10"},
    {11, "DF_ARM11", "ARM11"},
    {12, "DF_CORTEX_R4", "Cortex-R4"},
    {13, "DF_RX", "RX"},
    {14, "DF_CORTEX_M4", "Cortex-M4"},
    {15, "DF_CORTEX_A5", "Cortex-A5"},
    {16, "DF_POWER_PC", "Power-PC"},
};
// A row added or removed stops the build here. The group counts passed to NameInGroup then need
// checking too, as nothing ties them to the table.
static_assert(std::size(kConsts) == 117);

// The old name has no row: FindConst resolves it through the new one, and GetConstAlias gives each
// name for the other.
constexpr const char* kOldName = "RM_BREAK_AT_MAIN";
constexpr const char* kNewName = "RM_BREAK_AT_SYMBOL";

bool SameText(const QString& text, const char* word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The row holding name in a group of consecutive rows, or "" when value is not in the group.
const char* NameInGroup(const char* firstName, int count, int value)
{
    // Values repeat across groups, so a value alone does not identify a row: 1 is AT_WRITE_ONLY in
    // one group and AW_BYTE in another. The search first finds the group's start by exact name.
    for (const SCRIPT_CONST_INFO& row : kConsts) {
        if (qstrcmp(row.name, firstName) != 0) continue;
        const SCRIPT_CONST_INFO* group = &row;
        // The rows are indexed without a bound, so count must not reach past the table. The DF_
        // group, 16 rows from DF_CORTEX_M1, ends exactly at the last row.
        for (int i = 0; i < count; ++i) {
            if (group[i].value == value) return group[i].name;
        }
        break;
    }
    return "";
}

} // namespace

namespace Script {

std::span<const SCRIPT_CONST_INFO> GetConstTable()
{
    // The span refers to static storage, so it and pointers to its rows stay valid while the
    // program runs.
    return kConsts;
}

const SCRIPT_CONST_INFO* FindConst(const QString& text)
{
    const QString key = Util::Unquote(text);
    for (const SCRIPT_CONST_INFO& row : kConsts) {
        // Text and name are both tried on a row before the next row, so the upper match wins:
        // "auto" finds DISPLAY_FORMAT_AUTO and not FREQ_AUTO, both 0.
        if (SameText(key, row.text) || SameText(key, row.name)) return &row;
    }
    // One step deep at most: the new name differs from the old one, so the second call cannot come
    // back here.
    if (SameText(key, kOldName)) return FindConst(QLatin1String(kNewName));
    return nullptr;
}

const SCRIPT_CONST_INFO* FindConst(const char* text)
{
    if (text == nullptr) return nullptr;
    return FindConst(QString::fromUtf8(text));
}

// The table goes first; other texts are read as integers with C prefixes, so "0x20" gives 32. A
// result of -1 can mean an unknown word or the text "-1".
int ConstToInt(const QString& text)
{
    const QString key = Util::Unquote(text);
    if (const SCRIPT_CONST_INFO* row = FindConst(key)) return row->value;
    bool ok = false;
    const int value = Util::TextToInteger<int>(key, &ok);
    return ok ? value : -1;
}

const char* GetConstText(const char* text)
{
    // A null text gives a null row here and so ends as "", like an unknown word.
    const SCRIPT_CONST_INFO* row = FindConst(text);
    return row != nullptr ? row->text : "";
}

const char* GetConstAlias(const char* text)
{
    if (text == nullptr) return nullptr;
    // Case counts here, unlike in FindConst: a lower-case spelling has no alias.
    if (qstrcmp(text, kOldName) == 0) return kNewName;
    if (qstrcmp(text, kNewName) == 0) return kOldName;
    return nullptr;
}

} // namespace Script

namespace Util {

const char* AccessTypeName(int value)
{
    return NameInGroup("AT_READ_ONLY", 4, value);
}

const char* AccessSizeName(int value)
{
    // The sizes in this group are 0, 1, 2 and 4, so 3 gives "".
    return NameInGroup("AW_AUTO", 4, value);
}

const char* ExceptionName(int value)
{
    // The count of 11 stops before ISR_EXTERNAL_IRQ, so that name serves as the fallback: 15 gives
    // ISR_SYS_TICK, while 16 and 40 both give ISR_EXTERNAL_IRQ.
    const char* name = NameInGroup("ISR_THREAD", 11, value);
    return *name != '\0' ? name : "ISR_EXTERNAL_IRQ";
}

const char* DeviceFamilyName(int value)
{
    const char* name = NameInGroup("DF_CORTEX_M1", 16, value);
    // DF_UNKNOWN is not in the table, so FindConst returns null for it.
    return *name != '\0' ? name : "DF_UNKNOWN";
}

QString WatchpointErrorText(int code)
{
    struct Bit
    {
        U32 mask;
        const char* text;
    };
    // Checked in this order: the first set bit names the error.
    static const Bit kBits[] = {
        {0x1, "no more events"},
        {0x2, "no more address comparision units"},
        {0x4, "no more data comparision units"},
        {0x20, "address mask invalid or not supported by target device"},
        {0x80, "access mask invalid or not supported by target device"},
        {0x40, "value mask invalid or not supported by target device"},
    };
    // The top bit marks an error and the lower bits its reason. 0x80000006 has both 0x2 and 0x4
    // set and reports the address units; 0x80000008 has no listed bit and gives an empty text, as
    // does a code without the top bit.
    const U32 bits = U32(code);
    if (bits == 0x80000000u) return QStringLiteral("unknown error");
    if ((bits & 0x80000000u) == 0) return {};
    for (const Bit& bit : kBits) {
        if (bits & bit.mask) return QString::fromLatin1(bit.text);
    }
    return {};
}

const char* SpeedToText(int hz, bool withUnit)
{
    // A formatted result lasts until the next formatting call on the same thread, so a caller who
    // needs two speeds at once must copy the first.
    thread_local char buffer[64];
    if (hz == 0) return "auto";
    if (hz == 65535) return "adaptive";
    if (hz < 0) return "0";
    // A larger unit is used only when it divides evenly: 12000 gives "12 kHz", while 1500000 stays
    // "1500000 Hz".
    if (!withUnit)
        std::snprintf(buffer, sizeof buffer, "%d", hz);
    else if (hz >= 1000 && hz <= 999999 && hz % 1000 == 0)
        std::snprintf(buffer, sizeof buffer, "%d kHz", hz / 1000);
    else if (hz >= 1000000 && hz % 1000000 == 0)
        std::snprintf(buffer, sizeof buffer, "%d MHz", hz / 1000000);
    else
        std::snprintf(buffer, sizeof buffer, "%d Hz", hz);
    return buffer;
}

int TextToSpeed(const char* text)
{
    if (text == nullptr) return -1;
    QString rest = QString::fromUtf8(text);
    if (SameText(rest, "auto")) return 0;
    if (SameText(rest, "adaptive")) return 65535;

    // The unit is noted before the loop below removes it from the text.
    double factor = 1;
    if (rest.contains(QLatin1String("kHz"), Qt::CaseInsensitive))
        factor = 1000;
    else if (rest.contains(QLatin1String("MHz"), Qt::CaseInsensitive))
        factor = 1000000;
    rest = Unquote(rest.simplified());
    // "Hz" must come last; removed first, it would leave the "M" of "4 MHz" behind and the number
    // would not parse.
    for (const char* unit : {"kHz", "MHz", "Hz"})
        rest.remove(QLatin1String(unit), Qt::CaseInsensitive);
    rest = rest.trimmed();

    // Frequencies beyond the signed 32-bit range are refused rather than wrapped.
    constexpr double kMax = std::numeric_limits<int>::max();
    bool ok = false;
    const U64 number = Util::TextToInteger<U64>(rest, &ok);
    // The range is tested in double before the integer product is formed, so that product cannot
    // wrap: "4 MHz" gives 4000000, "3000 MHz" exceeds 2147483647 and gives -1.
    if (ok) return double(number) * factor <= kMax ? int(number * U64(factor)) : -1;
    rest.replace(u',', u'.');
    // Fractions and negative numbers get here because the unsigned reader refuses them. "1,5 MHz"
    // becomes 1.5 times 1000000, or 1500000, and "-5" ends as -1.
    const double value = rest.toDouble(&ok) * factor;
    if (!ok || !std::isfinite(value) || value < 0 || value > kMax) return -1;
    // Any remaining fraction of a hertz is cut off, so "2.9 Hz" gives 2.
    return int(value);
}

} // namespace Util
