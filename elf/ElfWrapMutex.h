#pragma once

#include <QRecursiveMutex>

// Serialises every query of the symbol library and its caches from either thread (libdwarf is
// not thread-safe). Lock order: the device job mutex before this one, this one before the
// instruction cache's.
QRecursiveMutex& ElfWrapMutex();
