// The second C++ unit: its own copies of Clip and Twice<int>; main calls every copy.
#include "copies.h"

int (*volatile g_clipB)(int) = Clip;
int (*volatile g_twiceB)(int) = Twice<int>;

extern "C" int UnitB(int v)
{
    return g_clipB(v) + g_twiceB(v);
}

int main()
{
    int total = UnitA(3) + UnitB(200) + UnitC(-300);
    total += Scale(total, 9);
    g_sink = total;
    for (;;) {
    }
}
