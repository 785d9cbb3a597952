#pragma once

#include <mutex>

// A shared library opened when one of its functions is first needed rather than with the
// program: the program's start does not pay for binding a large library it may not use.
class CLazyLibrary
{
public:
    // `fileName` is the library's file (by its major version), `role` what the program uses it
    // for, in the warning that a failed load logs.
    CLazyLibrary(const char* fileName, const char* role) : m_fileName(fileName), m_role(role) {}

    // Opens the library once, on the first call from any thread, and has `bind` take the
    // functions from it (through Bind); whether both succeeded. Later calls answer at once.
    template <typename BIND> bool Load(BIND bind)
    {
        std::call_once(m_once, [this, &bind] {
            void* library = Open();
            if (library == nullptr) return;
            if (bind(library)) {
                m_loaded = true;
                return;
            }
            Unbound(library);
        });
        return m_loaded;
    }

    // Takes the function `name` from the library into `function`; whether it was there.
    template <typename FUNCTION> static bool Bind(void* library, const char* name, FUNCTION* function)
    {
        *function = reinterpret_cast<FUNCTION>(Symbol(library, name));
        return *function != nullptr;
    }

private:
    void* Open() const;
    void Unbound(void* library) const;
    static void* Symbol(void* library, const char* name);

    const char* m_fileName;
    const char* m_role;
    std::once_flag m_once;
    bool m_loaded = false;
};
