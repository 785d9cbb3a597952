#include "gui/framework/GlyphLabels.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <string_view>

namespace {

// Every ordered pair of the characters once (a path through each pair as an edge, from each
// character's own loop on): a layout of it shows any pair that the font draws otherwise than one
// glyph after the other.
QString EveryPair(std::string_view alphabet)
{
    QString text;
    for (const char a : alphabet) {
        text += QLatin1Char(a);
        for (const char b : alphabet) {
            text += QLatin1Char(a);
            text += QLatin1Char(b);
        }
    }
    return text;
}

} // namespace

void CGlyphLabels::Learn(const QFont& font)
{
    m_font = font;
    m_learnt = true;
    m_usable = false;
    m_letters.fill(-1);
    for (int letter = 0; letter < kLetters; ++letter)
        m_letters[size_t(kAlphabet[letter])] = qint8(letter);
    const QString text = EveryPair(std::string_view(kAlphabet, kLetters));
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // One engine, one glyph per character.
    if (runs.size() != 1) return;
    const QGlyphRun& run = runs.first();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != text.size() || positions.size() != text.size() || positions.first().x() != 0) return;
    m_ascent = positions.first().y();
    std::array<bool, kLetters> glyphSeen{};
    std::array<std::array<bool, kLetters>, kLetters> advanceSeen{};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int letter = m_letters[text.at(i).unicode()];
        if (glyphs[i] == 0 || positions[i].y() != m_ascent) return;
        if (glyphSeen[letter] && m_glyphs[letter] != glyphs[i]) return;
        m_glyphs[letter] = glyphs[i];
        glyphSeen[letter] = true;
        if (i + 1 == text.size()) continue;
        const int next = m_letters[text.at(i + 1).unicode()];
        const qreal advance = positions[i + 1].x() - positions[i].x();
        // A pair laid out otherwise in another place depends on more than the pair.
        if (advanceSeen[letter][next] && m_advances[letter][next] != advance) return;
        m_advances[letter][next] = advance;
        advanceSeen[letter][next] = true;
    }
    for (const auto& seen : advanceSeen)
        if (std::find(seen.begin(), seen.end(), false) != seen.end()) return;
    m_rawFont = run.rawFont();
    m_usable = true;
}

bool CGlyphLabels::Draw(QPainter& painter, const QPointF& topLeft, const QString& label)
{
    // Under a transform other than a move, the static text lays the glyphs out for it.
    if (painter.deviceTransform().type() > QTransform::TxTranslate) return false;
    if (!m_learnt || painter.font() != m_font) Learn(painter.font());
    if (!m_usable) return false;
    QVarLengthArray<quint32, 32> glyphs;
    QVarLengthArray<QPointF, 32> positions;
    qreal x = 0;
    int before = -1;
    for (const QChar c : label) {
        const int letter = c.unicode() < kCodes ? m_letters[c.unicode()] : -1;
        if (letter < 0) return false;
        if (before >= 0) x += m_advances[before][letter];
        glyphs.append(m_glyphs[letter]);
        positions.append(QPointF(x, m_ascent));
        before = letter;
    }
    if (glyphs.isEmpty()) return true;
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    painter.drawGlyphRun(topLeft, run);
    return true;
}
