// C++ at -O0 as a firmware writer has it: a class whose members are reached through this, its
// constructor, a static member, a reference parameter, a function template instance over a
// std::array, a lambda called from a function, a virtual call through a base pointer and a plain
// structure passed by value, in a namespace.
#include <array>
#include <stdint.h>

namespace sensor {

struct Sample
{
    int16_t raw;
    uint8_t channel;
    bool valid;
};

class Filter
{
public:
    explicit Filter(int gain) : m_gain(gain)
    {
        s_instances++;
        m_id = s_instances;
    }

    int Apply(const Sample& sample)
    {
        int scaled = sample.raw * m_gain;
        m_count++;
        m_last = scaled;
        return scaled;
    }

    static int s_instances;
    int m_gain;
    int m_id = 0;
    int m_count = 0;
    int m_last = 0;
};

int Filter::s_instances = 0;

class Shape
{
public:
    explicit Shape(int id) : m_id(id) {}
    virtual int Area() const { return 0; }
    int m_id;
};

class Rect : public Shape
{
public:
    Rect(int id, int width, int height) : Shape(id), m_width(width), m_height(height) {}
    int Area() const override
    {
        int area = m_width * m_height;
        return area;
    }
    int m_width;
    int m_height;
};

template <typename T, std::size_t N> T Sum(const std::array<T, N>& values)
{
    T total = 0;
    for (std::size_t i = 0; i < N; i++)
        total += values[i];
    return total;
}

int Measure(const Shape* shape)
{
    int area = shape->Area();
    return area + shape->m_id;
}

int Process(Sample sample, Filter& filter)
{
    const int limit = 100;
    auto clamp = [limit, &filter](int v) {
        int bounded = v > limit ? limit : v;
        return bounded + filter.m_id;
    };
    int out = clamp(filter.Apply(sample));
    return out;
}

} // namespace sensor

std::array<int, 4> g_table = {3, 1, 4, 1};
volatile int g_result;

int main()
{
    sensor::Filter filter(3);
    sensor::Sample sample = {-12, 2, true};
    std::array<int16_t, 4> readings = {10, 20, 30, 40};
    sensor::Rect rect(7, 4, 5);
    int total = sensor::Sum(readings);
    total += sensor::Measure(&rect);
    total += sensor::Process(sample, filter);
    total += sensor::Sum(g_table);
    g_result = total;
    for (;;) {
    }
}
