#pragma once

#include "app/Types.h"

#include <QList>

// The source window's navigation history: the places clicked in the text, in order, with the
// scroll position of the moment. It only grows; a click on the line of the last point moves the
// index there instead of adding another.
class CObsvPoints
{
public:
    struct Point
    {
        U32 file = 0;
        int line = 0; // from 1
        int column = 0;
        int hScroll = 0;
        int vScroll = 0;
        bool operator==(const Point&) const = default;
    };

    void Add(const Point& point);
    // The point after (before) the current one, wrapping at both ends; null for an empty list.
    const Point* Next();
    const Point* Previous();

    int GetIndex() const { return m_index; }
    int GetCount() const { return int(m_points.size()); }
    const Point& At(int index) const { return m_points.at(index); }

private:
    QList<Point> m_points;
    int m_index = 0;
};
