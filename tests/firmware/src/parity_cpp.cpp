// C++ at -Og against gdb: implicit destructors of a derived class (no source of their own, their
// code from the members' inline destructors in the header), header lines inlined at one address,
// inline members of namespaced classes called out of line; code dropped by the linker.
#include "parity_cpp.h"

namespace pc {

int g_live;
int g_log[8];
int g_sum;

__attribute__((noinline)) void Note(int value)
{
    g_log[value & 7] = value;
}

class Base
{
public:
    virtual ~Base() { Note(-1); }
    virtual int Value() const = 0;
};

class Derived : public Base
{
public:
    explicit Derived(int v) : m_counter(&g_live), m_box{v} {}
    int Value() const override { return Scale(m_box.Get()); }

private:
    Counter m_counter;
    Box<int> m_box;
};

int Scale(int value)
{
    int scaled = value * 3;
    if (scaled > 100)
        scaled -= 7;
    return scaled + 1;
}

int (*volatile g_scale)(int) = Scale;

// Dropped by the linker: its call-frame entry is left starting at 0, over the code at 0x40.
int Unused(int* data, int count)
{
    int sum = 0;
    for (int i = 0; i < count; i++) {
        Note(data[i]);
        sum += Scale(data[i]) ^ data[count - i - 1];
        data[i] = sum;
    }
    Note(sum);
    return sum + Scale(count);
}

int Use(Base* item)
{
    const int v = item->Value();
    delete item;
    return v + g_scale(v);
}

} // namespace pc

void* operator new(unsigned int size);
void operator delete(void* p, unsigned int size);

static unsigned char s_heap[64];
static unsigned s_used;

void* operator new(unsigned int size)
{
    void* p = &s_heap[s_used];
    s_used += (size + 7) & ~7u;
    return p;
}

void operator delete(void* p, unsigned int)
{
    pc::Note(int(static_cast<unsigned char*>(p) - s_heap));
}

int main()
{
    pc::g_sum = pc::Use(new pc::Derived(5));
    pc::g_sum += pc::Use(new pc::Derived(40));
    for (;;) {
    }
}
