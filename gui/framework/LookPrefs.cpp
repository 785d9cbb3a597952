/*
 * Moves the colour and font tables between memory and the application's settings, and resets them.
 * Loading and saving walk the same tables and use the row names as keys, so renaming a row loses
 * its saved value. Only values that differ from the defaults are stored, and a missing key means
 * the default on loading. QSettings is opened without arguments, so the application's organization
 * and name must be set before the first load.
 */
#include "gui/framework/LookPrefs.h"

#include "app/NumberText.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"

#include <QSettings>

bool PCBacktraceHighlight = false;

namespace {

// The settings object opened at "AppData/Preferences".
void OpenPreferenceGroup(QSettings& settings)
{
    // Both groups stay open for the life of the settings object. Callers end only the group they
    // open themselves, which puts "Fonts" beside "Colors" and not inside it.
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(QStringLiteral("Preferences"));
}

} // namespace

namespace Gui {

int FindTableId(const QString& text, int count, const char* (*name)(int), const char* (*displayName)(int))
{
    bool ok = false;
    const U64 number = Util::TextToInteger<U64>(text, &ok);
    // A number that is too large is not rejected here but still tried as a name.
    if (ok && number < U64(count)) return int(number);
    // Names are searched in full before display names, so a name in a later row wins over an equal
    // display name in an earlier one.
    for (int id = 0; id < count; ++id)
        if (text.compare(QLatin1String(name(id)), Qt::CaseInsensitive) == 0) return id;
    for (int id = 0; id < count; ++id)
        if (text.compare(QLatin1String(displayName(id)), Qt::CaseInsensitive) == 0) return id;
    return -1;
}

void LoadPreferences()
{
    QSettings settings;
    OpenPreferenceGroup(settings);
    settings.beginGroup(QStringLiteral("Colors"));
    for (const COLOR_PREF_INFO& row : GetDefaultColorTable()) {
        const QString text = settings.value(QLatin1String(row.name), ColorValueName(row.value)).toString();
        const QColor color = QColor::fromString(text);
        // Stored alpha is ignored and text that is no colour gives opaque black, not the row's
        // default.
        SetColorValue(int(row.id), color.isValid() ? (color.rgb() | 0xFF000000u) : 0xFF000000u, true);
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Fonts"));
    for (const FONT_INFO& row : GetFontTable()) {
        // The console keeps its default font; the other fonts come back as they were saved.
        if (row.id == FONT_CONSOLE || !settings.contains(QLatin1String(row.name))) continue;
        bool ok = false;
        const QFont font = ParseFontText(settings.value(QLatin1String(row.name)).toString(), &ok);
        // A font text that does not parse leaves the current font in place.
        if (ok) SetFont(int(row.id), font, true);
    }
    settings.endGroup();
}

void SavePreferences()
{
    QSettings settings;
    OpenPreferenceGroup(settings);
    settings.beginGroup(QStringLiteral("Colors"));
    for (const COLOR_PREF_INFO& row : GetDefaultColorTable()) {
        // The preference value is what is saved, so it is what is compared with the default: a
        // script's change alone saves nothing and removes no saved preference.
        const U32 value = GetPrefColorValue(int(row.id));
        // Removing the key when the value is back at its default matters: otherwise the old saved
        // colour would return at the next load.
        if (DiffersFromDefault(row.id, value))
            settings.setValue(QLatin1String(row.name), ColorValueName(value));
        else
            settings.remove(QLatin1String(row.name));
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Fonts"));
    for (const FONT_INFO& row : GetFontTable()) {
        if (HasPreferenceFont(int(row.id)))
            settings.setValue(QLatin1String(row.name), GetFontText(int(row.id)));
        else
            settings.remove(QLatin1String(row.name));
    }
    settings.endGroup();
}

void ResetFontsAndColors()
{
    ResetFonts();
    // The loop covers each id below COLOR_COUNT, so a colour added before that end marker is reset
    // without a change here.
    for (unsigned id = 0; id < unsigned(COLOR_COUNT); ++id)
        ResetColor(id);
    PCBacktraceHighlight = false;
}

void FreeFonts()
{
    ReleaseFonts();
    PCBacktraceHighlight = false;
}

} // namespace Gui
