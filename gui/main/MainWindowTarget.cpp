// The Target commands: CPU and coprocessor registers, target memory reads and writes, filling,
// saving a range to a file, loading a file into memory, the default access width and the byte
// order. Writes are device jobs the slots never wait for; reads go through the data cache, which
// waits for the data a short while. Failures leave a short error with their command.

#include "gui/main/MainWindow.h"

#include "app/ByteOrder.h"
#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/RegisterWindow.h"
#include "script/Action.h"
#include "script/ScriptApi.h"

#include <QDockWidget>
#include <QFileInfo>

#include <limits>
#include <vector>

using namespace Action;

namespace {

// Flags of a memory write job: bracketed by the probe's download calls; halting a running core.
constexpr U32 kWriteInDownload = 0x20;
constexpr U32 kWriteHalted = 0x10;

// An address: hexadecimal, with or without "0x".
bool ReadAddress(const QString& text, U32* address)
{
    U64 value = 0;
    if (!Util::ReadUnsigned(text, 0xFFFFFFFFu, &value, 16)) return false;
    *address = U32(value);
    return true;
}

// A value or size: decimal, or hexadecimal after "0x".
bool ReadValue(const QString& text, U32* result)
{
    const QString trimmed = text.trimmed();
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    U64 value = 0;
    if (!Util::ReadUnsigned(trimmed, 0xFFFFFFFFu, &value, hex ? 16 : 10)) return false;
    *result = U32(value);
    return true;
}

bool IsValidCopReg(const CCopReg& reg)
{
    for (U32 field : {reg.CpNum, reg.CRn, reg.CRm, reg.Op1, reg.Op2}) {
        if (I32(field) < 0) return false;
    }
    return true;
}

// The checks every command starts with: the argument count and the connection.
bool CheckConnected(int id, bool checkCount = true)
{
    if (checkCount && !CheckParamCount(id, -1)) return false;
    if (CDevice::GetInstance()->IsConnected()) return true;
    SetError(id, QStringLiteral("not connected"));
    return false;
}

// Target.WriteU32, WriteU16, WriteU8: the low bytes of the value at the address.
void WriteValue(int id, U32 size)
{
    if (!CheckConnected(id)) return;
    const QStringList args = GetArgs(id);
    U32 address = 0;
    U32 value = 0;
    if (!ReadAddress(args.value(0), &address)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(0));
        return;
    }
    if (!ReadValue(args.value(1), &value)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    U8 bytes[4] = {};
    ByteOrderStore(bytes, value, 4, false);
    CDevice::GetInstance()->ScheduleWriteMem(address, size, bytes, 0, AW_DEFAULT, kWriteInDownload);
    SetArgs(id, args.value(0), args.value(1));
}

// Target.ReadU32, ReadU16, ReadU8: the value is read through the cache and not kept.
void ReadValueAt(int id, U32 size)
{
    if (!CheckConnected(id)) return;
    const QString text = GetArgs(id).value(0);
    U32 address = 0;
    if (!ReadAddress(text, &address)) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    CDevice* device = CDevice::GetInstance();
    if (!device->IsDeviceThreadRunning()) {
        SetError(id, QStringLiteral("could not read MCU memory"));
        return;
    }
    SetArgs(id, text);
    U8 bytes[4] = {};
    CDeviceDataProvider::GetInstance()->ReadMem(address, size, U8(CDevice::GetDefaultAccessWidth()), bytes);
}

} // namespace

// ---- Registers ------------------------------------------------------------------------------------

void CMainWindow::OnActionTargetSetRegTriggered()
{
    constexpr int id = CMD_TargetSetReg;
    SetResult(id, -1);
    if (!CheckConnected(id)) return;
    CDevice* device = CDevice::GetInstance();
    if (!device->IsHalted()) {
        SetError(id, QStringLiteral("program is running"));
        return;
    }
    const QStringList args = GetArgs(id);
    const QString name = args.value(0);
    U32 value = 0;
    if (!ReadValue(args.value(1), &value)) {
        SetError(id, QStringLiteral("not a number"), args.value(1));
        return;
    }
    SetArgs(id, args.value(0), args.value(1));
    SetResult(id, 0);

    U32 number = 0;
    int index = ReadValue(name, &number) ? device->MapRegIndex(number, CDevice::kCurrentCpuMode) : -1;
    if (index < 0 && m_registerWindow) index = m_registerWindow->GetTarvoRegIdx(name);
    if (index >= 0) {
        device->ScheduleWriteReg(U32(index), value);
        return;
    }
    if (m_registerWindow) {
        const CCopReg reg = m_registerWindow->GetCopReg(name);
        if (IsValidCopReg(reg)) {
            device->ScheduleWriteCPR(&reg, value);
            return;
        }
    }
    SetError(id, QStringLiteral("invalid parameter"), name);
    SetResult(id, -1);
}

void CMainWindow::OnActionTargetGetRegTriggered()
{
    constexpr int id = CMD_TargetGetReg;
    if (!CheckConnected(id)) {
        SetResult(id, -1);
        return;
    }
    if (!CDevice::GetInstance()->IsHalted()) {
        SetError(id, QStringLiteral("program is running"));
        SetResult(id, -1);
        return;
    }
    const QString name = GetArgs(id).value(0);
    SetArgs(id, name);
    U32 value = 0;
    if (ScriptApi::ReadRegister(name.toUtf8().constData(), &value) < 0)
        SetError(id, QStringLiteral("invalid parameter"));
}

// ---- Memory ---------------------------------------------------------------------------------------

void CMainWindow::OnActionTargetWriteU32Triggered()
{
    WriteValue(CMD_TargetWriteU32, 4);
}

void CMainWindow::OnActionTargetWriteU16Triggered()
{
    WriteValue(CMD_TargetWriteU16, 2);
}

void CMainWindow::OnActionTargetWriteU8Triggered()
{
    WriteValue(CMD_TargetWriteU8, 1);
}

void CMainWindow::OnActionTargetReadU32Triggered()
{
    ReadValueAt(CMD_TargetReadU32, 4);
}

void CMainWindow::OnActionTargetReadU16Triggered()
{
    ReadValueAt(CMD_TargetReadU16, 2);
}

void CMainWindow::OnActionTargetReadU8Triggered()
{
    ReadValueAt(CMD_TargetReadU8, 1);
}

void CMainWindow::OnActionTargetFillMemoryTriggered()
{
    constexpr int id = CMD_TargetFillMemory;
    SetResult(id, -1);
    if (!CheckConnected(id)) return;
    const QStringList args = GetArgs(id);
    U32 address = 0;
    U32 size = 0;
    U32 value = 0;
    if (!ReadAddress(args.value(0), &address)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(0));
        return;
    }
    for (int i : {1, 2}) {
        if (!ReadValue(args.value(i), i == 1 ? &size : &value)) {
            SetError(id, QStringLiteral("invalid parameter"), args.value(i));
            return;
        }
    }
    // The device refuses larger jobs anyway; the buffer is not even built for them.
    if (size > 0 && size <= JOB_MAX_BUFFER_SIZE) {
        CDevice* device = CDevice::GetInstance();
        const std::vector<U8> bytes(size, U8(value));
        const U32 flags =
            device->CanAccessMemWhileRunning() ? kWriteInDownload : kWriteInDownload | kWriteHalted;
        device->ScheduleWriteMem(address, size, bytes.data(), 0, AW_DEFAULT, flags);
    }
    SetArgs(id, args.value(0), args.value(1), args.value(2));
    SetResult(id, 0);
}

void CMainWindow::OnActionTargetSaveMemoryTriggered()
{
    constexpr int id = CMD_TargetSaveMemory;
    if (!CheckConnected(id)) return;
    const QStringList args = GetArgs(id);
    const QString path = TvFile::ExpandMacros(args.value(0));
    // Only a regular file is ever replaced; a name is tested without touching an existing file.
    const QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && !info.isFile()) || !TvFile::CanWriteFile(path)) {
        SetError(id, QStringLiteral("invalid filename"), args.value(0));
        return;
    }
    U32 address = 0;
    U32 size = 0;
    if (!ReadAddress(args.value(1), &address)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    if (!ReadValue(args.value(2), &size)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(2));
        return;
    }
    CMemoryWindow* memory = FindActiveMemoryWindow();
    const QDockWidget* dock = memory ? qobject_cast<QDockWidget*>(memory->parentWidget()) : nullptr;
    if (!memory || (dock && dock->isHidden())) memory = m_memoryWindows[0];
    SetArgs(id, args.value(0), args.value(1), args.value(2));
    // A save that fails, now or when its read is served, stores -1 (and says why in the console).
    SetResult(id, 0);
    if (memory) memory->SaveMemory(path, address, size);
}

void CMainWindow::OnActionTargetLoadMemoryTriggered()
{
    constexpr int id = CMD_TargetLoadMemory;
    if (!CheckConnected(id, false)) return;
    const QStringList args = GetArgs(id);
    const QString path = TvFile::ResolvePath(args.value(0));
    if (!TvFile::IsFile(path)) {
        SetError(id, QStringLiteral("file not found"), path);
        return;
    }
    U32 address = 0;
    if (!ReadAddress(args.value(1), &address)) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    SetArgs(id, args.value(0), args.value(1));
    Download(path, 2, address);
}

// ---- Access width and byte order ------------------------------------------------------------------

void CMainWindow::OnActionSetAccessWidthTriggered()
{
    constexpr int id = CMD_TargetSetAccessWidth;
    if (!CheckParamCount(id, -1)) return;
    const int width = Script::ConstToInt(GetArgs(id).value(0));
    if (width == -1) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_ACCESS_WIDTH), U32(width), false);
}

void CMainWindow::OnActionTargetSetEndianessTriggered()
{
    constexpr int id = CMD_TargetSetEndianess;
    if (!CheckParamCount(id, -1)) return;
    I64 bigEndian = 0;
    if (!Util::ReadSigned(GetArgs(id).value(0), std::numeric_limits<I64>::min(),
                          std::numeric_limits<I64>::max(), &bigEndian, 10)) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    CDevice::GetInstance()->ScheduleSetConfigParam(DCP_ENDIAN, bigEndian != 0 ? 1 : 0);
}
