/*
 * Carries out the script calls that read and write the target's registers and memory. Reads go
 * straight to the device and data provider singletons and return the value itself. Writes, fills,
 * file transfers and the two settings are handed to Run as a command id with formatted arguments.
 * Register and memory access first asks whether the device thread runs; the settings commands skip
 * that test.
 */
#include "script/ScriptApiInternal.h"

#include "app/ByteOrder.h"
#include "app/NumberText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "script/RegisterServices.h"
#include "script/TvScript.h"

#include <QCoreApplication>

#include <atomic>

using namespace Action;
using namespace ScriptApiDetail;

namespace {

// Inclusive limit of ReadTargetMemory: 63999999 bytes are accepted, 64000000 are refused with -1.
constexpr I32 kMaxReadSize = 63999999;
constexpr int kSaveMemoryPumpMs = 10;

std::atomic<U8> g_accessWidth{AW_AUTO};

// A register number written the way C literals are: "0x" hexadecimal, a leading 0 octal, else
// decimal. ok is set when the whole text is such a number.
U64 ParseRegNumber(const QString& text, bool* ok)
{
    return Util::TextToInteger<U64>(text, ok);
}

// The fields are unsigned, so a field set to -1 arrives as 0xFFFFFFFF; read as signed it is below
// zero again, while 15 stays positive.
bool IsNegative(U32 field)
{
    return I32(field) < 0;
}

// Returns 0 with the value, or -1. A register description with a negative field is refused before
// the device is asked.
int ReadCopReg(const CCopReg& reg, U32* value)
{
    if (IsNegative(reg.CpNum) || IsNegative(reg.CRn) || IsNegative(reg.CRm) || IsNegative(reg.Op1) ||
        IsNegative(reg.Op2)) {
        *value = 0;
        return -1;
    }
    if (!CDevice::GetInstance()->IsHalted()) return -1;
    CDeviceDataProvider* cache = CDeviceDataProvider::GetInstance();
    const int state = cache->GetCPRValue(&reg, value, nullptr);
    if (state == 0) return 0;
    if (state == 1) return -1;
    // State 2 means the value is not there yet: wait for it, then ask once more. That second
    // answer is final, so a value still absent gives -1 rather than another wait.
    if (state == 2) cache->WaitForCPRData(&reg);
    return cache->GetCPRValue(&reg, value, nullptr) == 0 ? 0 : -1;
}

// The Target.ReadU32/U16/U8 reads: 0 when the device thread is stopped or the read fails.
int ReadValue(const char* command, U32 address, U32 size)
{
    if (!ScriptApi::IsDeviceThreadRunning()) return 0;
    // Room for the widest read, so size must not exceed 4.
    U8 bytes[4] = {};
    if (CDeviceDataProvider::GetInstance()->ReadMem(address, size, ScriptApi::GetAccessWidth(), bytes) != 0) {
        TvScript::PrintErrorLine(
            QStringLiteral("%1 (%2): read failed").arg(QLatin1StringView(command), Hex0x8(address)));
        return 0;
    }
    // The result is signed: a 32-bit read of 0xFFFFFFFE returns -2, with the same bits.
    return int(U32(ByteOrderLoad(bytes, size, false)));
}

// The writing commands need the device thread.
template <typename... Texts> int RunOnTarget(int id, const Texts&... texts)
{
    if (!ScriptApi::IsDeviceThreadRunning()) return -1;
    return Run(id, texts...);
}

} // namespace

namespace ScriptApi {

U8 GetAccessWidth()
{
    return g_accessWidth.load();
}

void SetAccessWidth(U8 width)
{
    g_accessWidth.store(width);
}

// Tries the text as a number first, then as a register name, and last as a coprocessor register.
// "0x10" is looked up as number 16 and "010" as 8. When the device thread is stopped, *value is
// left untouched.
int ReadRegister(const char* name, U32* value)
{
    if (!IsDeviceThreadRunning()) return -1;
    *value = 0;
    const QString text = QString::fromUtf8(name);
    bool isNumber = false;
    const U64 number = ParseRegNumber(text, &isNumber);
    int index = -1;
    if (isNumber) {
        index = CDevice::GetInstance()->MapRegIndex(I64(number), CDevice::kCurrentCpuMode);
        // A number without a register ends here; it is not tried as a name.
        if (index < 0) return -1;
    } else {
        index = IRegisterServices::Get()->FindItemByName(text);
        if (index < 0) return ReadCopReg(IRegisterServices::Get()->GetCopReg(text), value);
    }
    return CDeviceDataProvider::GetInstance()->ReadReg(U32(index), value) == 0 ? 0 : -1;
}

// Returns size on success, 0 when the read itself fails and -1 when the size is out of range or
// the device thread is stopped. The buffer must hold size bytes.
int ReadTargetMemory(U32 address, I32 size, U8* buffer)
{
    if (size < 1 || size > kMaxReadSize || !IsDeviceThreadRunning()) return -1;
    return CDeviceDataProvider::GetInstance()->ReadMem(address, U32(size), GetAccessWidth(), buffer) == 0
               ? size
               : 0;
}

} // namespace ScriptApi

int ScriptApi::TargetGetReg(const char* sRegName)
{
    U32 value = 0;
    // A register holding 0xFFFFFFFF also returns -1, so callers that must tell it from a failure
    // use ReadRegister.
    if (ReadRegister(sRegName, &value) < 0) return -1;
    return int(value);
}

int ScriptApi::TargetReadU32(U32 Address)
{
    return ReadValue("Target.ReadU32", Address, 4);
}

int ScriptApi::TargetReadU16(U32 Address)
{
    return ReadValue("Target.ReadU16", Address, 2);
}

int ScriptApi::TargetReadU8(U32 Address)
{
    return ReadValue("Target.ReadU8", Address, 1);
}

int ScriptApi::TargetSetReg(const char* sRegName, U32 Value)
{
    return RunOnTarget(CMD_TargetSetReg, Str(sRegName), Hex(Value));
}

int ScriptApi::TargetWriteU32(U32 Address, U32 Value)
{
    return RunOnTarget(CMD_TargetWriteU32, Hex8(Address), Hex(Value));
}

int ScriptApi::TargetWriteU16(U32 Address, U16 Value)
{
    return RunOnTarget(CMD_TargetWriteU16, Hex8(Address), Hex(Value));
}

int ScriptApi::TargetWriteU8(U32 Address, U8 Value)
{
    return RunOnTarget(CMD_TargetWriteU8, Hex8(Address), Hex(Value));
}

int ScriptApi::TargetFillMemory(U32 Addr, U32 Size, U8 Value)
{
    return RunOnTarget(CMD_TargetFillMemory, Hex8(Addr), Hex(Size), Hex(Value));
}

int ScriptApi::TargetSaveMemory(const char* sFileName, U32 Addr, U32 Size)
{
    const int result = RunOnTarget(CMD_TargetSaveMemory, Str(sFileName), Hex8(Addr), Hex(Size));
    if (result < 0) return result;
    // Gives queued events up to 10 ms to run, so that a late write failure can still be stored
    // before the result is read again. User input stays out, so no click or key starts another
    // command in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kSaveMemoryPumpMs);
    // A write that failed once the read was served has stored -1 since.
    return Action::GetResult(CMD_TargetSaveMemory) < 0 ? -1 : result;
}

int ScriptApi::TargetLoadMemory(const char* sFileName, U32 Addr)
{
    return RunOnTarget(CMD_TargetLoadMemory, Str(sFileName), Hex8(Addr));
}

int ScriptApi::TargetSetAccessWidth(int Width)
{
    // Goes through Run directly, so it also works without a device thread. The cast makes a width
    // of -1 arrive as 4294967295.
    return Run(CMD_TargetSetAccessWidth, UDec(U32(Width)));
}

int ScriptApi::TargetSetEndianess(int BigEndian)
{
    return Run(CMD_TargetSetEndianess, Dec(BigEndian));
}
