// ARM and Thumb instruction analysis from opcodes.

#include "elf/ArmInst.h"

#include "elf/ELF_Internal.h"

#include <algorithm>

namespace {

// The limit is in bytes and keeps the walk in ICACHE_RangeHasNoBranch bounded; a range of exactly
// this length is still scanned.
constexpr U32 kMaxScanRange = 1000000;

// The XOR flips the sign bit and the subtraction carries it through the upper bits. With signBit
// 8, 0x1FC becomes 0xFC, and minus 0x100 gives -4. Bits of value above signBit must be zero.
I32 SignExtend(U32 value, int signBit)
{
    const U32 m = 1u << signBit;
    return I32((value ^ m) - m);
}

// The range excludes its end, so the initial 0 and 0 hold no address. The mode goes to
// ICACHE_GetExecRange whatever the answer will be, and callers go on using it as their last resort
// when addr lies outside.
bool InExecRange(U32 addr, U32* mode)
{
    U32 start = 0, end = 0;
    ICACHE_GetExecRange(mode, &start, &end);
    return start <= addr && addr < end;
}

// The Thumb-2 size of the halfword at addr; 0 when it cannot be read.
U32 Thumb2SizeAt(U32 addr)
{
    const I64 hw = ICACHE_ReadOpcodeBytes(addr, 2);
    return hw < 0 ? 0 : ICACHE_Thumb2Size(U32(hw));
}

// A size field of zero marks an entry that has not been decoded; its mode bits must not be used
// then.
bool IsDecoded(U64 info)
{
    return (info & ICACHE_INFO_SIZE_MASK) != 0;
}

// The condition in bits 31-28 is ignored. Bits 7-4 tell the members apart: 1 is BX, 2 is BXJ, 3 is
// BLX with a register.
bool IsArmRegisterBranchGroup(U32 v)
{
    return (v & 0x0FF00000) == 0x01200000;
}

} // namespace

// The image is looked up by link address, so a load address is translated first when the program
// has relocations.
I64 ICACHE_ReadImage(U32 addr, U32 size)
{
    const U32 link = _HasRelocations() ? ELF_LoadToLinkAddr(addr, 1, 0) : addr;
    return ELF_ReadImageValue(link, size);
}

// The result is 64 bits wide so that -1 for a failure stays distinct from an opcode of 0xFFFFFFFF.
I64 ICACHE_ReadOpcodeBytes(I64 addr, U32 n)
{
    if (addr < 0 || addr > 0xFFFFFFFFll) return -1;
    return ICACHE_ReadMemory(U32(addr), n);
}

// A 32-bit Thumb instruction comes back with its first half on top: halves 0xF000 and 0xF801 give
// 0xF000F801. A 16-bit one stays below 0x10000. The classifiers taking a mode and a value expect
// the opposite order, with the first half in the low bits.
I64 ICACHE_ReadOpcode(I64 addr)
{
    if (addr < 0) return -1;
    if (ICACHE_GetInstMode(addr) == ICACHE_MODE_ARM) return ICACHE_ReadOpcodeBytes(addr, 4);
    const I64 hw1 = ICACHE_ReadOpcodeBytes(addr, 2);
    if (hw1 < 0 || ICACHE_GetInstSize(addr) != 4) return hw1;
    const I64 hw2 = ICACHE_ReadOpcodeBytes(addr + 2, 2);
    return hw2 < 0 ? -1 : (hw1 << 16) | hw2;
}

// The cached entry wins; only an address without a decoded entry goes through ICACHE_DecodeMode.
U32 ICACHE_GetInstMode(I64 addr)
{
    if (addr < 0) return 0;
    const U64 info = ICACHE_GetEntryInfo(U32(addr));
    if (IsDecoded(info)) return U32(info >> ICACHE_INFO_MODE_SHIFT) & 3;
    return ICACHE_DecodeMode(addr);
}

// The execution range decides first, then the code type of the address, and last the mode left by
// the range query.
U32 ICACHE_DecodeMode(I64 addr)
{
    if (ICACHE_GetThumbKind() == ICACHE_THUMB_NONE) return ICACHE_MODE_ARM;
    U32 mode = ICACHE_MODE_THUMB;
    if (addr >= 0 && InExecRange(U32(addr), &mode)) return mode;
    if (addr >= 0) {
        const U32 type = ICACHE_GetCodeType(U32(addr));
        if (type == ICACHE_MODE_ARM || type == ICACHE_MODE_THUMB) return type;
    }
    return mode;
}

U32 ICACHE_GetInstSize(I64 addr)
{
    if (addr < 0) return 0;
    const U64 info = ICACHE_GetEntryInfo(U32(addr));
    if (IsDecoded(info)) return U32(info & ICACHE_INFO_SIZE_MASK);
    return ICACHE_DecodeSize(addr);
}

// The first halfword alone decides: 32-bit instructions have the top three bits set and bits 12-11
// not both zero. So 0xE7FE (a short branch) gives 2, while 0xE8BD and 0xF000 give 4.
U32 ICACHE_Thumb2Size(U32 hw1)
{
    return (hw1 & 0xE000) == 0xE000 && (hw1 & 0x1800) != 0 ? 4 : 2;
}

U32 ICACHE_DecodeSize(I64 addr)
{
    if (addr < 0) return 0;
    const U32 a = U32(addr);
    const U32 kind = ICACHE_GetThumbKind();
    if (kind == ICACHE_THUMB_NONE) return 4;
    // A read that fails inside the execution range or a Thumb block falls through to the rules
    // that follow, which end in the mode of the core.
    U32 mode = ICACHE_MODE_THUMB;
    if (InExecRange(a, &mode)) {
        if (mode == ICACHE_MODE_ARM) return 4;
        if (kind == ICACHE_THUMB_16) return 2;
        if (const U32 size = Thumb2SizeAt(a)) return size;
    }
    const U32 type = ICACHE_GetCodeType(a);
    if (type == ICACHE_MODE_ARM) return 4;
    if (type == ICACHE_MODE_THUMB) {
        if (kind == ICACHE_THUMB_16) return 2;
        if (const U32 size = Thumb2SizeAt(a)) return size;
    }
    if (mode == ICACHE_MODE_ARM) return 4;
    if (kind == ICACHE_THUMB_2) {
        const U32 size = Thumb2SizeAt(a);
        // An unreadable halfword counts as 2 bytes, so the size is never 0 for a non-negative
        // address.
        return size ? size : 2;
    }
    return 2;
}

U32 ICACHE_ClipInstSize(I64 addr, U32 size)
{
    if (size != 4 || addr < 0) return size;
    const U32 a = U32(addr);
    // An image entry that starts inside the instruction cuts it.
    const U32 link = _HasRelocations() ? ELF_LoadToLinkAddr(a, 1, 0) : a;
    for (U32 i = 0; i < _GetImageCnt(); i++) {
        const U32 start = _GetImageEntryStart(i);
        // An entry starting exactly at the instruction does not cut it; one at link + 2 does. The
        // 64-bit sum keeps the test right where link + 4 would wrap at the top of the address
        // space.
        if (start > link && U64(start) < U64(link) + 4) return 2;
    }
    const ELF_SYM_EXTENT extent = ELF_GetSymExtent();
    if (extent.lo <= a && a < extent.hi && ICACHE_GetCodeType(a + 4) != ICACHE_GetCodeType(a)) return 2;
    return size;
}

// Gives 0 for an empty list or a null addrs.
U32 ICACHE_GetMaxInstSize(U32 n, const U32* addrs)
{
    U32 maxSize = 0;
    for (U32 i = 0; addrs && i < n; i++) {
        const U32 size = ICACHE_GetInstSize(addrs[i]);
        if (size > maxSize) maxSize = size;
    }
    return maxSize;
}

bool ICACHE_IsCodeAddr(I64 addr)
{
    if (addr < 0) return false;
    // The entry first: it is read without a lock, the code type under the program's.
    return IsDecoded(ICACHE_GetEntryInfo(U32(addr))) && ICACHE_GetCodeType(U32(addr)) != 4;
}

// Remembers the last answer on code or data so that a walk over rising addresses seldom asks for
// the code type. The remembered answer is not checked again, so an object must not outlive a
// change of the code types.
bool CCodeAddrTest::IsCode(I64 addr)
{
    if (addr < 0 || !IsDecoded(ICACHE_GetEntryInfo(U32(addr)))) return false;
    if (U64(addr) < m_start || U64(addr) >= m_end) {
        // The span is kept from the queried address, not from its real start; a lower address in
        // the same span asks again.
        m_start = U64(addr);
        m_data = ICACHE_GetCodeTypeSpan(U32(addr), &m_end) == 4;
    }
    return !m_data;
}

// On a core with 16-bit Thumb only, a BL is sized as two separate 2-byte instructions; this
// recognizes the first, 0xF000 to 0xF7FF. The test for hw above 0 also rejects a failed read.
bool ICACHE_IsThumbBLPrefix(I64 addr)
{
    if (addr < 0 || ICACHE_GetThumbKind() != ICACHE_THUMB_16) return false;
    const U32 type = ICACHE_GetCodeType(U32(addr));
    if (type == ICACHE_MODE_ARM || type == 4) return false;
    const I64 hw = ICACHE_ReadOpcodeBytes(addr, 2);
    return hw > 0 && (hw & 0xF800) == 0xF000;
}

// ---------------------------------------------------------------------------------------------
// Classification of one opcode value

bool ICACHE_IsCallOpcode(U32 mode, U32 v)
{
    if (mode == ICACHE_MODE_ARM) {
        // BL (any condition), BLX with immediate, BLX with a register. BX and BXJ of the same
        // register-branch group are no calls: BX LR is the usual return.
        return ((v >> 24) & 0xF) == 0xB || (v >> 25) == 0x7D ||
               (IsArmRegisterBranchGroup(v) && ((v >> 4) & 0xF) == 3);
    }
    const U32 hw1 = v & 0xFFFF, hw2 = v >> 16;
    // Bit 12 of the second half is left open, so both BL and BLX with immediate match. 0x4780 to
    // 0x47FF is BLX with a register.
    return ((hw1 & 0xF800) == 0xF000 && (hw2 & 0xC000) == 0xC000) || (hw1 & 0xFF80) == 0x4780;
}

bool ICACHE_IsBranchOpcode(U32 mode, U32 v)
{
    if (mode == ICACHE_MODE_ARM) return (v & 0x0F000000) == 0x0A000000;
    return ICACHE_IsThumbBranchOpcode(v & 0xFFFF, v >> 16);
}

bool ICACHE_IsBranchExchangeOpcode(U32 mode, U32 v)
{
    if (mode == ICACHE_MODE_ARM) {
        const U32 op = (v >> 4) & 0xF;
        return IsArmRegisterBranchGroup(v) && (op == 1 || op == 2);
    }
    const U32 hw1 = v & 0xFFFF, hw2 = v >> 16;
    // 0x8E covers BX (0x4700 to 0x477F) and 0x8F covers BLX with a register, so that Thumb call
    // also counts here, while its ARM form does not. The last term is BXJ.
    return (hw1 >> 7) == 0x8E || (hw1 >> 7) == 0x8F || ((hw1 & 0xFFF0) == 0xF3C0 && (hw2 & 0xC000) == 0x8000);
}

bool ICACHE_IsBxLrOpcode(U32 mode, U32 v)
{
    if (mode == ICACHE_MODE_ARM) return ICACHE_IsBranchExchangeOpcode(mode, v) && (v & 0xF) == 14;
    const U32 hw1 = v & 0xFFFF;
    return ((hw1 >> 7) == 0x8E || (hw1 >> 7) == 0x8F) && (hw1 & 0x78) == 0x70;
}

// ARM has two encodings: the load-multiple from SP with PC (bit 15) in its list, such as
// 0xE8BD8010, and the single load LDR PC, [SP], #4, which is 0xE49DF004. The condition is ignored.
bool ICACHE_IsPopPCOpcode(U32 mode, U32 v)
{
    if (mode == ICACHE_MODE_ARM) {
        const U32 op = (v >> 16) & 0xFFF;
        return (op == 0x8BD && (v & 0x8000) != 0) ||
               (op == 0x49D && (v & 0xFFF) == 4 && ((v >> 12) & 0xF) == 15);
    }
    return ICACHE_IsThumbPopPC(v & 0xFFFF, v >> 16);
}

// A match does not promise a target: the 0xBxxx and 0xE8Dx groups have no offset that
// ICACHE_DecodeThumbBranchOffset computes.
bool ICACHE_IsThumbBranchOpcode(U32 hw1, U32 hw2)
{
    hw1 &= 0xFFFF;
    hw2 &= 0xFFFF;
    return (hw1 >> 12) == 0xD || (hw1 >> 11) == 0x1C || ((hw1 >> 11) == 0x1E && (hw2 & 0xC000) == 0x8000) ||
           (hw1 >> 12) == 0xB || (hw1 & 0xFFF0) == 0xE8D0;
}

bool ICACHE_IsThumbPopPC(U32 hw1, U32 hw2)
{
    hw1 &= 0xFFFF;
    hw2 &= 0xFFFF;
    if ((hw1 & 0xFE00) == 0xBC00) return (hw1 & 0x100) != 0;
    if (hw1 == 0xE8BD) return (hw2 & 0x8000) != 0;
    // LDR Rt, [SP], #4: bits 11-0 of the second half are 1 P U W and the 8-bit offset.
    if (hw1 == 0xF85D && (hw2 & 0xFFF) == 0xB04) return (hw2 >> 12) == 15;
    return false;
}

// Returns 0 on success and 1 when the halves hold no known offset, leaving *offset untouched. The
// offset counts from the instruction's address plus 4: 0xE7FE gives 0xFFC, sign-extended to -4, a
// branch to itself. A null offset is allowed.
int ICACHE_DecodeThumbBranchOffset(U32 hw1, U32 hw2, I32* offset)
{
    hw1 &= 0xFFFF;
    hw2 &= 0xFFFF;
    I32 result = 0;
    if ((hw1 & 0xF000) == 0xD000) {
        result = SignExtend((hw1 & 0xFF) << 1, 8);
    } else if ((hw1 >> 11) == 0x1C) {
        result = SignExtend((hw1 & 0x7FF) << 1, 11);
    } else if ((hw1 >> 11) == 0x1E && (hw2 & 0xC000) == 0x8000) {
        const U32 s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1, imm11 = hw2 & 0x7FF;
        // Bit 12 clear is the conditional form: J2 and J1 are offset bits 19 and 18 as they stand,
        // and the reach is 1 MB either way.
        if ((hw2 & 0x1000) == 0) {
            result =
                SignExtend((s << 20) | (j2 << 19) | (j1 << 18) | ((hw1 & 0x3F) << 12) | (imm11 << 1), 20);
        } else {
            // The unconditional form stores its two upper offset bits combined with the sign. For
            // 0xF7FF 0xBFFE, s, j1 and j2 are 1, so i1 and i2 are 1 and the offset is -4.
            const U32 i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
            result =
                SignExtend((s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FF) << 12) | (imm11 << 1), 24);
        }
    } else {
        return 1;
    }
    if (offset) *offset = result;
    return 0;
}

// Gives -1 for anything without an encoded target; the 64-bit result keeps that apart from address
// 0xFFFFFFFF.
I64 ICACHE_GetBranchTargetOpcode(U32 mode, U32 addr, U32 v)
{
    if (mode == ICACHE_MODE_ARM) {
        if (((v >> 25) & 7) != 5) return -1;
        // PC reads as the instruction's address plus 8 in ARM state. 0xEAFFFFFE at 0x8000 holds -2
        // words, so the target is 0x8000 + 8 - 8 = 0x8000.
        U32 target = addr + 8 + U32(SignExtend(v & 0xFFFFFF, 23)) * 4;
        // BLX with immediate switches to Thumb, whose targets may lie on a halfword; bit 24
        // supplies that extra 2.
        if ((v >> 28) == 0xF && (v & 0x01000000) != 0) target += 2;
        return target;
    }
    const U32 hw1 = v & 0xFFFF, hw2 = v >> 16;
    if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0xC000) == 0xC000) {
        const U32 s = (hw1 >> 10) & 1, i1 = ~(((hw2 >> 13) & 1) ^ s) & 1, i2 = ~(((hw2 >> 11) & 1) ^ s) & 1;
        const I32 offset = SignExtend(
            (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FF) << 12) | ((hw2 & 0x7FF) << 1), 24);
        return (addr + 4 + U32(offset)) & ~1u;
    }
    // BLX with a register takes its target from the register, which the opcode cannot tell.
    if ((hw1 & 0xFF80) == 0x4780) return -1;
    I32 offset = 0;
    if (ICACHE_IsThumbBranchOpcode(hw1, hw2) && ICACHE_DecodeThumbBranchOffset(hw1, hw2, &offset) == 0)
        return U32(addr + 4 + U32(offset));
    return -1;
}

// Expects a value laid out as by ICACHE_ReadOpcode, where only 16-bit instructions are below
// 0x10000. Examples that match are 0xEF123456 (ARM SVC), 0xDFAB (Thumb SVC) and 0xBEAB (BKPT).
bool ICACHE_IsSemihostingTrapOpcode(U32 v)
{
    const bool number = (v & 0xFF) == 0xAB || (v & 0xFFFFFF) == 0x123456;
    const bool svc = (v & 0xFF000000) == 0xEF000000 || (v < 0x10000 && (v & 0xFF00) == 0xDF00);
    if (number && svc) return true;
    return v < 0x10000 && (v & 0xFF) == 0xAB && (v & 0xFF00) == 0xBE00;
}

// ---------------------------------------------------------------------------------------------
// Classification at an address

namespace {

// The 4-byte value and instruction set at addr; false when the bytes cannot be read.
bool ReadForClass(I64 addr, U32* mode, U32* v)
{
    // Four bytes are read whatever the instruction's size, because the Thumb tests need the second
    // half in the upper 16 bits.
    const I64 value = ICACHE_ReadOpcodeBytes(addr, 4);
    if (value < 0) return false;
    *v = U32(value);
    *mode = ICACHE_GetInstMode(addr);
    return true;
}

// An unreadable address answers false, the same as an instruction that fails the test; a caller
// that must tell them apart has to read the opcode itself.
template <class Test> bool Classify(I64 addr, Test test)
{
    U32 mode = 0, v = 0;
    return ReadForClass(addr, &mode, &v) && test(mode, v);
}

} // namespace

bool ICACHE_IsCall(I64 addr)
{
    return Classify(addr, ICACHE_IsCallOpcode);
}

bool ICACHE_IsBranch(I64 addr)
{
    return Classify(addr, ICACHE_IsBranchOpcode);
}

bool ICACHE_IsBranchExchange(I64 addr)
{
    return Classify(addr, ICACHE_IsBranchExchangeOpcode);
}

bool ICACHE_IsBxLr(I64 addr)
{
    return Classify(addr, ICACHE_IsBxLrOpcode);
}

bool ICACHE_IsPopPC(I64 addr)
{
    return Classify(addr, ICACHE_IsPopPCOpcode);
}

I64 ICACHE_GetBranchTarget(I64 addr)
{
    U32 mode = 0, v = 0;
    if (!ReadForClass(addr, &mode, &v)) return -1;
    return ICACHE_GetBranchTargetOpcode(mode, U32(addr), v);
}

bool ICACHE_IsSemihostingTrap(I64 addr)
{
    // Classify would not do here: its value carries the following halfword above a 16-bit trap,
    // which would then fail the tests for a value below 0x10000.
    const I64 v = ICACHE_ReadOpcode(addr);
    return v >= 0 && ICACHE_IsSemihostingTrapOpcode(U32(v));
}

// The range excludes hi, and an empty one gives true. BL does not count as a branch here.
bool ICACHE_RangeHasNoBranch(I64 lo, I64 hi)
{
    if (lo < 0 || hi < 0) return false;
    // Bit 0 may carry the Thumb state and is no part of the address.
    lo &= ~1ll;
    hi &= ~1ll;
    // A range this long is no stepping range: it is not scanned, and may hold a branch.
    if (hi - lo > kMaxScanRange) return false;
    // Walked instruction by instruction from lo, an instruction start: the sizes come from the
    // cache where it has decoded the code and from the opcodes elsewhere, so code the cache has
    // not seen is read, not passed over. Data inside the range is skipped; code that cannot be
    // read may hold a branch.
    for (I64 a = lo; a < hi;) {
        if (ICACHE_GetCodeType(U32(a)) == 4) {
            a += 2;
            continue;
        }
        // This must come before the tests below, which answer false for unreadable code and would
        // let it pass as free of branches.
        if (ICACHE_ReadOpcode(a) < 0) return false;
        if (ICACHE_IsBranch(a) || ICACHE_IsBranchExchange(a) || ICACHE_IsSemihostingTrap(a) ||
            ICACHE_IsPopPC(a))
            return false;
        // The minimum of 2 keeps the walk moving even for a size of 0.
        a += std::max<U32>(ICACHE_GetInstSize(a), 2);
    }
    return true;
}
