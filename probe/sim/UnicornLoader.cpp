// The CPU emulator's library is loaded when the simulated target first opens an engine, not with
// the program: it is large (some 80,000 relocations and the set-up of every architecture it
// emulates), and binding it cost some 30 ms of every start. These functions stand in for the
// library's own under the same names; uc_open loads the library (once, on whichever thread calls
// it first) and every call is passed on to the library's function. Every other function takes an
// engine, which only a successful uc_open gives, so the library is loaded by then.
#include "probe/LazyLibrary.h"
#include "probe/sim/CodePages.h"

#include <unicorn/unicorn.h>

#include <cstdarg>
#include <cstdint>

namespace {

#define ZELVO_UNICORN_STRING2(x) #x
#define ZELVO_UNICORN_STRING(x) ZELVO_UNICORN_STRING2(x)

// The library's file, by the major version the build's header describes.
CLazyLibrary g_unicornLibrary("libunicorn.so." ZELVO_UNICORN_STRING(UC_API_MAJOR),
                              "simulated target's CPU emulator");

struct UNICORN_API
{
    decltype(&::uc_open) open = nullptr;
    decltype(&::uc_close) close = nullptr;
    decltype(&::uc_context_alloc) contextAlloc = nullptr;
    decltype(&::uc_context_free) contextFree = nullptr;
    decltype(&::uc_context_restore) contextRestore = nullptr;
    decltype(&::uc_context_save) contextSave = nullptr;
    decltype(&::uc_context_size) contextSize = nullptr;
    decltype(&::uc_ctl) ctl = nullptr;
    decltype(&::uc_emu_start) emuStart = nullptr;
    decltype(&::uc_emu_stop) emuStop = nullptr;
    decltype(&::uc_hook_add) hookAdd = nullptr;
    decltype(&::uc_hook_del) hookDel = nullptr;
    decltype(&::uc_mem_map) memMap = nullptr;
    decltype(&::uc_mem_map_ptr) memMapPtr = nullptr;
    decltype(&::uc_mem_protect) memProtect = nullptr;
    decltype(&::uc_mmio_map) mmioMap = nullptr;
    decltype(&::uc_reg_read) regRead = nullptr;
    decltype(&::uc_reg_write) regWrite = nullptr;
};

UNICORN_API g_unicorn;

// The library's own functions behind the stand-ins below (for its 32-bit ARM engines: addresses are
// 32 bits, the memory attributes a word); and two it offers for its page table of the running core.
struct UNICORN_INNER
{
    void* (*tbGenCode)(void* cpu, std::uint32_t pc, std::uint32_t csBase, std::uint32_t flags,
                       int cflags) = nullptr;
    void (*tlbSetPageWithAttrs)(void* cpu, std::uint32_t vaddr, std::uint64_t paddr, std::uint32_t attrs,
                                int prot, int mmuIdx, std::uint32_t size) = nullptr;
    void (*tlbSetDirty)(void* cpu, std::uint32_t vaddr) = nullptr;
    void (*tlbFlushPage)(void* cpu, std::uint32_t addr) = nullptr;
};

UNICORN_INNER g_inner;
constexpr int kPageWrite = 2; // the library's write permission of a page

#if ZELVO_EMULATOR_STAND_INS
// The stand-ins below are exported (see probe/CMakeLists.txt) and take the library's inner
// functions: a library of another release than the one built against is not used at all, since
// its inner functions may take other arguments.
bool BindInner(void* library)
{
    const auto bind = [library](const char* name, auto* function) {
        return CLazyLibrary::Bind(library, name, function);
    };
    unsigned (*version)(unsigned*, unsigned*) = nullptr;
    constexpr unsigned kBuiltAgainst = (UC_API_MAJOR << 24) | (UC_API_MINOR << 16) | (UC_API_PATCH << 8);
    return bind("uc_version", &version) && (version(nullptr, nullptr) & ~0xFFu) == kBuiltAgainst &&
           bind("tb_gen_code_arm", &g_inner.tbGenCode) &&
           bind("tlb_set_page_with_attrs_arm", &g_inner.tlbSetPageWithAttrs) &&
           bind("tlb_set_dirty_arm", &g_inner.tlbSetDirty) &&
           bind("tlb_flush_page_arm", &g_inner.tlbFlushPage);
}
#else
bool BindInner(void*)
{
    return true;
}
#endif

bool BindUnicorn(void* library)
{
    const auto bind = [library](const char* name, auto* function) {
        return CLazyLibrary::Bind(library, name, function);
    };
    return bind("uc_open", &g_unicorn.open) && bind("uc_close", &g_unicorn.close) &&
           bind("uc_context_alloc", &g_unicorn.contextAlloc) &&
           bind("uc_context_free", &g_unicorn.contextFree) &&
           bind("uc_context_restore", &g_unicorn.contextRestore) &&
           bind("uc_context_save", &g_unicorn.contextSave) &&
           bind("uc_context_size", &g_unicorn.contextSize) && bind("uc_ctl", &g_unicorn.ctl) &&
           bind("uc_emu_start", &g_unicorn.emuStart) && bind("uc_emu_stop", &g_unicorn.emuStop) &&
           bind("uc_hook_add", &g_unicorn.hookAdd) && bind("uc_hook_del", &g_unicorn.hookDel) &&
           bind("uc_mem_map", &g_unicorn.memMap) && bind("uc_mem_map_ptr", &g_unicorn.memMapPtr) &&
           bind("uc_mem_protect", &g_unicorn.memProtect) && bind("uc_mmio_map", &g_unicorn.mmioMap) &&
           bind("uc_reg_read", &g_unicorn.regRead) && bind("uc_reg_write", &g_unicorn.regWrite) &&
           BindInner(library);
}

} // namespace

extern "C" {

uc_err uc_open(uc_arch arch, uc_mode mode, uc_engine** uc)
{
    if (!g_unicornLibrary.Load(BindUnicorn)) {
        if (uc != nullptr) *uc = nullptr;
        return UC_ERR_HANDLE;
    }
    return g_unicorn.open(arch, mode, uc);
}

uc_err uc_close(uc_engine* uc)
{
    return g_unicorn.close(uc);
}

uc_err uc_context_alloc(uc_engine* uc, uc_context** context)
{
    return g_unicorn.contextAlloc(uc, context);
}

uc_err uc_context_free(uc_context* context)
{
    return g_unicorn.contextFree(context);
}

uc_err uc_context_restore(uc_engine* uc, uc_context* context)
{
    return g_unicorn.contextRestore(uc, context);
}

uc_err uc_context_save(uc_engine* uc, uc_context* context)
{
    return g_unicorn.contextSave(uc, context);
}

size_t uc_context_size(uc_engine* uc)
{
    return g_unicorn.contextSize(uc);
}

// A control's arguments are integers and pointers, as many as its code says (bits 26 to 29):
// passed on as 64-bit words, which is how the library reads each of them back.
uc_err uc_ctl(uc_engine* uc, uc_control_type control, ...)
{
    const int count = int((unsigned(control) >> 26) & 0xF);
    std::uint64_t a[4] = {};
    va_list args;
    va_start(args, control);
    for (int i = 0; i < count && i < 4; ++i)
        a[i] = va_arg(args, std::uint64_t);
    va_end(args);
    switch (count) {
    case 0:
        return g_unicorn.ctl(uc, control);
    case 1:
        return g_unicorn.ctl(uc, control, a[0]);
    case 2:
        return g_unicorn.ctl(uc, control, a[0], a[1]);
    case 3:
        return g_unicorn.ctl(uc, control, a[0], a[1], a[2]);
    case 4:
        return g_unicorn.ctl(uc, control, a[0], a[1], a[2], a[3]);
    default:
        return UC_ERR_ARG;
    }
}

uc_err uc_emu_start(uc_engine* uc, uint64_t begin, uint64_t until, uint64_t timeout, size_t count)
{
    return g_unicorn.emuStart(uc, begin, until, timeout, count);
}

uc_err uc_emu_stop(uc_engine* uc)
{
    return g_unicorn.emuStop(uc);
}

// The hooks the simulated target adds take no further arguments (those are for instruction and
// opcode hooks only): such a hook is refused.
uc_err uc_hook_add(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data, uint64_t begin,
                   uint64_t end, ...)
{
    if ((type & (UC_HOOK_INSN | UC_HOOK_TCG_OPCODE)) != 0) return UC_ERR_HOOK;
    return g_unicorn.hookAdd(uc, hh, type, callback, user_data, begin, end);
}

uc_err uc_hook_del(uc_engine* uc, uc_hook hh)
{
    return g_unicorn.hookDel(uc, hh);
}

uc_err uc_mem_map(uc_engine* uc, uint64_t address, size_t size, uint32_t perms)
{
    return g_unicorn.memMap(uc, address, size, perms);
}

uc_err uc_mem_map_ptr(uc_engine* uc, uint64_t address, size_t size, uint32_t perms, void* ptr)
{
    return g_unicorn.memMapPtr(uc, address, size, perms, ptr);
}

uc_err uc_mem_protect(uc_engine* uc, uint64_t address, size_t size, uint32_t perms)
{
    return g_unicorn.memProtect(uc, address, size, perms);
}

uc_err uc_mmio_map(uc_engine* uc, uint64_t address, size_t size, uc_cb_mmio_read_t read_cb,
                   void* user_data_read, uc_cb_mmio_write_t write_cb, void* user_data_write)
{
    return g_unicorn.mmioMap(uc, address, size, read_cb, user_data_read, write_cb, user_data_write);
}

uc_err uc_reg_read(uc_engine* uc, int regid, void* value)
{
    return g_unicorn.regRead(uc, regid, value);
}

uc_err uc_reg_write(uc_engine* uc, int regid, const void* value)
{
    return g_unicorn.regWrite(uc, regid, value);
}

// Every store the emulated core makes into RAM passes the library's check for translated code on
// its page, which first gathers the pages concerned into a set of page locks: a tree allocated and
// freed per store. The library's page locks do nothing, so the set serves nothing but its own
// unlocking; for the ARM cores (the only ones this program runs) the check never reads it. The
// library looks both functions up among the loaded programs' symbols before its own (the program
// exports them, see probe/CMakeLists.txt): these stand-ins build no set, as the library's later
// versions do themselves.
void* page_collection_lock_arm(void* uc, uint64_t start, uint64_t end)
{
    return nullptr;
}

void page_collection_unlock_arm(void* set) {}

// Code is about to be translated at pc for the core: its page and the next (a block ends within
// two) join the current engine's code pages before, and the page table's entries of a page that
// joins go, so that the engine checks stores to it from now on (see CCodePages).
void* tb_gen_code_arm(void* cpu, std::uint32_t pc, std::uint32_t csBase, std::uint32_t flags, int cflags)
{
    CCodePages* pages = CCodePages::Current();
    if (pages && pages->Ready()) {
        const std::uint32_t first = pc & ~(pages->PageSize() - 1);
        for (std::uint32_t page : {first, first + pages->PageSize()}) {
            if (pages->Add(page)) g_inner.tlbFlushPage(cpu, page);
        }
    }
    return g_inner.tbGenCode(cpu, pc, csBase, flags, cflags);
}

// The library marks every writable RAM page to have each store checked for translated code on it:
// a page of the current engine without code is unmarked at once, which its own function for a page
// whose code was checked does. An entry with other marks (a watchpoint, a partial page) keeps them;
// one whose size is not the page size the set counts in is left as it is.
void tlb_set_page_with_attrs_arm(void* cpu, std::uint32_t vaddr, std::uint64_t paddr, std::uint32_t attrs,
                                 int prot, int mmuIdx, std::uint32_t size)
{
    g_inner.tlbSetPageWithAttrs(cpu, vaddr, paddr, attrs, prot, mmuIdx, size);
    const CCodePages* pages = CCodePages::Current();
    if (pages && pages->Shortcut() && (prot & kPageWrite) != 0 && size == pages->PageSize() &&
        !pages->Holds(vaddr))
        g_inner.tlbSetDirty(cpu, vaddr);
}

} // extern "C"
