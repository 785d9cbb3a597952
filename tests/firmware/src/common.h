/* Declarations shared by the C units of the debug-information fixtures. */
#ifndef FIXTURE_COMMON_H
#define FIXTURE_COMMON_H

#include <stdint.h>

/* Included by two units: each gets its own copy. */
static inline int Clamp(int value, int lo, int hi)
{
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

typedef struct
{
    uint16_t x;
    uint16_t y;
} POINT; /* typedef of an anonymous structure */

typedef int (*BINARY_OP)(int a, int b); /* function-pointer type */

/* Big-endian builds have no soft-float library to link against. */
#ifdef FIXTURE_NO_FLOAT
typedef int REAL;
#else
typedef double REAL;
#endif

enum Colour
{
    COLOUR_BLACK = -1, /* negative enumerator */
    COLOUR_RED = 1,
    COLOUR_GREEN = 2,
    COLOUR_BLUE = 4
};

/* Bit fields in a structure of 8 bytes, some in its second word. */
struct Flags
{
    uint32_t ready : 1;
    uint32_t mode : 3;
    uint32_t level : 12;
    uint32_t first : 16;
    uint32_t second : 5; /* second word */
    int32_t delta : 7;   /* signed, second word */
    uint32_t tail : 20;
};

union Word
{
    uint32_t u32;
    uint16_t u16[2];
    uint8_t u8[4];
    float f;
};

struct Packet
{
    uint8_t kind;
    uint16_t length;
    uint8_t payload[]; /* flexible array member */
};

struct Empty
{
    int count;
    char none[0]; /* zero-length array */
};

extern struct Flags g_flags;
extern union Word g_word;
extern int g_matrix[3][4];
extern POINT g_origin;
extern const volatile uint32_t* const g_status;
extern volatile uint32_t* g_control;
extern BINARY_OP g_op;
extern enum Colour g_colour;

int Add(int a, int b);
int Sub(int a, int b);
int Apply(BINARY_OP op, int a, int b);
int Factorial(int n);
int Chain(int depth);
int FillBuffer(int seed);
int CountCalls(void);
long long Mix(long long a, REAL b);
uint32_t UtilCount(void);
void TypesTouch(void);

#endif
