/* C at -O2 on newlib-nano: static helpers inlined into their callers (one inside the other), a loop
 * whose counter and sum stay in registers, a structure passed by value, an array local handed to
 * the C library and a call in tail position. */
#include <string.h>

struct Sample
{
    int id;
    short gain;
    short offset;
};

volatile int g_out;
int g_table[6] = {4, 8, 15, 16, 23, 42};

static int Scale(int v, int gain)
{
    int scaled = v * gain;
    return scaled >> 1;
}

static int Bias(struct Sample s, int v)
{
    int biased = Scale(v, s.gain);
    return biased + s.offset;
}

__attribute__((noipa)) int Filter(struct Sample s, const int* data, int n)
{
    int acc = 0;
    for (int i = 0; i < n; i++) {
        acc += Bias(s, data[i]);
        g_out = acc;
    }
    return acc + s.id;
}

__attribute__((noipa)) int Report(int value)
{
    g_out = value;
    return value + 1;
}

__attribute__((noipa)) int Finish(int total, int count)
{
    int mean = total / count;
    return Report(mean);
}

int main(void)
{
    int samples[6];
    struct Sample s = {7, 3, -1};
    memcpy(samples, g_table, sizeof samples);
    for (int k = 0; k < 6; k++)
        samples[k] += g_out;
    int total = Filter(s, samples, 6);
    g_out = Finish(total, 6);
    for (;;) {
    }
}
