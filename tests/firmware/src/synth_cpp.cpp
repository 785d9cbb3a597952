// C++ -O2 on libstdc++ and newlib-nano: a reference argument of an inlined function whose object
// lives in no memory (the compiler describes the reference as an implicit pointer to it), a
// character array holding control bytes, and the difference of two reverse iterators over a
// vector (the library's operator-, whose return type is a decltype).
#include <iterator>
#include <vector>

namespace ns {

enum class Kind { A, B, C };

char g_ctrl[] = "a\005\bz\t\033\177\n\r";
char g_bell = '\a';
volatile int g_sink;

__attribute__((noinline)) void Note(int value)
{
    g_sink = value;
}

// Inlined in Classify, its kind refers to Classify's local, which is a constant there.
inline Kind Pick(const Kind& kind, int n)
{
    Note(n + int(kind));
    return n > 2 ? Kind::C : kind;
}

__attribute__((noinline)) int Classify(int n)
{
    const Kind kind = Kind::A;
    return int(Pick(kind, n)) + 1;
}

// Taken by its address, the library's difference has a copy of its own besides the inlined one.
using Reverse = std::vector<int>::const_reverse_iterator;
std::ptrdiff_t (*volatile g_distance)(const Reverse&, const Reverse&) = &std::operator-;

__attribute__((noinline)) int Span(const std::vector<int>& values)
{
    return int(values.rend() - values.rbegin()) + int(g_distance(values.rend(), values.rbegin()));
}

} // namespace ns

int main()
{
    std::vector<int> values{1, 2, 3};
    int total = ns::Classify(1) + ns::Classify(3);
    total += ns::Span(values);
    ns::Note(total + ns::g_ctrl[1] + ns::g_bell);
    for (;;) {
    }
}
