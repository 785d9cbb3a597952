// Values of every kind a watch shows, in C++ at -O0: members of anonymous unions and structures
// (nested, in a base class, reached through pointers), bit fields, plain and scoped enumerations
// with values outside their enumerators, floating-point numbers, characters and character arrays,
// booleans, a static member, namespaced globals, references, arrays and pointers into them,
// negative numbers and the largest unsigned ones; a member function to stop in.
#include <stdint.h>

namespace vals {

enum Colour
{
    Red,
    Green = 5,
    Blue = -2
};

enum class Mode : uint8_t
{
    Off,
    Slow = 3,
    Fast = 200
};

struct Flags
{
    unsigned ready : 1;
    signed level : 4;
    unsigned code : 11;
    int wide : 16;
};

struct Header
{
    uint16_t kind;
    union
    {
        uint32_t word;
        uint8_t bytes[4];
        struct
        {
            uint16_t low;
            uint16_t high;
        };
    };
};

struct Packet : Header
{
    int16_t values[6];
    const char* label;
    char name[8];
    Packet* next;
};

class Counter
{
public:
    int Bump(int by);

    static int s_total;
    int m_count;
    double m_scale;
    float m_ratio;
    bool m_on;
    Colour m_colour;
    Mode m_mode;
};

int Counter::s_total = 40;

namespace deep {
int g_depth = 3;
}

} // namespace vals

vals::Packet g_packets[2] = {
    {{7, {0x11223344u}}, {1, -2, 3, -4, 5, -6}, "first", "alpha", nullptr},
    {{9, {0xA0B0C0D0u}}, {-100, 200, -300, 400, -500, 600}, "second", "beta\n", nullptr},
};
vals::Packet* g_last = &g_packets[1];
vals::Flags g_flags = {1, -3, 1234, -20000};
vals::Colour g_colour = vals::Blue;
vals::Colour g_stray = static_cast<vals::Colour>(7);
vals::Mode g_mode = vals::Mode::Fast;
vals::Mode g_strayMode = static_cast<vals::Mode>(9);
signed char g_schar = -5;
unsigned char g_uchar = 250;
char g_char = 'A';
char g_newline = '\n';
short g_short = -30000;
unsigned short g_ushort = 65535;
int g_neg = -7;
unsigned g_big = 4294967295u;
long long g_wide = -123456789012LL;
unsigned long long g_huge = 18446744073709551615ull;
float g_float = 1.5f;
float g_third = 1.0f / 3;
double g_pi = 3.14159265358979;
double g_tiny = 1e-300;
double g_negative = -2.5e10;
bool g_yes = true;
bool g_no = false;
const char g_text[] = "hi\tthere";
int g_array[5] = {10, -20, 30, -40, 50};
int* g_ptr = &g_array[1];
int& g_ref = g_array[3];
volatile int g_result;

int vals::Counter::Bump(int by)
{
    int before = m_count;
    int& count = m_count;
    count += by;
    s_total += by;
    g_result = before;
    return count;
}

int main()
{
    vals::Counter counter = {5, 0.25, -0.75f, true, vals::Green, vals::Mode::Slow};
    g_packets[0].next = g_last;
    g_result = counter.Bump(2) + vals::deep::g_depth;
    for (;;) {
    }
}
