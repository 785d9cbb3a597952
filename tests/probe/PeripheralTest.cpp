// Ordinary board programs on the simulated target: the peripheral space no model covers reads
// zero and ignores writes, each page logged once, while the system block keeps its models and
// the parts a device declares faulting still fault. The fixture is periph_an386.elf and
// periph_f407.elf (tests/firmware/src/peripherals.c); QEMU's mps2-an386 runs the same ELF.
#include "DemoDownload.h"
#include "GdbTestServer.h"
#include "ProbeContract.h"
#include "SimFixture.h"
#include "probe/TarvoRegs.h"

#include <string>
#include <vector>

namespace {

constexpr U16 BKPT_SEMIHOSTING = 0xBEAB;
constexpr U32 SYS_WRITE0 = 0x04;
constexpr const char* BOARD_OUTPUT = "Hello from the board program\nprimes below 100: 25, the last 97\n";
constexpr const char* NO_MODEL = "Simulator: no model for peripheral access at 0x";
constexpr U32 AN386_STACK_TOP = 0x20400000;

// The log lines about peripheral space without a model, in order.
std::vector<std::string> PeripheralLines()
{
    std::vector<std::string> aLines;
    for (const std::string& line : CLogCapture::Lines()) {
        if (line.find(NO_MODEL) != std::string::npos) aLines.push_back(line);
    }
    return aLines;
}

std::string NoModelLine(const char* sAddr)
{
    return std::string("W: ") + NO_MODEL + sAddr + "; reads as zero, writes are ignored";
}

// A board program driven through the API as the device drives it: downloaded, reset and run
// to its end with its semihosting calls served.
class BoardProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLogCapture::Install();
        CLogCapture::Clear();
    }
    void TearDown() override
    {
        TARVOARM_ClrBPEx(TARVO_HANDLE_ALL);
        TARVOARM_Close();
    }
    // The simulated target with the device, the program downloaded and the core reset.
    void OpenSimulated(const char* sDevice, const char* sFirmware)
    {
        ASSERT_EQ(TARVOARM_SelectUSB(0), 0);
        ASSERT_EQ(TARVOARM_Open(), nullptr);
        Configure(sDevice);
        ASSERT_TRUE(m_fw.Load(sFirmware));
        ASSERT_EQ(DownloadThroughApi(m_fw), 0);
        ASSERT_EQ(TARVOARM_Reset(), 0);
    }
    static void Configure(const char* sDevice)
    {
        char sError[513] = "";
        const std::string command = std::string("device = ") + sDevice;
        ASSERT_EQ(TARVOARM_ExecCommand(command.c_str(), sError, sizeof(sError)), 0) << sError;
        TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE);
        TARVOARM_TIF_Select(TARVO_TIF_SWD);
        ASSERT_EQ(TARVOARM_Connect(), 0);
        TARVOARM_EnableSoftBPs(1);
    }
    // Runs from the PC to Finished, serving SYS_WRITE0 at each trap; what the program printed.
    std::string RunToFinished()
    {
        const U32 finished = m_fw.Symbol("Finished");
        const U32 bp = TARVOARM_SetBPEx(finished, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
        EXPECT_NE(bp, 0u);
        std::string output;
        for (int call = 0; call < 20; call++) {
            EXPECT_EQ(TARVOARM_GoEx(0, 1), 0);
            if (!WaitHalted(60000)) {
                ADD_FAILURE() << "the program does not halt";
                break;
            }
            const U32 pc = Reg(TARVO_CM_REG_PC);
            if (pc == finished) break;
            U16 at = 0;
            EXPECT_EQ(TARVOARM_ReadMemU16(pc, 1, &at, nullptr), 1);
            if (at != BKPT_SEMIHOSTING || Reg(TARVO_CM_REG_R0) != SYS_WRITE0) {
                ADD_FAILURE() << "halted at 0x" << std::hex << pc << " (0x" << at << ")";
                break;
            }
            // Byte by byte: a text on the stack may end a few bytes before the end of RAM.
            const U32 text = Reg(TARVO_CM_REG_R1);
            for (U32 i = 0; i < 64; i++) {
                U8 c = 0;
                EXPECT_EQ(TARVOARM_ReadMemU8(text + i, 1, &c, nullptr), 1);
                if (c == 0) break;
                output += char(c);
            }
            EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_R0, 0), 0);
            EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, pc + 2), 0);
        }
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), finished);
        TARVOARM_ClrBPEx(bp);
        return output;
    }
    CDemoFirmware m_fw;
};

// Start-up code that switches on a UART runs to its end on either layout: the UART page and
// the LED page are logged once each, at their first access, and not again on a second run.
TEST_F(BoardProgram, RunsThroughPeripheralsWithoutModels)
{
    struct CASE
    {
        const char* sDevice;
        const char* sFirmware;
    };
    for (const CASE& c : {CASE{"MPS2-AN386", "periph_an386.elf"}, CASE{"STM32F407VG", "periph_f407.elf"}}) {
        SCOPED_TRACE(c.sDevice);
        CLogCapture::Clear();
        m_fw = CDemoFirmware();
        OpenSimulated(c.sDevice, c.sFirmware);
        EXPECT_EQ(RunToFinished(), BOARD_OUTPUT);
        // BAUDDIV is the UART's first register written.
        const std::vector<std::string> aLogged = {NoModelLine("40004010"), NoModelLine("40028000")};
        EXPECT_EQ(PeripheralLines(), aLogged);

        ASSERT_EQ(TARVOARM_Reset(), 0);
        EXPECT_EQ(RunToFinished(), BOARD_OUTPUT);
        EXPECT_EQ(PeripheralLines(), aLogged) << "each page once";

        // The debugger sees what the core sees, and says nothing about it.
        U32 aWords[2] = {0xAAAAAAAAu, 0xAAAAAAAAu};
        EXPECT_EQ(TARVOARM_WriteU32(0x40004008, 1), 0);
        EXPECT_EQ(TARVOARM_ReadMemU32(0x40004FFC, 2, aWords, nullptr), 2);
        EXPECT_EQ(aWords[0], 0u);
        EXPECT_EQ(aWords[1], 0u);
        EXPECT_EQ(PeripheralLines(), aLogged);
        TARVOARM_Close();
    }
}

// The MPS2-AN386 layout: the stack at the top of 4 MiB of RAM at 0x20000000.
TEST_F(BoardProgram, StackAtTheTopOfFourMegabytesReachesMain)
{
    OpenSimulated("MPS2-AN386", "periph_an386.elf");
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), AN386_STACK_TOP);
    const U32 main = m_fw.Symbol("main");
    ASSERT_NE(TARVOARM_SetBPEx(main, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB), 0u);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_TRUE(WaitHalted(60000));
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), main);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u) << "no fault on the way";
    const U32 sp = Reg(TARVO_CM_REG_SP);
    EXPECT_TRUE(sp < AN386_STACK_TOP && sp >= AN386_STACK_TOP - 64) << std::hex << sp;
}

// The same ELF over QEMU's matching machine prints the same.
TEST_F(BoardProgram, QemuPrintsTheSame)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> pServer = StartQemu(&why, "periph_an386.elf", "mps2-an386", "cortex-m4");
    if (!pServer) GTEST_SKIP() << "no comparison with QEMU: " << why;
    ASSERT_TRUE(m_fw.Load("periph_an386.elf"));
    ASSERT_TRUE(SelectAndOpenGdb(pServer->Port(), &why)) << why;
    Configure("MPS2-AN386");
    ASSERT_EQ(TARVOARM_Halt(), 0);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    EXPECT_EQ(RunToFinished(), BOARD_OUTPUT);
}

// What a program's access meets: peripheral space reads zero and takes writes, with a line in
// the log; holes, parts a device declares faulting and the region above the system block give
// a precise BusFault, escalated to HardFault.
class SimPeripheralSpace : public SimFixture
{
};

TEST_F(SimPeripheralSpace, AccessesFaultOnlyOutsidePeripheralSpace)
{
    constexpr U32 CODE = 0x20008000;
    constexpr U32 SCB_CFSR = 0xE000ED28u;
    constexpr U32 SCB_BFAR = 0xE000ED38u;
    constexpr U16 LDR_R3_R2 = 0x6813;
    constexpr U16 STR_R3_R2 = 0x6013;
    constexpr U16 BKPT_5 = 0xBE05;
    struct CASE
    {
        const char* sDevice;
        U32 addr;
        U16 access;
        bool faults;
    };
    const CASE aCase[] = {
        {"Cortex-M4F", 0x40004000, STR_R3_R2, false}, // a UART
        {"Cortex-M4F", 0x5FFFFFFC, LDR_R3_R2, false}, // the peripheral region's last word
        {"Cortex-M4F", 0xA0001000, LDR_R3_R2, false}, // the vendor region
        {"Cortex-M4F", 0xDFFFFFFC, STR_R3_R2, false}, // ... its last word
        {"Cortex-M4F", 0x30000010, STR_R3_R2, true},  // a hole below
        {"Cortex-M4F", 0x60000000, LDR_R3_R2, true},  // external RAM, none here
        {"Cortex-M4F", 0xE0100000, LDR_R3_R2, true},  // above the system block
        {"MPS2-AN386", 0x43FFFFFC, STR_R3_R2, false}, // the peripherals' bit-band alias
        {"MPS2-AN386", 0x44000000, STR_R3_R2, true},  // declared faulting
        {"MPS2-AN386", 0xA0000000, LDR_R3_R2, true},  // declared faulting
    };
    std::vector<std::string> aLog;
    m_target.SetLogSink([&](ETarvoLogKind, const char* sText) { aLog.push_back(sText); });
    for (const CASE& c : aCase) {
        SCOPED_TRACE(testing::Message() << c.sDevice << " 0x" << std::hex << c.addr);
        Use(c.sDevice);
        LoadFirmware("itblocks_cm4.elf");
        Code(CODE, {c.access, BKPT_5});
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE), 0);
        ASSERT_EQ(m_target.WriteReg(2, c.addr), 0);
        ASSERT_EQ(m_target.WriteReg(3, 0x12345678u), 0);
        aLog.clear();
        RunToHalt();
        if (c.faults) {
            EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
            EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 3u);
            EXPECT_EQ(Word(SCB_CFSR) & SIM_CFSR_PRECISERR, U32(SIM_CFSR_PRECISERR));
            EXPECT_EQ(Word(SCB_BFAR), c.addr);
            EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), CODE) << "the access is the return address";
            continue;
        }
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE + 2);
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u);
        EXPECT_EQ(Reg(3), c.access == LDR_R3_R2 ? 0u : 0x12345678u);
        char sLine[128];
        snprintf(sLine, sizeof(sLine), "%s%08X; reads as zero, writes are ignored", NO_MODEL, c.addr);
        EXPECT_EQ(aLog, std::vector<std::string>{sLine});
    }
}

// The system block keeps its models: SysTick's reload register holds what is written, and
// reading it logs nothing.
TEST_F(SimPeripheralSpace, SystemBlockKeepsItsModels)
{
    constexpr U32 SYST_RVR = 0xE000E014u;
    constexpr U32 SCB_CPUID = 0xE000ED00u;
    std::vector<std::string> aLog;
    m_target.SetLogSink([&](ETarvoLogKind, const char* sText) { aLog.push_back(sText); });
    Use("MPS2-AN386");
    LoadFirmware("itblocks_cm4.elf");
    aLog.clear();
    SetWord(SYST_RVR, 0x1234);
    EXPECT_EQ(Word(SYST_RVR), 0x1234u);
    EXPECT_EQ(Word(SCB_CPUID) >> 4 & 0xFFF, 0xC24u) << "a Cortex-M4";
    EXPECT_TRUE(aLog.empty());
}

// A fetch from peripheral space faults as from a hole: the region never holds code.
TEST_F(SimPeripheralSpace, CodeFetchFromPeripheralSpaceFaults)
{
    for (U32 target : {0x30000000u, 0x40004000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << target);
        Use("Cortex-M4F");
        LoadFirmware("itblocks_cm4.elf");
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, target), 0);
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 3u);
    }
}

} // namespace
