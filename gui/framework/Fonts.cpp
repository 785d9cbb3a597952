#include "gui/framework/Fonts.h"

#include <QApplication>

#include <array>

namespace {

std::array<QFont, Gui::FONT_COUNT>& Table()
{
    static std::array<QFont, Gui::FONT_COUNT> table;
    return table;
}

} // namespace

namespace Gui {

QFont& GetSmallFont()
{
    static QFont font = [] {
        QFont f = QApplication::font();
        f.setPointSize(8);
        f.setStyleName(QStringLiteral("Normal"));
        return f;
    }();
    return font;
}

QFont GetFont(int id)
{
    if (id < 0 || id >= FONT_COUNT) return QFont();
    return Table()[static_cast<size_t>(id)];
}

void SetFont(int id, const QFont& font, bool)
{
    if (id < 0 || id >= FONT_COUNT) return;
    QFont& slot = Table()[static_cast<size_t>(id)];
    if (slot == font) return;
    slot = font;
    if (id == FONT_APP) QApplication::setFont(font);
}

} // namespace Gui
