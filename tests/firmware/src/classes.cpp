// C++ unit of the fixtures: namespaces, classes, inheritance, virtual calls.
#include <stdint.h>

extern "C" {
#include "common.h"
}

namespace outer {
namespace inner { // nested namespace
int g_innerValue = 3;
}

enum class Mode : uint8_t
{
    Idle = 0,
    Busy = 7
};

class Shape
{
public:
    // Rect passes its id up to here, so every Rect built this way counts once in s_created; the
    // implicit copy constructor does not add to it.
    explicit Shape(int id) : m_id(id) { s_created++; }
    virtual int Area() const = 0; // pure virtual
    virtual int Perimeter() const { return 0; }
    int Id() const { return m_id; }
    static int s_created; // static member

    class Tag // nested class
    {
    public:
        uint8_t code;
        Mode mode;
    };
    Tag tag;

protected:
    int m_id;

private:
    int m_secret = 42;
};

int Shape::s_created = 0;
} // namespace outer

namespace outer { // reopened namespace
class Rect : public Shape
{
public:
    Rect(int id, int w, int h) : Shape(id), m_w(w), m_h(h) {}
    int Area() const override { return m_w * m_h; }
    int Perimeter() const override;
    int Scale(int factor);

private:
    int m_w;
    int m_h;
};

int Rect::Perimeter() const { return 2 * (m_w + m_h); } // out-of-line member

// Changes both sides in place, so the area grows with the square of factor: 3 by 4 scaled by 2
// becomes 6 by 8, and 48 is returned.
int Rect::Scale(int factor)
{
    this->m_w *= factor; // explicit this
    m_h *= factor;
    return Area();
}
} // namespace outer

static int Measure(const outer::Shape& shape) { return shape.Area() + shape.Perimeter(); }

// The C++ ABI calls this when a pure virtual such as Shape::Area is reached with no override; it
// must not return, so it spins.
extern "C" void __cxa_pure_virtual()
{
    for (;;) {
    }
}

volatile int g_result;

int main()
{
    outer::Rect rect(1, 3, 4);
    rect.tag.code = 9;
    rect.tag.mode = outer::Mode::Busy;
    int total = Measure(rect) + rect.Scale(2) + outer::inner::g_innerValue + outer::Shape::s_created;
    // REAL is int or double depending on FIXTURE_NO_FLOAT, and the cast suits both.
    total += (int)Mix(total, (REAL)2) + (int)UtilCount();
    TypesTouch();
    g_result = total + rect.Id() + (int)rect.tag.mode;
    for (;;) {
    }
}
