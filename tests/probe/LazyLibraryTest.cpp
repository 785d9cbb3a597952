// The CPU emulator's and the disassembler's libraries load at their first use, not with the
// program, and calls reach them with their arguments intact. Each suite runs in a process of its
// own, so nothing in this one has used either library before the test.
#include "probe/disasm/Disassembler.h"

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

// The emulator library's functions that the simulated target stands in for.
extern "C" void* page_collection_lock_arm(void* uc, uint64_t start, uint64_t end);
extern "C" void page_collection_unlock_arm(void* set);
extern "C" void* tb_gen_code_arm(void* cpu, uint32_t pc, uint32_t csBase, uint32_t flags, int cflags);
extern "C" void tlb_set_page_with_attrs_arm(void* cpu, uint32_t vaddr, uint64_t paddr, uint32_t attrs,
                                            int prot, int mmuIdx, uint32_t size);

namespace {

bool IsLoaded(const std::string& fileName)
{
    void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

const std::string kEmulator = "libunicorn.so." + std::to_string(UC_API_MAJOR);
const std::string kDisassembler = "libcapstone.so." + std::to_string(CS_API_MAJOR);

} // namespace

TEST(LazyLibrary, EmulatorAndDisassemblerLoadAtFirstUse)
{
    EXPECT_FALSE(IsLoaded(kEmulator));
    EXPECT_FALSE(IsLoaded(kDisassembler));

    // The first instruction decoded loads the disassembler only.
    const U8 bx[] = {0x70, 0x47}; // BX LR
    char text[64] = {};
    EXPECT_EQ(CDisassembler::Disassemble(text, sizeof(text), bx, 2, 0x100, TARVO_INST_SET_THUMB, 0), 2);
    EXPECT_STREQ(text, "BX LR");
    EXPECT_TRUE(IsLoaded(kDisassembler));
    EXPECT_FALSE(IsLoaded(kEmulator));

    // The first engine loads the emulator; controls pass their arguments on (written, read back).
    uc_engine* uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), UC_ERR_OK);
    EXPECT_TRUE(IsLoaded(kEmulator));
#if ZELVO_EMULATOR_STAND_INS
    // The library binds the functions of its page-lock set, its translation and its page table
    // set-up to the program's stand-ins, which the program exports ahead of the library's own.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "page_collection_lock_arm"),
              reinterpret_cast<void*>(&page_collection_lock_arm));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "page_collection_unlock_arm"),
              reinterpret_cast<void*>(&page_collection_unlock_arm));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "tb_gen_code_arm"), reinterpret_cast<void*>(&tb_gen_code_arm));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "tlb_set_page_with_attrs_arm"),
              reinterpret_cast<void*>(&tlb_set_page_with_attrs_arm));
#endif
    EXPECT_EQ(uc_ctl_exits_enable(uc), UC_ERR_OK);
    uint64_t exits[2] = {0x1000, 0x2000};
    EXPECT_EQ(uc_ctl_set_exits(uc, exits, 2), UC_ERR_OK);
    size_t count = 0;
    EXPECT_EQ(uc_ctl_get_exits_cnt(uc, &count), UC_ERR_OK);
    EXPECT_EQ(count, 2u);
    uint64_t read[2] = {};
    EXPECT_EQ(uc_ctl_get_exits(uc, read, 2), UC_ERR_OK);
    EXPECT_EQ(read[0], 0x1000u);
    EXPECT_EQ(read[1], 0x2000u);
    // A hook kind that would need more arguments is refused rather than passed on without them.
    uc_hook hook = 0;
    EXPECT_EQ(uc_hook_add(uc, &hook, UC_HOOK_INSN, nullptr, nullptr, 1, 0, 0), UC_ERR_HOOK);
    EXPECT_EQ(uc_close(uc), UC_ERR_OK);
}

// A suite of its own, so a process of its own: the program file's opener thread loads the
// decoder ahead of the first instruction, which the GUI thread decodes.
TEST(LazyDecoder, LoadsWithoutDecoding)
{
    EXPECT_FALSE(IsLoaded(kDisassembler));
    EXPECT_TRUE(CDisassembler::LoadDecoder());
    EXPECT_TRUE(IsLoaded(kDisassembler));
    EXPECT_TRUE(CDisassembler::LoadDecoder());
    EXPECT_FALSE(IsLoaded(kEmulator));
}
