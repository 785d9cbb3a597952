#pragma once

#include <functional>

namespace App {

// The process entry: creates the application and the process-wide objects, runs the event loop
// and shuts down. Returns the event loop's result.
int RunEntry(int argc, char** argv);

// Called once the main window is shown, right before the event loop starts (tests close the
// window from here).
void SetEntryReadyHook(std::function<void()> hook);

} // namespace App
