// Renders every image and drawing helper on one sheet, to look at.
#include "GuiTest.h"
#include "ImageList.h"

#include "app/SysVar.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Paints the listed images and the results of the Gui drawing helpers onto one widget, section
// below section, and saves the picture as a PNG for a person to look at. The test first puts the
// colours and the symbol icon preference in place, because painting reads them when the widget is
// rendered. The paint routine then works down the sheet with a running y, and with a running x
// inside a row, so each section starts where the one above ended. The checks cover the saving and
// the picture's size, not how anything looks.
class CSheet : public QWidget
{
public:
    explicit CSheet(QStringList names) : m_names(std::move(names)) { resize(1000, 1040); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Gui::GetBaseColor());
        QFont label(QStringLiteral("DejaVu Sans"));
        // Set in pixels, not points, so that the text fits the 20-pixel cells at any screen
        // resolution.
        label.setPixelSize(9);
        p.setFont(label);
        p.setPen(Qt::black);

        // Every listed image with its name, five columns.
        const int columns = 5;
        const int cellW = width() / columns;
        const int cellH = 20;
        for (int i = 0; i < m_names.size(); ++i) {
            // Takes what follows the first slash of the listed path; an entry without a slash
            // would give an empty name.
            const QString name = m_names[i].section(QLatin1Char('/'), 1);
            // Fills row by row: with cells 200 wide, image 7 lands in column 2 of row 1, at (400,
            // 20).
            const QRect cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            const QPixmap& pixmap = Gui::GetPixmap(name, true);
            QSize size = pixmap.size();
            // Larger images shrink into 100 x 18 with their proportions kept, so 64 x 32 becomes
            // 36 x 18; smaller ones are not enlarged.
            if (size.width() > 18 || size.height() > 18)
                size.scale(QSize(cellW / 2, 18), Qt::KeepAspectRatio);
            p.drawPixmap(QRect(cell.left() + 2, cell.top() + 1, size.width(), size.height()), pixmap);
            // Names start 24 pixels into the cell for images up to 18 wide, which lines them up; a
            // 36-wide one pushes its name to 42.
            p.drawText(cell.adjusted(std::max(size.width(), 18) + 6, 0, 0, 0), Qt::AlignVCenter, name);
        }
        // Rounds up to whole rows: 12 images take (12 + 4) / 5 = 3 rows, so the next section
        // starts at 70.
        int y = (int(m_names.size()) + columns - 1) / columns * cellH + 10;

        // Tinted arrows, active and inactive, on the row colours they stand for.
        int x = 4;
        for (const char* arrow :
             {"arrow-pc.png", "arrow-pc-12.png", "arrow-pc-yellow.png", "arrow-pc-yellow-12.png"}) {
            for (bool active : {true, false}) {
                // The dot in the prefix keeps the yellow arrows out, which is why the 12-pixel PC
                // arrow has to be named in full.
                const bool pc =
                    QByteArray(arrow).startsWith("arrow-pc.") || QByteArray(arrow) == "arrow-pc-12.png";
                p.fillRect(x, y, 24, 20, pc ? Gui::GetPCRowColor(active) : Gui::GetCallSiteColor(active));
                p.drawPixmap(x + 4, y + 2, Gui::GetPixmap(QString::fromLatin1(arrow), active));
                p.fillRect(x + 26, y, 24, 20, Gui::GetBaseColor());
                p.drawPixmap(x + 30, y + 2, Gui::GetPixmap(QString::fromLatin1(arrow), active));
                x += 56;
            }
        }
        p.drawText(x + 8, y + 14, QStringLiteral("tinted PC and call-site arrows: active, inactive"));
        y += 30;

        // Letter icons in the symbol colours.
        x = 4;
        const FONT_INFO serif{
            0, "Times New Roman", "", "", 14, 0x64005C, Gui::LETTER_ITALIC | Gui::LETTER_ANTIALIAS};
        const FONT_INFO bold{
            0, "Times New Roman", "", "", 14, 0x000000, Gui::LETTER_BOLD | Gui::LETTER_ANTIALIAS};
        const FONT_INFO mono{0, "Courier", "", "", 16, 0x00008B, 0};
        for (const FONT_INFO* font : {&serif, &bold, &mono})
            for (char letter : {'v', 'f', 'c', 'm', 'g', 'l', 'F'}) {
                p.drawPixmap(x, y, Gui::GetLetterIcon(letter, *font, true));
                x += 22;
            }
        p.drawText(x + 8, y + 14, QStringLiteral("letter icons"));
        y += 30;

        // Expand boxes: collapsed, expanded, each enabled and disabled; at two sizes.
        x = 4;
        for (int size : {9, 13})
            for (bool enabled : {true, false})
                for (bool expanded : {false, true}) {
                    Gui::DrawExpandBox(QRect(x, y, size, size), &p, expanded, enabled);
                    x += 24;
                }
        // Black again for the label, whatever pen the box helper left in the shared painter.
        p.setPen(Qt::black);
        p.drawText(x + 8, y + 12, QStringLiteral("expand boxes"));
        y += 26;

        // Grouped counters, normal and bold, right-aligned at the line's right end.
        QFont mono9(QStringLiteral("DejaVu Sans Mono"));
        mono9.setPixelSize(12);
        p.setFont(mono9);
        const int cw = QFontMetrics(mono9).horizontalAdvance(QLatin1Char('0'));
        for (U64 value : {U64(999), U64(1000), U64(12345678), U64(1234567890123)}) {
            p.fillRect(0, y, 300, 18, Gui::GetMidColor());
            // The groups end at the rect's right neighbour, x 300.
            Gui::DrawGroupedNumber(value, &p, QRect(0, y, 300, 18), cw, value == 1000);
            y += 20;
        }
        p.setFont(label);
        y += 6;

        // Progress gradients and change colours.
        for (double fraction : {0.0, 0.25, 0.5, 0.995}) {
            // Moves the origin to the bar's corner so that the fill and its 300-wide gradient both
            // start at 0; the outline below is drawn in sheet coordinates again.
            p.save();
            p.translate(4, y);
            p.fillRect(QRect(0, 0, 300, 14),
                       Gui::MakeGradientBrush(300, fraction, 0xFF7FD67F, 0xFFFFFFFF, 0xFFFFFFFF));
            p.restore();
            p.drawRect(4, y, 300, 14);
            p.drawText(312, y + 11, QStringLiteral("progress %1").arg(fraction));
            y += 18;
        }
        for (int level = 0; level <= 3; ++level) {
            // Level 0 means no change and is filled with the base colour; the flag picks the fill
            // when false and the text colour when true.
            p.fillRect(4, y, 140, 16, level == 0 ? Gui::GetBaseColor() : Gui::GetStateColor(level, false));
            p.setPen(Gui::GetStateColor(level, true));
            p.drawText(8, y + 12, QStringLiteral("change level %1").arg(level));
            y += 18;
        }
    }

private:
    QStringList m_names;
};

TEST(Sheet, RendersEveryImageAndHelper)
{
    Gui::ResetFontsAndColors();
    // Change level 2 with a visible fill, to show fills next to texts.
    Gui::SetColorValue(Gui::COLOR_CHANGE_LEVEL_2_BG, 0xFFFFE0E0, false);
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(PREF_SHOW_SYMBOL_ICONS), 1, false), 0);
    const QStringList names = ListedImages();
    // With no names the sheet would still save at the right size, so an empty list has to fail
    // here.
    ASSERT_FALSE(names.isEmpty());
    CSheet sheet(names);
    const QString path = SaveWidgetPng(&sheet, QStringLiteral("icon-sheet"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), sheet.size());
    // Takes back the level 2 fill set above, so that later tests in the same process start from
    // the default colours.
    Gui::ResetFontsAndColors();
}

} // namespace
