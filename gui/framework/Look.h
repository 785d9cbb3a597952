#pragma once

#include "app/Types.h"
#include "gui/framework/Fonts.h"

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>

class QKeyEvent;
class QLayout;
class QPainter;
class QWidget;

// Helpers that give every window the same look: palette and state colours, cached images and
// icons, letter icons, counters, expand boxes and the common set-up of dialogs. GUI thread only.
namespace Gui {

// Letter-icon style flags of FONT_INFO::flags; 0xFFFFFFFF means no style strategy at all.
inline constexpr U32 LETTER_BOLD = 2;
inline constexpr U32 LETTER_ITALIC = 4;
inline constexpr U32 LETTER_ANTIALIAS = 8;
inline constexpr U32 LETTER_NO_STRATEGY = 0xFFFFFFFF;

// Palette colours, taken on first use (again while still transparent).
QColor& GetBaseColor();
QColor& GetWindowColor();
QColor& GetTextColor();
// Per-channel mean of Base and Window.
QColor& GetMidColor();

// Lighter by delta for dark colours, darker for light ones; opaque.
QColor AdjustColorLightness(const QColor& color, unsigned delta);
// The change colours of levels 1 to 3; palette text or transparent for other levels.
QColor GetStateColor(int level, bool foreground);
QColor GetPCRowColor(bool active);
QColor GetCallSiteColor(bool active);
// Horizontal progress brush; a colour word 0xFFFFFFFF takes the default of its role.
QBrush MakeGradientBrush(int width, double fraction, U32 progress, U32 remaining, U32 end);

// Image by file name (from the resources) or by path, cached; the PC arrows come tinted.
QPixmap& GetPixmap(const QString& name, bool active);
QIcon& GetIcon(const QString& name);
// A square image of one letter; null while symbol icons are off (unless forced).
QPixmap& GetLetterIcon(char letter, const FONT_INFO& font, bool force);
QCursor GetRectSelectCursor();
// Right-aligned groups of three digits, a half-character gap between groups.
void DrawGroupedNumber(U64 value, QPainter* painter, const QRect& rect, int charWidth, bool bold);
void DrawExpandBox(const QRect& rect, QPainter* painter, bool expanded, bool enabled);

void SetupDialog(QWidget* dialog);
void SetWidgetFont(QWidget* widget, const QFont& font);
void SetBackgroundColor(QWidget* widget, const QColor& color);
void SetBackgroundFromPalette(QWidget* widget, QPalette::ColorRole role);
void CenterOnParent(QWidget* widget);
void CenterWidgetOn(QWidget* widget, const QWidget* other);
// The top-left corner that puts the dialog's centre on the centre of the application's active
// window (on the mouse cursor when no window is active), extraLeft pixels further left and one
// title-bar height of the style higher.
QPoint CenterOnActiveWindow(const QWidget* dialog, int extraLeft = 0);
// Widens the image by 10 pixels of the colour on the left.
void PadImageLeft(QImage& image, const QColor& color);
void ClearLayout(QLayout* layout);
QWidget* GetMainWindow();
// Stroke width of the letter I in pixels, at least 1.
int GetTextCursorWidth(const QFont& font);
// "Ctrl+Shift+Alt+F5" style text of the key of an event; empty for a null event. Compare key
// sequences, not these texts: Qt's own order of the modifiers differs.
QString GetKeyText(const QKeyEvent* event);
// Recolours an image in the hue of the tint, keeping each pixel's value and alpha.
QPixmap TintPixmap(const QPixmap& pixmap, const QColor& tint);
// The host family for a family name of the letter-icon and code fonts ("Times New Roman",
// "Courier"); other names unchanged.
QString HostFamily(const QString& family);

} // namespace Gui
