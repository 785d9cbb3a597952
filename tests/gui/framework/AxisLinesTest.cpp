#include "gui/framework/AxisLines.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QRgb kBackground = 0xFFFFFFFF;
constexpr QRgb kInk = 0xFF2040C0;

QImage Blank()
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    return image;
}

// Every pixel of both images, the first difference named.
void ExpectSamePixels(const QImage& written, const QImage& painted, const char* what)
{
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            if (written.pixel(x, y) != painted.pixel(x, y)) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " differs";
                return;
            }
}

} // namespace

// The writer sets exactly the pixels the painter's aliased pen does, through the clip, whatever the
// direction, for zero-length lines and for lines reaching far outside the image.
TEST(AxisLineWriter, SetsThePixelsThePainterWould)
{
    const std::vector<QLine> lines = {
        {2, 3, 17, 3},
        {17, 5, 2, 5},
        {4, 1, 4, 26},
        {5, 26, 5, 1},
        {3, 3, 3, 3},
        {-5, 2, 3, 2},
        {6, -4, 6, 200},
        {0, 0, 39, 0},
        {39, 29, 39, 29},
        {0, 29, 39, 29},
        {-9, -9, -9, 5},
        {50, 3, 60, 3},
        {12, -3, 20, -3},
        {8, 40, 8, 31},
        {-10000000, 7, 10000000, 7},
        {21, -10000000, 21, 10000000},
        {1, 1, 30, 20},
        {30, 20, 1, 1},
    };
    for (const QRect clip : {QRect(), QRect(3, 2, 30, 20)}) {
        QImage painted = Blank();
        QImage written = Blank();
        {
            QPainter painter(&painted);
            if (!clip.isNull()) painter.setClipRect(clip);
            painter.setPen(QColor::fromRgba(kInk));
            painter.drawLines(lines.data(), int(lines.size()));
        }
        {
            QPainter painter(&written);
            if (!clip.isNull()) painter.setClipRect(clip);
            painter.setPen(QColor::fromRgba(kInk));
            CAxisLineWriter writer(painter, written);
            ASSERT_TRUE(writer.IsReady());
            for (const QLine& line : lines) {
                if (line.x1() != line.x2() && line.y1() != line.y2())
                    painter.drawLine(line); // the slanted ones stay the painter's
                else
                    writer.Draw(line);
            }
        }
        ExpectSamePixels(written, painted, clip.isNull() ? "unclipped" : "clipped");
    }
}

// Where the painter would set other pixels, or blend, the writer declines.
TEST(AxisLineWriter, DeclinesWhereThePainterWouldDiffer)
{
    const struct
    {
        const char* what;
        void (*set)(QPainter&, QImage&);
    } cases[] = {
        {"translated", [](QPainter& p, QImage&) { p.translate(1, 0); }},
        {"antialiased", [](QPainter& p, QImage&) { p.setRenderHint(QPainter::Antialiasing); }},
        {"translucent pen", [](QPainter& p, QImage&) { p.setPen(QColor(0, 0, 255, 128)); }},
        {"wide pen", [](QPainter& p, QImage&) { p.setPen(QPen(Qt::blue, 2)); }},
        {"dotted pen", [](QPainter& p, QImage&) { p.setPen(QPen(Qt::blue, 0, Qt::DotLine)); }},
        {"xor", [](QPainter& p, QImage&) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); }},
        {"two-rectangle clip",
         [](QPainter& p, QImage&) { p.setClipRegion(QRegion(0, 0, 5, 5) + QRegion(10, 10, 5, 5)); }},
    };
    for (const auto& c : cases) {
        QImage image = Blank();
        QPainter painter(&image);
        painter.setPen(QColor(Qt::blue));
        c.set(painter, image);
        EXPECT_FALSE(CAxisLineWriter(painter, image).IsReady()) << c.what;
    }
    QImage scaled = Blank();
    scaled.setDevicePixelRatio(2);
    QPainter painter(&scaled);
    painter.setPen(QColor(Qt::blue));
    EXPECT_FALSE(CAxisLineWriter(painter, scaled).IsReady()) << "device pixel ratio 2";
    QImage other = Blank();
    EXPECT_FALSE(CAxisLineWriter(painter, other).IsReady()) << "another image";
}

// Vertical lines gathered per column and written together set the pixels the painter sets for all
// of them: overlapping, touching and apart in one column, tiles whose columns all cover common rows
// and tiles with empty columns, through a clip whose edges cut tiles, and without gathering.
TEST(AxisLineWriter, GatheredColumnsSetThePixelsThePainterWould)
{
    constexpr int kWidth = 53;
    constexpr int kHeight = 40;
    std::vector<QLine> lines;
    unsigned seed = 12345;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(range));
    };
    for (int x = -2; x < kWidth + 2; ++x) {
        // Bars around a common band, as a column of many points draws them, with gaps now and then.
        if (x % 23 != 7) lines.emplace_back(x, 12 + next(6), x, 28 - next(6));
        // Another bar in the same column: overlapping, touching or apart.
        const int top = next(kHeight + 10) - 5;
        if (x % 3 == 0) lines.emplace_back(x, top, x, top + next(8));
        if (x % 5 == 0) lines.emplace_back(x, 29, x, 29 + next(4));
        if (x % 7 == 0) lines.emplace_back(x, 3, x, 8);
    }
    lines.emplace_back(10, 2, 30, 2);
    lines.emplace_back(-5, 35, 60, 35);
    for (const QRect clip : {QRect(), QRect(5, 3, 41, 30), QRect(17, 0, 16, kHeight)}) {
        for (const bool gather : {true, false}) {
            SCOPED_TRACE(gather);
            QImage painted(kWidth, kHeight, QImage::Format_RGB32);
            painted.fill(kBackground);
            QImage written = painted;
            {
                QPainter painter(&painted);
                if (!clip.isNull()) painter.setClipRect(clip);
                painter.setPen(QColor::fromRgba(kInk));
                painter.drawLines(lines.data(), int(lines.size()));
            }
            std::vector<CAxisLineWriter::SPAN> room(3);
            {
                QPainter painter(&written);
                if (!clip.isNull()) painter.setClipRect(clip);
                painter.setPen(QColor::fromRgba(kInk));
                CAxisLineWriter writer(painter, written);
                ASSERT_TRUE(writer.IsReady());
                if (gather) writer.StartGathering(&room);
                for (const QLine& line : lines) {
                    if (line.x1() == line.x2())
                        writer.GatherVertical(line.x1(), line.y1(), line.y2());
                    else
                        writer.Draw(line);
                }
                writer.WriteGathered();
                // Written once: a second call writes nothing more.
                writer.SetColor(0xFF000000);
                writer.WriteGathered();
            }
            ExpectSamePixels(written, painted, clip.isNull() ? "unclipped" : "clipped");
        }
    }
}
