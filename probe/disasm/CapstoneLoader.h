#pragma once

// Loads the disassembler's library on the calling thread if it is not loaded yet (the first
// cs_open does the same); whether it is there.
bool LoadCapstoneLibrary();
