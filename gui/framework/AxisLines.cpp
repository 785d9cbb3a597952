/*
 * Checks once whether a painter's state allows direct pixel writes, then writes gathered column
 * spans in tiles. The constructor returns at the first condition that fails and leaves m_bits
 * null, which turns every later draw into a no-op. The order is StartGathering, GatherVertical,
 * WriteGathered; the caller's vector must outlive the last of these.
 */
#include "gui/framework/AxisLines.h"

#include <QPaintEngine>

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
        // The transform is the identity, so the logical clip region is already in pixels. A region
        // of no rectangles leaves m_clip empty, and nothing is drawn.
        const QRegion region = painter.clipRegion();
        if (region.rectCount() > 1) return;
        m_clip &= region.boundingRect();
    }
    m_color = color.rgba();
    m_stride = image.bytesPerLine();
    // The painter writes into the same pixels: the image is not shared while it paints.
    m_bits = image.bits();
}

void CAxisLineWriter::WriteGathered()
{
    if (!m_spans) return;
    const std::vector<SPAN>& spans = *m_spans;
    m_spans = nullptr;
    const int count = int(spans.size());
    // The last tile may be narrower: 40 columns make tiles of 16, 16 and 8.
    for (int first = 0; first < count; first += kTileColumns) {
        const int end = std::min(count, first + kTileColumns);
        // The rows all columns of the tile cover; none where one is empty.
        int top = m_clip.top();
        int bottom = m_clip.bottom();
        for (int i = first; i < end; ++i) {
            // An untouched span is 1 to 0, which forces top to at least 1 and bottom to at most 0,
            // so its tile has no common rows.
            top = std::max(top, spans[size_t(i)].top);
            bottom = std::min(bottom, spans[size_t(i)].bottom);
        }
        const int left = m_clip.left() + first;
        for (int y = top; y <= bottom; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(m_bits + qsizetype(y) * m_stride) + left;
            std::fill(row, row + (end - first), m_color);
        }
        for (int i = first; i < end; ++i) {
            const SPAN& span = spans[size_t(i)];
            if (span.top > span.bottom) continue;
            if (top > bottom) {
                DrawVertical(left + i - first, span.top, span.bottom);
                continue;
            }
            // What sticks out of the common rows: spans 10-50 and 20-60 share 20-50, leaving 10-19
            // in the first column and 51-60 in the second.
            if (span.top < top) DrawVertical(left + i - first, span.top, top - 1);
            if (span.bottom > bottom) DrawVertical(left + i - first, bottom + 1, span.bottom);
        }
    }
}
