// Source lines and breakpoints in C++ at -O2: class-template members inlined into their callers,
// functions that take arguments.
#include <stdint.h>

// Each pass of main sends g_rounds through Fill into a four-slot ring, pushes the truncated sum
// into a two-slot ring and lets Mix read it back. Both rings outlive the loop, so sums carry over
// earlier pushes.
volatile uint32_t g_sink;
volatile uint32_t g_rounds;

template <typename T, unsigned N> class Ring
{
public:
    void Push(T value)
    {
        m_items[m_head % N] = value;
        m_head++;
    }
    T Sum() const
    {
        T total = 0;
        for (unsigned i = 0; i < N; i++)
            total += m_items[i];
        return total;
    }
    // Adding N first keeps the index from wrapping below zero: with no pushes and N = 4 it reads
    // slot 3, still zero.
    T Last() const { return m_items[(m_head + N - 1) % N]; }

private:
    T m_items[N] = {};
    unsigned m_head = 0;
};

template <typename T> struct Scaler
{
    T factor;
    T Apply(T value) const { return value * factor + 1; }
};

__attribute__((noinline)) uint32_t Fill(Ring<uint32_t, 4>& ring, uint32_t value, uint32_t count)
{
    Scaler<uint32_t> scaler{3u};
    // With value 0 and count 3 on a fresh ring this pushes 1, 4 and 7, so Sum gives 12.
    for (uint32_t i = 0; i < count; i++)
        ring.Push(scaler.Apply(value + i));
    return ring.Sum();
}

__attribute__((noinline)) int16_t Mix(int16_t a, int8_t b, const Ring<int16_t, 2>* ring)
{
    Scaler<int16_t> scaler{int16_t(b)};
    return int16_t(scaler.Apply(a) + ring->Last());
}

int main()
{
    Ring<uint32_t, 4> ring;
    Ring<int16_t, 2> small;
    for (;;) {
        const uint32_t sum = Fill(ring, g_rounds, 3u);
        small.Push(int16_t(sum));
        g_sink = sum + uint32_t(Mix(int16_t(sum), int8_t(g_rounds), &small));
        g_rounds++;
    }
}
