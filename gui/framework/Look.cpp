/*
 * Supplies colours, images and small drawing and widget helpers to the windows. Image requests go
 * from a name to a file, then to a decoded pixmap, with the program counter arrows tinted on the
 * way, and the result stays in a cache local to each function. Colours from the palette are cached
 * the same way. Many of these functions return references into those caches, so a caller that
 * writes through one changes what later callers get. The caches have no locking, and the
 * application object must exist before colours or pixmaps are requested.
 */
#include "gui/framework/Look.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/Colors.h"
#include "gui/framework/LazyIconEngine.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <QtPlugin>

#include <bit>
#include <map>
#include <unordered_map>

// PNG icons named by file read it when first drawn (LazyIconEngine.cpp).
Q_IMPORT_PLUGIN(CLazyIconPlugin)

namespace {

// An alpha of 0 marks a cache that is not filled yet. Once filled, the colour no longer follows
// palette changes, until someone sets the cache back to transparent through the returned
// reference.
QColor& PaletteColor(QColor& cache, QPalette::ColorRole role)
{
    if (cache.alpha() == 0) cache = QApplication::palette().color(role);
    return cache;
}

// The rotation spreads the hash and the flag flips only bit 0, so the two states of one name
// always get different keys.
U32 PixmapKey(const QString& name, bool active)
{
    return std::rotl(Util::HashText(name), 16) ^ (active ? 1u : 0u);
}

// The file of an icon's name: a path as it stands, else the icon or the logo of that name; empty
// when there is none.
QString IconFile(const QString& name)
{
    if (name.isEmpty()) return QString();
    // A path is returned without a check that the file exists; only plain names are looked up,
    // with Icons searched before Logos.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return name;
    for (const QString& folder : {QStringLiteral(":/Resources/Icons/"), QStringLiteral(":/Resources/Logos/")})
        if (QFile::exists(folder + name)) return folder + name;
    return QString();
}

QPixmap LoadPixmap(const QString& name)
{
    if (name.isEmpty()) return QPixmap(0, 0);
    const QString file = IconFile(name);
    return file.isEmpty() ? QPixmap() : QPixmap::fromImage(Gui::ReadImageFile(file));
}

bool IsTintedIcon(const QString& name)
{
    return name == QLatin1String("arrow-pc.png") || name == QLatin1String("arrow-pc-12.png") ||
           name == QLatin1String("arrow-pc-yellow.png") || name == QLatin1String("arrow-pc-yellow-12.png");
}

QPixmap& NullPixmap()
{
    static QPixmap null;
    return null;
}

// The centre of a geometry, rounding toward zero, less half a size, rounding down.
QPoint CentredCorner(const QRect& geometry, const QSize& size)
{
    // QRect's right edge is left + width - 1, so a geometry at 0 with width 100 has its centre at
    // 99 / 2 = 49, and a size of 40 then starts at 49 - 20 = 29.
    const QPoint centre((geometry.left() + geometry.right()) / 2, (geometry.top() + geometry.bottom()) / 2);
    return centre - QPoint(size.width() >> 1, size.height() >> 1);
}

} // namespace

namespace Gui {

QColor& GetBaseColor()
{
    static QColor cache(Qt::transparent);
    return PaletteColor(cache, QPalette::Base);
}

QColor& GetWindowColor()
{
    static QColor cache(Qt::transparent);
    return PaletteColor(cache, QPalette::Window);
}

QColor& GetTextColor()
{
    static QColor cache(Qt::transparent);
    return PaletteColor(cache, QPalette::Text);
}

QColor& GetMidColor()
{
    static QColor cache(Qt::transparent);
    // This cache is separate from those of Base and Window: resetting them does not recompute the
    // mean unless this one is made transparent too.
    if (cache.alpha() == 0) {
        const QColor& a = GetBaseColor();
        const QColor& b = GetWindowColor();
        cache = QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2, 0xFF);
    }
    return cache;
}

QColor AdjustColorLightness(const QColor& color, unsigned delta)
{
    // The limit is applied while delta is still unsigned, as a huge value cast to int first could
    // turn negative and reverse the change.
    const int d = int(std::min(delta, 255u));
    // Lightness is the HSL one, the mean of the largest and smallest channel. For (100, 100, 250)
    // it is 175, so a delta of 20 darkens to (80, 80, 230). Channels are clamped one by one, so
    // near the limits the hue can shift.
    if (color.lightness() < 129)
        return QColor(std::min(color.red() + d, 255), std::min(color.green() + d, 255),
                      std::min(color.blue() + d, 255));
    return QColor(std::max(color.red() - d, 0), std::max(color.green() - d, 0),
                  std::max(color.blue() - d, 0));
}

QColor GetStateColor(int level, bool foreground)
{
    // Levels are offsets from the first colour id, so the ids of the three levels must stay
    // consecutive in both the foreground and the background group.
    if (level >= 1 && level <= 3)
        return GetColor(foreground ? COLOR_CHANGE_LEVEL_1_FG + level - 1
                                   : COLOR_CHANGE_LEVEL_1_BG + level - 1);
    return foreground ? GetTextColor() : QColor(Qt::transparent);
}

QColor GetPCRowColor(bool active)
{
    return GetColor(active ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
}

QColor GetCallSiteColor(bool active)
{
    return GetColor(active ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
}

// The fraction is expected from 0 to 1. With width 200 and fraction 0.5 the progress colour is
// flat up to x = 100, the remaining colour follows almost at once and is flat to just before 200,
// and the end colour holds from there on.
QBrush MakeGradientBrush(int width, double fraction, U32 progress, U32 remaining, U32 end)
{
    const auto pick = [](U32 value, QColor fallback) {
        QColor color = value == 0xFFFFFFFF ? fallback : ResolveColor(value);
        color.setAlpha(0xFF);
        return color;
    };
    const QColor p = pick(progress, GetColor(COLOR_PROGRESS_BAR_PROGRESS));
    const QColor r = pick(remaining, GetColor(COLOR_PROGRESS_BAR_REMAINING));
    const QColor e = pick(end, GetBaseColor());
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, p);
    // Near the end there is no room for the remaining colour: its first stop, at fraction +
    // 0.00001, could pass 0.9999 or even 1, the highest position a gradient takes.
    if (fraction > 0.99) {
        gradient.setColorAt(0.9999, p);
    } else {
        gradient.setColorAt(fraction, p);
        gradient.setColorAt(fraction + 0.00001, r);
        gradient.setColorAt(0.9999, r);
    }
    gradient.setColorAt(1, e);
    return QBrush(gradient);
}

// The tint is computed on the first request and stays with the entry, so a later change of the
// colour does not reach an arrow already cached. A name without a file is cached too, as a null
// pixmap. For untinted names the active flag changes only the key, not the image.
QPixmap& GetPixmap(const QString& name, bool active)
{
    // The caches hand out references, so they are node-based maps: an insertion moves no entry.
    static std::unordered_map<U32, QPixmap> cache;
    const U32 key = PixmapKey(name, active);
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QPixmap pixmap = LoadPixmap(name);
    if (IsTintedIcon(name))
        pixmap =
            TintPixmap(pixmap, name.startsWith(QLatin1String("arrow-pc-yellow")) ? GetCallSiteColor(active)
                                                                                 : GetPCRowColor(active));
    return cache[key] = pixmap;
}

QIcon& GetIcon(const QString& name)
{
    static std::map<QString, QIcon> cache;
    const auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    // A plain icon is made from its file, which it reads when first drawn or measured: windows
    // and menus make many icons a start never shows. The tinted ones are drawn at once.
    const QString file = IconFile(name);
    if (!file.isEmpty() && !IsTintedIcon(name)) return cache[name] = MakeFileIcon(file);
    // Names without a file also end here and get a null icon, which is cached like the others.
    // Tinted icons use the active colour.
    return cache[name] = QIcon(GetPixmap(name, true));
}

QPixmap& GetLetterIcon(char letter, const FONT_INFO& font, bool force)
{
    static std::unordered_map<U32, QPixmap> cache;
    if (!force) {
        // A preference that cannot be read counts as switched off. The null pixmap returned is one
        // shared object, so callers must not draw into it.
        U32 show = 0;
        if (SYSVAR_GetValue(SYSVAR_GetInfo(PREF_SHOW_SYMBOL_ICONS), &show) != 0 || show == 0)
            return NullPixmap();
    }
    const QString family = HostFamily(QString::fromLatin1(font.name ? font.name : ""));
    // Everything that affects the image goes into the key, and a new FONT_INFO field that changes
    // the drawing must be added. The family is hashed after mapping, so names that map to the same
    // host family share an image.
    U32 key = font.color + 713u;
    key = key * 31u + font.flags;
    key = key * 31u + U32(font.pixelSize);
    key = key * 31u + Util::HashText(family);
    key = std::rotl(key, 16) ^ U32(int(letter));
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    QFont f(family);
    if (font.pixelSize > 0) f.setPixelSize(font.pixelSize);
    SetWeightAndSlant(f, (font.flags & LETTER_BOLD) ? 75 : 50, (font.flags & LETTER_ITALIC) != 0);
    // LETTER_NO_STRATEGY has all bits set, so the tests above also make such a letter bold and
    // italic; only the style strategy is left alone.
    if (font.flags != LETTER_NO_STRATEGY)
        f.setStyleStrategy((font.flags & LETTER_ANTIALIAS)
                               ? QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferAntialias)
                               : QFont::PreferDefault);
    const int h = QFontMetrics(f).height();
    if (h < 1) return NullPixmap();

    QPixmap pixmap(h, h);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(f);
    painter.setPen(QColor(QRgb(font.color | 0xFF000000u)));
    painter.drawText(QRect(0, 0, h, h), Qt::AlignCenter, QString(QLatin1Char(letter)));
    painter.end();
    return cache[key] = pixmap;
}

QCursor GetRectSelectCursor()
{
    return QCursor(GetPixmap(QStringLiteral("cursor-rect-sel.png"), true), 4, 11);
}

void DrawGroupedNumber(U64 value, QPainter* painter, const QRect& rect, int charWidth, bool bold)
{
    if (!painter) return;
    const QFont saved = painter->font();
    // The font is replaced only when its weight is on the wrong side of 50, which spares a font
    // change for each counter drawn.
    if ((FromQtWeight(saved.weight()) > 50) != bold) {
        QFont font = saved;
        SetWeightAndSlant(font, bold ? 75 : 50, saved.italic());
        painter->setFont(font);
    }
    // The box starts just past the right edge and moves left before each group. With charWidth 8,
    // 1234567 moves 24 and draws "567", leaves a gap of 4, moves 24 for "234", leaves 4, then
    // moves 8 for "1". Digits must be charWidth wide, and a long number runs out of the rectangle
    // on the left.
    QRect box(rect.left() + rect.width(), rect.top(), rect.width(), rect.height());
    // The test comes last so that a value of 0 still draws one "0".
    do {
        const U64 group = value % 1000;
        value /= 1000;
        // Only the leading group goes unpadded: 1005 gives "005" and then "1".
        const QString text =
            value == 0 ? QString::number(group) : QStringLiteral("%1").arg(group, 3, 10, QLatin1Char('0'));
        box.translate(-int(text.size()) * charWidth, 0);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        box.translate(-(charWidth / 2), 0);
    } while (value != 0);
    painter->setFont(saved);
}

void DrawExpandBox(const QRect& rect, QPainter* painter, bool expanded, bool enabled)
{
    if (!painter) return;
    QColor frame(0x999999);
    if (!enabled) frame = frame.lighter(130);
    const QColor sign = enabled ? QColor(0x222222) : QColor(0x999999);
    painter->setPen(frame);
    painter->setBrush(Qt::white);
    painter->drawRect(rect);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(sign);
    const int y = (rect.top() + rect.bottom()) / 2 + (rect.top() > 0 ? 1 : 0);
    // With a one-pixel pen drawRect reaches one pixel beyond right and bottom. For left 0 and
    // right 8 the frame covers 0 to 9 and the bar 2 to 7, one free pixel at each end. The painter
    // keeps the changed pen and brush afterwards.
    painter->drawLine(rect.left() + 2, y, rect.right() - 1, y);
    if (!expanded) {
        const int x = (rect.left() + rect.right()) / 2 + 1;
        painter->drawLine(x, rect.top() + 2, x, rect.bottom() - 1);
    }
}

void SetupDialog(QWidget* dialog)
{
    if (!dialog) return;
    // This replaces all window flags, and Qt hides a visible widget when they change, so it
    // belongs before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowCloseButtonHint);
    SetWidgetFont(dialog, GetFont(FONT_APP));
    // This replaces any style sheet the dialog had.
    dialog->setStyleSheet(QStringLiteral("gridline-color:") +
                          GetColor(COLOR_TABLE_GRID_LINES).darker(120).name());
}

void SetWidgetFont(QWidget* widget, const QFont& font)
{
    if (!widget) return;
    widget->setFont(font);
    // Each descendant gets the font explicitly, since one with a font of its own would not inherit
    // the parent's.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setFont(font);
}

void SetBackgroundColor(QWidget* widget, const QColor& color)
{
    if (!widget) return;
    // The rule matches the widget and its descendants and replaces its whole style sheet,
    // including the grid colour from SetupDialog. The colour's name has no alpha part, so a
    // translucent colour comes out opaque.
    widget->setStyleSheet(QStringLiteral("QWidget {background:") + color.name() + QStringLiteral("}"));
}

void SetBackgroundFromPalette(QWidget* widget, QPalette::ColorRole role)
{
    if (widget) SetBackgroundColor(widget, widget->palette().color(role));
}

void CenterOnParent(QWidget* widget)
{
    if (!widget || !widget->parentWidget()) return;
    // The size is read now, so the widget should have its final size before the call.
    widget->move(CentredCorner(widget->parentWidget()->geometry(), widget->size()));
}

void CenterWidgetOn(QWidget* widget, const QWidget* other)
{
    if (!widget || !other) return;
    widget->move(CentredCorner(other->geometry(), widget->size()));
}

QPoint CenterOnActiveWindow(const QWidget* dialog, int extraLeft)
{
    QPoint centre = QCursor::pos();
    if (const QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->geometry();
        centre = QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    }
    const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    // An 800 by 600 window at the origin has its centre at (399, 299); a 200 by 100 dialog with a
    // title bar of 24 then goes to (299, 225). The dialog must not be null.
    return QPoint(centre.x() - dialog->width() / 2 - extraLeft, centre.y() - dialog->height() / 2 - titleBar);
}

void PadImageLeft(QImage& image, const QColor& color)
{
    // The copy keeps the image's format, which must be one QPainter can draw on; indexed formats
    // are not.
    QImage padded(image.width() + 10, image.height(), image.format());
    padded.fill(color);
    QPainter painter(&padded);
    painter.drawImage(10, 0, image);
    painter.end();
    image = padded;
}

void ClearLayout(QLayout* layout)
{
    if (!layout) return;
    // Taking item 0 until none is left avoids index shifts. A nested layout is itself the item, so
    // it is emptied first and then freed by the delete below. Widgets are deleted at once, so none
    // of them may be in the middle of handling an event or signal. The outer layout survives,
    // empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout())
            ClearLayout(inner);
        else if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

QWidget* GetMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MainWindow")) return widget;
    return nullptr;
}

int GetTextCursorWidth(const QFont& font)
{
    const int w = std::max(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')), 1);
    QImage image(w, w, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("I"));
    painter.end();
    int count = 0;
    // The stroke is measured by drawing the letter black on white and counting the dark pixels of
    // the middle row. The weights add up to 32, so white gives 255 and black 0; faint antialiased
    // edges of 100 or more are not counted.
    const int row = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, row);
        if ((11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) / 32 < 100) ++count;
    }
    return std::max(count, 1);
}

QString GetKeyText(const QKeyEvent* event)
{
    if (!event) return QString();
    QString text = QKeySequence(event->key()).toString(QKeySequence::PortableText);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Each prefix goes in front of the last, so adding Alt first and Ctrl last gives
    // "Ctrl+Shift+Alt+". Other modifiers, such as Meta, are left out.
    if (modifiers & Qt::AltModifier) text.prepend(QStringLiteral("Alt+"));
    if (modifiers & Qt::ShiftModifier) text.prepend(QStringLiteral("Shift+"));
    if (modifiers & Qt::ControlModifier) text.prepend(QStringLiteral("Ctrl+"));
    return text;
}

QPixmap TintPixmap(const QPixmap& pixmap, const QColor& tint)
{
    // ARGB32 stores each pixel as a plain QRgb without premultiplied alpha, which the cast of the
    // scan line below relies on.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Saturation is raised by 5 percent and each pixel's value by 15, both capped: a tint
    // saturation of 250 gives 262, cut to 255. The pixel's own hue and saturation are dropped, so
    // black stays black and a grey tint gives a grey image.
    const int saturation = std::min(int(tint.hsvSaturation() * 1.05), 255);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(line[x]);
            const int value = std::min(int(c.value() * 1.15), 255);
            line[x] = QColor::fromHsv(tint.hsvHue(), saturation, value, c.alpha()).rgba();
        }
    }
    return QPixmap::fromImage(image);
}

QString HostFamily(const QString& family)
{
    // Whole names are compared, so a longer name that merely starts with "Courier" stays
    // unchanged.
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("DejaVu Serif");
    if (family.compare(QLatin1String("Courier"), Qt::CaseInsensitive) == 0 ||
        family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("DejaVu Sans Mono");
    return family;
}

} // namespace Gui
