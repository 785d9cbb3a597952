#pragma once

#include "app/SysVar.h"

// Sets a system variable for the life of the object and restores the value it had.
class ScopedPreference
{
public:
    ScopedPreference(int id, U32 value) : m_info(SYSVAR_GetInfo(id))
    {
        SYSVAR_GetValue(m_info, &m_old);
        SYSVAR_SetValue(m_info, value, false);
    }
    ~ScopedPreference() { SYSVAR_SetValue(m_info, m_old, false); }
    ScopedPreference(const ScopedPreference&) = delete;
    ScopedPreference& operator=(const ScopedPreference&) = delete;

private:
    const SYSVAR_INFO* m_info;
    U32 m_old = 0;
};
