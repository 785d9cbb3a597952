/*
 * Keeps the clicked places in a list with one index into it, which Add moves to the last point and
 * Next and Previous step round.
 */
#include "gui/source/ObsvPoints.h"

void CObsvPoints::Add(const Point& point)
{
    // A repeat click keeps the stored column and scroll.
    if (!m_points.isEmpty() && m_points.last().file == point.file && m_points.last().line == point.line) {
        m_index = int(m_points.size()) - 1;
        return;
    }
    m_points.append(point);
    m_index = int(m_points.size()) - 1;
}

const CObsvPoints::Point* CObsvPoints::Next()
{
    if (m_points.isEmpty()) return nullptr;
    m_index = m_index + 1 >= m_points.size() ? 0 : m_index + 1;
    return &m_points.at(m_index);
}

const CObsvPoints::Point* CObsvPoints::Previous()
{
    if (m_points.isEmpty()) return nullptr;
    m_index = m_index - 1 < 0 ? int(m_points.size()) - 1 : m_index - 1;
    return &m_points.at(m_index);
}
