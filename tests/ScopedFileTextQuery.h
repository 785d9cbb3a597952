#pragma once

// Puts a source text query in place for its lifetime and the one it replaced back afterwards: the
// source text store installs its own once per process, so a test that leaves another or none
// behind takes the source lines from every later test.
#include "app/SrcLoc.h"

class ScopedFileTextQuery
{
public:
    explicit ScopedFileTextQuery(CSrcLoc::FileTextQuery query) : m_previous(CSrcLoc::SetFileTextQuery(query))
    {
    }
    ~ScopedFileTextQuery() { CSrcLoc::SetFileTextQuery(m_previous); }
    ScopedFileTextQuery(const ScopedFileTextQuery&) = delete;
    ScopedFileTextQuery& operator=(const ScopedFileTextQuery&) = delete;

private:
    CSrcLoc::FileTextQuery m_previous;
};
