// Build tool: draws the program's geometric icons and logo, writes a fallback tile for a listed
// name without a picture, and writes the resource file that names every image of icons.txt.
//
//   zelvo_iconmaker <icons.txt> <tango theme folder> <output folder>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Gives the blank image every drawing here starts from; a height of 0 or less makes it square. The
// fill is needed because a new QImage holds uninitialised pixels, which would show through
// wherever nothing is drawn.
QImage Canvas(int w, int h = 0)
{
    QImage image(w, h > 0 ? h : w, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A QPainter with antialiasing already on. The drawing functions declare it after their image, so
// it is destroyed, and painting ends, before the image itself goes away. Code that wants hard
// pixel edges switches the hint off again.
struct Painter : QPainter
{
    explicit Painter(QImage* image) : QPainter(image) { setRenderHint(QPainter::Antialiasing); }
};

// A round dot with a darker rim and a light spot, as the breakpoint markers use.
void Dot(QPainter& p, const QRectF& r, QColor fill)
{
    // The light spot sits a fifth of the size up and left of the centre. For the dot at (2, 2)
    // with size 12 the centre is (8, 8), the spot (5.6, 5.6) and the radius 8.4; beyond that
    // radius the plain fill colour continues.
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    g.setColorAt(0, fill.lighter(150));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

// The hollow counterpart of Dot. The inside is painted white rather than left transparent, so the
// background does not show through it.
void Ring(QPainter& p, const QRectF& r, QColor color)
{
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(r);
}

// Puts one corner at the middle of each side of the rectangle, so the shape fills the rectangle's
// full width and height. The rim is darkened like that of Dot, which keeps the two marker kinds
// alike.
void Diamond(QPainter& p, const QRectF& r, QColor fill)
{
    QPolygonF poly({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                    QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())});
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    p.drawPolygon(poly);
}

// The program-counter arrow in greys of distinct values, so a tint keeps its shading.
QImage PcArrow(int size)
{
    QImage image = Canvas(size);
    Painter p(&image);
    // The points below are laid out on a 16-unit grid and scaled to the wanted size. At size 12
    // the factor is 0.75, so the tip moves from (15, 8) to (11.25, 6); the outline pen is not
    // scaled and stays one pixel wide.
    const double s = size / 16.0;
    QPolygonF arrow({{1, 5.5}, {8, 5.5}, {8, 2}, {15, 8}, {8, 14}, {8, 10.5}, {1, 10.5}});
    for (QPointF& pt : arrow)
        pt *= s;
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, QColor(235, 235, 235));
    g.setColorAt(1, QColor(165, 165, 165));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(g);
    p.drawPolygon(arrow);
    return image;
}

// Draws the two diagonals between points inset from the corners. The round caps reach half the pen
// width further: with size 16, inset 3.5 and width 2.5 the lines run from 3.5 to 12.5 and the caps
// add 1.25 at each end.
QImage Cross(int size, double inset, QColor color, double width)
{
    QImage image = Canvas(size);
    Painter p(&image);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    p.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return image;
}

// The canvas is fixed at 16 and the sign is centred on 8, so the inset alone sets the size. An
// inset of 1.5 gives a 13-wide tile with bars from 4.5 to 11.5; 3.5 gives a 9-wide tile with bars
// from 6.5 to 9.5.
QImage PlusMinusTile(bool plus, double inset)
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(QColor(130, 130, 130), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(inset, inset, 16 - 2 * inset, 16 - 2 * inset), 2, 2);
    p.setPen(QPen(plus ? QColor(30, 120, 30) : QColor(170, 30, 30), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(inset + 3, 8), QPointF(16 - inset - 3, 8));
    if (plus) p.drawLine(QPointF(8, inset + 3), QPointF(8, 16 - inset - 3));
    return image;
}

// Draws one tree-style box with its top left pixel at (x, y). The outline of an 8 by 8 rectangle
// covers 9 by 9 pixels, which gives the box a true middle pixel at offset 4 for the sign.
void ExpandBox(QPainter& p, int x, int y, bool plus)
{
    // Whole-number coordinates lie between pixels when antialiased and would blur into two grey
    // rows. The hint stays off on the caller's painter afterwards.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.setBrush(Qt::white);
    p.drawRect(x, y, 8, 8);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawLine(x + 2, y + 4, x + 6, y + 4);
    if (plus) p.drawLine(x + 4, y + 2, x + 4, y + 6);
}

QImage Toggle(bool plus, bool twice)
{
    QImage image = Canvas(16);
    Painter p(&image);
    // The second box is drawn over the first: they start at 1 and 6 and are 9 pixels wide, so the
    // white fill of the later one hides the lower right corner of the earlier one and they look
    // stacked.
    if (twice) {
        ExpandBox(p, 1, 1, plus);
        ExpandBox(p, 6, 6, plus);
    } else {
        ExpandBox(p, 3, 3, plus);
    }
    return image;
}

// The parameter w is the length of the flat side, and the height is 0.6 of it; the triangle points
// down or else to the right. For size 16 and w 9 pointing down, the flat side runs from x 3.5 to
// 12.5 at y 5.3 and the tip is at y 10.7.
QImage Triangle(int size, double w, QColor color, bool down)
{
    QImage image = Canvas(size);
    Painter p(&image);
    const double c = size / 2.0;
    const double h = w * 0.6;
    QPolygonF t = down ? QPolygonF({{c - w / 2, c - h / 2}, {c + w / 2, c - h / 2}, {c, c + h / 2}})
                       : QPolygonF({{c - h / 2, c - w / 2}, {c + h / 2, c}, {c - h / 2, c + w / 2}});
    p.setPen(QPen(color.darker(130), 0.8));
    p.setBrush(color);
    p.drawPolygon(t);
    return image;
}

QImage Chevrons(QColor color, int count, bool down)
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int i = 0; i < count; ++i) {
        // A single chevron is centred by itself; two are stacked 5 apart, at 4 and 9.
        const double y = (count == 1 ? 6.5 : 4.0 + 5 * i);
        const double dy = down ? 3.5 : -3.5;
        // The arms start at the top for a downward chevron and 3.5 lower for an upward one, so
        // both directions fill the same height. With y at 4, down runs from 4 to a tip at 7.5, and
        // up runs from 7.5 to a tip at 4.
        const double y0 = down ? y : y + 3.5;
        p.drawPolyline(QPolygonF({{4, y0}, {8, y0 + dy}, {12, y0}}));
    }
    return image;
}

QImage Counter(const QString& digit, QColor color)
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 4, 4);
    QFont f(QStringLiteral("DejaVu Sans"));
    // A pixel size, not a point size, keeps the digit fitted to the 11-pixel-high plate whatever
    // screen resolution the build machine reports.
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 2.5, 13, 11), Qt::AlignCenter, digit);
    return image;
}

QImage Play(QColor color, bool cursorBar)
{
    QImage image = Canvas(16);
    Painter p(&image);
    QLinearGradient g(0, 2, 0, 14);
    g.setColorAt(0, color.lighter(140));
    g.setColorAt(1, color);
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(g);
    p.drawPolygon(QPolygonF({{3, 2.5}, {13, 8}, {3, 13.5}}));
    // The triangle ends at x 13, which leaves the last columns free for the bar at 14.5; without
    // the bar the triangle keeps the same place, so the two icons line up.
    if (cursorBar) {
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
    }
    return image;
}

QImage Pause()
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(QColor(40, 70, 130), 1));
    p.setBrush(QColor(90, 130, 200));
    p.drawRoundedRect(QRectF(3.5, 2.5, 3.5, 11), 1, 1);
    p.drawRoundedRect(QRectF(9, 2.5, 3.5, 11), 1, 1);
    return image;
}

QImage Power(QColor color)
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, -240 * 16 - 1);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
    return image;
}

QImage RectSelectCursor()
{
    QImage image = Canvas(16);
    Painter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Two passes over the same cross: a white one three pixels wide, then a black one a single
    // pixel wide on top. The white edge that remains keeps the cross visible on dark backgrounds,
    // and the order matters because the wide pass would cover the thin one.
    for (const auto& [pen, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
        p.setPen(QPen(pen, width));
        p.drawLine(0, 11, 8, 11);
        p.drawLine(4, 7, 4, 15);
    }
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(7, 1, 8, 7);
    return image;
}

QImage Logo()
{
    // Twice as wide as high, the shape of the About box's logo label: a hexagon mark with a
    // stylised H above the name.
    QImage image = Canvas(300, 150);
    Painter p(&image);
    const QPointF centre(150, 56);
    const double radius = 46;
    QPolygonF hex;
    for (int i = 0; i < 6; ++i) {
        // The offset of 30 degrees turns the hexagon so that a corner points straight up and
        // another straight down. The first corner, at 30 degrees, is about (189.8, 79), since y
        // grows downwards.
        const double a = M_PI / 3 * i + M_PI / 6;
        hex << centre + QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    // The gradient spans exactly the height of the hexagon, y 10 to 102, so both end colours are
    // reached at its tips.
    QLinearGradient g(0, centre.y() - radius, 0, centre.y() + radius);
    g.setColorAt(0, QColor(60, 150, 210));
    g.setColorAt(1, QColor(20, 80, 150));
    p.setPen(QPen(QColor(15, 55, 110), 2));
    p.setBrush(g);
    p.drawPolygon(hex);
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
    // The letter is sized from the hexagon's radius: half its height is 20.7 and its uprights
    // stand about 15.5 to either side of the centre. A change of radius scales the letter but not
    // the pen width of 9.
    const double half = radius * 0.45;
    p.drawLine(centre + QPointF(-half * 0.75, -half), centre + QPointF(-half * 0.75, half));
    p.drawLine(centre + QPointF(half * 0.75, -half), centre + QPointF(half * 0.75, half));
    p.drawLine(centre + QPointF(-half * 0.75, 0), centre + QPointF(half * 0.75, 0));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(25, 60, 110));
    // The text box starts at y 106, just below the hexagon's lowest corner at 102, and takes the
    // remaining 44 pixels of the canvas.
    p.drawText(QRectF(0, 106, 300, 44), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Halvik"));
    return image;
}

// An open eye: the almond outline, the iris and its pupil with a glint.
QImage Eye(QColor iris)
{
    QImage i = Canvas(16);
    Painter p(&i);
    QPainterPath almond;
    almond.moveTo(0.8, 8);
    // A quadratic curve passes only half way towards its control point, so the controls at -0.5
    // and 16.5, outside the canvas, put the lids at y 3.75 and 12.25.
    almond.quadTo(8, -0.5, 15.2, 8);
    almond.quadTo(8, 16.5, 0.8, 8);
    p.setPen(QPen(QColor(45, 45, 45), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(almond);
    // Everything painted from here on is confined to the almond, so the iris and its rim cannot
    // spill over the lids. The clip lasts until the painter is destroyed.
    p.setClipPath(almond);
    Dot(p, QRectF(4.5, 4.5, 7, 7), iris);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20));
    // The pupil goes over the iris and the glint over both, so this order has to stay.
    p.drawEllipse(QRectF(6.6, 6.6, 2.8, 2.8));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6.3, 5.6, 1.4, 1.4));
    return i;
}

// A processor chip seen from above: a dark square body with a notch and four pins on each side.
QImage Chip()
{
    QImage i = Canvas(16);
    Painter p(&i);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 120, 128));
    // The pins are drawn before the body, which then covers their inner ends: a left pin reaches
    // from 0.5 to 3.5 and the body begins at 2.5. The positions along a side are 3.5, 6, 8.5 and
    // 11, each 1.5 wide.
    for (int k = 0; k < 4; ++k) {
        const double at = 3.5 + 2.5 * k;
        p.drawRect(QRectF(at, 0.5, 1.5, 3));
        p.drawRect(QRectF(at, 12.5, 1.5, 3));
        p.drawRect(QRectF(0.5, at, 3, 1.5));
        p.drawRect(QRectF(12.5, at, 3, 1.5));
    }
    QLinearGradient g(0, 3, 0, 13);
    g.setColorAt(0, QColor(85, 90, 100));
    g.setColorAt(1, QColor(40, 42, 48));
    p.setPen(QPen(QColor(25, 25, 30), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 155, 165));
    p.drawEllipse(QRectF(4.2, 4.2, 2, 2));
    return i;
}

// A memory module: a green board with three dark chips and gold contacts along its lower edge.
QImage MemoryModule()
{
    QImage i = Canvas(16);
    Painter p(&i);
    p.setPen(QPen(QColor(20, 90, 40), 1));
    p.setBrush(QColor(45, 150, 70));
    p.drawRect(QRectF(0.5, 3.5, 15, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(35, 35, 40));
    // The chips start at 1.5, 6 and 10.5 and are 3.8 wide, leaving gaps of 0.7 in which the board
    // shows.
    for (int k = 0; k < 3; ++k)
        p.drawRect(QRectF(1.5 + 4.5 * k, 5, 3.8, 4));
    p.setBrush(QColor(225, 180, 50));
    for (int k = 0; k < 7; ++k)
        p.drawRect(QRectF(1.5 + 2 * k, 10.5, 1.2, 2));
    // The key notch of the edge connector.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the brush colour no longer matters: the covered pixels become transparent,
    // cutting through board and contacts alike. The mode stays set on the painter, so anything
    // drawn after this would erase as well.
    p.drawRect(QRectF(9, 11.5, 1.5, 1.5));
    return i;
}

// A register counter set back: a dark display strip with two zero digits and a curved arrow
// turning back to the left above it.
QImage CounterReset()
{
    QImage i = Canvas(16);
    Painter p(&i);
    p.setPen(QPen(QColor(30, 30, 35), 1));
    p.setBrush(QColor(55, 60, 70));
    p.drawRoundedRect(QRectF(0.5, 7.5, 15, 8), 1.5, 1.5);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(120, 230, 120));
    p.drawText(QRectF(0.5, 7.5, 15, 8), Qt::AlignCenter, QStringLiteral("00"));
    const QColor arrow(40, 110, 210);
    p.setPen(QPen(arrow, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 20 degrees on the right, passes over the top and ends at 180 degrees, the point
    // (3.5, 5.5), where the arrowhead below is placed.
    p.drawArc(QRectF(3.5, 1, 9, 9), 20 * 16, 160 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    p.drawPolygon(QPolygonF({{1.5, 3.5}, {6, 4.5}, {3, 7.5}}));
    return i;
}

// The shapes drawn for names listed as "draw", by file name.
const std::map<QString, std::function<QImage()>>& Shapes()
{
    const QColor red(215, 40, 35);
    const QColor grey(150, 150, 150);
    const QColor wpColor(235, 120, 20);
    const QColor green(40, 160, 50);
    const QColor blue(50, 100, 200);
    // Built once, on the first call, and kept for the rest of the run. The drawings themselves run
    // only when an entry is called. The lambdas outlive the colours above, so they capture them by
    // value; capturing by reference would leave them dangling once this function returns.
    static const std::map<QString, std::function<QImage()>> shapes = {
        {"arrow-pc.png", [] { return PcArrow(16); }},
        {"arrow-pc-12.png", [] { return PcArrow(12); }},
        {"arrow-pc-yellow.png", [] { return PcArrow(16); }},
        {"arrow-pc-yellow-12.png", [] { return PcArrow(12); }},
        {"arrow-down.png", [] { return Chevrons(QColor(60, 60, 60), 1, true); }},
        {"arrow-down-disabled.png", [] { return Chevrons(QColor(180, 180, 180), 1, true); }},
        {"double-arrow-down.png", [] { return Chevrons(QColor(60, 60, 60), 2, true); }},
        {"double-arrow-up.png", [] { return Chevrons(QColor(60, 60, 60), 2, false); }},
        {"breakpoint-11.png",
         [=] {
             QImage i = Canvas(11);
             Painter p(&i);
             Dot(p, QRectF(1, 1, 9, 9), red);
             return i;
         }},
        {"breakpoint-16.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Dot(p, QRectF(2, 2, 12, 12), red);
             return i;
         }},
        {"breakpoint-16-plus-saturate.png",
         [=] {
             // This dot and the two after it lie a pixel up and left of the centred one, which
             // leaves more room at the lower right, the corner where Badge paints.
             QImage i = Canvas(16);
             Painter p(&i);
             Dot(p, QRectF(1, 1, 12, 12), red.lighter(110));
             return i;
         }},
        {"breakpoint-add.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Dot(p, QRectF(1, 1, 12, 12), red);
             return i;
         }},
        {"breakpoint-edit.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Dot(p, QRectF(1, 1, 12, 12), red);
             return i;
         }},
        {"breakpoint-17.png",
         [=] {
             // The four 17-pixel markers share the centre (8.5, 8.5): 3 plus half of 11 here, 3.5
             // plus half of 10 for the ring, 6 plus half of 5 for the grey dot. Keep this when
             // changing a size, or a marker seems to jump when one replaces another.
             QImage i = Canvas(17);
             Painter p(&i);
             Dot(p, QRectF(3, 3, 11, 11), red);
             return i;
         }},
        {"breakpoint-small.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Dot(p, QRectF(4, 4, 8, 8), red);
             return i;
         }},
        {"breakpoint-clear-11.png",
         [=] {
             // Smaller than the filled 11-pixel dot because the pen is wider: both are centred on
             // 5.5 and end up with nearly the same outer edge.
             QImage i = Canvas(11);
             Painter p(&i);
             Ring(p, QRectF(1.5, 1.5, 8, 8), red);
             return i;
         }},
        {"breakpoint-clear-17.png",
         [=] {
             QImage i = Canvas(17);
             Painter p(&i);
             Ring(p, QRectF(3.5, 3.5, 10, 10), red);
             return i;
         }},
        {"breakpoint-clear.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Ring(p, QRectF(2.5, 2.5, 11, 11), red);
             return i;
         }},
        {"breakpoint-disabled-17.png",
         [=] {
             QImage i = Canvas(17);
             Painter p(&i);
             Dot(p, QRectF(3, 3, 11, 11), grey);
             return i;
         }},
        {"grey-dot-17.png",
         [=] {
             QImage i = Canvas(17);
             Painter p(&i);
             Dot(p, QRectF(6, 6, 5, 5), QColor(190, 190, 190));
             return i;
         }},
        {"watchpoint-16.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(1.5, 1.5, 13, 13), wpColor);
             return i;
         }},
        {"watchpoint-add.png",
         [=] {
             // Shifted up and left like the breakpoint variants, away from the badge corner; the
             // centred watchpoint starts at 1.5 instead.
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(0.5, 0.5, 12, 12), wpColor);
             return i;
         }},
        {"wp-edit.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(0.5, 0.5, 12, 12), wpColor);
             return i;
         }},
        {"watchpoint-disabled-16.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(1.5, 1.5, 13, 13), grey);
             return i;
         }},
        {"watchpoint-small.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(3.5, 3.5, 9, 9), wpColor);
             return i;
         }},
        {"watchpoint-small-disabled.png",
         [=] {
             QImage i = Canvas(16);
             Painter p(&i);
             Diamond(p, QRectF(3.5, 3.5, 9, 9), grey);
             return i;
         }},
        {"cross.png", [=] { return Cross(16, 3.5, red, 2.5); }},
        {"cross-disabled.png", [] { return Cross(16, 3.5, QColor(170, 170, 170), 2.5); }},
        {"cross-small.png", [=] { return Cross(16, 5, red, 2); }},
        {"cross-script.png", [=] { return Cross(16, 4, red.darker(130), 1.8); }},
        {"titlebar-close-icon.png", [] { return Cross(16, 3.5, QColor(80, 80, 80), 1.6); }},
        {"titlebar-close-icon-white.png", [] { return Cross(16, 3.5, Qt::white, 1.6); }},
        {"titlebar-close-icon-red.png", [] { return Cross(16, 3.5, QColor(210, 40, 40), 1.6); }},
        {"plus-white.png", [] { return PlusMinusTile(true, 1.5); }},
        {"minus-white.png", [] { return PlusMinusTile(false, 1.5); }},
        {"plus-small-white.png", [] { return PlusMinusTile(true, 3.5); }},
        {"notification-counter.png", [=] { return Counter("1", QColor(200, 50, 40)); }},
        {"notification-counter-02.png", [=] { return Counter("2", QColor(200, 50, 40)); }},
        {"notification-counter-04.png", [=] { return Counter("4", QColor(200, 50, 40)); }},
        {"notification-counter-blue.png", [=] { return Counter("1", blue); }},
        {"notification-counter-02-blue.png", [=] { return Counter("2", blue); }},
        {"notification-counter-04-blue.png", [=] { return Counter("4", blue); }},
        {"ui-toolbar.png",
         [=] {
             // A window whose top strip holds three buttons.
             QImage i = Canvas(16);
             Painter p(&i);
             p.setPen(QPen(QColor(90, 90, 90), 1));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(0.5, 1.5, 15, 13));
             p.setBrush(QColor(205, 215, 230));
             p.drawRect(QRectF(0.5, 1.5, 15, 5));
             p.setPen(Qt::NoPen);
             p.setBrush(blue);
             // The buttons start at x 2, 6.5 and 11 and fill y 3 to 6, inside the strip that runs
             // from 1.5 to 6.5.
             for (int k = 0; k < 3; ++k)
                 p.drawRect(QRectF(2 + 4.5 * k, 3, 3, 3));
             return i;
         }},
        {"cursor-rect-sel.png", [] { return RectSelectCursor(); }},
        {"toggle.png", [] { return Toggle(false, false); }},
        {"toggle-expand.png", [] { return Toggle(true, false); }},
        {"toggle-small-all.png", [] { return Toggle(false, true); }},
        {"toggle-small-expand-all.png", [] { return Toggle(true, true); }},
        {"menu-indicator.png", [] { return Triangle(16, 9, QColor(50, 50, 50), true); }},
        {"menu-indicator-green.png", [=] { return Triangle(16, 9, green, true); }},
        {"menu-indicator-small.png", [] { return Triangle(16, 7, QColor(50, 50, 50), true); }},
        {"menu-indicator-small-white.png", [] { return Triangle(16, 7, Qt::white, true); }},
        {"control-000-small.png", [] { return Triangle(16, 8, QColor(70, 70, 70), false); }},
        {"control.png", [=] { return Play(blue, false); }},
        {"control-green.png", [=] { return Play(green, false); }},
        {"control-cursor-green.png", [=] { return Play(green, true); }},
        {"control-pause.png", [] { return Pause(); }},
        {"control-power-green.png", [=] { return Power(green); }},
        {"control-power-red.png", [=] { return Power(red); }},
        {"halvik-logo-small.png", [] { return Logo(); }},
        {"eye.png", [=] { return Eye(blue); }},
        {"cpu2.png", [] { return Chip(); }},
        {"memory2.png", [] { return MemoryModule(); }},
        {"counter-reset.png", [] { return CounterReset(); }},
    };
    // The reference stays valid until the process ends, and repeated calls give the same map, so a
    // caller may compare an iterator from one call with the end of another.
    return shapes;
}

// A tile with the initials of the name; window icons get a title bar.
QImage Fallback(const QString& fileName)
{
    // Splits the name without its last extension at hyphens and underscores; runs of them count as
    // one. A leading "window" is only a marker for the title bar and adds no initial.
    QStringList words =
        QFileInfo(fileName).completeBaseName().split(QRegularExpression("[-_]+"), Qt::SkipEmptyParts);
    const bool window = !words.isEmpty() && words.first() == QLatin1String("window");
    if (window) words.removeFirst();
    QString initials;
    // Words that begin with a digit or another non-letter are passed over, so a size suffix adds
    // nothing. If no word qualifies, the tile stays without text.
    for (const QString& w : words)
        if (!w.isEmpty() && w.at(0).isLetter() && initials.size() < 2) initials += w.at(0).toUpper();
    // Two initials are kept for windows only: "window-memory-map.png" gives MM, while
    // "zoom-in.png" first gives ZI and is then cut to Z.
    if (!window) initials.truncate(1);

    // The explicit seed replaces Qt's per-process random one, so a name gets the same colour in
    // repeated runs on a machine and the written file does not change for no reason. The remainder
    // keeps the hue within 0 to 359, the range fromHsv accepts.
    const QColor hue = QColor::fromHsv(int(qHash(fileName, 7) % 360), 90, 215);
    QImage image = Canvas(16);
    Painter p(&image);
    p.setPen(QPen(hue.darker(170), 1));
    p.setBrush(hue);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
    QRectF textRect(0.5, 0.5, 15, 15);
    // The bar is painted over the top of the finished tile, and the text area then starts below it
    // at y 4, so the initials are centred in what is left.
    if (window) {
        p.setBrush(hue.darker(150));
        p.drawRect(QRectF(0.5, 0.5, 15, 3.5));
        textRect = QRectF(0.5, 4, 15, 11.5);
    }
    QFont f(QStringLiteral("DejaVu Sans"));
    // Two letters need the smaller size to fit side by side.
    f.setPixelSize(initials.size() > 1 ? 8 : 11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(30, 30, 30));
    p.drawText(textRect, Qt::AlignCenter, initials);
    return image;
}

// Paints a small mark over the lower right corner of a finished picture, in place. The square is
// measured from the image size, so for a 16-pixel icon it covers 7.5 to 15.5 both ways. A name
// that matches no branch leaves the image as it was.
void Badge(QImage& image, const QString& badge)
{
    Painter p(&image);
    const QRectF r(image.width() - 8.5, image.height() - 8.5, 8, 8);
    if (badge == QLatin1String("bp")) {
        Dot(p, r, QColor(215, 40, 35));
    } else if (badge == QLatin1String("wp")) {
        Diamond(p, r, QColor(235, 120, 20));
    } else if (badge == QLatin1String("plus") || badge == QLatin1String("minus")) {
        const bool plus = badge == QLatin1String("plus");
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(plus ? QColor(40, 150, 50) : QColor(190, 40, 40));
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(r.left() + 2, r.center().y()), QPointF(r.right() - 2, r.center().y()));
        if (plus) p.drawLine(QPointF(r.center().x(), r.top() + 2), QPointF(r.center().x(), r.bottom() - 2));
    } else if (badge == QLatin1String("pencil")) {
        // The pencil is two strokes: a wide dark one, then a narrower yellow one on top that
        // starts a pixel further in. What stays visible of the first forms the outline and the
        // dark tip.
        p.setPen(QPen(QColor(90, 60, 10), 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(r.left() + 1, r.bottom()), QPointF(r.right() + 0.5, r.top()));
        p.setPen(QPen(QColor(245, 200, 60), 1.8, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(r.left() + 2, r.bottom() - 1), QPointF(r.right() + 0.5, r.top()));
    }
}

// Gives true when the file holds the data afterwards, whether or not it had to be written. An
// identical file is left untouched, so its modification time stays and a build that compares times
// sees no change. A missing file fails the first open and is simply created.
bool WriteIfChanged(const QString& path, const QByteArray& data)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == data) return true;
    old.close();
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Encodes into memory instead of straight to disk, because WriteIfChanged needs the complete bytes
// to compare with the existing file.
QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Reports on the error stream and returns the exit code, so that main can report and leave in one
// return statement.
int Fail(const QString& text)
{
    std::fprintf(stderr, "zelvo_iconmaker: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before any text is drawn, since Qt's font handling depends on it. It also
    // removes the options it knows, such as -platform, from argc and argv, which is why the count
    // is checked only afterwards.
    QGuiApplication app(argc, argv);
    if (argc != 4)
        return Fail(QStringLiteral("usage: zelvo_iconmaker <icons.txt> <theme folder> <output folder>"));
    const QString listPath = QString::fromLocal8Bit(argv[1]);
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(QStringLiteral("cannot read ") + listPath);

    // The resource text is collected in memory and written after the last line, so a run that
    // fails on a bad line leaves an earlier resource file as it was; pictures already written by
    // then remain.
    QString qrc =
        QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/Resources\">\n");
    QTextStream in(&list);
    int line = 0;
    while (!in.atEnd()) {
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the line in an editor.
        ++line;
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = text.split(QRegularExpression("\\s+"));
        // Any run of blanks separates the fields, so neither the path nor the source can contain
        // one.
        if (fields.size() != 2) return Fail(QStringLiteral("line %1: two fields expected").arg(line));
        const QString path = fields[0];
        const QString fileName = QFileInfo(path).fileName();
        QString source = fields[1];
        QString badge;
        // Splits off an optional badge at the first plus sign: "tango:document-open+plus" becomes
        // the source "tango:document-open" and the badge "plus".
        if (const qsizetype plus = source.indexOf(QLatin1Char('+')); plus >= 0) {
            badge = source.mid(plus + 1);
            source.truncate(plus);
        }

        // A null image after the branches below means that the theme's own file is used as it
        // stands and nothing is written for this line.
        QImage image;
        QString tangoFile;
        if (source == QLatin1String("draw")) {
            // Looked up by file name without its folder, so entries in different folders with the
            // same file name share one drawing.
            const auto it = Shapes().find(fileName);
            if (it == Shapes().end())
                return Fail(QStringLiteral("line %1: no drawing for %2").arg(line).arg(fileName));
            image = it->second();
        } else if (source.startsWith(QLatin1String("tango:"))) {
            // The 6 skips the prefix "tango:". canonicalFilePath follows symbolic links to the
            // real file and gives an empty text when there is none, so one call both resolves the
            // name and tests for it.
            tangoFile = QFileInfo(theme.filePath(source.mid(6) + QStringLiteral(".png"))).canonicalFilePath();
            if (tangoFile.isEmpty()) {
                // A picture absent from the theme is only a warning: the build goes on with a
                // tile, and a requested badge is still painted on it further down.
                std::fprintf(stderr, "zelvo_iconmaker: warning: %s not found, %s gets a fallback tile\n",
                             qPrintable(source.mid(6)), qPrintable(fileName));
                image = Fallback(fileName);
            } else if (!badge.isEmpty()) {
                // Loaded only when a badge has to be added. The conversion gives Badge a format
                // that QPainter can paint on, which it cannot do on palette images.
                image = QImage(tangoFile).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        } else if (source == QLatin1String("fallback")) {
            image = Fallback(fileName);
        } else {
            return Fail(QStringLiteral("line %1: unknown source %2").arg(line).arg(source));
        }

        QString file = tangoFile;
        if (!image.isNull()) {
            if (!badge.isEmpty()) Badge(image, badge);
            file = out.filePath(path);
            // The list's path may contain folders, so these are created below the output folder
            // first; mkpath also succeeds when they already exist.
            if (!out.mkpath(QFileInfo(path).path()) || !WriteIfChanged(file, PngBytes(image)))
                return Fail(QStringLiteral("cannot write ") + file);
        }
        // The alias is the path from the list, so the program finds the picture under /Resources
        // by that path, whether the file lies in the theme or in the output folder. Passing both
        // texts in one arg call replaces them in a single pass, so a percent sign in the path is
        // not taken for a placeholder.
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(path, file);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    // Written every run: the build compares its time with the list's and the tool's.
    QFile qrcFile(out.filePath(QStringLiteral("zelvo_icons.qrc")));
    // Unlike the pictures, this file does not go through WriteIfChanged, which would leave its
    // time unchanged when the content is the same.
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(qrc.toUtf8()) < 0)
        return Fail(QStringLiteral("cannot write the resource file"));
    return 0;
}
