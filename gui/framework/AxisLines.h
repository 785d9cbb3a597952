// Horizontal and vertical lines of one opaque colour written straight into a 32-bit image: the
// pixels an aliased 1-pixel QPainter pen sets for integer end points (both ends included, a
// zero-length line one pixel), without the painter's per-pixel cost. Plots that draw many
// thousands of such lines a frame use it where the painter would give the same pixels.
#pragma once

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QRect>

class CAxisLineWriter
{
public:
    // Ready only where the painter, drawing on image, would set exactly these pixels: no
    // transform, a device pixel ratio of 1, no antialiasing, source-over, an opaque solid pen at
    // most 1 pixel wide, a 32-bit image, and no clip or a rectangular one.
    CAxisLineWriter(QPainter& painter, QImage& image);

    bool IsReady() const { return m_bits != nullptr; }

    // The painter's pen colour is taken when the writer is made; this changes it.
    void SetColor(QRgb color) { m_color = color; }

    // A line that is neither horizontal nor vertical is left out: callers draw those themselves.
    void Draw(const QLine& line);

private:
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    QRect m_clip;
    QRgb m_color = 0;
};
