// The disassembler's library is loaded when a thread first opens a decoder handle, not with the
// program: its tables take some 77,000 relocations, which every start paid for before the main
// window showed. These functions stand in for the library's own under the same names; cs_open
// loads the library (once, on whichever thread calls it first) and every call is passed on to the
// library's function. Every other function takes a handle or instructions, which only a
// successful cs_open gives, so the library is loaded by then.
#include "probe/disasm/CapstoneLoader.h"

#include "probe/LazyLibrary.h"

#include <capstone/capstone.h>

namespace {

#define ZELVO_CAPSTONE_STRING2(x) #x
#define ZELVO_CAPSTONE_STRING(x) ZELVO_CAPSTONE_STRING2(x)

// The library's file, by the major version the build's header describes.
CLazyLibrary g_capstoneLibrary("libcapstone.so." ZELVO_CAPSTONE_STRING(CS_API_MAJOR), "disassembler");

struct CAPSTONE_FUNCTIONS
{
    decltype(&::cs_open) open = nullptr;
    decltype(&::cs_close) close = nullptr;
    decltype(&::cs_option) option = nullptr;
    decltype(&::cs_disasm) disasm = nullptr;
    decltype(&::cs_free) free = nullptr;
    decltype(&::cs_reg_name) regName = nullptr;
};

CAPSTONE_FUNCTIONS g_capstone;

bool BindCapstone(void* library)
{
    const auto bind = [library](const char* name, auto* function) {
        return CLazyLibrary::Bind(library, name, function);
    };
    return bind("cs_open", &g_capstone.open) && bind("cs_close", &g_capstone.close) &&
           bind("cs_option", &g_capstone.option) && bind("cs_disasm", &g_capstone.disasm) &&
           bind("cs_free", &g_capstone.free) && bind("cs_reg_name", &g_capstone.regName);
}

} // namespace

bool LoadCapstoneLibrary()
{
    return g_capstoneLibrary.Load(BindCapstone);
}

extern "C" {

cs_err cs_open(cs_arch arch, cs_mode mode, csh* handle)
{
    if (!LoadCapstoneLibrary()) {
        if (handle != nullptr) *handle = 0;
        return CS_ERR_MEM;
    }
    return g_capstone.open(arch, mode, handle);
}

cs_err cs_close(csh* handle)
{
    return g_capstone.close(handle);
}

cs_err cs_option(csh handle, cs_opt_type type, size_t value)
{
    return g_capstone.option(handle, type, value);
}

size_t cs_disasm(csh handle, const uint8_t* code, size_t code_size, uint64_t address, size_t count,
                 cs_insn** insn)
{
    return g_capstone.disasm(handle, code, code_size, address, count, insn);
}

void cs_free(cs_insn* insn, size_t count)
{
    g_capstone.free(insn, count);
}

const char* cs_reg_name(csh handle, unsigned int reg_id)
{
    return g_capstone.regName(handle, reg_id);
}

} // extern "C"
