// Horizontal and vertical lines of one opaque colour written straight into a 32-bit image: the
// pixels an aliased 1-pixel QPainter pen sets for integer end points (both ends included, a
// zero-length line one pixel), without the painter's per-pixel cost. Plots that draw many
// thousands of such lines a frame use it where the painter would give the same pixels.
#pragma once

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <vector>

class CAxisLineWriter
{
public:
    // The rows of one pixel column gathered by GatherVertical; empty while top > bottom.
    struct SPAN
    {
        int top = 1;
        int bottom = 0;
    };

    // Ready only where the painter, drawing on image, would set exactly these pixels: no
    // transform, a device pixel ratio of 1, no antialiasing, source-over, an opaque solid pen at
    // most 1 pixel wide, a 32-bit image, and no clip or a rectangular one.
    CAxisLineWriter(QPainter& painter, QImage& image);

    bool IsReady() const { return m_bits != nullptr; }

    // The painter's pen colour is taken when the writer is made; this changes it.
    void SetColor(QRgb color) { m_color = color; }

    // A line that is neither horizontal nor vertical is left out: callers draw those themselves.
    // Inline: plots call it for every pixel column.
    void Draw(const QLine& line)
    {
        if (line.x1() == line.x2())
            DrawVertical(line.x1(), line.y1(), line.y2());
        else if (line.y1() == line.y2())
            DrawHorizontal(line.y1(), line.x1(), line.x2());
    }
    void DrawVertical(int x, int y1, int y2)
    {
        if (!m_bits || x < m_clip.left() || x > m_clip.right()) return;
        const int from = std::max(std::min(y1, y2), m_clip.top());
        const int to = std::min(std::max(y1, y2), m_clip.bottom());
        // Locals: the pixel stores cannot change them, so they are not read again for each pixel.
        const QRgb color = m_color;
        const qsizetype stride = m_stride;
        uchar* at = m_bits + qsizetype(from) * stride + qsizetype(x) * 4;
        for (int y = from; y <= to; ++y, at += stride)
            *reinterpret_cast<QRgb*>(at) = color;
    }
    void DrawHorizontal(int y, int x1, int x2)
    {
        if (!m_bits || y < m_clip.top() || y > m_clip.bottom()) return;
        const int from = std::max(std::min(x1, x2), m_clip.left());
        const int to = std::min(std::max(x1, x2), m_clip.right());
        if (from > to) return;
        QRgb* row = reinterpret_cast<QRgb*>(m_bits + qsizetype(y) * m_stride);
        std::fill(row + from, row + to + 1, m_color);
    }

    // From here on, vertical lines given to GatherVertical are kept in room (one span per column of
    // the clip, kept by the caller so that a paint allocates nothing) until WriteGathered. For lines
    // of one colour only: the order they are written in then changes no pixel.
    void StartGathering(std::vector<SPAN>* room)
    {
        m_spans = nullptr;
        if (!m_bits || m_clip.isEmpty()) return;
        room->assign(size_t(m_clip.width()), SPAN());
        m_spans = room;
    }
    // DrawVertical's pixels: a line that overlaps or touches its column's span joins it, another
    // is written now.
    void GatherVertical(int x, int y1, int y2)
    {
        if (!m_spans) {
            DrawVertical(x, y1, y2);
            return;
        }
        if (x < m_clip.left() || x > m_clip.right()) return;
        const int from = std::max(std::min(y1, y2), m_clip.top());
        const int to = std::min(std::max(y1, y2), m_clip.bottom());
        if (from > to) return;
        SPAN& span = (*m_spans)[size_t(x - m_clip.left())];
        if (span.top > span.bottom) {
            span = {from, to};
        } else if (from <= span.bottom + 1 && to >= span.top - 1) {
            span = {std::min(span.top, from), std::max(span.bottom, to)};
        } else {
            DrawVertical(x, from, to);
        }
    }
    // Writes the gathered spans and ends the gathering. Bars of a column of many points mostly
    // overlap their neighbours: the rows every column of a run of kTileColumns covers are written
    // as whole runs of pixels, the rest column by column.
    void WriteGathered();

private:
    // Pixels of 4 bytes in a cache line of 64.
    static constexpr int kTileColumns = 16;

    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    QRect m_clip;
    QRgb m_color = 0;
    std::vector<SPAN>* m_spans = nullptr;
};
