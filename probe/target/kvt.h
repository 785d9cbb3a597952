/* Target side of the real-time terminal: channel 0, non-blocking. */
#ifndef ZELVO_TARGET_KVT_H
#define ZELVO_TARGET_KVT_H

#include "probe/KvtLayout.h"

extern KVT_CONTROL_BLOCK _HALVIK_KVT;

void KVT_Init(void);
/* Both return the number of bytes moved; what does not fit (or is not there) is left. */
unsigned KVT_Write(const void* data, unsigned size);
unsigned KVT_Read(void* data, unsigned size);

#endif
