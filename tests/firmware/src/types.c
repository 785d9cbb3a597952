/* Third unit: data types for the type and value tests. */
#include "common.h"

struct Flags g_flags = {1, 5, 0x123, 0xBEEF, 17, -3, 0xABCDE};
union Word g_word = {0x11223344u};
int g_matrix[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
POINT g_origin = {10, 20};
/* Being volatile, it is read from memory at each use instead of being folded to 0x55. */
static const volatile uint32_t s_status = 0x55u;
const volatile uint32_t* const g_status = &s_status; /* const pointer to const volatile */
static uint32_t s_control;
volatile uint32_t* g_control = &s_control;
BINARY_OP g_op;
enum Colour g_colour = COLOUR_BLACK;
static uint8_t s_packetStorage[8] = {3, 0, 4, 0, 'a', 'b', 'c', 'd'};
struct Packet* g_packet = (struct Packet*)s_packetStorage;
struct Empty g_empty = {7};

void TypesTouch(void)
{
    g_flags.second++;
    g_flags.delta--;
    /* On a little-endian target the first call turns 0x11223344 into 0x11223345; a carry out of
       this byte is lost. */
    g_word.u8[0]++;
    /* Adds up over calls: 12 becomes 22, then 32. */
    g_matrix[2][3] += g_origin.x;
    *g_control = *g_status + (uint32_t)g_colour + g_packet->length + (uint32_t)g_empty.count;
}
