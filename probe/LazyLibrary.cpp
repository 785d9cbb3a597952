/*
 * Wraps the dynamic loader for Load: opening resolves the library's undefined symbols at once, and
 * Unbound closes a library whose binding failed, so functions already taken from it must not be
 * called.
 */
#include "probe/LazyLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

void* CLazyLibrary::Open() const
{
    void* library = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) qWarning("The %s could not be loaded: %s", m_role, dlerror());
    return library;
}

void CLazyLibrary::Unbound(void* library) const
{
    qWarning("The %s (%s) lacks a function the program uses", m_role, m_fileName);
    dlclose(library);
}

void* CLazyLibrary::Symbol(void* library, const char* name)
{
    return dlsym(library, name);
}
