#pragma once

// What every fuzz entry point shares: one application object, settings and files kept in a
// directory of this process, and the kept inputs read as files.
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// Creates the application object once (offscreen platform) with the settings pointed into the
// process's temporary directory, so a run never reads or changes the user's own settings.
void Init();
// The process's temporary directory, removed at exit.
QString TempDir();
// Writes the input to a file of that name in the temporary directory and gives its path.
QString WriteInput(const char* name, const uint8_t* data, size_t size);

} // namespace Fuzz
