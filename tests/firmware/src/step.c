/* Stepping fixture: one source line of many branch-free instructions, and a call into code that
 * has no line information. */
#include <stdint.h>

volatile uint32_t g_in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
volatile uint32_t g_out;

uint32_t NoLines(uint32_t v); /* step_nolines.S, assembled without debug information */

int main(void)
{
    uint32_t v = g_in[0];
    g_out = g_in[1] * 3u + g_in[2] * 5u + g_in[3] * 7u + g_in[4] * 11u + g_in[5] * 13u + g_in[6] * 17u + g_in[7] * 19u + v;
    g_out = NoLines(g_out);
    for (;;) {
    }
}
