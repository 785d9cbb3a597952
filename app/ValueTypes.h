#pragma once

// Registers the small value types for queued signals and for connections made by signature text.
// They travel by value or const reference: queued connections cannot carry non-const references.
void RegisterValueMetaTypes();
