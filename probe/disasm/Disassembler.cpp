/*
 * Turns the bytes of one ARM or Thumb instruction into display text or into a small result block,
 * using Capstone with operand details switched on. Both entry points go through DecodeInst, which
 * takes a handle from the calling thread's t_handles and leaves the decoded instruction in a
 * CInsn. Disassemble passes that to CTextBuilder, which rebuilds the text from the operand list;
 * Decode passes it to Classify, which sorts out the effect on the PC. For a Thumb instruction in
 * an IT block Disassemble decodes a second time behind a made-up IT, so that the condition
 * appears. The handles are the only state kept between calls.
 */
#include "probe/disasm/Disassembler.h"

#include "app/UTIL.h"
#include "probe/disasm/CapstoneLoader.h"

#include <capstone/capstone.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The values index the mode table in Get and both member arrays, so a new kind needs a mode at the
// same position and HANDLE_COUNT has to stay last.
enum EHandle
{
    HANDLE_ARM,
    HANDLE_THUMB_M, // M profile first: its system registers and no A/R-only encodings
    HANDLE_THUMB,
    HANDLE_COUNT
};

// One thread's decoder handles, opened on first use. Capstone handles must not be shared
// between threads, and cs_disasm starts every call outside any IT block.
class CCapstoneHandles
{
public:
    ~CCapstoneHandles()
    {
        // Runs when the owning thread ends; a kind that was never opened is still 0 and is
        // skipped.
        for (csh& h : m_ah) {
            if (h) cs_close(&h);
        }
    }
    // Returns 0 when the mode cannot be opened. The failure is remembered per kind, so cs_open is
    // not tried again for each instruction, and CInsn::Decode takes 0 as not decodable, which
    // still lets DecodeInst try the other Thumb handle.
    csh Get(EHandle kind)
    {
        if (!m_ah[kind] && !m_abFailed[kind]) {
            static const int s_aMode[HANDLE_COUNT] = {CS_MODE_ARM, CS_MODE_THUMB | CS_MODE_MCLASS,
                                                      CS_MODE_THUMB};
            csh h = 0;
            if (cs_open(CS_ARCH_ARM, cs_mode(s_aMode[kind]), &h) != CS_ERR_OK) {
                m_abFailed[kind] = true;
                return 0;
            }
            // Without detail there is no operand list, and CInsn::Decode rejects an instruction
            // whose detail pointer is null.
            cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
            cs_option(h, CS_OPT_SYNTAX, CS_OPT_SYNTAX_NOREGNAME); // R9-R12, not SB/SL/FP/IP
            m_ah[kind] = h;
        }
        return m_ah[kind];
    }

private:
    csh m_ah[HANDLE_COUNT] = {};
    bool m_abFailed[HANDLE_COUNT] = {};
};

thread_local CCapstoneHandles t_handles;

// One decoded instruction, freed with the object.
class CInsn
{
public:
    CInsn() = default;
    // The object owns the array Capstone allocated; a copy would free it a second time.
    CInsn(const CInsn&) = delete;
    CInsn& operator=(const CInsn&) = delete;
    ~CInsn() { Free(); }

    // Decodes the instruction at the start of the bytes; with a prefix (a Thumb IT
    // instruction placed in front) the instruction after it. false when not decodable.
    bool Decode(csh h, const U8* pBytes, U32 numBytes, U32 addr, U16 itPrefix = 0)
    {
        // DecodeInst may call this twice on one object, so the result of an earlier try is
        // released first.
        Free();
        if (!h) return false;
        // Room for the two bytes of the IT and the longest Thumb instruction, four bytes.
        U8 buf[6];
        const U8* p = pBytes;
        size_t n = numBytes;
        U64 start = addr;
        size_t want = 1;
        if (itPrefix) {
            // Low byte first, as Thumb halfwords lie in memory: 0xBF08 becomes 08 BF.
            buf[0] = U8(itPrefix);
            buf[1] = U8(itPrefix >> 8);
            n = numBytes < 4 ? numBytes : 4;
            memcpy(buf + 2, pBytes, n);
            p = buf;
            n += 2;
            // The IT takes the two bytes in front, so the wanted instruction still decodes at addr
            // and its PC-relative targets stay right.
            start = U64(addr) - 2;
            want = 2;
        }
        m_count = cs_disasm(h, p, n, start, want, &m_pInsn);
        m_h = h;
        // With a prefix a count of 1 means that only the IT was decoded, which is a failure here.
        // The count is tested first because the array must not be touched when nothing was
        // decoded.
        if (m_count != want || !m_pInsn[want - 1].detail) {
            Free();
            return false;
        }
        // Points into the array, so it is valid until the next Decode or the end of the object.
        m_pCur = &m_pInsn[want - 1];
        return true;
    }
    const cs_insn& operator*() const { return *m_pCur; }
    const cs_insn* operator->() const { return m_pCur; }
    const cs_arm& Arm() const { return m_pCur->detail->arm; }
    csh Handle() const { return m_h; }

private:
    void Free()
    {
        if (m_pInsn) cs_free(m_pInsn, m_count);
        m_pInsn = nullptr;
        m_pCur = nullptr;
        m_count = 0;
    }
    cs_insn* m_pInsn = nullptr;
    const cs_insn* m_pCur = nullptr;
    size_t m_count = 0;
    csh m_h = 0;
};

// Thumb tries the M-profile decoder first and falls back to the A/R-profile one.
bool DecodeInst(CInsn* pInsn, const U8* pBytes, U32 numBytes, U32 addr, U32 instSet, U16 itPrefix = 0)
{
    if (instSet == TARVO_INST_SET_ARM) {
        // An ARM instruction is four bytes on a word boundary; anything else is refused before
        // Capstone is asked.
        if (numBytes < 4 || (addr & 3)) return false;
        return pInsn->Decode(t_handles.Get(HANDLE_ARM), pBytes, numBytes, addr);
    }
    if (instSet != TARVO_INST_SET_THUMB || numBytes < 2 || (addr & 1)) return false;
    // The second decoder runs only when the first finds nothing, so an encoding known to both
    // keeps its M-profile reading.
    return pInsn->Decode(t_handles.Get(HANDLE_THUMB_M), pBytes, numBytes, addr, itPrefix) ||
           pInsn->Decode(t_handles.Get(HANDLE_THUMB), pBytes, numBytes, addr, itPrefix);
}

// Indexed by the condition number of the encoding, 0 for EQ. AL is needed for the text of an IT
// instruction, since CondName leaves it out.
const char* const s_asCond[16] = {"EQ", "NE", "HS", "LO", "MI", "PL", "VS", "VC",
                                  "HI", "LS", "GE", "LT", "GT", "LE", "AL", ""};

// Capstone numbers its conditions from 1 (EQ) to 15 (AL); the encoding from 0.
bool IsConditional(const cs_arm& arm)
{
    return arm.cc != ARM_CC_INVALID && arm.cc != ARM_CC_AL;
}

const char* CondName(const cs_arm& arm)
{
    // For NE, cc is 2, and taking off ARM_CC_EQ (1) gives index 1.
    return IsConditional(arm) ? s_asCond[arm.cc - ARM_CC_EQ] : "";
}

bool IsOneOf(unsigned id, std::initializer_list<unsigned> ids)
{
    for (unsigned x : ids) {
        if (x == id) return true;
    }
    return false;
}

// Decimal below 10, else "0x" and upper-case hexadecimal digits.
std::string Num(U32 v)
{
    return UTIL_sprintf(v < 10 ? "%u" : "0x%X", v);
}

// The sign is written for zero and positive values too: 16 gives "+0x10", -4 gives "-4" and 0
// gives "+0".
std::string SignedNum(I64 v)
{
    return (v < 0 ? "-" : "+") + Num(U32(v < 0 ? -v : v));
}

std::string Upper(const char* s)
{
    // A null name turns into empty text, because a std::string must not be built from a null
    // pointer.
    std::string t = s ? s : "";
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : t)
        c = char(toupper(static_cast<unsigned char>(c)));
    return t;
}

std::string RegName(csh h, unsigned reg)
{
    return Upper(cs_reg_name(h, reg));
}

std::string SysRegName(int reg)
{
    // The order has to follow Capstone's ids from ARM_SYSREG_APSR on, since the name is picked by
    // the distance from that id. An id beyond the table prints as "?".
    static const char* const s_asSysReg[] = {
        "APSR",        "APSR_G",     "APSR_NZCVQ",  "APSR_NZCVQG",  "IAPSR",       "IAPSR_G",  "IAPSR_NZCVQG",
        "IAPSR_NZCVQ", "EAPSR",      "EAPSR_G",     "EAPSR_NZCVQG", "EAPSR_NZCVQ", "XPSR",     "XPSR_G",
        "XPSR_NZCVQG", "XPSR_NZCVQ", "IPSR",        "EPSR",         "IEPSR",       "MSP",      "PSP",
        "PRIMASK",     "BASEPRI",    "BASEPRI_MAX", "FAULTMASK",    "CONTROL",     "R8_USR",   "R9_USR",
        "R10_USR",     "R11_USR",    "R12_USR",     "SP_USR",       "LR_USR",      "R8_FIQ",   "R9_FIQ",
        "R10_FIQ",     "R11_FIQ",    "R12_FIQ",     "SP_FIQ",       "LR_FIQ",      "LR_IRQ",   "SP_IRQ",
        "LR_SVC",      "SP_SVC",     "LR_ABT",      "SP_ABT",       "LR_UND",      "SP_UND",   "LR_MON",
        "SP_MON",      "ELR_HYP",    "SP_HYP",      "SPSR_FIQ",     "SPSR_IRQ",    "SPSR_SVC", "SPSR_ABT",
        "SPSR_UND",    "SPSR_MON",   "SPSR_HYP"};
    if (reg >= ARM_SYSREG_APSR) {
        size_t i = size_t(reg - ARM_SYSREG_APSR);
        return i < sizeof(s_asSysReg) / sizeof(s_asSysReg[0]) ? s_asSysReg[i] : "?";
    }
    // PSR with field mask: CPSR_ or SPSR_ followed by the fields in f, s, x, c order.
    bool cpsr = (reg & 0xF0) != 0;
    // CPSR fields sit in bits 4 to 7 and SPSR fields in bits 0 to 3. So 0x90 shifts down to 9,
    // which has bits 8 and 1 set and gives "CPSR_FC", while a plain 9 gives "SPSR_FC".
    int bits = cpsr ? reg >> 4 : reg;
    std::string s = cpsr ? "CPSR_" : "SPSR_";
    if (bits & 8) s += 'F';
    if (bits & 4) s += 'S';
    if (bits & 2) s += 'X';
    if (bits & 1) s += 'C';
    return s;
}

// Gives the shift with its leading comma, or empty text when there is none, so callers can append
// the result without a test.
std::string Shift(csh h, const cs_arm_op& op)
{
    static const char* const s_asShift[] = {"", "ASR", "LSL", "LSR", "ROR", "RRX"};
    int t = op.shift.type;
    if (t == ARM_SFT_INVALID || t > ARM_SFT_RRX_REG) return "";
    // The types with the amount in a register follow the immediate ones in the same order.
    // ARM_SFT_LSL_REG is one above ARM_SFT_ASR_REG, so it comes to index 2, "LSL".
    bool byReg = t >= ARM_SFT_ASR_REG;
    std::string name = s_asShift[byReg ? t - ARM_SFT_ASR_REG + 1 : t];
    // RRX rotates by one bit through the carry and has no amount to print.
    if (name == "RRX") return ", RRX";
    return ", " + name + (byReg ? " " + RegName(h, op.shift.value) : " #" + Num(op.shift.value));
}

bool IsPC(const cs_arm_op& op)
{
    return op.type == ARM_OP_REG && op.reg == ARM_REG_PC;
}

// Where the PC reads from for PC-relative addressing: the word-aligned address + 4 in Thumb,
// the address + 8 in ARM.
U32 PcBase(U32 addr, U32 instSet)
{
    // Thumb at 0x1002 gives 0x1000 + 4 = 0x1004; ARM at 0x1000 gives 0x1008.
    return instSet == TARVO_INST_SET_THUMB ? (addr & ~3u) + 4 : addr + 8;
}

// The operand text of one instruction, built from the decoder's operand list.
class CTextBuilder
{
public:
    // Keeps references to the instruction and its detail and the bare byte pointer, so all of them
    // must outlive the builder. WriteText uses it as a temporary within one expression.
    CTextBuilder(const CInsn& insn, U32 addr, U32 instSet, const U8* pBytes)
        : m_insn(insn), m_arm(insn.Arm()), m_h(insn.Handle()), m_addr(addr), m_instSet(instSet),
          m_pBytes(pBytes)
    {
    }

    std::string Build()
    {
        unsigned id = m_insn->id;
        std::string mnemonic = Upper(m_insn->mnemonic);
        std::string adr;
        // Has to come before the general path, because the decoder may call such an instruction
        // ADD or SUB, and its mnemonic would then be printed.
        if (AdrTarget(&adr)) return "ADR" + std::string(CondName(m_arm)) + " " + adr;
        // The first condition of an IT is taken from cc and written as its operand.
        if (id == ARM_INS_IT) return mnemonic + " " + s_asCond[m_arm.cc - ARM_CC_EQ];
        std::string ops;
        if (IsOneOf(id, {ARM_INS_DMB, ARM_INS_DSB, ARM_INS_ISB}))
            ops = Barrier(id);
        else if (id == ARM_INS_CPS)
            ops = CpsFlags();
        // After an operand of unknown kind the partly built text is replaced by Capstone's own
        // operand string, in upper case.
        if (!Operands(&ops)) ops = Upper(m_insn->op_str);
        return ops.empty() ? mnemonic : mnemonic + " " + ops;
    }

private:
    // ADR and its ADD/SUB forms with the PC as base: the address itself.
    bool AdrTarget(std::string* pText)
    {
        // A flag-setting ADDS or SUBS stays with the general path, since ADR sets no flags and the
        // text would hide that effect.
        unsigned id = m_insn->id;
        const cs_arm_op* op = m_arm.operands;
        U32 base = PcBase(m_addr, m_instSet);
        U32 target;
        if (id == ARM_INS_ADR && m_arm.op_count == 2 && op[1].type == ARM_OP_IMM) {
            target = base + U32(op[1].imm);
        } else if (IsOneOf(id, {ARM_INS_ADD, ARM_INS_ADDW, ARM_INS_SUB, ARM_INS_SUBW}) &&
                   m_arm.op_count == 3 && !m_arm.update_flags && op[0].type == ARM_OP_REG && IsPC(op[1]) &&
                   op[2].type == ARM_OP_IMM) {
            bool sub = id == ARM_INS_SUB || id == ARM_INS_SUBW;
            // An ARM SUB R0, PC, #8 at 0x1000 has the base 0x1008 and becomes "R0, 0x00001000".
            target = sub ? base - U32(op[2].imm) : base + U32(op[2].imm);
        } else {
            return false;
        }
        *pText = RegName(m_h, op[0].reg) + UTIL_sprintf(", 0x%.8X", target);
        return true;
    }

    // The option of a barrier comes from the encoding: the decoder does not report all.
    std::string Barrier(unsigned id)
    {
        static const char* const s_asOption[16] = {nullptr, "OSHLD", "OSHST", "OSH",   nullptr, "NSHLD",
                                                   "NSHST", "NSH",   nullptr, "ISHLD", "ISHST", "ISH",
                                                   nullptr, "LD",    "ST",    "SY"};
        // Thumb: low byte of the second halfword; ARM: low byte of the word.
        unsigned option = m_pBytes[m_instSet == TARVO_INST_SET_THUMB ? 2 : 0] & 0xF;
        const char* s = s_asOption[option];
        // SY is the one option name used for ISB, so option 11 prints as 0xB there and not as ISH.
        if (id == ARM_INS_ISB && option != 15) s = nullptr;
        // Options 0, 4, 8 and 12 have no name and appear as numbers; 12 prints as "0xC".
        return s ? s : Num(option);
    }

    std::string CpsFlags()
    {
        // Empty text here lets Operands start without a comma, as for a CPS that only changes the
        // mode.
        if (m_arm.cps_flag == ARM_CPSFLAG_INVALID || m_arm.cps_flag == ARM_CPSFLAG_NONE) return "";
        std::string s;
        if (m_arm.cps_flag & ARM_CPSFLAG_A) s += 'A';
        if (m_arm.cps_flag & ARM_CPSFLAG_I) s += 'I';
        if (m_arm.cps_flag & ARM_CPSFLAG_F) s += 'F';
        return s;
    }

    // Operand range that is a register list, [first, end); false when there is none.
    bool ListRange(int* pFirst, int* pEnd) const
    {
        unsigned id = m_insn->id;
        int n = m_arm.op_count;
        if (IsOneOf(id, {ARM_INS_PUSH, ARM_INS_POP, ARM_INS_VPUSH, ARM_INS_VPOP})) {
            *pFirst = 0;
            *pEnd = n;
            // The stack pointer is implied and not among the operands, so the whole operand list
            // is the register list.
            return true;
        }
        if (IsOneOf(id, {ARM_INS_LDM, ARM_INS_LDMDA, ARM_INS_LDMDB, ARM_INS_LDMIB, ARM_INS_STM, ARM_INS_STMDA,
                         ARM_INS_STMDB, ARM_INS_STMIB, ARM_INS_VLDMDB, ARM_INS_VLDMIA, ARM_INS_VSTMDB,
                         ARM_INS_VSTMIA})) {
            *pFirst = 1;
            *pEnd = n;
            // Operand 0 is the base register, which Operands prints itself, adding "!" on
            // writeback.
            return n > 1;
        }
        if (IsOneOf(id, {ARM_INS_VLD1, ARM_INS_VLD2, ARM_INS_VLD3, ARM_INS_VLD4, ARM_INS_VST1, ARM_INS_VST2,
                         ARM_INS_VST3, ARM_INS_VST4})) {
            // These have the list in front of the memory operand. Counting stops at the first
            // operand that is no register, so an offset register behind the address stays out of
            // the list.
            int i = 0;
            while (i < n && m_arm.operands[i].type == ARM_OP_REG)
                i++;
            *pFirst = 0;
            *pEnd = i;
            return i > 0;
        }
        return false;
    }

    std::string Reg(const cs_arm_op& op) const
    {
        std::string s = RegName(m_h, op.reg);
        // A negative index means no lane; 0 is a real lane and prints as "D0[0]".
        if (op.vector_index >= 0) s += UTIL_sprintf("[%d]", op.vector_index);
        return s;
    }

    // "{R4-R11, LR}": runs of three or more consecutive registers become a range.
    std::string List(int first, int end) const
    {
        std::string s = "{";
        for (int i = first; i < end;) {
            // j moves to the last register of a run. For R4, R5, R6, R7, LR it stops at R7, j - i
            // is 3, and "R4-R7" is written before LR. For R4, R5 alone j - i is 1, so both are
            // written singly.
            int j = i;
            while (j + 1 < end && m_arm.operands[j + 1].reg == m_arm.operands[j].reg + 1 &&
                   m_arm.operands[j + 1].vector_index < 0 && IsRunReg(m_arm.operands[j + 1].reg))
                j++;
            if (i > first) s += ", ";
            if (j - i >= 2 && IsRunReg(m_arm.operands[i].reg)) {
                s += Reg(m_arm.operands[i]) + "-" + Reg(m_arm.operands[j]);
                i = j + 1;
            } else {
                s += Reg(m_arm.operands[i]);
                i++;
            }
        }
        s += "}";
        if (m_arm.usermode) s += "^";
        return s;
    }

    // Registers whose ids follow their numbers: R0-R12, S0-S31, D0-D31.
    static bool IsRunReg(int reg)
    {
        // R13 to R15 are left out, so SP, LR and PC are always written by name and never vanish
        // inside a range.
        return (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) || (reg >= ARM_REG_S0 && reg <= ARM_REG_S31) ||
               (reg >= ARM_REG_D0 && reg <= ARM_REG_D31);
    }

    std::string Mem(int i) const
    {
        const cs_arm_op& op = m_arm.operands[i];
        const arm_op_mem& mem = op.mem;
        // An immediate or register behind the memory operand is a post-indexed offset. It is
        // printed as an operand of its own, and the "!" of pre-indexing has to be left out.
        bool postIndex = i + 1 < m_arm.op_count && (m_arm.operands[i + 1].type == ARM_OP_IMM ||
                                                    m_arm.operands[i + 1].type == ARM_OP_REG);
        std::string s = "[" + RegName(m_h, mem.base);
        if (mem.index != ARM_REG_INVALID) {
            s += ", " + std::string(op.subtracted ? "-" : "") + RegName(m_h, mem.index) + Shift(m_h, op);
        } else if (mem.base == ARM_REG_PC) {
            // The text counts from the address + 4 while the processor counts from PcBase, so the
            // distance is worked out again. Thumb at 0x1002 with displacement 8 reads 0x1004 + 8 =
            // 0x100C; less 0x1006 that gives "#+6".
            I64 real = I64(PcBase(m_addr, m_instSet)) + mem.disp;
            s += ", #" + SignedNum(real - (I64(m_addr) + 4));
        } else {
            // The displacement carries its sign; some encodings also set the subtracted flag.
            I64 disp = op.subtracted && mem.disp > 0 ? -I64(mem.disp) : I64(mem.disp);
            // A zero offset is dropped, which leaves "[R0]".
            if (disp != 0) s += ", #" + SignedNum(disp);
        }
        s += "]";
        if (m_arm.writeback && !postIndex) s += "!";
        return s;
    }

    std::string Imm(int i) const
    {
        const cs_arm_op& op = m_arm.operands[i];
        unsigned id = m_insn->id;
        if (i > 0 && m_arm.operands[i - 1].type == ARM_OP_MEM) {
            // Post-indexed offset.
            I64 v = op.imm;
            if (op.subtracted && v > 0) v = -v;
            return "#" + SignedNum(v);
        }
        // The decoder gives the absolute target, which is turned back into a distance: B at 0x1000
        // to 0x1010 gives 0x1010 - 0x1004, "#+0xC". A branch to itself gives "#-4".
        if (IsOneOf(id, {ARM_INS_B, ARM_INS_BL, ARM_INS_BLX}))
            return "#" + SignedNum(I64(U32(op.imm)) - (I64(m_addr) + 4));
        if (id == ARM_INS_CBZ || id == ARM_INS_CBNZ) return UTIL_sprintf("0x%.8X", U32(op.imm));
        // A leading number (SVC, BKPT, UDF, CPS ...) or one right after the PC is no address.
        if (i == 0 || IsPC(m_arm.operands[i - 1])) return Num(U32(op.imm));
        return "#" + Num(U32(op.imm));
    }

    static std::string Fp(double v)
    {
        char buf[32];
        snprintf(buf, sizeof(buf), "%g", v); // the own formatter prints no floating point
        std::string s = buf;
        // Whole numbers get a fraction, so 1 prints as "#1.0". Looking for 'e' and 'n' too leaves
        // exponents, "inf" and "nan" as they are.
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        return "#" + s;
    }

    // Appends the operands to *pOps; false for an operand kind this builder does not know.
    bool Operands(std::string* pOps) const
    {
        int listFirst = -1, listEnd = -1;
        bool hasList = ListRange(&listFirst, &listEnd);
        for (int i = 0; i < m_arm.op_count; i++) {
            const cs_arm_op& op = m_arm.operands[i];
            std::string s;
            if (hasList && i == listFirst) {
                s = List(listFirst, listEnd);
                // The loop's own increment then lands on the first operand behind the list.
                i = listEnd - 1;
            } else {
                switch (int(op.type)) {
                case ARM_OP_REG:
                    s = Reg(op) + Shift(m_h, op);
                    // A register behind the memory operand is a post-indexed offset; a subtracted
                    // one reads "[R0], -R1".
                    if (i > 0 && m_arm.operands[i - 1].type == ARM_OP_MEM && op.subtracted) s = "-" + s;
                    if (hasList && i == listFirst - 1 && m_arm.writeback) s += "!";
                    break;
                case ARM_OP_SYSREG:
                    s = SysRegName(op.reg);
                    break;
                case ARM_OP_IMM:
                    s = Imm(i);
                    break;
                case ARM_OP_MEM:
                    s = Mem(i);
                    break;
                case ARM_OP_FP:
                    s = Fp(op.fp);
                    break;
                case ARM_OP_CIMM:
                    s = UTIL_sprintf("C%d", op.imm);
                    break;
                case ARM_OP_PIMM:
                    s = UTIL_sprintf("P%d", op.imm);
                    break;
                case ARM_OP_SETEND:
                    s = op.setend == ARM_SETEND_BE ? "BE" : "LE";
                    break;
                default:
                    return false;
                }
            }
            // The text may already hold what Build put there, so CPS flags "I" and a mode 0x13
            // join to "I, 0x13".
            if (!pOps->empty()) *pOps += ", ";
            *pOps += s;
        }
        return true;
    }

    const CInsn& m_insn;
    const cs_arm& m_arm;
    csh m_h;
    U32 m_addr;
    U32 m_instSet;
    const U8* m_pBytes;
};

// Our own classification of what an instruction does to the PC.
struct INST_CLASS
{
    // A call does not set branch as well, and ret is set only together with branch and indirect.
    bool call = false;
    bool branch = false;
    bool indirect = false;
    bool ret = false;
};

INST_CLASS Classify(const CInsn& insn)
{
    INST_CLASS c;
    const cs_arm& arm = insn.Arm();
    const cs_arm_op* op = arm.operands;
    int n = arm.op_count;
    bool firstIsReg = n > 0 && op[0].type == ARM_OP_REG;
    switch (insn->id) {
    case ARM_INS_BL:
        c.call = true;
        return c;
    case ARM_INS_BLX:
        c.call = true;
        // BLX with a register jumps to a run-time address; with a label its target is fixed.
        c.indirect = firstIsReg;
        return c;
    case ARM_INS_B:
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
        c.branch = true;
        return c;
    case ARM_INS_BX:
    case ARM_INS_BXJ:
    case ARM_INS_TBB:
    case ARM_INS_TBH:
        c.branch = c.indirect = true;
        c.ret = insn->id == ARM_INS_BX && firstIsReg && op[0].reg == ARM_REG_LR;
        return c;
    case ARM_INS_POP:
    case ARM_INS_LDM:
    case ARM_INS_LDMDA:
    case ARM_INS_LDMDB:
    case ARM_INS_LDMIB:
        // A list without the PC leaves all flags false, as it is a plain load.
        for (int i = 0; i < n; i++) {
            if (IsPC(op[i])) c.branch = c.indirect = true;
        }
        // Loading the PC from the stack with writeback counts as a return; LDM R0, {R1, PC} is
        // only an indirect branch.
        c.ret =
            c.branch && (insn->id == ARM_INS_POP || (firstIsReg && op[0].reg == ARM_REG_SP && arm.writeback));
        return c;
    default:
        break;
    }
    // Any other instruction that writes the PC (LDR PC, MOV PC, ADD PC ...).
    if (n > 0 && IsPC(op[0]) && (op[0].access & CS_AC_WRITE)) {
        c.branch = c.indirect = true;
        bool movLr = insn->id == ARM_INS_MOV && n == 2 && op[1].type == ARM_OP_REG && op[1].reg == ARM_REG_LR;
        // LDR PC, [SP], #4 pops one word. It has three operands: the PC, the memory operand based
        // on SP and the post-indexed offset.
        bool popOne = insn->id == ARM_INS_LDR && n == 3 && op[1].type == ARM_OP_MEM &&
                      op[1].mem.base == ARM_REG_SP && op[2].type == ARM_OP_IMM;
        c.ret = movLr || popOne;
    }
    return c;
}

// Thumb instructions that ignore the IT hint: they carry their own condition, may not stand
// in an IT block, or run unconditionally inside one.
bool IgnoresItHint(const CInsn& insn)
{
    return IsConditional(insn.Arm()) ||
           IsOneOf(insn->id, {ARM_INS_IT, ARM_INS_CBZ, ARM_INS_CBNZ, ARM_INS_BKPT, ARM_INS_UDF});
}

// Returns the length of the instruction in bytes, not of the text. The buffer must have been
// checked already, as Disassemble does.
int WriteText(char* sText, U32 size, const CInsn& insn, U32 addr, U32 instSet, const U8* pBytes)
{
    std::string text = CTextBuilder(insn, addr, instSet, pBytes).Build();
    UTIL_strncpy(sText, text.c_str(), size);
    return insn->size;
}

} // namespace

int CDisassembler::Disassemble(char* sText, U32 size, const U8* pBytes, U32 numBytes, U32 addr, U32 instSet,
                               U8 itHint)
{
    // Emptied before any other check, so that every failure with a usable buffer leaves an empty
    // string.
    if (sText && size) sText[0] = 0;
    if (!sText || size == 0 || !pBytes) return 0;
    CInsn insn;
    if (!DecodeInst(&insn, pBytes, numBytes, addr, instSet)) return 0;
    // Inside an IT block the condition shows in the mnemonic: decode the instruction again
    // behind a one-instruction IT of that condition.
    U32 cond = U32(itHint) >> 1;
    // The instruction was decoded alone first, because its kind decides whether the hint applies.
    // Condition 15 does not exist, so such a hint is ignored.
    if (instSet == TARVO_INST_SET_THUMB && (itHint & 1) && cond < 15 && !IgnoresItHint(insn)) {
        CInsn inIt;
        // Mask 8 in the low bits makes the IT cover one instruction, and the condition goes into
        // bits 4 to 7: hint 3 is condition 1 (NE) and gives 0xBF18. If this decoding fails or
        // differs in length, the first one is used.
        if (DecodeInst(&inIt, pBytes, numBytes, addr, instSet, U16(0xBF08 | (cond << 4))) &&
            inIt->size == insn->size)
            return WriteText(sText, size, inIt, addr, instSet, pBytes);
    }
    return WriteText(sText, size, insn, addr, instSet, pBytes);
}

bool CDisassembler::LoadDecoder()
{
    return LoadCapstoneLibrary();
}

int CDisassembler::Decode(TARVO_DECODE_RESULT* pResult, const U8* pBytes, U32 numBytes, U32 addr, U32 instSet)
{
    if (!pResult || !pBytes) return 0;
    // Cleared before decoding, so a failure leaves size 0 and no flags.
    memset(pResult, 0, sizeof(*pResult));
    CInsn insn;
    if (!DecodeInst(&insn, pBytes, numBytes, addr, instSet)) return 0;
    INST_CLASS c = Classify(insn);
    pResult->u8Size = U8(insn->size);
    pResult->abFlags[TARVO_DECODE_FLAG_CALL] = c.call;
    pResult->abFlags[TARVO_DECODE_FLAG_BRANCH] = c.branch;
    pResult->abFlags[TARVO_DECODE_FLAG_INDIRECT] = c.indirect;
    pResult->abFlags[TARVO_DECODE_FLAG_RETURN] = c.ret;
    if (insn->id == ARM_INS_IT) {
        pResult->u8IT = pBytes[0]; // the encoding's low byte: first condition, mask
    } else {
        // An IT instruction does not get here, so its condition is not reported as its own.
        pResult->u8IsCond = IsConditional(insn.Arm());
    }
    return insn->size;
}
