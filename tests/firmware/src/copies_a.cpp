// The first C++ unit: its copies of Clip and Twice<int>, Node's constructors and destructors.
#include "copies.h"

int (*volatile g_clipA)(int) = Clip;
int (*volatile g_twiceA)(int) = Twice<int>;

Node::Node(int v) : value(v)
{
    g_sink = v;
}

Node::~Node()
{
    g_sink = value;
}

extern "C" int UnitA(int v)
{
    Node node(v);
    Leaf leaf;
    return g_clipA(v) + g_twiceA(node.value + leaf.value);
}
