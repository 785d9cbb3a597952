/*
 * Checks the shared look-and-feel helpers of the Gui namespace against exact colours, pixels,
 * sizes and texts. Painting helpers draw into small in-memory images whose pixels are read back,
 * while pixmap and icon helpers are held against the files they load. Colours and preferences are
 * state shared by the whole program, so the tests of state, syntax and gradient colours and of the
 * PC arrows call ResetFontsAndColors first, and the letter icon test sets the preference it
 * depends on. Several expected values are worked out in the test from the same inputs the helper
 * gets.
 */
#include "gui/framework/Look.h"
#include "ImageList.h"
#include "app/SysVar.h"
#include "gui/framework/Colors.h"
#include "gui/framework/LookPrefs.h"
#include "gui/framework/SyntaxHighlighter.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Columns of the image holding a pixel darker than mid grey.
std::vector<bool> InkColumns(const QImage& image)
{
    // One flag per x. A single dark pixel marks the whole column, while faint antialiasing at the
    // edge of a glyph stays above the threshold and is not taken for ink.
    std::vector<bool> ink(size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) ink[size_t(x)] = true;
    return ink;
}

TEST(Look, AdjustColorLightness)
{
    // Light colours go down by the delta and dark ones go up, and each channel is clamped to
    // 0..255 on its own. White gives 255 - 40 = 215, 250 - 300 gives 0, and a green of 250 + 10
    // stops at 255 while the red beside it still goes from 20 to 30.
    const struct
    {
        QColor in;
        unsigned delta;
        QColor out;
    } cases[] = {
        {Qt::white, 40, QColor(215, 215, 215)},
        {Qt::black, 40, QColor(40, 40, 40)},
        {QColor(250, 10, 128), 300, QColor(0, 0, 0)},
        {QColor(20, 250, 0), 10, QColor(30, 255, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Gui::AdjustColorLightness(c.in, c.delta), c.out) << c.in.name().toStdString();
}

TEST(Look, StateColours)
{
    // The literals below are the default colours, so anything changed earlier in the process has
    // to be undone first.
    Gui::ResetFontsAndColors();
    EXPECT_EQ(Gui::GetStateColor(0, false), QColor(Qt::transparent));
    EXPECT_EQ(Gui::GetStateColor(4, true), Gui::GetTextColor());
    EXPECT_EQ(Gui::GetStateColor(1, true), QColor(0xFF, 0, 0));
    EXPECT_EQ(Gui::GetStateColor(3, true), QColor(0x77, 0, 0));
    // rgb() sets the alpha to 255 on both sides, so only the colour channels are compared and
    // state 2 may carry a different alpha from the base colour.
    EXPECT_EQ(Gui::GetStateColor(2, false).rgb(), Gui::GetBaseColor().rgb());
    EXPECT_EQ(Gui::GetPCRowColor(true), QColor(0x77, 0xFF, 0x6D));
    EXPECT_EQ(Gui::GetCallSiteColor(false), QColor(0xFF, 0xFC, 0xD6));
    // The middle colour is the integer mean of the base and window colours, checked here on red.
    // An odd sum rounds down: 255 and 240 would give 247.
    const QColor mid = Gui::GetMidColor();
    EXPECT_EQ(mid.red(), (Gui::GetBaseColor().red() + Gui::GetWindowColor().red()) / 2);
    EXPECT_EQ(mid.alpha(), 255);
}

TEST(Look, SyntaxCategoryColours)
{
    Gui::ResetFontsAndColors();
    // Category 5 is left out of the table because it has no colour of its own; it is checked with
    // the fallbacks below.
    const struct
    {
        int category;
        int colorId;
    } cases[] = {
        {1, Gui::COLOR_SYNTAX_COMMENT},   {2, Gui::COLOR_SYNTAX_STRING},    {3, Gui::COLOR_SYNTAX_KEYWORD},
        {4, Gui::COLOR_SYNTAX_DIRECTIVE}, {6, Gui::COLOR_SYNTAX_MNEMONIC},  {7, Gui::COLOR_SYNTAX_LABEL},
        {8, Gui::COLOR_SYNTAX_INTEGER},   {9, Gui::COLOR_SYNTAX_IMMEDIATE}, {10, Gui::COLOR_SYNTAX_REGNAME}};
    for (const auto& c : cases)
        EXPECT_EQ(CSyntaxHighlighter::GetColor(c.category), Gui::GetColor(c.colorId)) << c.category;
    // Below the first category, in the gap, past the last one and negative: each of these has to
    // fall back to the text colour.
    for (int other : {0, 5, 11, -1})
        EXPECT_EQ(CSyntaxHighlighter::GetColor(other), Gui::GetTextColor()) << other;
}

TEST(Look, GradientStops)
{
    Gui::ResetFontsAndColors();
    const QColor progress(0xF7, 0xFF, 0xE4);
    const QColor base = Gui::GetBaseColor();
    // Returns the stops by value, so they outlive the temporary brush passed in.
    const auto stops = [](const QBrush& brush) { return brush.gradient()->stops(); };

    // 0xFFFFFFFF acts as "no colour given": the first one is replaced by the progress colour and
    // the last one by the base colour, while 0xFF112233 is used as passed.
    const QGradientStops half = stops(Gui::MakeGradientBrush(100, 0.5, 0xFFFFFFFF, 0xFF112233, 0xFFFFFFFF));
    ASSERT_EQ(half.size(), 5);
    EXPECT_EQ(half[0], QGradientStop(0, progress));
    EXPECT_EQ(half[1], QGradientStop(0.5, progress));
    // The second colour starts only 0.00001 after the first one ends, which gives a hard edge at
    // the progress position instead of a blend.
    EXPECT_DOUBLE_EQ(half[2].first, 0.50001);
    EXPECT_EQ(half[2].second, QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(half[3], QGradientStop(0.9999, QColor(0x11, 0x22, 0x33)));
    EXPECT_EQ(half[4].second.rgb(), base.rgb());

    // At 0.995 there is no room left for the middle colour. Its two stops drop out and the
    // progress colour runs on to 0.9999, which leaves 3 stops instead of 5.
    const QGradientStops full = stops(Gui::MakeGradientBrush(100, 0.995, 0x80102030, 0xFFFFFFFF, 0xFF445566));
    ASSERT_EQ(full.size(), 3);
    EXPECT_EQ(full[1], QGradientStop(0.9999, QColor(0x10, 0x20, 0x30))); // opaque
    EXPECT_EQ(full[2], QGradientStop(1, QColor(0x44, 0x55, 0x66)));
    const auto* linear =
        static_cast<const QLinearGradient*>(Gui::MakeGradientBrush(80, 0.2, 0, 0, 0).gradient());
    EXPECT_EQ(linear->finalStop(), QPointF(80, 0));
}

TEST(Look, ExpandBoxLines)
{
    // An expanded box shows a minus and a collapsed one a plus, so the vertical stroke is expected
    // only in the collapsed cases. The disabled case has a paler sign.
    const struct
    {
        bool expanded;
        bool enabled;
        bool vertical;
        QRgb sign;
    } cases[] = {
        {true, true, false, 0x222222}, {false, true, true, 0x222222}, {false, false, true, 0x999999}};
    for (const auto& c : cases) {
        QImage image(20, 20, QImage::Format_RGB32);
        // Black is none of the expected colours, so a pixel that the helper leaves unpainted makes
        // the comparison fail.
        image.fill(Qt::black);
        QPainter painter(&image);
        const QRect rect(4, 4, 9, 9); // left 4, right 12, top 4, bottom 12
        Gui::DrawExpandBox(rect, &painter, c.expanded, c.enabled);
        painter.end();
        // The sign sits one pixel below and to the right of the centre: 16 / 2 + 1 = 9 on both
        // axes.
        const int y = (4 + 12) / 2 + 1;
        const int x = (4 + 12) / 2 + 1;
        // The mask removes the alpha byte, which reads as 0xFF in an RGB32 image and would keep
        // the pixel from matching the literals.
        EXPECT_EQ(image.pixel(6, y) & 0xFFFFFF, c.sign);  // minus from left + 2
        EXPECT_EQ(image.pixel(11, y) & 0xFFFFFF, c.sign); // to right - 1
        EXPECT_EQ(image.pixel(x, 6) & 0xFFFFFF, c.vertical ? c.sign : 0xFFFFFFu);
        EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu); // white fill
        // The frame of a disabled box is lightened as well. lighter() returns a QColor, so its
        // alpha byte has to be masked off too.
        const QRgb frame = c.enabled ? 0x999999 : (QColor(0x999999).lighter(130).rgb() & 0xFFFFFF);
        EXPECT_EQ(image.pixel(4, 8) & 0xFFFFFF, frame);
    }
}

TEST(Look, GroupedNumbersStandRightAlignedWithHalfCharGaps)
{
    const int cw = 12; // wider than any digit, so each group's ink stays inside its cells
    // Digits are grouped in threes from the right: 12345678 splits into 678, 345 and 12, hence {3,
    // 3, 2}.
    const struct
    {
        U64 value;
        std::vector<int> digits; // per group, lowest first
    } cases[] = {{999, {3}}, {1000, {3, 1}}, {12345678, {3, 3, 2}}};
    for (const auto& c : cases) {
        // The image is 50 columns wider than the rect, so ink that runs over the right edge is
        // still caught.
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
        painter.setPen(Qt::black);
        const QRect rect(0, 0, 150, 20);
        Gui::DrawGroupedNumber(c.value, &painter, rect, cw, false);
        painter.end();
        const std::vector<bool> ink = InkColumns(image);

        // Groups run leftwards from the rect's right neighbour, half a cell apart.
        std::vector<bool> allowed(ink.size(), false);
        // This is 150, one past the last column of the rect. With cells of 12 and gaps of 6
        // pixels, the groups of 12345678 take columns 114 to 149, 72 to 107 and 42 to 65.
        int pos = rect.left() + rect.width();
        for (size_t g = 0; g < c.digits.size(); ++g) {
            pos -= c.digits[g] * cw;
            // The loop further down looks only for misplaced ink, so without this flag a helper
            // that draws nothing, or leaves out a group, would pass.
            bool any = false;
            for (int x = pos; x < pos + c.digits[g] * cw; ++x) {
                allowed[size_t(x)] = true;
                any = any || ink[size_t(x)];
            }
            EXPECT_TRUE(any) << c.value << " group " << g;
            pos -= cw / 2;
        }
        for (size_t x = 0; x < ink.size(); ++x)
            EXPECT_FALSE(ink[x] && !allowed[x]) << c.value << " ink outside the groups at " << x;
    }
}

TEST(Look, GroupedNumberRestoresThePainterFont)
{
    // Only the painter's font matters here. The pixels are not read, so the image is left
    // unfilled.
    QImage image(100, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    painter.setFont(font);
    Gui::DrawGroupedNumber(42, &painter, QRect(0, 0, 50, 20), 7, true);
    EXPECT_EQ(painter.font(), font);
    Gui::DrawGroupedNumber(42, nullptr, QRect(0, 0, 50, 20), 7, true); // nothing happens
}

TEST(Look, PcArrowsComeInTwoTints)
{
    Gui::ResetFontsAndColors();
    // The name is the same both times; the flag alone selects the tint.
    const QImage inactive = Gui::GetPixmap(QStringLiteral("arrow-pc.png"), false).toImage();
    const QImage active = Gui::GetPixmap(QStringLiteral("arrow-pc.png"), true).toImage();
    ASSERT_FALSE(inactive.isNull());
    ASSERT_EQ(inactive.size(), active.size());
    EXPECT_NE(inactive, active);
    // The opaque centre takes the hue of each row colour.
    const QColor a = active.pixelColor(active.width() / 2, active.height() / 2);
    const QColor i = inactive.pixelColor(inactive.width() / 2, inactive.height() / 2);
    // Hues shift slightly when a colour is rounded to 8-bit channels, so a difference of two
    // degrees is allowed.
    EXPECT_NEAR(a.hsvHue(), Gui::GetPCRowColor(true).hsvHue(), 2);
    EXPECT_NEAR(i.hsvHue(), Gui::GetPCRowColor(false).hsvHue(), 2);
    EXPECT_GT(a.hsvSaturation(), i.hsvSaturation());
    // Comparing addresses shows that a repeated request returns the stored pixmap and does not
    // build an equal one again.
    EXPECT_EQ(&Gui::GetPixmap(QStringLiteral("arrow-pc.png"), true),
              &Gui::GetPixmap(QStringLiteral("arrow-pc.png"), true));
    EXPECT_EQ(Gui::GetPixmap(QStringLiteral("arrow-pc-yellow-12.png"), true).width(), 12);
}

TEST(Look, TintKeepsAlphaAndBrightensValue)
{
    // The source pixels are grey, so hue and saturation in the result can come only from the tint
    // colour. ARGB32 gives each pixel its own alpha, which the transparent second pixel needs.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(100, 100, 100, 255));
    image.setPixelColor(1, 0, QColor(240, 240, 240, 0));
    const QImage tinted =
        Gui::TintPixmap(QPixmap::fromImage(image), QColor::fromHsv(120, 200, 200)).toImage();
    const QColor c = tinted.pixelColor(0, 0);
    EXPECT_EQ(c.hsvHue(), 120);
    EXPECT_EQ(c.hsvSaturation(), 210);
    // Brightness follows the source pixel, not the tint's value of 200. In double arithmetic 100 *
    // 1.15 falls just short of 115, so the result is 114.
    EXPECT_EQ(c.value(), int(100 * 1.15)); // truncated
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 0);
}

TEST(Look, EveryListedImageLoads)
{
    const QStringList names = ListedImages();
    // The count pins the list: adding or removing an image means changing it here, and an empty
    // list cannot slip through the loop.
    ASSERT_EQ(names.size(), 165);
    for (const QString& path : names) {
        EXPECT_FALSE(QPixmap(QStringLiteral(":/Resources/") + path).isNull()) << path.toStdString();
        // GetPixmap takes names without the leading folder, so everything up to the first slash is
        // cut: Icons/titlebar-close-icon.png becomes titlebar-close-icon.png.
        EXPECT_FALSE(Gui::GetPixmap(path.section(QLatin1Char('/'), 1), true).isNull()) << path.toStdString();
    }
    EXPECT_FALSE(Gui::GetIcon(QStringLiteral("broom.png")).isNull());
    EXPECT_TRUE(Gui::GetPixmap(QStringLiteral("no-such-icon.png"), true).isNull());
    const QPixmap& empty = Gui::GetPixmap(QString(), true);
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.size(), QSize(0, 0));
}

// An icon named by a PNG file reads it when first drawn, and then draws as the file does: in every
// mode, and null where the file is missing.
TEST(Look, IconsNamedByAPngFileReadItWhenDrawn)
{
    const QString path = QStringLiteral(":/Resources/Icons/titlebar-close-icon.png");
    QIcon icon;
    icon.addFile(path);
    EXPECT_EQ(icon.name(), "") << "a file icon has no theme name";
    EXPECT_FALSE(icon.isNull());
    // Images of different formats do not compare equal even when they look the same, so both sides
    // are converted to one format.
    const QImage file = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{file.size()});
    EXPECT_EQ(icon.pixmap(file.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), file);
    EXPECT_FALSE(icon.pixmap(file.size(), QIcon::Disabled).isNull());
    EXPECT_EQ(QIcon(path).pixmap(file.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              file);

    // The file is read at the first draw, not when the icon is made.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString later = dir.filePath(QStringLiteral("later.png"));
    // Each call overwrites the same path, so the colour tells which version of the file was read.
    const auto save = [&](Qt::GlobalColor colour) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(later);
    };
    // The file has to be red while the icon is being named and blue before it is drawn; an engine
    // that read it early would draw red.
    ASSERT_TRUE(save(Qt::red));
    QIcon lazy;
    lazy.addFile(later);
    ASSERT_TRUE(save(Qt::blue));
    EXPECT_EQ(lazy.pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::blue));

    QIcon missing;
    missing.addFile(QStringLiteral(":/Resources/Icons/no-such-icon.png"));
    EXPECT_TRUE(missing.isNull());
    EXPECT_TRUE(missing.pixmap(16, 16).isNull());
}

// The program's own icons come from the same engine as an icon made from the file, without the
// plugin lookup: every listed image draws as the file does, in each mode, at its size.
TEST(Look, ProgramIconsDrawAsTheirFiles)
{
    const auto image = [](const QIcon& icon, const QSize& size, QIcon::Mode mode) {
        return icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (const QString& path : ListedImages()) {
        SCOPED_TRACE(path.toStdString());
        const QString name = path.section(QLatin1Char('/'), 1);
        if (name.startsWith(QLatin1String("arrow-pc"))) continue; // tinted, drawn at once
        const QIcon file(QStringLiteral(":/Resources/") + path);
        const QIcon& icon = Gui::GetIcon(name);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), file.availableSizes());
        // value(0) gives an invalid size when the list is empty, which the assertion below turns
        // into a clear failure.
        const QSize size = file.availableSizes().value(0);
        ASSERT_TRUE(size.isValid());
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
            EXPECT_EQ(image(icon, size, mode), image(file, size, mode)) << int(mode);
        EXPECT_EQ(Gui::GetPixmap(name, true).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  image(file, size, QIcon::Normal));
    }
    EXPECT_TRUE(Gui::GetIcon(QStringLiteral("no-such-icon.png")).isNull());
}

// A name with a slash is a file: read as PNG when named so, as detected when it holds another
// format under that name, null when missing.
TEST(Look, NamesWithASlashAreFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sizes differ and are not square, so swapped sides or a mix-up of the two files would
    // show.
    const struct
    {
        const char* name;
        const char* format;
        QSize size;
    } files[] = {{"broom.png", "PNG", {3, 5}}, {"bitmap.png", "BMP", {4, 6}}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(QLatin1String(file.name));
        QImage image(file.size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // The format is passed explicitly because save() would otherwise go by the suffix and
        // write bitmap.png as a PNG.
        ASSERT_TRUE(image.save(path, file.format));
        EXPECT_EQ(Gui::GetPixmap(path, false).size(), file.size);
        QIcon icon;
        icon.addFile(path);
        EXPECT_EQ(icon.pixmap(file.size).toImage().pixelColor(1, 1), QColor(Qt::blue));
    }
    EXPECT_TRUE(Gui::GetPixmap(dir.filePath(QStringLiteral("missing.png")), false).isNull());
    // A name without a slash still means the program's own 16 x 16 image, although a 3 x 5 file
    // called broom.png has just been written to the directory.
    EXPECT_EQ(Gui::GetPixmap(QStringLiteral("broom.png"), false).size(), QSize(16, 16));
}

TEST(Look, LetterIcons)
{
    const FONT_INFO font{
        0, "Times New Roman", "", "", 14, 0x64005C, Gui::LETTER_ITALIC | Gui::LETTER_ANTIALIAS};
    const SYSVAR_INFO* pref = SYSVAR_GetInfo(PREF_SHOW_SYMBOL_ICONS);
    // With the preference off a letter icon is null unless the last argument forces it, so both
    // calls below are made before the preference is switched on.
    ASSERT_EQ(SYSVAR_SetValue(pref, 0, false), 0);
    EXPECT_TRUE(Gui::GetLetterIcon('v', font, false).isNull());
    const QPixmap& forced = Gui::GetLetterIcon('f', font, true);
    ASSERT_FALSE(forced.isNull());
    EXPECT_EQ(forced.width(), forced.height());
    ASSERT_EQ(SYSVAR_SetValue(pref, 1, false), 0);
    const QPixmap& v = Gui::GetLetterIcon('v', font, false);
    EXPECT_FALSE(v.isNull());
    // The second request has to return the same object, while another letter has to give a
    // different image.
    EXPECT_EQ(&Gui::GetLetterIcon('v', font, false), &v);
    EXPECT_NE(Gui::GetLetterIcon('w', font, false).toImage(), v.toImage());
}

TEST(Look, KeyTexts)
{
    EXPECT_EQ(Gui::GetKeyText(nullptr), "");
    const QKeyEvent all(QEvent::KeyPress, Qt::Key_F5,
                        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(Gui::GetKeyText(&all), "Ctrl+Shift+Alt+F5");
    // The text has to parse back to the same key combination, so its modifier names must stay
    // those of Qt's portable format.
    EXPECT_EQ(QKeySequence::fromString(Gui::GetKeyText(&all), QKeySequence::PortableText),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_F5));
    const QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(Gui::GetKeyText(&plain), "A");
}

TEST(Look, WidgetHelpers)
{
    QWidget parent;
    // The geometry spans x 100 to 500 and y 100 to 400, so its centre is (300, 250). Half of the
    // 51 x 31 child is 25 and 15 in integer division, which puts the child at (275, 235).
    parent.setGeometry(100, 100, 401, 301);
    auto* child = new QWidget(&parent);
    child->resize(51, 31);
    Gui::CenterOnParent(child);
    EXPECT_EQ(child->pos(), QPoint((100 + 500) / 2 - 25, (100 + 400) / 2 - 15));

    QDialog dialog;
    // The label is added before SetupDialog runs, because the application font is expected on
    // widgets the dialog already holds.
    auto* label = new QLabel(QStringLiteral("x"), &dialog);
    Gui::SetupDialog(&dialog);
    // Qt adds the system-menu hint to a titled window itself.
    EXPECT_EQ(int(dialog.windowFlags() & ~Qt::WindowSystemMenuHint), 0x0A001003);
    EXPECT_EQ(label->font(), Gui::GetFont(Gui::FONT_APP));
    EXPECT_EQ(dialog.styleSheet(),
              "gridline-color:" + Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES).darker(120).name());
    Gui::SetBackgroundColor(label, QColor(0x12, 0xAB, 0xEF));
    EXPECT_EQ(label->styleSheet(), "QWidget {background:#12abef}");

    QWidget holder;
    auto* outer = new QHBoxLayout(&holder);
    auto* inner = new QHBoxLayout;
    // A QPointer turns null when its object is deleted. No event loop runs before the check, so
    // ClearLayout has to delete the widgets at once, including those in the nested layout.
    QPointer<QLabel> a = new QLabel(QStringLiteral("a"));
    QPointer<QLabel> b = new QLabel(QStringLiteral("b"));
    outer->addWidget(a);
    inner->addWidget(b);
    outer->addLayout(inner);
    Gui::ClearLayout(outer);
    EXPECT_EQ(outer->count(), 0);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    Gui::ClearLayout(nullptr);

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The image is changed in place: 10 columns are added on the left, so the width goes from 4 to
    // 14 and the old first column moves to x = 10.
    Gui::PadImageLeft(image, Qt::red);
    EXPECT_EQ(image.size(), QSize(14, 3));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::black));

    EXPECT_GE(Gui::GetTextCursorWidth(QFont(QStringLiteral("DejaVu Sans"), 9)), 1);
    EXPECT_GT(Gui::GetTextCursorWidth(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Black)),
              Gui::GetTextCursorWidth(QFont(QStringLiteral("DejaVu Sans"), 9)));
    // This holds only as long as nothing in the test process has created a main window.
    EXPECT_EQ(Gui::GetMainWindow(), nullptr);
    const QCursor cursor = Gui::GetRectSelectCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(4, 11));
}

} // namespace
