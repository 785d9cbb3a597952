// Project scripts on the simulated target running the demo program, through a test window whose
// command slots queue the device jobs the main window's slots queue.
#include "device/RunHaltSupport.h"
#include "script/ActionTestWindow.h"

#include "device/DeviceDataProvider.h"
#include "script/RegisterServices.h"
#include "script/ScriptApi.h"
#include "script/TvScript.h"

#include <memory>
#include <vector>

namespace {

using namespace Action;

// Runs short scripts against the simulated device and judges them mostly by the strings they log,
// so a condition that fails shows up as a missing string. The fixture gives the test window a body
// for commands that log, halt, reset, write or set the width; a body finds its arguments by the
// call's id, and those that queue a device job store its result under the same id. Tests first
// bring the target to main, then call RunScript, and some check the device or ScriptApi directly
// afterwards.
constexpr U32 kScratch = 0x20000200; // RAM the demo program leaves alone

// Arguments are read as hex with or without the prefix, so "0x10" and "10" both give 16. A missing
// or unreadable argument gives 0.
U32 ArgNumber(int id, int index)
{
    return GetArgs(id).value(index).toUInt(nullptr, 16);
}

class ScriptOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        ScriptApi::RegisterHandlers();
        // The width is shared state outside the fixture, so it is reset here and again in
        // TearDown; otherwise the half-word test would affect later ones.
        ScriptApi::SetAccessWidth(AW_AUTO);
        window = std::make_unique<CActionTestWindow>(
            QStringList{"actionUtilLog", "actionDebugHalt", "actionDebugReset", "actionTargetSetReg",
                        "actionTargetGetReg", "actionTargetWriteU32", "actionTargetWriteU16",
                        "actionTargetWriteU8", "actionTargetReadU32", "actionTargetReadU16",
                        "actionTargetReadU8", "actionTargetFillMemory", "actionTargetSetAccessWidth"});
        window->bodies[CMD_UtilLog] = [this](int id) { logs << GetSingleArg(id); };
        window->bodies[CMD_DebugHalt] = [this](int id) { SetResult(id, device->ScheduleHalt()); };
        window->bodies[CMD_DebugReset] = [this](int id) {
            SetResult(id, device->ScheduleReset(RM_RESET_HALT));
        };
        window->bodies[CMD_TargetSetReg] = [this](int id) {
            // An unknown register name gives a negative index, which becomes the result -1 without
            // a job being queued.
            const int index = IRegisterServices::Get()->FindItemByName(GetArgs(id).value(0));
            SetResult(id, index < 0 ? -1 : device->ScheduleWriteReg(U32(index), ArgNumber(id, 1)));
        };
        window->bodies[CMD_TargetWriteU32] = [this](int id) { Write(id, 4); };
        window->bodies[CMD_TargetWriteU16] = [this](int id) { Write(id, 2); };
        window->bodies[CMD_TargetWriteU8] = [this](int id) { Write(id, 1); };
        window->bodies[CMD_TargetFillMemory] = [this](int id) {
            // Argument 1 is the byte count and argument 2 the value, cut to 8 bits: 0x10 and 0xA5
            // give 16 bytes of 0xA5.
            const std::vector<U8> bytes(ArgNumber(id, 1), U8(ArgNumber(id, 2)));
            SetResult(id, device->ScheduleWriteMem(ArgNumber(id, 0), U32(bytes.size()), bytes.data(), 0,
                                                   AW_BYTE, 0));
        };
        window->bodies[CMD_TargetSetAccessWidth] = [](int id) {
            // Parsed as decimal, unlike the arguments that go through ArgNumber.
            ScriptApi::SetAccessWidth(U8(GetArgs(id).value(0).toUInt()));
        };
    }
    // The script is closed and the window destroyed before the base class cleans up, because the
    // window's bodies capture this fixture and use its device.
    void TearDown() override
    {
        TvScript::Close();
        window.reset();
        ScriptApi::SetAccessWidth(AW_AUTO);
        RunHaltTest::TearDown();
    }

    // Size must be at most 4. The value's bytes are taken from its start in memory, so on a
    // little-endian host 0x12345 with size 2 stores 45 23, which reads back as 0x2345.
    void Write(int id, U32 size)
    {
        U8 bytes[4];
        const U32 value = ArgNumber(id, 1);
        memcpy(bytes, &value, sizeof(bytes));
        SetResult(id, device->ScheduleWriteMem(ArgNumber(id, 0), size, bytes, 0, AW_BYTE, 0));
    }

    // Runs the lines as the body of OnProjectLoad.
    void RunScript(const QString& lines)
    {
        const QString text =
            QStringLiteral("void OnProjectLoad (void) {\n") + lines + QStringLiteral("\n}\n");
        // A failed assertion leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_EQ(TvScript::Parse(text), 0) << TvScript::GetErrorText().toStdString();
        logs.clear();
        TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad);
    }

    std::unique_ptr<CActionTestWindow> window;
    QStringList logs;
};

TEST_F(ScriptOnTarget, HaltReturnsWithTheTargetHalted)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    // Waits until the core really runs; otherwise the final check could pass without the script
    // having halted anything.
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    RunScript("if (Debug.Halt() == 0) { Util.Log(\"halt\"); }");
    EXPECT_EQ(logs, QStringList{"halt"});
    // The script waits a short while for the halt; a loaded machine may take longer to see it.
    EXPECT_TRUE(WaitFor([&] { return device->IsHalted(); }));
}

TEST_F(ScriptOnTarget, MemoryWrittenReadsBack)
{
    CRunListener listener;
    StartAtMain(listener);
    // The fill covers 0x20000200 to 0x2000020F. Later writes stop at 0x20000208, so the bytes next
    // to each narrow write must still hold 0xA5, which shows that the write did not spill over.
    RunScript("Target.FillMemory(0x20000200, 0x10, 0xA5);\n"
              "if ((Target.ReadU32(0x2000020C) & 0xFFFFFFFF) == 0xA5A5A5A5) { Util.Log(\"fill\"); }\n"
              // A word from 0x80000000 up reaches the script as a negative number.
              "if (Target.ReadU32(0x2000020C) < 0) { Util.Log(\"negative\"); }\n"
              "Target.WriteU32(0x20000200, 0x11223344);\n"
              "if (Target.ReadU32(0x20000200) == 0x11223344) { Util.Log(\"word\"); }\n"
              "Target.WriteU16(0x20000204, 0x12345);\n"
              "if (Target.ReadU16(0x20000204) == 0x2345) { Util.Log(\"half\"); }\n"
              "if (Target.ReadU16(0x20000206) == 0xA5A5) { Util.Log(\"half kept\"); }\n"
              "Target.WriteU8(0x20000208, 0x7E);\n"
              "if (Target.ReadU8(0x20000208) == 0x7E) { Util.Log(\"byte\"); }\n"
              "if (Target.ReadU8(0x20000209) == 0xA5) { Util.Log(\"byte kept\"); }");
    EXPECT_EQ(logs, QStringList({"fill", "negative", "word", "half", "half kept", "byte", "byte kept"}));

    U8 byte = 0;
    EXPECT_EQ(ScriptApi::ReadTargetMemory(kScratch, 1, &byte), 1);
    // The lowest byte of 0x11223344 lies at the lowest address.
    EXPECT_EQ(byte, 0x44);
    // The buffer holds one byte, so the oversized request has to be refused before anything is
    // stored.
    EXPECT_EQ(ScriptApi::ReadTargetMemory(kScratch, 64000000, &byte), -1);
}

TEST_F(ScriptOnTarget, RegistersByNameAndNumber)
{
    CRunListener listener;
    StartAtMain(listener);
    // "0x0F" and "017" both name register 15, in hex and octal, so both must give the same value.
    // The script writes -1 as 0 - 1.
    RunScript("Target.SetReg(\"r0\", 0x1234);\n"
              "if (Target.GetReg(\"r0\") == 0x1234) { Util.Log(\"r0\"); }\n"
              "if (Target.GetReg(\"R0\") == 0x1234) { Util.Log(\"R0\"); }\n"
              "if (Target.GetReg(\"0x0F\") == 0x80) { Util.Log(\"hex\"); }\n"
              "if (Target.GetReg(\"017\") == 0x80) { Util.Log(\"octal\"); }\n"
              "if (Target.GetReg(\"nosuch\") == (0 - 1)) { Util.Log(\"unknown\"); }");
    EXPECT_EQ(logs, QStringList({"r0", "R0", "hex", "octal", "unknown"}));
}

TEST_F(ScriptOnTarget, ReadsAfterSetAccessWidthUseHalfWords)
{
    CRunListener listener;
    StartAtMain(listener);
    // Read as half words, the word comes in as 0x7C0D and 0x5A6B and has to be joined in that
    // order, low half first.
    RunScript("Target.WriteU32(0x20000300, 0x5A6B7C0D);\n"
              "Target.SetAccessWidth(AW_HALF_WORD);\n"
              "if (Target.ReadU32(0x20000300) == 0x5A6B7C0D) { Util.Log(\"word\"); }");
    EXPECT_EQ(logs, QStringList{"word"});
    // Shows that the script's width constant arrived in ScriptApi, which the matching read alone
    // would not prove.
    EXPECT_EQ(ScriptApi::GetAccessWidth(), AW_HALF_WORD);
}

} // namespace
