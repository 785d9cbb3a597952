// The tail-call fixture's second unit: Relay tail-calls Leaf, which the first unit defines.
int Leaf(int v);

__attribute__((noipa)) int Relay(int v)
{
    return Leaf(v - 5);
}
