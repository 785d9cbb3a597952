#pragma once

// Registers the value types that travel in queued signals under their interface names.
namespace App {
void RegisterMetaTypes();
}
