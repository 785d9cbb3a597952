// C++ at -O2: Feed's first instruction is code of Gauge::Scaled inlined in Gauge::Add inlined in
// Feed, so that both inlined calls begin at Feed's entry; main calls Feed in an endless loop.
#include <stdint.h>

namespace ie {

struct Gauge
{
    int m_scale;
    int m_total;
    int m_count;

    int Scaled(int v) const { return (v < 0 ? -v : v) * m_scale; }
    void Add(int v)
    {
        m_total += Scaled(v);
        m_count++;
    }
};

Gauge g_gauge = {3, 0, 0};

__attribute__((noinline)) int Feed(Gauge& gauge, int value, int count)
{
    gauge.Add(value);
    int sum = 0;
    for (int i = 0; i < count; i++)
        sum += gauge.m_total + i;
    return sum;
}

} // namespace ie

volatile int g_sink;

int main()
{
    for (int round = 1;; round++)
        g_sink = ie::Feed(ie::g_gauge, round, 3);
}
