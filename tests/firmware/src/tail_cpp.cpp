// C++ at -O2: chains of calls in tail position. Start tail-calls Middle, which tail-calls Leaf;
// Leaf is also called directly. Route reaches Join by two tail calls (through PathA or PathB) and
// Join tail-calls End; Entry tail-calls Route. Apply tail-calls through a function pointer or
// Leaf; Mix calls Leaf, then tail-calls through a pointer. Relay, in another unit, tail-calls
// Leaf. A member function tail-calls another member. main calls Hop through a pointer last, which
// tail-calls Tally.
volatile int g_sink;

__attribute__((noipa)) int Leaf(int v)
{
    g_sink = v;
    return v + 1;
}

__attribute__((noipa)) int Middle(int v)
{
    return Leaf(v * 3);
}

__attribute__((noipa)) int Start(int v)
{
    return Middle(v + 2);
}

__attribute__((noipa)) int End(int v)
{
    g_sink = v;
    return v - 1;
}

__attribute__((noipa)) int Join(int v)
{
    g_sink = v;
    return End(v * 2);
}

__attribute__((noipa)) int PathA(int v)
{
    return Join(v + 1);
}

__attribute__((noipa)) int PathB(int v)
{
    return Join(v - 1);
}

__attribute__((noipa)) int Route(int v)
{
    if (v & 1) return PathA(v);
    return PathB(v);
}

__attribute__((noipa)) int Entry(int v)
{
    return Route(v + 4);
}

int Relay(int v);

typedef int (*Op)(int);

__attribute__((noipa)) int Apply(Op op, int v)
{
    if (op) return op(v);
    return Leaf(v);
}

__attribute__((noipa)) int Mix(Op op, int v)
{
    int r = Leaf(v);
    return op(r);
}

class Meter
{
public:
    explicit Meter(int gain) : m_gain(gain) {}
    int Read(int raw) const;
    int Scaled(int raw) const;

private:
    int m_gain;
};

__attribute__((noipa)) int Meter::Scaled(int raw) const
{
    g_sink = raw;
    return raw * m_gain;
}

__attribute__((noipa)) int Meter::Read(int raw) const
{
    return Scaled(raw + m_gain);
}

__attribute__((noipa)) int Tally(int v)
{
    g_sink = v;
    g_sink = g_sink + 1;
    return 0;
}

__attribute__((noipa)) int Hop(int v)
{
    return Tally(v + 1);
}

Op volatile g_op = Hop;

int main()
{
    int total = Leaf(g_sink + 1);
    total += Start(total);
    total += Route(total);
    total += Entry(total);
    total += Apply(nullptr, total);
    total += Apply(Middle, 4);
    total += Mix(Start, 7);
    total += Relay(total);
    const Meter meter(3);
    total += meter.Read(total);
    total += g_op(total);
    g_sink = total;
    for (;;) {
    }
}
