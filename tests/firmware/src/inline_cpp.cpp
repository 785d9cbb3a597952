// C++ at -O2: members of a class template inlined into a function, one inside the other, on a
// call chain to main; namespaced globals and objects; virtual functions and destructors.
#include <stdint.h>

namespace fx {

template <typename T, int N> class Ring
{
public:
    // The low two bits of v pick a shift of 0 to 3: with a gain of 3, v = 5 gives 15 >> 1 = 7.
    T Scaled(T v) const { return (v * m_gain) >> (v & 3); }
    void Put(T v)
    {
        // m_head counts every Put and is wrapped only here, so with N = 8 the ninth value
        // overwrites slot 0.
        m_data[m_head % N] = Scaled(v);
        m_head++;
    }

    T m_data[N];
    int m_head = 0;
    T m_gain = 3;
    T m_bias = 1;
};

struct Item
{
    int value;
    int weight;
};

namespace detail {
int g_depth = 7;
}

int g_var = 42;
Item g_obj = {5, 6};
Item g_vec[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
Ring<int, 8> g_ring;

class Shape
{
public:
    explicit Shape(int id) : m_id(id) {}
    virtual ~Shape() { g_var--; }
    virtual int Area() const = 0;
    int m_id;
};

class Square : public Shape
{
public:
    Square(int id, int side) : Shape(id), m_side(side) {}
    ~Square() override;
    int Area() const override;
    int m_side;
};

Square::~Square()
{
    // Shape's destructor runs after this body and takes the one off again, leaving g_var unchanged
    // overall.
    g_var++;
}

int Square::Area() const
{
    return m_side * m_side;
}

__attribute__((noinline)) void Prime(Ring<int, 8>& ring, int seed)
{
    ring.Put(seed);
}

__attribute__((noinline)) int Fill(Ring<int, 8>& ring, int count)
{
    for (int i = 0; i < count; i++)
        ring.Put(i + count);
    return ring.m_head;
}

__attribute__((noinline)) int Run(int rounds)
{
    int total = 0;
    Prime(g_ring, rounds);
    // Fill returns the running m_head, not its own count: on a fresh ring Run(3) primes one value,
    // then adds 3, 6 and 10 for 19.
    for (int r = 0; r < rounds; r++)
        total += Fill(g_ring, r + 2);
    return total;
}

__attribute__((noinline)) int Measure(const Shape& shape)
{
    return shape.Area() + shape.m_id;
}

} // namespace fx

// The virtual destructors make the compiler emit deleting variants that refer to operator delete;
// these empty versions satisfy the linker without a heap and release nothing.
void operator delete(void*) noexcept {}
void operator delete(void*, unsigned int) noexcept {}

extern "C" void __cxa_pure_virtual()
{
    for (;;) {
    }
}

volatile int g_result;

int main()
{
    fx::Square square(3, 4);
    g_result = fx::Run(3) + fx::Measure(square) + fx::detail::g_depth + fx::g_vec[3].value;
    for (;;) {
    }
}
