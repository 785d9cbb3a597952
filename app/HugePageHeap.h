#pragma once

// The process heap on transparent huge pages. Loading a large program's debug information touches
// hundreds of megabytes of freshly allocated memory; where every 4 KB page costs a fault, that is
// a large part of the load. The C library takes its heap on huge pages only when told at start-up
// (GLIBC_TUNABLES), so the process starts itself once more with that setting.

#include <string>
#include <vector>

namespace App {

// The GLIBC_TUNABLES value that adds huge pages for the heap to current (nullptr: none set); an
// empty text where current already says how the heap uses huge pages.
const char* HeapTunables(const char* current, char* buffer, unsigned size);

// Called first thing in main(): executes /proc/self/exe again with the setting, unless it is set
// already, the system does not offer huge pages or the process runs under valgrind; on failure it
// returns and the process runs as it is. In the started process the variable is put back as it was, so that programs started from
// here do not inherit it.
void StartWithHugePageHeap(char** argv);

// The environment entries ("NAME=value") with which a child process of this program that calls
// StartWithHugePageHeap starts as its second start: the heap on huge pages without starting once
// more. Empty where StartWithHugePageHeap would not start again.
std::vector<std::string> HugePageHeapChildEnvironment();

} // namespace App
