// Short labels of a small alphabet (the numbers and units of axis labels) drawn from glyphs laid
// out once per font: a label not drawn before costs no text layout. The pixels are those
// QPainter::drawStaticText gives for the label, where the font lays out the alphabet one glyph per
// character from one font engine, each glyph's advance depending only on the glyph after it (as
// kerning pairs do); for other fonts, characters or painter transforms, Draw leaves the label to
// the caller.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>

class QPainter;

class CGlyphLabels
{
public:
    // The characters labels may be made of.
    static constexpr char kAlphabet[] = "0123456789-.kMmsu";

    // Draws label with the top left of its layout at topLeft, as drawStaticText would; false, with
    // nothing drawn, when the label cannot be drawn from the glyphs.
    bool Draw(QPainter& painter, const QPointF& topLeft, const QString& label);

private:
    static constexpr int kCodes = 128;
    static constexpr int kLetters = int(sizeof(kAlphabet)) - 1;

    // Lays out every pair of the alphabet in the font, once per font.
    void Learn(const QFont& font);

    QFont m_font;
    bool m_learnt = false;
    bool m_usable = false;
    QRawFont m_rawFont;
    // Per character code, its place in the alphabet (-1 for none).
    std::array<qint8, kCodes> m_letters{};
    // Per letter its glyph; per letter and the letter after it, the advance between the two.
    std::array<quint32, kLetters> m_glyphs{};
    std::array<std::array<qreal, kLetters>, kLetters> m_advances{};
    // The base line's distance from the top of the layout.
    qreal m_ascent = 0;
};
