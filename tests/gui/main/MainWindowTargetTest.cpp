// The Target commands on the demo halted on the simulated target: register and memory writes read
// back past the device, their errors, saving a memory range to a file and loading files into
// memory.
#include "MainWindowSupport.h"

#include "ScopedWriteFault.h"

#include "app/SysVar.h"
#include "gui/data/GenericMemoryDialog.h"
#include "gui/data/MemoryWindow.h"
#include "gui/framework/Colors.h"
#include "probe/Probe.h"
#include "script/ScriptApi.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace {

using namespace Action;

constexpr U32 kScratch = 0x20030000; // RAM the demo leaves alone
constexpr U32 kHole = 0x20040000;    // the first address after RAM

Bytes Fill(size_t count, U8 value)
{
    return Bytes(count, value);
}

QString hex(U32 value)
{
    return QString::number(value, 16);
}

QString hex8(U32 value)
{
    return QString::number(value, 16).rightJustified(8, '0');
}

void RawWrite(U32 address, const Bytes& bytes)
{
    ASSERT_EQ(TARVOARM_WriteMem(address, U32(bytes.size()), bytes.data()), 0);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One Intel HEX record with its checksum.
QByteArray HexRecord(U8 type, U16 offset, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    U8 sum = 0;
    for (char c : bytes)
        sum = U8(sum + U8(c));
    bytes.append(char(U8(-sum)));
    return ":" + bytes.toHex().toUpper() + "\n";
}

class MainWindowTargetTest : public MainWindowCommandsTest
{
protected:
    // Target.SetAccessWidth is served by a slot named apart from its action.
    QString RunCommand(int id, const QStringList& args = {})
    {
        if (id != CMD_TargetSetAccessWidth) return MainWindowCommandsTest::RunCommand(id, args);
        ClearArgs(id);
        SetArgList(id, args);
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "OnActionSetAccessWidthTriggered"));
        return GetError(id);
    }
    QTemporaryDir dir;
};

TEST_F(MainWindowTargetTest, CommandsWriteReadAndRefuseAsATable)
{
    // Not connected: every command stops at the connection.
    EXPECT_EQ(RunCommand(CMD_TargetReadU32, {"20000000"}), "not connected");
    EXPECT_EQ(RunCommand(CMD_TargetSetReg, {"R0", "1"}), "not connected");
    EXPECT_EQ(GetResult(CMD_TargetSetReg), -1);

    ConnectHalted();
    RawWrite(kScratch, Fill(16, 0));
    const U32 pcIndex = U32(device->GetPCProbeIndex());
    const U32 pc = TARVOARM_ReadReg(pcIndex);

    const struct
    {
        int id;
        QStringList args;
        QString error;
        I64 result; // the stored result; 99 when the command stores none
        U32 readAddress;
        Bytes expected; // the bytes there afterwards; empty: not checked
    } cases[] = {
        {CMD_TargetWriteU16, {hex(kScratch), "0x12345"}, "", 99, kScratch, {0x45, 0x23, 0}},
        {CMD_TargetWriteU32,
         {hex(kScratch + 4), "287454020"},
         "",
         99,
         kScratch + 4,
         {0x44, 0x33, 0x22, 0x11}},
        {CMD_TargetWriteU8, {"0x" + hex(kScratch + 8), "0x1FF"}, "", 99, kScratch + 8, {0xFF, 0}},
        {CMD_TargetWriteU32, {"20xyz", "1"}, "invalid parameter: 20xyz", 99, kScratch + 4, {0x44}},
        {CMD_TargetWriteU32, {hex(kScratch + 4), "1x"}, "invalid parameter: 1x", 99, kScratch + 4, {0x44}},
        {CMD_TargetFillMemory, {hex(kScratch + 12), "0", "0x55"}, "", 0, kScratch + 12, {0, 0, 0, 0}},
        {CMD_TargetFillMemory, {"zz", "4", "1"}, "invalid parameter: zz", -1, kScratch + 12, {0, 0, 0, 0}},
        // clang-format off
        {CMD_TargetFillMemory, {hex(kScratch + 12), "3", "0x1AB"}, "", 0, kScratch + 12, {0xAB, 0xAB, 0xAB, 0}},
        // Beyond the job buffer limit the device writes nothing; no buffer is built for it.
        {CMD_TargetFillMemory, {hex(kScratch + 12), "0xF0000000", "1"}, "", 0, kScratch + 12, {0xAB, 0xAB, 0xAB, 0}},
        // clang-format on
        {CMD_TargetSetReg, {"0", "0x1234"}, "", 0, 0, {}},
        {CMD_TargetSetReg, {"15", "0x" + hex(pc)}, "", 0, 0, {}},
        {CMD_TargetSetReg, {"PC", "0x" + hex(pc)}, "", 0, 0, {}},
        {CMD_TargetSetReg, {"NoSuchReg", "1"}, "invalid parameter: NoSuchReg", -1, 0, {}},
        {CMD_TargetSetReg, {"R1", "12abc"}, "not a number: 12abc", -1, 0, {}},
        {CMD_TargetSetReg, {"R1"}, "wrong parameter count", -1, 0, {}},
        {CMD_TargetGetReg, {"R0"}, "", 99, 0, {}},
        {CMD_TargetGetReg, {"NoSuchReg"}, "invalid parameter", 99, 0, {}},
        {CMD_TargetReadU32, {hex(kScratch)}, "", 99, 0, {}},
        {CMD_TargetReadU8, {"0xZZ"}, "invalid parameter", 99, 0, {}},
        {CMD_TargetSetAccessWidth, {"nonsense"}, "invalid parameter", 99, 0, {}},
        {CMD_TargetSetEndianess, {"yes"}, "invalid parameter", 99, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((GetCommandName(c.id) + " " + c.args.join(',')).toStdString());
        SetResult(c.id, 99);
        EXPECT_EQ(RunCommand(c.id, c.args), c.error);
        EXPECT_EQ(GetResult(c.id), c.result);
        if (!c.expected.empty()) {
            EXPECT_EQ(RawRead(c.readAddress, U32(c.expected.size())), c.expected);
        }
        // Stored back for the console's echo.
        if (c.error.isEmpty()) {
            EXPECT_EQ(GetArgs(c.id), c.args);
        }
    }
    EXPECT_EQ(TARVOARM_ReadReg(0), 0x1234u);
    EXPECT_EQ(TARVOARM_ReadReg(pcIndex), pc);

    // The access width takes a constant's name or any number.
    const SYSVAR_INFO* width = SYSVAR_GetInfo(VAR_ACCESS_WIDTH);
    for (const auto& [text, value] :
         {std::pair{"AW_HALF_WORD", 2u}, std::pair{"3", 3u}, std::pair{"0", 0u}}) {
        EXPECT_EQ(RunCommand(CMD_TargetSetAccessWidth, {text}), "");
        U32 stored = 99;
        EXPECT_EQ(SYSVAR_GetValue(width, &stored), 0);
        EXPECT_EQ(stored, value) << text;
    }
    // The byte order: any non-zero decimal number is big-endian.
    for (const auto& [text, value] : {std::pair{"7", 1}, std::pair{"0", 0}}) {
        EXPECT_EQ(RunCommand(CMD_TargetSetEndianess, {text}), "");
        EXPECT_EQ(device->GetConfigParam(DCP_ENDIAN), value) << text;
    }

    // Running: registers are refused and left alone.
    EXPECT_EQ(RunCommand(CMD_DebugContinue), "");
    ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
    EXPECT_EQ(RunCommand(CMD_TargetSetReg, {"0", "0x5678"}), "program is running");
    EXPECT_EQ(GetResult(CMD_TargetSetReg), -1);
    EXPECT_EQ(RunCommand(CMD_TargetGetReg, {"R0"}), "program is running");
}

// Every number text of a command goes through the one reader: "0b" is no prefix, whatever Qt's
// base 0 would make of it; the C prefixes still read.
TEST_F(MainWindowTargetTest, BinaryPrefixIsNoNumberInAnyCommand)
{
    ConnectHalted();
    const QString bin = dir.filePath("blob.bin");
    WriteFile(bin, QByteArray(8, '\x5A'));
    const struct
    {
        int id;
        QStringList args;
        const char* error;
    } cases[] = {
        {CMD_FileLoad, {bin, "0b100"}, "Invalid Address Parameter"},
        {CMD_ViewLine, {"0b11"}, "not a number"},
        {CMD_ViewInstrTrace, {"0b1"}, "not a number"},
        {CMD_UtilSleep, {"0b1000"}, "not a number"},
        {CMD_UtilSleep, {"0x8"}, ""},
        {CMD_TargetGetReg, {"0b1"}, "invalid parameter"},
        {CMD_TargetGetReg, {"0x1"}, ""},
        {CMD_TargetGetReg, {"017"}, ""},
        // Colour 28 keeps its default value.
        {CMD_EditColor, {"0b11100", "#B22222"}, "unknown color: 0b11100"},
        {CMD_EditColor, {"0x1C", "#B22222"}, ""},
        {CMD_EditFont, {"0b1", "DejaVu Sans, 9pt"}, "unknown font: 0b1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((GetCommandName(c.id) + " " + c.args.join(',')).toStdString());
        EXPECT_EQ(RunCommand(c.id, c.args), QLatin1String(c.error));
    }
}

TEST_F(MainWindowTargetTest, SaveMemoryWritesTheWholeRangeOrNothing)
{
    ConnectHalted();
    CMemoryWindow* memory = window->GetMemoryWindow(0);
    Bytes pattern(0x300);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = U8(i * 7);
    RawWrite(kScratch, pattern);

    // A new file and an existing one are written with exactly the range.
    const QString saved = dir.filePath("ram.bin");
    WriteFile(dir.filePath("old.bin"), "earlier content");
    for (const QString& path : {saved, dir.filePath("old.bin")}) {
        EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, {path, hex8(kScratch), "0x300"}), "");
        ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
        EXPECT_EQ(ReadFile(path),
                  QByteArray(reinterpret_cast<const char*>(pattern.data()), int(pattern.size())));
    }

    // A range that runs into the hole after RAM: the earlier file stays byte for byte, no
    // temporary file is left.
    const QString kept = dir.filePath("kept.bin");
    WriteFile(kept, "keep me");
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, {kept, hex8(kHole - 0x10), "0x20"}), "");
    ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
    EXPECT_EQ(ReadFile(kept), "keep me");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);

    // Names that cannot be a file the command may write.
    const QString missing = dir.filePath("no/such/dir/x.bin");
    const struct
    {
        QStringList args;
        QString error;
    } refusals[] = {
        {{dir.path(), "20000000", "4"}, "invalid filename: " + dir.path()},
        {{missing, "20000000", "4"}, "invalid filename: " + missing},
        {{saved, "xyz", "4"}, "invalid parameter: xyz"},
        {{saved, "20000000", "four"}, "invalid parameter: four"},
        {{saved, "20000000"}, "wrong parameter count"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args.join(',').toStdString());
        EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, r.args), r.error);
        EXPECT_FALSE(memory->IsSavePending());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("no")));

    // Ranges that cannot be read whole end with one line each and no file; a good one saves its
    // bytes.
    CConsoleWindow* console = window->GetConsoleWindow();
    const struct
    {
        const char* address;
        const char* size;
        bool saved;
    } ranges[] = {{"FFFFFF00", "0x100", false},
                  {"FFFFFF00", "0x200", false},
                  {"0", "0x1000000", false},
                  {"0", "0xFFFFFFFF", false},
                  {"20000000", "0x40", true}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::string(r.address) + "," + r.size);
        const QString path = dir.filePath("range.bin");
        QFile::remove(path);
        TakeConsoleLines(console);
        EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, {path, r.address, r.size}), "");
        ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
        QStringList lines;
        for (const auto& line : TakeConsoleLines(console))
            if (line.first.startsWith("Target.SaveMemory:")) lines.append(line.first);
        if (r.saved) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
            const Bytes bytes = RawRead(0x20000000, 0x40);
            EXPECT_EQ(ReadFile(path), QByteArray(reinterpret_cast<const char*>(bytes.data()), 0x40));
        } else {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].endsWith("; nothing saved")) << lines[0].toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }

    // The same through the hidden first memory window's own Save and Load actions and their
    // dialog: each save ends, written whole or with one line that says why.
    QDockWidget* dock = qobject_cast<QDockWidget*>(memory->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->hide();
    auto throughDialog = [&](const char* action, const char* title, const QString& file, U32 address,
                             U32 size) {
        ScriptedPrompts().ExpectDialog(QLatin1String(title),
                                       {Answer::Inspect([=](QDialog* dialog) {
                                            auto* form = qobject_cast<CGenericMemoryDialog*>(dialog);
                                            ASSERT_NE(form, nullptr);
                                            form->SetFileName(file);
                                            form->SetStartAddr(address);
                                            if (size != 0) form->SetSize(size);
                                        }),
                                        Answer::Press(QDialogButtonBox::Ok)});
        memory->GetAction(QLatin1String(action))->trigger();
        EXPECT_EQ(ScriptedPrompts().PendingCount(), 0) << title;
    };
    const QByteArray loaded("\x0A\x0B\x0C\x0D\x0E\x0F", 6);
    const QString source = dir.filePath("load.bin");
    WriteFile(source, loaded);
    const QString fromDialog = dir.filePath("dialog.bin");
    const QString unmapped = dir.filePath("unmapped.bin");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const U32 at = kScratch + 0x400 + U32(round) * 0x10;
        throughDialog("actionMemoryLoad", "Load Memory Data", source, at, 0);
        ASSERT_TRUE(WaitUntil([&] { return RawRead(at, 6) == Bytes(loaded.begin(), loaded.end()); }));

        QFile::remove(fromDialog);
        TakeConsoleLines(console);
        throughDialog("actionMemorySave", "Save Memory Data", fromDialog, kScratch, 0x300);
        ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
        EXPECT_EQ(ReadFile(fromDialog),
                  QByteArray(reinterpret_cast<const char*>(pattern.data()), int(pattern.size())));

        throughDialog("actionMemorySave", "Save Memory Data", unmapped, kHole - 0x10, 0x20);
        ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
        EXPECT_FALSE(QFileInfo::exists(unmapped));
        QStringList lines;
        for (const auto& line : TakeConsoleLines(console))
            if (line.first.startsWith("Target.SaveMemory:")) lines.append(line.first);
        EXPECT_EQ(lines, QStringList{"Target.SaveMemory: memory at 0x2003FFF0 (32 bytes) could not be "
                                     "read; nothing saved"});
    }
}

// A save onto a full disk and a save of nothing: one red line that says why, the earlier file as it
// was, and the command's result (which a script's call returns) a failure.
TEST_F(MainWindowTargetTest, SaveMemoryOnAFullDiskOrOfSizeZeroSaysWhy)
{
    ConnectHalted();
    CMemoryWindow* memory = window->GetMemoryWindow(0);
    CConsoleWindow* console = window->GetConsoleWindow();
    const QString path = dir.filePath("kept.bin");
    WriteFile(path, "keep me");
    const auto saveLines = [&] {
        std::vector<std::pair<QString, QRgb>> lines;
        for (const auto& line : TakeConsoleLines(console))
            if (line.first.startsWith("Target.SaveMemory:")) lines.push_back(line);
        return lines;
    };
    for (const U32 size : {U32(0x40), U32(0x10000)}) {
        SCOPED_TRACE(size);
        TakeConsoleLines(console);
        {
            CScopedWriteFault full(TvFile::FileWriteStage::Write, ENOSPC);
            EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, {path, hex8(kScratch), "0x" + hex(size)}), "");
            ASSERT_TRUE(WaitUntil([&] { return !memory->IsSavePending(); }));
        }
        EXPECT_EQ(GetResult(CMD_TargetSaveMemory), -1);
        const auto lines = saveLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first,
                  QString::asprintf("Target.SaveMemory: memory at 0x%X (%u bytes) could not be "
                                    "written to ",
                                    kScratch, size) +
                      path + ": No space left on device; nothing saved");
        EXPECT_EQ(QColor::fromRgba(lines[0].second), Gui::GetColor(Gui::COLOR_LOGGING_ERROR));
        EXPECT_EQ(ReadFile(path), "keep me");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.bin"});
    }
    // A script's call waits for the save and returns its failure; without the fault it succeeds.
    {
        CScopedWriteFault full(TvFile::FileWriteStage::Sync, ENOSPC);
        EXPECT_EQ(ScriptApi::TargetSaveMemory(path.toUtf8().constData(), kScratch, 0x40), -1);
        EXPECT_FALSE(memory->IsSavePending());
    }
    EXPECT_EQ(ReadFile(path), "keep me");
    EXPECT_EQ(ScriptApi::TargetSaveMemory(path.toUtf8().constData(), kScratch, 0x40), 0);
    EXPECT_FALSE(memory->IsSavePending());
    EXPECT_EQ(ReadFile(path).size(), 0x40);

    TakeConsoleLines(console);
    EXPECT_EQ(RunCommand(CMD_TargetSaveMemory, {dir.filePath("empty.bin"), hex8(kScratch), "0"}), "");
    EXPECT_EQ(GetResult(CMD_TargetSaveMemory), -1);
    const auto lines = saveLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "Target.SaveMemory: the size is 0; nothing saved");
    EXPECT_FALSE(memory->IsSavePending());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty.bin")));
    EXPECT_EQ(ScriptApi::TargetSaveMemory(dir.filePath("empty.bin").toUtf8().constData(), kScratch, 0), -1);
}

// A probe command that fails, a test command refused while test commands are off, and a probe script
// whose line fails each print their error in the console as a red line.
TEST_F(MainWindowTargetTest, FailingProbeCommandsAndScriptsPrintRedLines)
{
    const QString script = dir.filePath("probe.tarvo");
    WriteFile(script, "// set up\nNoSuchSetting 1\n");
    device->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, script.toUtf8().constData());
    WaitIdle();
    CConsoleWindow* console = window->GetConsoleWindow();
    TakeConsoleLines(console);
    ConnectHalted();
    const auto errorLines = [&] {
        QStringList texts;
        for (const auto& line : TakeConsoleLines(console))
            if (line.first.startsWith("Error executing Tarvo")) {
                EXPECT_EQ(QColor::fromRgba(line.second), Gui::GetColor(Gui::COLOR_LOGGING_ERROR));
                texts << line.first;
            }
        return texts;
    };
    EXPECT_EQ(
        errorLines(),
        QStringList{"Error executing Tarvo script: ScriptFile: line 2: Unknown command \"NoSuchSetting 1\""});

    RunCommand(CMD_DebugExec, {"NoSuchCommand 1"});
    WaitIdle();
    Drain();
    EXPECT_EQ(errorLines(),
              QStringList{"Error executing Tarvo command: \"Unknown command \"NoSuchCommand 1\"\""});

    CProbe::EnableTestCommands(false);
    RunCommand(CMD_DebugExec, {"Test.FailNext Halt"});
    WaitIdle();
    Drain();
    CProbe::EnableTestCommands(true);
    EXPECT_EQ(errorLines(),
              QStringList{"Error executing Tarvo command: \"Unknown command \"Test.FailNext Halt\"\""});
    device->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, "");
    WaitIdle();
}

TEST_F(MainWindowTargetTest, LoadMemoryPlacesBinaryAtTheAddressAndHexAtItsOwn)
{
    EXPECT_EQ(RunCommand(CMD_TargetLoadMemory, {dir.filePath("x.bin"), "20000000"}), "not connected");
    ConnectHalted();
    RawWrite(kScratch, Fill(32, 0));

    const QString bin = dir.filePath("data.bin");
    WriteFile(bin, QByteArray("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(RunCommand(CMD_TargetLoadMemory, {bin, hex8(kScratch + 2)}), "");
    EXPECT_TRUE(WaitUntil([&] { return RawRead(kScratch + 2, 5) == Bytes{1, 2, 3, 4, 5}; }));

    // Intel HEX: the address argument does not move the records.
    const QString hexFile = dir.filePath("data.hex");
    WriteFile(hexFile, HexRecord(4, 0, QByteArray::fromHex(hex8(kScratch).left(4).toLatin1())) +
                           HexRecord(0, U16(kScratch + 16), QByteArray::fromHex("DEADBEEF")) +
                           HexRecord(1, 0, QByteArray()));
    EXPECT_EQ(RunCommand(CMD_TargetLoadMemory, {hexFile, "0"}), "");
    EXPECT_TRUE(WaitUntil([&] { return RawRead(kScratch + 16, 4) == Bytes{0xDE, 0xAD, 0xBE, 0xEF}; }));

    const QString missing = dir.filePath("missing.bin");
    EXPECT_EQ(RunCommand(CMD_TargetLoadMemory, {missing, "20000000"}), "file not found: " + missing);
    EXPECT_EQ(RunCommand(CMD_TargetLoadMemory, {bin}), "invalid parameter");
}

// The memory window's fill through its scripted dialog: the command does the work on the target.
TEST_F(MainWindowTargetTest, MemoryWindowFillThroughTheDialog)
{
    ConnectHalted();
    CMemoryWindow* memory = window->GetMemoryWindow(0);
    QAction* fill = memory->GetAction(QStringLiteral("actionMemoryFill"));
    ASSERT_NE(fill, nullptr);
    ScriptedPrompts().ExpectDialog(
        QStringLiteral("Fill Memory"),
        {Answer::Inspect([](QDialog* dialog) {
             dialog->findChild<QLineEdit*>(QStringLiteral("editBoxAddress"))
                 ->setText(QStringLiteral("20001000"));
             dialog->findChild<QLineEdit*>(QStringLiteral("editBoxSize"))->setText(QStringLiteral("100"));
         }),
         Answer::Type(QStringLiteral("A5"), QStringLiteral("editBoxGenVal")),
         Answer::Press(QDialogButtonBox::Ok)});
    fill->trigger();
    EXPECT_TRUE(WaitUntil([&] { return RawRead(0x20001000, 0x100) == Fill(0x100, 0xA5); }));
}

// Goto Address in the first memory window runs View.Memory through the main window: the console
// echoes the command with the typed address and the window jumps there.
TEST_F(MainWindowTargetTest, MemoryGotoAddressRunsTheEchoedViewCommand)
{
    OpenDemo();
    ConnectHalted();
    CProject* project = CProject::Instance();
    project->SetProgramFileTime(project->GetProgramFile());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CMemoryWindow* memory = window->GetMemoryWindow(0);
    EXPECT_EQ(RunCommand(CMD_ViewMemory, {"20000000"}), "");
    TakeConsoleLines(window->GetConsoleWindow());
    QAction* go = memory->GetAction(QStringLiteral("actionMemoryViewAddress"));
    ASSERT_NE(go, nullptr);
    ScriptedPrompts().ExpectDialog(QStringLiteral("Memory Address"),
                                   {Answer::Inspect([](QDialog* dialog) {
                                        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->clear();
                                    }),
                                    Answer::Type(QStringLiteral("20000004")),
                                    Answer::Press(QDialogButtonBox::Ok)});
    go->trigger();
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
    EXPECT_EQ(memory->selectedAddress, 0x20000004u);
    EXPECT_EQ(memory->GetViewStart(), 0x20000004u - 0x20000004u % memory->GetBytesPerLine());
    QStringList texts;
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        texts << line.first;
    EXPECT_EQ(texts.filter(QStringLiteral("View.Memory")).size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("View.Memory")).value(0).contains(QStringLiteral("20000004")))
        << texts.join('|').toStdString();

    // Goto Address is no script command: arguments left on its action are dropped before it runs
    // (the window alone reports a wrong count), so it asks again, and a cancel jumps nowhere.
    go->setData(QStringList{QStringLiteral("20000010"), QStringLiteral("20000020")});
    ScriptedPrompts().ExpectDialog(QStringLiteral("Memory Address"),
                                   {Answer::Press(QDialogButtonBox::Cancel)});
    go->trigger();
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
    EXPECT_EQ(memory->selectedAddress, 0x20000004u);
}

// Opening a raw binary file while connected asks for the load address and downloads it there.
TEST_F(MainWindowTargetTest, OpeningABinaryFileAsksForItsAddress)
{
    ConnectHalted();
    const QString bin = dir.filePath(QStringLiteral("image.bin"));
    WriteFile(bin, QByteArray("\x11\x22\x33\x44\x55\x66", 6));
    ScriptedPrompts().ExpectDialog(
        QStringLiteral("Load Memory Data"),
        {Answer::Inspect([&](QDialog* dialog) {
             EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
             auto* memory = qobject_cast<CGenericMemoryDialog*>(dialog);
             ASSERT_NE(memory, nullptr);
             EXPECT_EQ(memory->GetFileName(), bin);
             EXPECT_EQ(memory->GetStartAddr(), 0u);
             dialog->findChild<QLineEdit*>(QStringLiteral("editBoxAddress"))->setText(hex8(kScratch + 0x40));
         }),
         Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(RunCommand(CMD_FileOpen, {bin}), "");
    EXPECT_TRUE(
        WaitUntil([&] { return RawRead(kScratch + 0x40, 6) == Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}; }));
    // The opened image stamped the project's program time: the later tests must not be asked to
    // reload the program.
    CProject* project = CProject::Instance();
    project->SetProgramFileTime(project->GetProgramFile());
}

// The first memory window shown on RAM and refreshed every 200 ms while the demo runs: the
// counters read non-zero, change from refresh to refresh and are marked at level 1.
TEST_F(MainWindowTargetTest, MemoryWindowRefreshShowsTheRunningCounters)
{
    OpenDemo();
    ConnectHalted();
    CProject* project = CProject::Instance();
    project->SetProgramFileTime(project->GetProgramFile());
    CMemoryWindow* memory = window->GetMemoryWindow(0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(RunCommand(CMD_ViewMemory, {"20000000"}), "");
    ASSERT_TRUE(WaitUntil([&] { return memory->GetVisibleBytes() != 0 && !memory->IsReadPending(); }));
    const U32 ticks = SymAddr("g_ticks");
    const U32 counter = SymAddr("g_counter");
    ASSERT_LT(ticks - memory->GetViewStart(), memory->GetVisibleBytes());
    ASSERT_LT(counter - memory->GetViewStart(), memory->GetVisibleBytes());
    QComboBox* box = memory->GetRefreshBox();
    box->setCurrentIndex(box->findText(QStringLiteral(" 200 ms")));
    EXPECT_EQ(RunCommand(CMD_DebugContinue), "");
    ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
    ASSERT_TRUE(WaitUntil([&] { return memory->IsAutoUpdateActive(); }));
    EXPECT_TRUE(memory->windowTitle().endsWith(", 200 ms refresh")) << memory->windowTitle().toStdString();

    auto word = [&](U32 address) {
        const CMemBuffer& buffer = memory->GetBuffer();
        const U32 at = address - buffer.address;
        if (buffer.size < at + 4) return 0u;
        return U32(buffer.data[at]) | U32(buffer.data[at + 1]) << 8 | U32(buffer.data[at + 2]) << 16 |
               U32(buffer.data[at + 3]) << 24;
    };
    auto marked = [&](U32 address) {
        for (U32 i = 0; i < 4; ++i)
            if (memory->GetChangeLevel(address + i) == 1) return true;
        return false;
    };
    std::set<U32> tickValues;
    std::set<U32> counterValues;
    bool ticksMarked = false;
    bool counterMarked = false;
    const bool seen = WaitUntil([&] {
        if (word(ticks) != 0) tickValues.insert(word(ticks));
        if (word(counter) != 0) counterValues.insert(word(counter));
        ticksMarked = ticksMarked || marked(ticks);
        counterMarked = counterMarked || marked(counter);
        return tickValues.size() >= 3 && counterValues.size() >= 3 && ticksMarked && counterMarked;
    });
    EXPECT_TRUE(seen) << "g_ticks values " << tickValues.size() << ", g_counter values "
                      << counterValues.size() << ", marks " << ticksMarked << counterMarked;
    EXPECT_EQ(RunCommand(CMD_DebugHalt), "");
    EXPECT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
}

// Symbol names typed into the address box or dropped on the window jump to their address; a text
// that is neither a symbol nor a number changes nothing.
TEST_F(MainWindowTargetTest, AddressBoxAndDropsFindSymbols)
{
    OpenDemo();
    ConnectHalted();
    // The focus moves to the new window: the program file must not look changed then.
    CProject* project = CProject::Instance();
    project->SetProgramFileTime(project->GetProgramFile());
    // A window of its own, shown, beside the main window's four.
    auto owned = std::make_unique<CMemoryWindow>();
    CMemoryWindow* memory = owned.get();
    memory->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memory));
    memory->OnContentChanged();
    memory->resize(760, 400);
    QCoreApplication::processEvents();
    ASSERT_NE(memory->GetVisibleBytes(), 0u);
    const U32 counter = SymAddr("g_counter");
    const U32 leaf = SymAddr("Leaf");
    ASSERT_EQ(counter, 0x20000004u);
    memory->GetAddressBox()->setEditText(QStringLiteral("g_counter"));
    memory->OnAddrBoxTextEntered();
    EXPECT_EQ(memory->selectedAddress, counter);
    EXPECT_EQ(memory->GetViewStart(), counter - counter % memory->GetBytesPerLine());
    EXPECT_EQ(memory->GetAddressHistory().value(0), "20000004");

    QMimeData data;
    data.setText(QStringLiteral("Leaf"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    memory->OnDragDrop(&drop);
    EXPECT_EQ(memory->selectedAddress, leaf);

    memory->GetAddressBox()->setEditText(QStringLiteral("no_such_thing"));
    memory->OnAddrBoxTextEntered();
    EXPECT_EQ(memory->selectedAddress, leaf);
}

} // namespace
