/* Functions that end up in several out-of-line copies: a static inline helper each unit emits
   (its address is taken), a static template each C++ unit instantiates, a class with a virtual
   base (complete- and base-object constructors and destructors apart). */
#ifndef COPIES_H
#define COPIES_H

#ifdef __cplusplus
extern "C" {
#endif

extern volatile int g_sink;

static inline int Clip(int v)
{
    if (v > 100) v = 100;
    return v < -100 ? -100 : v;
}

int UnitC(int v);
int Scale(int v, int k);
struct Pair
{
    int a;
    int b;
};
int UnitA(int v);
int UnitB(int v);

#ifdef __cplusplus
}

template <typename T> static T Twice(T v)
{
    g_sink = g_sink + 1;
    return v + v;
}

struct Base
{
    int base;
    Base() : base(1) {}
};

struct Node : virtual Base
{
    int value;
    explicit Node(int v);
    ~Node();
};

struct Leaf : Node
{
    Leaf() : Node(7) {}
};
#endif

#endif
