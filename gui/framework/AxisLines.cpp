#include "gui/framework/AxisLines.h"

#include <QPaintEngine>

#include <algorithm>

CAxisLineWriter::CAxisLineWriter(QPainter& painter, QImage& image)
{
    if (!painter.isActive() || painter.device() != &image) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32)
        return;
    if (image.devicePixelRatio() != 1.0 || !painter.transform().isIdentity()) return;
    if (painter.testRenderHint(QPainter::Antialiasing)) return;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver) return;
    const QPen pen = painter.pen();
    if (pen.style() != Qt::SolidLine || pen.widthF() > 1.0 || pen.brush().style() != Qt::SolidPattern) return;
    const QColor color = pen.color();
    if (color.alpha() != 255) return;
    m_clip = image.rect();
    if (painter.hasClipping()) {
        const QRegion region = painter.clipRegion();
        if (region.rectCount() > 1) return;
        m_clip &= region.boundingRect();
    }
    m_color = color.rgba();
    m_stride = image.bytesPerLine();
    // The painter writes into the same pixels: the image is not shared while it paints.
    m_bits = image.bits();
}

void CAxisLineWriter::Draw(const QLine& line)
{
    if (!m_bits || m_clip.isEmpty()) return;
    if (line.y1() == line.y2()) {
        const int y = line.y1();
        if (y < m_clip.top() || y > m_clip.bottom()) return;
        const int from = std::max(std::min(line.x1(), line.x2()), m_clip.left());
        const int to = std::min(std::max(line.x1(), line.x2()), m_clip.right());
        if (from > to) return;
        QRgb* row = reinterpret_cast<QRgb*>(m_bits + qsizetype(y) * m_stride);
        std::fill(row + from, row + to + 1, m_color);
    } else if (line.x1() == line.x2()) {
        const int x = line.x1();
        if (x < m_clip.left() || x > m_clip.right()) return;
        const int from = std::max(std::min(line.y1(), line.y2()), m_clip.top());
        const int to = std::min(std::max(line.y1(), line.y2()), m_clip.bottom());
        uchar* at = m_bits + qsizetype(from) * m_stride + qsizetype(x) * 4;
        for (int y = from; y <= to; ++y, at += m_stride)
            *reinterpret_cast<QRgb*>(at) = m_color;
    }
}
