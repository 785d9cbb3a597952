/*
 * Holds the colour table: constant defaults, plus a current and a preference value per id that
 * both start from them. Values are stored raw and markers are resolved only when a colour is read,
 * so a marker follows the palette. Ids are checked before an array is indexed, and ids out of
 * range get a neutral result or are ignored.
 */
#include "gui/framework/Colors.h"

#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"

#include <array>

namespace {

// The enum expands the same macro, so a row's index is its id; code below indexes by id and relies
// on that.
constexpr COLOR_PREF_INFO kDefaults[] = {
#define ZELVO_COLOR_ROW(name, value, display, description) {Gui::name, value, #name, display, description},
    ZELVO_COLOR_TABLE(ZELVO_COLOR_ROW)
#undef ZELVO_COLOR_ROW
};
static_assert(std::size(kDefaults) == Gui::COLOR_COUNT);

struct ColorState
{
    std::array<U32, Gui::COLOR_COUNT> current;
    std::array<U32, Gui::COLOR_COUNT> preference;
    ColorState()
    {
        for (size_t i = 0; i < current.size(); ++i)
            current[i] = preference[i] = kDefaults[i].value;
    }
};

ColorState& Colors()
{
    // Built on first use, so the tables are filled before anyone reads them.
    static ColorState state;
    return state;
}

bool IsColorId(int id)
{
    return id >= 0 && id < Gui::COLOR_COUNT;
}

} // namespace

namespace Gui {

std::span<const COLOR_PREF_INFO> GetDefaultColorTable()
{
    return kDefaults;
}

COLOR_PREF_INFO GetColorInfo(int id)
{
    if (!IsColorId(id)) return COLOR_PREF_INFO{0, 0, "", "", ""};
    COLOR_PREF_INFO row = kDefaults[id];
    // The row is a copy: changing it does not touch the table.
    row.value = Colors().current[size_t(id)];
    return row;
}

U32 GetColorValue(int id)
{
    return IsColorId(id) ? Colors().current[size_t(id)] : 0;
}

U32 GetPrefColorValue(int id)
{
    return IsColorId(id) ? Colors().preference[size_t(id)] : 0;
}

void SetColorValue(int id, U32 value, bool preference)
{
    if (!IsColorId(id)) return;
    Colors().current[size_t(id)] = value;
    if (preference) Colors().preference[size_t(id)] = value;
}

QColor ResolveColor(U32 value)
{
    if (value == COLOR_MARKER_BASE) return QColor(GetBaseColor().rgb());
    if (value == COLOR_MARKER_WINDOW) return QColor(GetWindowColor().rgb());
    return QColor::fromRgba(value);
}

QColor GetColor(int id)
{
    if (!IsColorId(id)) return QColor(Qt::black);
    return ResolveColor(Colors().current[size_t(id)]);
}

void ResetColor(unsigned id)
{
    if (id >= unsigned(COLOR_COUNT)) return;
    // The raw default is copied, so a marker returns as a marker.
    Colors().current[id] = Colors().preference[id] = kDefaults[id].value;
}

bool IsColorModified(unsigned id)
{
    return id < unsigned(COLOR_COUNT) && DiffersFromDefault(id, Colors().current[id]);
}

bool DiffersFromDefault(unsigned id, U32 value)
{
    if (id >= unsigned(COLOR_COUNT)) return false;
    // Resolving both sides means a plain colour equal to the palette's base colour counts as
    // unmodified where the default is the base marker.
    return ResolveColor(value).rgba() != ResolveColor(kDefaults[id].value).rgba();
}

int GetColorId(const QString& text)
{
    return FindTableId(
        text, COLOR_COUNT, [](int id) { return kDefaults[id].name; },
        [](int id) { return kDefaults[id].displayName; });
}

QString ColorValueName(U32 value)
{
    // 0xFF77FF6D gives "#77ff6d", and COLOR_MARKER_BASE gives "#000001".
    return QColor(QRgb(value & 0xFFFFFF)).name();
}

} // namespace Gui
