// Header of parity_cpp.cpp: small classes whose inline members are inlined into the unit's code.
#pragma once

namespace pc {

void Note(int value);
int Scale(int value);

// Counts live objects; its destructor runs inside the implicit destructors of its owners.
class Counter
{
public:
    explicit Counter(int* target) : m_target(target) { ++*m_target; }
    ~Counter()
    {
        --*m_target;
        Note(*m_target);
    }

private:
    int* m_target;
};

template <typename T> struct Box
{
    T value;
    T Get() const { return value; }
};

} // namespace pc
