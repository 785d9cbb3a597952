/* A library that must never be loaded: loading it runs its constructor, which leaves a marker
 * file at the path in ZELVO_CANARY_MARKER. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMarker(void)
{
    const char* path = getenv("ZELVO_CANARY_MARKER");
    FILE* file = path ? fopen(path, "w") : NULL;
    if (file) {
        fputs("loaded\n", file);
        fclose(file);
    }
}

__attribute__((visibility("default"))) int PLUGIN_GetName(char* buffer, int size)
{
    snprintf(buffer, (size_t)size, "canary");
    return 0;
}
