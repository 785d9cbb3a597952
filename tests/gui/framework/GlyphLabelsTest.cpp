#include "gui/framework/GlyphLabels.h"
#include "gui/framework/Fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStaticText>

#include <gtest/gtest.h>

#include <string_view>

namespace {

constexpr QRgb kLabelBackground = 0xFFFFFFFF;

QImage LabelCanvas()
{
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(kLabelBackground);
    return image;
}

} // namespace

// Labels drawn from the glyphs give the pixels of the same labels laid out as static texts, in the
// window's font and in others (a proportional one with kerning pairs, other sizes), every pair of
// the alphabet included; a label of other characters or a painter that scales is left to the
// caller with nothing drawn.
TEST(GlyphLabels, DrawAsStaticTextsDo)
{
    QStringList labels = {QStringLiteral("0us"),    QStringLiteral("9969ms"), QStringLiteral("-1.50k"),
                          QStringLiteral("12.00M"), QStringLiteral("10s"),    QStringLiteral("-250"),
                          QStringLiteral("7"),      QStringLiteral("")};
    // Each letter before every letter.
    for (const char a : std::string_view(CGlyphLabels::kAlphabet)) {
        QString pairs;
        for (const char b : std::string_view(CGlyphLabels::kAlphabet))
            pairs += QString(QLatin1Char(a)) + QLatin1Char(b);
        labels.append(pairs);
    }
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(13);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPointSizeF(10.5);
    const QFont window = Gui::GetFont(Gui::FONT_APP_MONO);
    CGlyphLabels glyphs;
    for (const QFont& font : {window, sans, mono, window}) {
        SCOPED_TRACE(font.toString().toStdString());
        int drawn = 0;
        for (const QString& label : labels) {
            SCOPED_TRACE(label.toStdString());
            const QPointF topLeft(7, 30 - QFontMetricsF(font).ascent());
            QImage fast = LabelCanvas();
            QPainter painter(&fast);
            painter.setFont(font);
            painter.setPen(QColor(0x20, 0x40, 0xC0));
            const bool done = glyphs.Draw(painter, topLeft, label);
            painter.end();
            drawn += done ? 1 : 0;
            QImage plain = LabelCanvas();
            if (done) {
                QStaticText text(label);
                text.prepare(QTransform(), font);
                QPainter reference(&plain);
                reference.setFont(font);
                reference.setPen(QColor(0x20, 0x40, 0xC0));
                reference.drawStaticText(topLeft, text);
            }
            EXPECT_TRUE(fast == plain);
        }
        // The window's font takes the glyphs' way.
        if (font == window) {
            EXPECT_EQ(drawn, labels.size());
        }
    }

    for (const QString& label : {QStringLiteral("inf"), QStringLiteral("1,5")}) {
        QImage image = LabelCanvas();
        QPainter painter(&image);
        painter.setFont(window);
        EXPECT_FALSE(glyphs.Draw(painter, QPointF(5, 5), label));
        painter.end();
        EXPECT_TRUE(image == LabelCanvas());
    }
    QImage image = LabelCanvas();
    QPainter painter(&image);
    painter.setFont(window);
    painter.scale(2, 2);
    EXPECT_FALSE(glyphs.Draw(painter, QPointF(5, 5), QStringLiteral("12")));
}
