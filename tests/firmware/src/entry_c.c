/* C at -O2: an argument known only by its entry value, a local kept in a callee-saved register
 * across calls, and a call chain to main. */
volatile int g_sink;

__attribute__((noipa)) int Consume(int x)
{
    g_sink = x;
    return x + 1;
}

__attribute__((noipa)) int Twice(int a, int b)
{
    int kept = a * 7 + b;
    int r = Consume(kept);
    r += Consume(r);
    return r + kept;
}

__attribute__((noipa)) int Outer(int n)
{
    int sum = Twice(n, 5);
    sum += Twice(g_sink, n);
    return sum;
}

int main(void)
{
    g_sink = Outer(g_sink + 3);
    for (;;) {
    }
}
