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
        const QRegion region = painter.clipRegion();
        if (region.rectCount() > 1) return;
        m_clip &= region.boundingRect();
    }
    m_color = color.rgba();
    m_stride = image.bytesPerLine();
    // The painter writes into the same pixels: the image is not shared while it paints.
    m_bits = image.bits();
}
