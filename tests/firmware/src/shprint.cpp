// Prints lines through the C library's console from C++: a global object built before main, a
// template and an inlined member, then ends through exit.
#include <cstdio>
#include <cstdlib>

volatile unsigned g_counter;

namespace {

class Greeter
{
public:
    explicit Greeter(const char* name) : m_name(name) { g_counter = 100; }
    void Say(unsigned n) const { std::printf("%s says %u\n", m_name, n); }

private:
    const char* m_name;
};

Greeter g_greeter("greeter");

template <typename T> T Twice(T value)
{
    g_counter += unsigned(value);
    return value + value;
}

} // namespace

int main()
{
    std::printf("C++ semihosting fixture\n");
    for (unsigned i = 1; i <= 3; i++)
        g_greeter.Say(Twice(i));
    std::printf("counter %u\n", g_counter);
    std::exit(0);
}
