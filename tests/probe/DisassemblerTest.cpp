// The disassembler's texts and the decoder's result block over hand-assembled ARM, Thumb and
// Thumb-2 words, and the display's operand rewrite applied to those texts.
#include "probe/disasm/Disassembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr U32 ARM = TARVO_INST_SET_ARM;
constexpr U32 THUMB = TARVO_INST_SET_THUMB;
// The hint holds the condition code shifted left by one, with bit 0 set to mark it as present. EQ
// has code 0, so without that bit it could not be told from 0, which means no IT block. EQ gives 1
// and NE gives 3.
constexpr U8 IT_EQ = (0x0 << 1) | 1;
constexpr U8 IT_NE = (0x1 << 1) | 1;

// Instruction bytes from the listing form: "e7fe" (one Thumb halfword), "f000 8057" (two
// halfwords) or "eafffffe" (an ARM word), each unit little-endian.
std::vector<U8> Bytes(const char* sHex)
{
    // The digit count of a unit decides its size, so leading zeros matter. "f000 8057" becomes 00
    // F0 57 80, two halfwords each with its low byte first, while "eafffffe" becomes FE FF FF EA
    // as one word.
    std::vector<U8> bytes;
    const char* p = sHex;
    while (*p) {
        char* end;
        unsigned long v = strtoul(p, &end, 16);
        int digits = int(end - p);
        for (int i = 0; i < digits / 2; i++)
            bytes.push_back(U8(v >> (8 * i)));
        // Steps over the single blank between units. At the end of the string it stays on the
        // terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
    return bytes;
}

// The display side's formatting of a disassembly text: the mnemonic padded to eight
// characters, the comment cut off, a leading "#n" operand and "PC, #n" rewritten as the code
// address a + 4 + n (no symbols here, so "0x" and eight digits).
bool ParseC(const std::string& s, long long* pValue)
{
    // Base 0 takes signed decimal and 0x forms alike, so "-4" gives -4 and "+0xB2" gives 178. The
    // whole string has to be a number. The value may be written even when the result is false, so
    // callers use it only on success.
    if (s.empty()) return false;
    char* end;
    *pValue = strtoll(s.c_str(), &end, 0);
    return *end == 0;
}

std::string Hex8(long long v)
{
    char buf[16];
    // Callers pass values already reduced to 32 bits, so the text is ten characters long and fits.
    // A negative value passed directly would print as sixteen digits and be cut.
    snprintf(buf, sizeof(buf), "0x%.8llX", v);
    return buf;
}

// Mnemonic padded to eight characters (none after a longer one), comment cut off.
std::string Padded(const std::string& raw)
{
    std::string text = raw;
    size_t blank = text.find(' ');
    // A text without operands, such as NOP, has no blank and stays unpadded.
    if (blank != std::string::npos) {
        std::string mnemonic = text.substr(0, blank);
        size_t ops = text.find_first_not_of(' ', blank);
        std::string operands = ops == std::string::npos ? std::string() : text.substr(ops);
        while (!operands.empty() && operands.back() == ' ')
            operands.pop_back();
        // A mnemonic of eight or more characters gets no separator at all, because the original
        // blanks were dropped above: "VCVT.S32.F32 S0, S0" turns into "VCVT.S32.F32S0, S0". The
        // expected texts rely on this.
        if (mnemonic.size() < 8) mnemonic.append(8 - mnemonic.size(), ' ');
        text = mnemonic + operands;
    }
    // The comment goes after the trailing blanks were trimmed, so a blank in front of the
    // semicolon stays at the end of the result.
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.erase(semi);
    return text;
}

std::string Rewritten(std::string text, U32 a)
{
    // Two forms are rewritten, and the first excludes the second: an immediate as the first
    // operand, as in a branch, or a "PC, #n" anywhere in the text. Texts such as "TBB [PC, R0]" or
    // "CBZ R0, 0x00000118" contain neither and come back unchanged.
    size_t blank = text.find(' ');
    if (blank == std::string::npos) return text;
    size_t start = text.find_first_not_of(' ', blank);
    if (start == std::string::npos) return text;
    long long n;
    if (text[start] == '#') {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (ParseC(text.substr(start + 1, end - start - 1), &n)) {
            // The sum is cut to 32 bits, so backward offsets work: address 0x104 with "#-8" gives
            // 0x104 + 4 - 8 = 0x100.
            U32 t = U32(a + 4 + n);
            // A target of 0xFFFFFFFF leaves the operand as it was. The PC-relative form below has
            // no such exception.
            if (t <= 0xFFFFFFFE) text.replace(start, end - start, Hex8(t));
        }
        return text;
    }
    size_t pc = text.find("PC, #");
    if (pc == std::string::npos) return text;
    // Skips the five characters of "PC, #". The number ends at the closing bracket, else at a
    // blank, else at the end of the text.
    size_t num = pc + 5;
    size_t end = text.find(']', num);
    if (end == std::string::npos) end = text.find(' ', num);
    if (end == std::string::npos) end = text.size();
    // The replacement starts at "PC" and stops before the bracket, so both brackets survive: at
    // 0x1000, "[PC, #16]" becomes "[0x00001014]".
    if (ParseC(text.substr(num, end - num), &n)) text.replace(pc, end - pc, Hex8(U32(a + 4 + n)));
    return text;
}

std::string Shown(const std::string& raw, U32 a)
{
    // Padding has to come first, as the display does it. The rewrite then finds the operand after
    // the run of blanks, or gives up when there is no blank.
    return Rewritten(Padded(raw), a);
}

std::string Disasm(U32 instSet, U32 addr, const char* sHex, U8 itHint, int* pLength)
{
    // The buffer holds exactly the instruction's bytes, so the length passed on is also the length
    // a successful call has to return through pLength.
    std::vector<U8> bytes = Bytes(sHex);
    char sText[1024];
    *pLength = CDisassembler::Disassemble(sText, sizeof(sText), bytes.data(), U32(bytes.size()), addr,
                                          instSet, itHint);
    return sText;
}

// One instruction with its address and IT hint, and the text it has to produce. The hex string
// serves twice, as the input and as the source of the expected length.
struct TEXT_CASE
{
    U32 instSet;
    U32 addr;
    const char* sHex;
    U8 itHint;
    const char* sText;
    const char* sShown; // after the display's rewrite; nullptr: the text with its padding only
};

// Offsets in the texts count from the address plus 4 in both instruction sets, since that is what
// the display adds, and so they can differ from the encoded ones. The BLX at 0x102 encodes 0xFC
// from the aligned base 0x104 and reaches 0x200, so its text says 0x200 - 0x106 = 0xFA. The ARM
// load at 0x218 encodes 0x10 from address plus 8 and shows 0x14. A new row needs its number worked
// out the same way.
const TEXT_CASE s_aTextCase[] = {
    // Thumb branches, back and forward, 16 and 32 bits
    {THUMB, 0x100, "e7fe", 0, "B #-4", "B       0x00000100"},
    {THUMB, 0x102, "e059", 0, "B #+0xB2", "B       0x000001B8"},
    {THUMB, 0x104, "d1fc", 0, "BNE #-8", "BNE     0x00000100"},
    {THUMB, 0x106, "f000 8057", 0, "BEQ.W #+0xAE", "BEQ.W   0x000001B8"},
    {THUMB, 0x10a, "f000 b855", 0, "B.W #+0xAA", "B.W     0x000001B8"},
    {THUMB, 0x10e, "f7ff fff7", 0, "BL #-0x12", "BL      0x00000100"},
    {THUMB, 0x102, "f000 e87e", 0, "BLX #+0xFA", "BLX     0x00000200"}, // to ARM: word-aligned base
    {THUMB, 0x112, "b108", 0, "CBZ R0, 0x00000118", nullptr},
    {THUMB, 0x114, "b903", 0, "CBNZ R3, 0x00000118", nullptr},
    {THUMB, 0x1a6, "4770", 0, "BX LR", nullptr},
    {THUMB, 0x1a8, "4798", 0, "BLX R3", nullptr},
    {THUMB, 0x198, "e8df f000", 0, "TBB [PC, R0]", nullptr},
    {THUMB, 0x19c, "e8df f011", 0, "TBH [PC, R1, LSL #1]", nullptr},
    // IT blocks: the condition shows in the mnemonic only with the hint
    {THUMB, 0x118, "bf06", 0, "ITTE EQ", nullptr},
    {THUMB, 0x118, "bf04", 0, "ITT EQ", nullptr},
    {THUMB, 0x118, "bf0c", 0, "ITE EQ", nullptr},
    {THUMB, 0x11a, "2001", 0, "MOVS R0, #1", nullptr},
    {THUMB, 0x11a, "2001", IT_EQ, "MOVEQ R0, #1", nullptr},
    {THUMB, 0x11c, "1889", IT_EQ, "ADDEQ R1, R1, R2", nullptr},
    {THUMB, 0x11e, "2002", IT_NE, "MOVNE R0, #2", nullptr},
    {THUMB, 0x124, "f85f 1004", IT_EQ, "LDREQ.W R1, [PC, #-4]", "LDREQ.W R1, [0x00000124]"},
    {THUMB, 0x104, "d1fc", IT_EQ, "BNE #-8", "BNE     0x00000100"}, // own condition wins
    {THUMB, 0x112, "b108", IT_EQ, "CBZ R0, 0x00000118", nullptr},
    // Literal loads at word- and halfword-aligned addresses
    {THUMB, 0x128, "4802", 0, "LDR R0, [PC, #+8]", "LDR     R0, [0x00000134]"},
    {THUMB, 0x122, "4802", 0, "LDR R0, [PC, #+6]", "LDR     R0, [0x0000012C]"},
    {THUMB, 0x12a, "f85f 1004", 0, "LDR.W R1, [PC, #-6]", "LDR.W   R1, [0x00000128]"},
    {THUMB, 0x1de, "e9df 0102", 0, "LDRD R0, R1, [PC, #+6]", "LDRD    R0, R1, [0x000001E8]"},
    {THUMB, 0x15a, "ed9f 0a04", 0, "VLDR S0, [PC, #+0xE]", "VLDR    S0, [0x0000016C]"},
    {THUMB, 0x1fe, "f89f f008", 0, "PLD [PC, #+6]", "PLD     [0x00000208]"},
    {THUMB, 0x1a0, "a005", 0, "ADR R0, 0x000001B8", nullptr},
    {THUMB, 0x1a2, "f2af 01a4", 0, "ADR R1, 0x00000100", nullptr},
    // Load and store multiple
    {THUMB, 0x12e, "c80e", 0, "LDM R0!, {R1-R3}", nullptr},
    {THUMB, 0x130, "e92d 4ff0", 0, "PUSH.W {R4-R11, LR}", nullptr},
    {THUMB, 0x134, "b530", 0, "PUSH {R4, R5, LR}", nullptr},
    {THUMB, 0x136, "bd30", 0, "POP {R4, R5, PC}", nullptr},
    {THUMB, 0x138, "e8bd 8ff0", 0, "POP.W {R4-R11, PC}", nullptr},
    {THUMB, 0x13c, "f85d fb04", 0, "LDR PC, [SP], #+4", nullptr},
    // Exception numbers carry no "#"
    {THUMB, 0x140, "dfab", 0, "SVC 0xAB", "SVC     0xAB"},
    {THUMB, 0x142, "beab", 0, "BKPT 0xAB", nullptr},
    {THUMB, 0x142, "beab", IT_EQ, "BKPT 0xAB", nullptr},
    {THUMB, 0x144, "de00", 0, "UDF 0", nullptr},
    {THUMB, 0x146, "f7f1 a234", 0, "UDF.W 0x1234", nullptr},
    // System registers, barriers, CPS
    {THUMB, 0x14a, "f3ef 8010", 0, "MRS R0, PRIMASK", nullptr},
    {THUMB, 0x14e, "f381 8811", 0, "MSR BASEPRI, R1", nullptr},
    {THUMB, 0x152, "f3ef 8209", 0, "MRS R2, PSP", nullptr},
    {THUMB, 0x156, "f383 8800", 0, "MSR APSR_NZCVQ, R3", nullptr},
    {THUMB, 0x1aa, "b672", 0, "CPSID I", nullptr},
    {THUMB, 0x1ac, "f3bf 8f4f", 0, "DSB SY", nullptr},
    {THUMB, 0x1b0, "f3bf 8f6f", 0, "ISB SY", nullptr},
    {THUMB, 0x1b4, "bf00", 0, "NOP", "NOP"},
    // VFP
    {THUMB, 0x15e, "ed12 1b02", 0, "VLDR D1, [R2, #-8]", nullptr},
    {THUMB, 0x162, "ed2d 8a10", 0, "VPUSH {S16-S31}", nullptr},
    {THUMB, 0x166, "ecbd 8b04", 0, "VPOP {D8, D9}", nullptr},
    {THUMB, 0x16a, "eeb7 0a00", 0, "VMOV.F32 S0, #1.0", nullptr},
    {THUMB, 0x206, "ecb0 0a04", 0, "VLDMIA R0!, {S0-S3}", nullptr},
    {THUMB, 0x20e, "eef1 fa10", 0, "VMRS APSR_NZCV, FPSCR", nullptr},
    {THUMB, 0x212, "eebd 0ac0", 0, "VCVT.S32.F32 S0, S0", "VCVT.S32.F32S0, S0"},
    // Data processing and addressing modes
    {THUMB, 0x172, "207f", 0, "MOVS R0, #0x7F", nullptr},
    {THUMB, 0x174, "f04f 20ff", 0, "MOV.W R0, #0xFF00FF00", nullptr},
    {THUMB, 0x17a, "f6a4 73ff", 0, "SUBW R3, R4, #0xFFF", nullptr},
    {THUMB, 0x17e, "a802", 0, "ADD R0, SP, #8", nullptr},
    {THUMB, 0x180, "b084", 0, "SUB SP, #0x10", nullptr},
    {THUMB, 0x184, "eb01 1002", 0, "ADD.W R0, R1, R2, LSL #4", nullptr},
    {THUMB, 0x1ce, "f110 3fff", 0, "CMN.W R0, #0xFFFFFFFF", nullptr},
    {THUMB, 0x1c0, "f361 100b", 0, "BFI R0, R1, #4, #8", nullptr},
    {THUMB, 0x188, "f851 0022", 0, "LDR.W R0, [R1, R2, LSL #2]", nullptr},
    {THUMB, 0x18c, "f851 0f04", 0, "LDR R0, [R1, #+4]!", nullptr},
    {THUMB, 0x190, "f851 0904", 0, "LDR R0, [R1], #-4", nullptr},
    {THUMB, 0x194, "e96d 0102", 0, "STRD R0, R1, [SP, #-8]!", nullptr},
    {THUMB, 0x1e2, "e851 0f00", 0, "LDREX R0, [R1]", nullptr},
    {THUMB, 0x202, "f890 f000", 0, "PLD [R0]", nullptr},
    {THUMB, 0x1b0, "f8cd 9004", 0, "STR.W R9, [SP, #+4]", nullptr},
    {THUMB, 0x1b0, "46e4", 0, "MOV R12, R12", nullptr},
    // ARM
    {ARM, 0x200, "eafffffe", 0, "B #-4", "B       0x00000200"},
    {ARM, 0x204, "eb000025", 0, "BL #+0x98", "BL      0x000002A0"},
    {ARM, 0x208, "1afffffc", 0, "BNE #-0xC", "BNE     0x00000200"},
    {ARM, 0x20c, "fa000023", 0, "BLX #+0x90", "BLX     0x000002A0"},
    {ARM, 0x210, "e12fff1e", 0, "BX LR", nullptr},
    {ARM, 0x214, "e12fff33", 0, "BLX R3", nullptr},
    {ARM, 0x218, "e59f0010", 0, "LDR R0, [PC, #+0x14]", "LDR     R0, [0x00000230]"},
    {ARM, 0x21c, "e51f1008", 0, "LDR R1, [PC, #-4]", "LDR     R1, [0x0000021C]"},
    {ARM, 0x230, "e14f00d8", 0, "LDRD R0, R1, [PC, #-4]", "LDRD    R0, R1, [0x00000230]"},
    {ARM, 0x26c, "ed9f0b02", 0, "VLDR D0, [PC, #+0xC]", "VLDR    D0, [0x0000027C]"},
    {ARM, 0x274, "e28f0004", 0, "ADR R0, 0x00000280", nullptr},
    {ARM, 0x278, "e24f1010", 0, "ADR R1, 0x00000270", nullptr},
    {ARM, 0x220, "e5332004", 0, "LDR R2, [R3, #-4]!", nullptr},
    {ARM, 0x224, "e6932104", 0, "LDR R2, [R3], R4, LSL #2", nullptr},
    {ARM, 0x228, "e7132004", 0, "LDR R2, [R3, -R4]", nullptr},
    {ARM, 0x22c, "e1d100b2", 0, "LDRH R0, [R1, #+2]", nullptr},
    {ARM, 0x300, "e15100b2", 0, "LDRH R0, [R1, #-2]", nullptr},
    {ARM, 0x304, "e4110004", 0, "LDR R0, [R1], #-4", nullptr},
    {ARM, 0x308, "e04100b2", 0, "STRH R0, [R1], #-2", nullptr},
    {ARM, 0x30c, "e01100b2", 0, "LDRH R0, [R1], -R2", nullptr},
    {ARM, 0x234, "e92d4ff0", 0, "PUSH {R4-R11, LR}", nullptr},
    {ARM, 0x238, "e8bd8ff0", 0, "POP {R4-R11, PC}", nullptr},
    {ARM, 0x240, "e8fd800f", 0, "LDM SP!, {R0-R3, PC}^", nullptr},
    {ARM, 0x244, "e8800006", 0, "STM R0, {R1, R2}", nullptr},
    {ARM, 0x250, "ef123456", 0, "SVC 0x123456", nullptr},
    {ARM, 0x254, "e1200a7b", 0, "BKPT 0xAB", nullptr},
    {ARM, 0x258, "e7ffffff", 0, "UDF 0xFFFF", nullptr},
    {ARM, 0x25c, "e10f0000", 0, "MRS R0, APSR", nullptr},
    {ARM, 0x260, "e129f001", 0, "MSR CPSR_FC, R1", nullptr},
    {ARM, 0x264, "e328f20f", 0, "MSR APSR_NZCVQ, #0xF0000000", nullptr},
    {ARM, 0x268, "e14f1000", 0, "MRS R1, SPSR", nullptr},
    {ARM, 0x270, "ed101a04", 0, "VLDR S2, [R0, #-0x10]", nullptr},
    {ARM, 0x27c, "e3b004ff", 0, "MOVS R0, #0xFF000000", nullptr},
    {ARM, 0x284, "008101c2", 0, "ADDEQ R0, R1, R2, ASR #3", nullptr},
    {ARM, 0x284, "008101c2", IT_NE, "ADDEQ R0, R1, R2, ASR #3", nullptr}, // no IT in ARM
    {ARM, 0x280, "e1a00211", 0, "LSL R0, R1, R2", nullptr},
    {ARM, 0x290, "01a0f00e", 0, "MOVEQ PC, LR", nullptr},
    {ARM, 0x294, "f1020013", 0, "CPS 0x13", nullptr},
    {ARM, 0x298, "f10800c0", 0, "CPSIE IF", nullptr},
    {ARM, 0x314, "ee300b10", 0, "VMOV.32 R0, D0[1]", nullptr},
    {ARM, 0x318, "ee010f10", 0, "MCR P15, #0, R0, C1, C0, #0", nullptr},
    {ARM, 0x31c, "f1010200", 0, "SETEND BE", nullptr},
    {ARM, 0x320, "f4200a0d", 0, "VLD1.8 {D0, D1}, [R0]!", nullptr},
    {ARM, 0x324, "f57ff05b", 0, "DMB ISH", nullptr},
    {ARM, 0x328, "e5910000", 0, "LDR R0, [R1]", nullptr},
};

} // namespace

TEST(Disassembler, TextsLengthsAndRewrittenTargets)
{
    // Each row is checked for its length, its raw text and its displayed text. The trace names the
    // row by instruction set, address and hex, since a failed expectation does not stop the loop.
    for (const TEXT_CASE& c : s_aTextCase) {
        SCOPED_TRACE(testing::Message()
                     << (c.instSet == ARM ? "ARM " : "Thumb ") << std::hex << c.addr << " " << c.sHex);
        int length = 0;
        std::string text = Disasm(c.instSet, c.addr, c.sHex, c.itHint, &length);
        EXPECT_EQ(length, int(Bytes(c.sHex).size()));
        EXPECT_EQ(text, c.sText);
        // Without an expected display the rewrite must leave the text alone.
        EXPECT_EQ(Shown(text, c.addr), c.sShown ? std::string(c.sShown) : Padded(text));
    }
}

TEST(Disassembler, RefusesWhatIsNoInstruction)
{
    // The old content makes the first check meaningful: a refused call has to leave an empty
    // string, not the text of an earlier instruction.
    char sText[64] = "old";
    std::vector<U8> thumb32 = Bytes("f000 8057");
    std::vector<U8> arm = Bytes("eafffffe");
    std::vector<U8> bad = Bytes("f0000000");
    // Half of a 32-bit Thumb instruction, an odd or misaligned address, a cut ARM word, an
    // unknown instruction set, an unallocated encoding.
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), thumb32.data(), 2, 0x100, THUMB, 0), 0);
    EXPECT_STREQ(sText, "");
    // Thumb code needs an even address, so 0x101 is refused although all four bytes are there. The
    // next line does the same for ARM, where 0x202 is even but no multiple of 4.
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), thumb32.data(), 4, 0x101, THUMB, 0), 0);
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), arm.data(), 4, 0x202, ARM, 0), 0);
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), arm.data(), 3, 0x200, ARM, 0), 0);
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), arm.data(), 4, 0x200, 3, 0), 0);
    EXPECT_EQ(CDisassembler::Disassemble(sText, sizeof(sText), bad.data(), 4, 0x200, ARM, 0), 0);
    // With no room for any text the call reports 0 even for a valid instruction.
    EXPECT_EQ(CDisassembler::Disassemble(nullptr, 0, arm.data(), 4, 0x200, ARM, 0), 0);
    // A short buffer gets a cut, terminated text and the full length.
    char sShort[4];
    // The return value counts instruction bytes, not characters. It stays 4 although only three
    // characters of "B #-4" and the terminator fit.
    EXPECT_EQ(CDisassembler::Disassemble(sShort, sizeof(sShort), arm.data(), 4, 0x200, ARM, 0), 4);
    EXPECT_STREQ(sShort, "B #");
}

TEST(Disassembler, RewriteOfTheDisplay)
{
    // These texts are written by hand and never pass through the disassembler. The target lies
    // below the instruction: 0x1000 + 4 - 8 = 0xFFC.
    EXPECT_EQ(Shown("B #-8", 0x1000), "B       0x00000FFC");
    // A plain decimal without a plus sign has to work too, as base 0 parsing allows: 0x1000 + 4 +
    // 16 = 0x1014.
    EXPECT_EQ(Shown("LDR R0, [PC, #16]", 0x1000), "LDR     R0, [0x00001014]");
    // The long mnemonic runs into its operand, and the blank before the removed comment remains at
    // the end.
    EXPECT_EQ(Shown("VCVT.F32.S32 S0, S0 ; note", 0x1000), "VCVT.F32.S32S0, S0 ");
}

namespace {

// One instruction and the classification expected for it. The letters in sFlags have to stand in
// the order C, B, I, R, ?, because the test builds its string in that order and compares the two
// whole.
struct DECODE_CASE
{
    U32 instSet;
    U32 addr;
    const char* sHex;
    const char* sFlags; // "C" call, "B" branch, "I" indirect, "R" return, "?" conditional
    // Expected IT state: the low byte of an IT instruction, with the condition in the upper four
    // bits and the mask in the lower four, and 0 for other instructions. For ITE NE, bf14 gives
    // 0x14, condition 1 and mask 0100.
    U8 it;
};

// A call is marked C without B. Loading the PC from the stack or from LR counts as a return, while
// MOV PC, R0 and the table branch are only indirect branches. CBZ carries no "?", though BNE does.
// In ARM code the mark also appears on a conditional instruction that is no branch, such as ADDEQ,
// and merely storing the PC or reading through it sets nothing.
const DECODE_CASE s_aDecodeCase[] = {
    {THUMB, 0x100, "e7fe", "B", 0},        {THUMB, 0x104, "d1fc", "B?", 0},
    {THUMB, 0x106, "f000 8057", "B?", 0},  {THUMB, 0x10e, "f7ff fff7", "C", 0},
    {THUMB, 0x102, "f000 e87e", "C", 0},   {THUMB, 0x112, "b108", "B", 0},
    {THUMB, 0x1a6, "4770", "BIR", 0},      {THUMB, 0x1a8, "4798", "CI", 0},
    {THUMB, 0x136, "bd30", "BIR", 0},      {THUMB, 0x138, "e8bd 8ff0", "BIR", 0},
    {THUMB, 0x13c, "f85d fb04", "BIR", 0}, {THUMB, 0x198, "e8df f000", "BI", 0},
    {THUMB, 0x100, "4687", "BI", 0}, // MOV PC, R0
    {THUMB, 0x134, "b530", "", 0},         {THUMB, 0x11a, "2001", "", 0},
    {THUMB, 0x140, "dfab", "", 0},         {THUMB, 0x142, "beab", "", 0},
    {THUMB, 0x118, "bf06", "", 0x06},      {THUMB, 0x118, "bf04", "", 0x04}, // ITT EQ: mask 0100
    {THUMB, 0x118, "bf0c", "", 0x0C},                                        // ITE EQ: mask 1100
    {THUMB, 0x120, "bf14", "", 0x14},                                        // ITE NE
    {ARM, 0x200, "eafffffe", "B", 0},      {ARM, 0x208, "1afffffc", "B?", 0},
    {ARM, 0x204, "eb000025", "C", 0},      {ARM, 0x20c, "fa000023", "C", 0},
    {ARM, 0x210, "e12fff1e", "BIR", 0},    {ARM, 0x214, "e12fff33", "CI", 0},
    {ARM, 0x238, "e8bd8ff0", "BIR", 0},    {ARM, 0x240, "e8fd800f", "BIR", 0},
    {ARM, 0x248, "e49df004", "BIR", 0},    {ARM, 0x24c, "e1a0f00e", "BIR", 0},
    {ARM, 0x290, "01a0f00e", "BIR?", 0},   {ARM, 0x284, "008101c2", "?", 0},
    {ARM, 0x244, "e880800e", "", 0}, // STM R0, {R1-R3, PC}: stores the PC
    {ARM, 0x218, "e59f0010", "", 0},
};

} // namespace

TEST(Disassembler, DecodeResultBlock)
{
    for (const DECODE_CASE& c : s_aDecodeCase) {
        SCOPED_TRACE(testing::Message()
                     << (c.instSet == ARM ? "ARM " : "Thumb ") << std::hex << c.addr << " " << c.sHex);
        std::vector<U8> bytes = Bytes(c.sHex);
        // Garbage after the instruction must not matter.
        std::vector<U8> buffer = bytes;
        // Four extra bytes follow even a two-byte instruction, so the decoder has to find the size
        // from the encoding and cannot take it from the buffer length.
        buffer.insert(buffer.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        TARVO_DECODE_RESULT r;
        // Any field the decoder fails to write keeps 0xAA, which would read as a set flag or a
        // wrong size below.
        memset(&r, 0xAA, sizeof(r));
        int result = CDisassembler::Decode(&r, buffer.data(), U32(buffer.size()), c.addr, c.instSet);
        EXPECT_EQ(result, int(bytes.size()));
        EXPECT_EQ(r.u8Size, bytes.size());
        // Collects the set flags as letters, so one comparison covers them all and a failure shows
        // which ones differ.
        std::string flags;
        if (r.abFlags[TARVO_DECODE_FLAG_CALL]) flags += 'C';
        if (r.abFlags[TARVO_DECODE_FLAG_BRANCH]) flags += 'B';
        if (r.abFlags[TARVO_DECODE_FLAG_INDIRECT]) flags += 'I';
        if (r.abFlags[TARVO_DECODE_FLAG_RETURN]) flags += 'R';
        if (r.u8IsCond) flags += '?';
        EXPECT_EQ(flags, c.sFlags);
        EXPECT_EQ(r.u8IT, c.it);
        // Flags have to be exactly 0 or 1. This also covers entries of the array that have no
        // letter above, where a leftover 0xAA would otherwise go unnoticed.
        for (U8 f : r.abFlags)
            EXPECT_LE(f, 1);
    }
}

TEST(Disassembler, DecodeNeverReadsPastTheBuffer)
{
    TARVO_DECODE_RESULT r;
    std::vector<U8> thumb32 = Bytes("f000 8057");
    // The exact size gets the bytes copied to a buffer that ends right there.
    std::vector<U8> exact(thumb32.begin(), thumb32.end());
    EXPECT_EQ(CDisassembler::Decode(&r, exact.data(), U32(exact.size()), 0x106, THUMB), 4);
    // The first halfword alone announces a 32-bit instruction, so two bytes are not enough. The
    // size in the result block has to go back to 0 and not keep the 4 from the call before.
    EXPECT_EQ(CDisassembler::Decode(&r, exact.data(), 2, 0x106, THUMB), 0);
    EXPECT_EQ(r.u8Size, 0);
    EXPECT_EQ(CDisassembler::Decode(&r, exact.data(), 0, 0x106, THUMB), 0);
    // Set 0 is neither ARM nor Thumb, and the next line passes no result block. Both are refused
    // although the bytes are a complete instruction.
    EXPECT_EQ(CDisassembler::Decode(&r, exact.data(), 4, 0x106, 0), 0);
    EXPECT_EQ(CDisassembler::Decode(nullptr, exact.data(), 4, 0x106, THUMB), 0);
    // All four bytes are present here, so the refusal comes from the encoding and not from the
    // length.
    std::vector<U8> bad = Bytes("e800 0000");
    EXPECT_EQ(CDisassembler::Decode(&r, bad.data(), 4, 0x100, THUMB), 0);
}

TEST(Disassembler, ThreadsDecodeAtOnce)
{
    // Each thread has its own decoder state: an IT block decoded on one thread never shows in
    // the other's texts.
    auto work = [](const char* sHex, U8 itHint, const char* sExpected, bool* pOk) {
        // Each thread builds its own bytes and text buffer, so the two share nothing but the
        // disassembler itself.
        std::vector<U8> bytes = Bytes(sHex);
        char sText[64];
        // Stops at the first wrong result, which leaves the flag false for the check after the
        // join. Repeating the call 300 times gives the two threads a chance to overlap.
        for (int i = 0; i < 300 && *pOk; i++) {
            *pOk = CDisassembler::Disassemble(sText, sizeof(sText), bytes.data(), U32(bytes.size()), 0x11a,
                                              THUMB, itHint) == 2 &&
                   strcmp(sText, sExpected) == 0;
        }
    };
    // One flag per thread, written only by that thread and read here only after its join, so plain
    // bools are enough.
    bool ok1 = true, ok2 = true;
    // Both threads decode the same halfword at the same address and differ only in the hint. State
    // leaking from one to the other would swap MOVEQ and MOVS and fail the text comparison.
    std::thread t1(work, "2001", IT_EQ, "MOVEQ R0, #1", &ok1);
    std::thread t2(work, "2001", 0, "MOVS R0, #1", &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}
