// Linked into the test programs that drive the probe: its "Test." commands answer in them.
#include "probe/Probe.h"

namespace {

const bool g_enabled = (CProbe::EnableTestCommands(true), true);

} // namespace
