// The data-breakpoint record read from and written as command arguments; its symbol.
#include "app/Watchpoint.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "device/DeviceBP.h"
#include "elf/ElfWrap.h"

namespace {

// Resolve puts this in the reserved field once all arguments are read; the dialog's GetWatchpoint
// writes the same 1.
constexpr U32 kInUse = 1;

// A script constant or number (access type or size), -1 when it is neither.
bool ReadConst(const QStringList& args, int index, U32* out)
{
    // An argument left off counts as success and leaves *out alone, so the value set by Defaults
    // stays.
    if (index >= args.size()) return true;
    const int value = Script::ConstToInt(args[index]);
    if (value < 0) return false;
    *out = U32(value);
    return true;
}

bool ReadNumber(const QStringList& args, int index, U32* out)
{
    if (index >= args.size()) return true;
    bool ok = false;
    const U32 value = Util::TextToUInt(args[index], &ok);
    if (!ok) return false;
    *out = value;
    return true;
}

} // namespace

CWatchpoint CWatchpoint::Defaults()
{
    CWatchpoint wp;
    wp.valueMask = 0xFFFFFFFF;
    wp.state = BP_STATE_UNKNOWN;
    wp.access = AT_WRITE_ONLY;
    wp.size = AW_AUTO;
    return wp;
}

// Takes a symbol followed by access, size, value and value mask, or an address with its mask ahead
// of those four; all but the first may be left off. Returns 1 for the symbol form, 0 for the
// address form, else minus the one-based position of the bad argument: a wrong access type gives
// -2 after a symbol and -3 after an address. The record changes only on success.
int CWatchpoint::Resolve(const QStringList& args)
{
    if (args.isEmpty()) return -1;
    CWatchpoint wp = Defaults();
    I64 location = -1;
    bool symbolForm = false;
    {
        QMutexLocker lock(&ElfWrapMutex());
        const ELF_SYM_HANDLE symbol = ElfWrap::FindSymbolByName(args[0], true, true, true, true);
        // A symbol and its four options make five arguments, so a longer list goes to
        // ResolveTextToAddr even when the name matches.
        if (symbol != 0 && args.size() <= 5) {
            location = ElfWrap::GetSymAddress(symbol);
            if (location == -1) return -1;
            symbolForm = true;
        } else {
            int kind = -1;
            location = ElfWrap::ResolveTextToAddr(args[0], &kind);
            if (location < 0 || kind < 0 || kind == 3) return -1;
            symbolForm = kind != 0;
        }
    }
    if (!symbolForm && !ReadNumber(args, 1, &wp.addrMask)) return -2;
    const int b = symbolForm ? 1 : 2;
    if (!ReadConst(args, b, &wp.access)) return -(b + 1);
    if (!ReadConst(args, b + 1, &wp.size)) return -(b + 2);
    if (!ReadNumber(args, b + 2, &wp.value)) return -(b + 3);
    if (!ReadNumber(args, b + 3, &wp.valueMask)) return -(b + 4);
    wp.address = U32(location);
    wp.error = 0;
    wp.reserved = kInUse;
    *this = wp;
    return symbolForm ? 1 : 0;
}

// Follows the argument order of the address form in Resolve; the value is decimal, the address and
// masks are hexadecimal.
QStringList CWatchpoint::ToArgList() const
{
    return {QString::asprintf("%.8X", address),
            QString::asprintf("0x%.8X", addrMask),
            QLatin1String(Util::AccessTypeName(int(access))),
            QLatin1String(Util::AccessSizeName(int(size))),
            QString::number(value),
            QString::asprintf("0x%X", valueMask)};
}

QString CWatchpoint::GetSymbolName() const
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE symbol = ElfWrap::FindSymAtAddr(address);
    return symbol != 0 ? ElfWrap::GetSymQualifiedName(symbol, true) : QString();
}
