#include "gui/framework/Fonts.h"

#include "app/TextUtil.h"
#include "gui/framework/LookPrefs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QToolTip>

#include <array>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace {

struct FONT_ROW_SOURCE
{
    FONT_INFO info;
    int from; // id whose current font is the default; negative: see the table
};

constexpr FONT_ROW_SOURCE kFonts[] = {
#define ZELVO_FONT_ROW(name, display, description, from)                                                     \
    {{Gui::name, #name, display, description, 0, 0, 0}, from},
    ZELVO_FONT_TABLE(ZELVO_FONT_ROW)
#undef ZELVO_FONT_ROW
};
static_assert(std::size(kFonts) == Gui::FONT_COUNT);

const std::array<FONT_INFO, Gui::FONT_COUNT>& InfoTable()
{
    static const std::array<FONT_INFO, Gui::FONT_COUNT> table = [] {
        std::array<FONT_INFO, Gui::FONT_COUNT> t{};
        for (int i = 0; i < Gui::FONT_COUNT; ++i)
            t[size_t(i)] = kFonts[i].info;
        return t;
    }();
    return table;
}

struct FontState
{
    std::map<int, QFont> overrides;
    std::set<int> preferenceMarks;
    std::map<int, QFont> defaults;
    std::map<int, std::unique_ptr<QFontMetrics>> metrics;
    std::map<int, int> averageWidth;
    std::unique_ptr<QFont> smallFont;
    // The last font ToFixedPitchFont was asked for, and its answer.
    std::unique_ptr<std::pair<QFont, QFont>> fixedPitch;
};

// Kept for the whole process: fonts and metrics must not outlive the application object.
FontState& Fonts()
{
    static FontState* state = new FontState;
    return *state;
}

bool IsFontId(int id)
{
    return id >= 0 && id < Gui::FONT_COUNT;
}

// Points of the old weight scale and the QFont weights they stand for.
constexpr std::array<std::pair<int, int>, 8> kWeights = {
    {{0, 100}, {25, 300}, {50, 400}, {57, 500}, {63, 600}, {75, 700}, {81, 800}, {87, 900}}};

int Interpolate(int x, bool toQt)
{
    for (size_t i = 1; i < kWeights.size(); ++i) {
        const int x0 = toQt ? kWeights[i - 1].first : kWeights[i - 1].second;
        const int x1 = toQt ? kWeights[i].first : kWeights[i].second;
        const int y0 = toQt ? kWeights[i - 1].second : kWeights[i - 1].first;
        const int y1 = toQt ? kWeights[i].second : kWeights[i].first;
        if (x <= x1) {
            if (x <= x0) return y0;
            return y0 + ((x - x0) * (y1 - y0) + (x1 - x0) / 2) / (x1 - x0);
        }
    }
    return toQt ? kWeights.back().second : kWeights.back().first;
}

const char* const kFixedPitchFamilies[] = {
    "Fixed",           "Liberation Mono",  "Monospace",     "Nimbus Mono",    "Nimbus Mono L",
    "Terminal",        "Ubuntu Mono",      "UM Typewriter", "Terminus",       "ProFont",
    "Lucida Console",  "Letter Gothic",    "HyperFont",     "FixedSys",       "Everson Mono",
    "Droid Sans Mono", "Dejavu Sans Mono", "Courier",       "Courier New",    "Courier 10 Pitch",
    "Consolas",        "Andale Mono",      "FreeMono",      "TlwgTypewriter", "Menlo",
    "Monaco"};
static_assert(std::size(kFixedPitchFamilies) == 26);

// The first listed fixed-pitch family that is installed and resolves to a fixed-pitch face,
// else any installed family that does.
QString InstalledFixedPitchFamily()
{
    const QStringList families = QFontDatabase::families();
    const auto resolvesFixed = [](const QString& family) {
        return QFontDatabase::isFixedPitch(family) && QFontInfo(QFont(family)).fixedPitch();
    };
    for (const char* known : kFixedPitchFamilies)
        for (const QString& family : families)
            if (family.compare(QLatin1String(known), Qt::CaseInsensitive) == 0 && resolvesFixed(family))
                return family;
    for (const QString& family : families)
        if (resolvesFixed(family)) return family;
    return {};
}

void DropMetrics(int id)
{
    Fonts().metrics.erase(id);
}

// Under a style sheet a widget's font resolves against the application font, not its parent's:
// a font set on a dock goes at its next repolish, and a widget made later starts with the
// application font. So the application font is the text font, whatever changed it last.
void ApplyApplicationFont()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const QFont& font = Gui::GetFont(Gui::FONT_APP);
    if (QApplication::font() != font) QApplication::setFont(font);
}

} // namespace

namespace Gui {

std::span<const FONT_INFO> GetFontTable()
{
    return InfoTable();
}

FONT_INFO GetFontInfo(int id)
{
    if (!IsFontId(id)) return FONT_INFO{0, "", "", "", 0, 0, 0};
    return InfoTable()[size_t(id)];
}

int ToQtWeight(int weight)
{
    return Interpolate(weight, true);
}

int FromQtWeight(int qtWeight)
{
    return Interpolate(qtWeight, false);
}

void SetWeightAndSlant(QFont& font, int weight, bool italic)
{
    font.setStyleName(QString());
    font.setWeight(QFont::Weight(ToQtWeight(weight)));
    font.setItalic(italic);
}

void SetStyleNameIfKnown(QFont& font, const QString& styleName)
{
    if (QFontDatabase::styles(font.family()).contains(styleName)) font.setStyleName(styleName);
}

QFont& GetFont(int id)
{
    FontState& s = Fonts();
    const auto it = s.overrides.find(id);
    if (it != s.overrides.end()) return it->second;
    return GetDefaultFont(id);
}

QFont& GetDefaultFont(int id)
{
    static QFont outside;
    if (!IsFontId(id)) {
        outside = QFont();
        return outside;
    }
    FontState& s = Fonts();
    const auto it = s.defaults.find(id);
    if (it != s.defaults.end()) return it->second;
    QFont font;
    const int from = kFonts[id].from;
    if (from == -1)
        font = GetSmallFont();
    else if (from == -2)
        font = ToFixedPitchFont(GetFont(FONT_APP));
    else if (from >= 0)
        font = GetFont(from);
    return s.defaults[id] = font;
}

void SetFont(int id, const QFont& font, bool fromPreferences)
{
    if (!IsFontId(id)) return;
    FontState& s = Fonts();
    if (IsFontDifferent(font, GetDefaultFont(id))) {
        s.overrides[id] = font;
        if (fromPreferences) s.preferenceMarks.insert(id);
    } else {
        RemoveFont(unsigned(id));
    }
    ClearFontCaches();
    if (id == FONT_APP) ApplyApplicationFont();
    if (id == FONT_APP_MONO) QToolTip::setFont(font);
}

void RemoveFont(unsigned id)
{
    if (id >= unsigned(FONT_COUNT)) return;
    FontState& s = Fonts();
    const int i = int(id);
    s.overrides.erase(i);
    s.preferenceMarks.erase(i);
    s.defaults.erase(i);
    if (i == FONT_APP) ApplyApplicationFont();
    if (i == FONT_APP_MONO) QToolTip::setFont(GetFont(FONT_APP_MONO));
    DropMetrics(i);
}

bool HasPreferenceFont(int id)
{
    const FontState& s = Fonts();
    return s.preferenceMarks.count(id) != 0 && s.overrides.count(id) != 0;
}

int GetFontId(const QString& text)
{
    return FindTableId(
        text, FONT_COUNT, [](int id) { return InfoTable()[size_t(id)].name; },
        [](int id) { return InfoTable()[size_t(id)].displayName; });
}

QString GetFontText(int id)
{
    const QFontInfo info(GetFont(id));
    const QString style = IsFontId(id)
                              ? GetFontStyleText(FromQtWeight(info.weight()) * 4 + (info.italic() ? 1 : 0))
                              : QStringLiteral("Normal");
    return MakeFontText(info.family(), info.pointSize(), style);
}

QFont ParseFontText(const QString& text, bool* ok)
{
    QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        if (ok) *ok = false;
        return QFont();
    }
    for (QString& part : parts)
        part = part.trimmed().remove(QLatin1Char('"'));
    bool numeric = false;
    unsigned points = QString(parts[1]).remove(QStringLiteral("pt")).toUInt(&numeric, 10);
    if (!numeric) points = 0;
    const int code = ParseFontStyle(parts[2]);
    if (ok) *ok = points >= 1 && points <= 59;

    QFont font(parts[0]);
    if (points > 0 && points < 10000) font.setPointSize(int(points));
    SetWeightAndSlant(font, code >> 2, (code & 1) != 0);
    SetStyleNameIfKnown(font, parts[2]);
    return font;
}

// The typewriter font of the font's size, as the font configuration answers.
static QFont FixedPitchFontOf(const QFont& font);

namespace {

// The small font of an application font: its face resolved at 8 points (the face found is the one
// the small font then uses, where resolving the application font at its own size would load a face
// only to be asked its name).
QFont SmallFontOf(QFont font)
{
    font.setPointSize(8);
    QFont small = GetResolvedFont(font);
    small.setPointSize(8);
    SetStyleNameIfKnown(small, QStringLiteral("Normal"));
    return small;
}

// The start-up reader of the font configuration and what it found: the small font of the
// application font it was given (ready when `small` is), then the typewriter font of that (ready
// when the thread has ended). The GUI thread reads each once it is ready.
struct FontLoad
{
    std::thread thread;
    std::promise<void> smallPromise;
    std::future<void> small; // valid while the application font is pending
    QFont smallFont;
    QFont fixedPitchFont;
};

// Kept for the whole process, as the font state is.
FontLoad& Load()
{
    static FontLoad* load = new FontLoad;
    return *load;
}

// Takes the typewriter font the start-up thread found, once it has ended; nothing without one.
void FinishFontLoad()
{
    FontLoad& load = Load();
    if (!load.thread.joinable()) return;
    load.thread.join();
    FontState& s = Fonts();
    if (s.smallFont && *s.smallFont == load.smallFont)
        s.fixedPitch = std::make_unique<std::pair<QFont, QFont>>(load.smallFont, load.fixedPitchFont);
    load.smallFont = QFont();
    load.fixedPitchFont = QFont();
}

} // namespace

QFont& GetSmallFont()
{
    FontState& s = Fonts();
    if (!s.smallFont) s.smallFont = std::make_unique<QFont>(SmallFontOf(QApplication::font()));
    return *s.smallFont;
}

void StartFontLoad()
{
    FontLoad& load = Load();
    if (load.small.valid()) return;
    FinishFontLoad();
    // The font database reads the configuration once, under its own lock, on first use. Naming the
    // small font's face and its typewriter font asks the configuration to match names, which the
    // thread does too: the GUI thread then loads only the faces it draws with (the faces a thread
    // loads are its own, the configuration's answers are shared). The application font waits for
    // the small font only; the typewriter font is first asked for when the fonts are reset.
    load.smallPromise = std::promise<void>();
    load.small = load.smallPromise.get_future();
    load.thread = std::thread([&load, font = QApplication::font()] {
        load.smallFont = SmallFontOf(font);
        load.smallPromise.set_value();
        load.fixedPitchFont = FixedPitchFontOf(load.smallFont);
    });
}

void SetPendingAppFont()
{
    FontLoad& load = Load();
    if (!load.small.valid()) return;
    load.small.get();
    FontState& s = Fonts();
    if (!s.smallFont) s.smallFont = std::make_unique<QFont>(load.smallFont);
    SetFont(FONT_APP, GetSmallFont(), false);
}

QFont ToFixedPitchFont(const QFont& font)
{
    if (IsFixedPitchFamily(font.family())) return font;
    FinishFontLoad();
    // The answer depends on the font alone, and asking the font configuration costs a font load:
    // the last one is kept (a reset of the fonts asks again for the same application font).
    std::unique_ptr<std::pair<QFont, QFont>>& last = Fonts().fixedPitch;
    if (!last || last->first != font)
        last = std::make_unique<std::pair<QFont, QFont>>(font, FixedPitchFontOf(font));
    return last->second;
}

static QFont FixedPitchFontOf(const QFont& font)
{
    QFont probe(font);
    probe.setFamily(QStringLiteral("unknown"));
    probe.setStyleHint(QFont::TypeWriter);
    const QFontInfo info(probe);
    if (!info.fixedPitch()) {
        // Without a generic "monospace" alias in the font configuration the style hint
        // falls back to a proportional face: take an installed fixed-pitch family instead.
        const QString family = InstalledFixedPitchFamily();
        if (!family.isEmpty()) {
            QFont result(family, info.pointSize(), info.weight(), info.italic());
            result.setStyleHint(QFont::TypeWriter);
            return result;
        }
    }
    QFont result(info.family(), info.pointSize(), info.weight(), info.italic());
    SetStyleNameIfKnown(result, info.styleName());
    result.setStyleHint(QFont::TypeWriter);
    return result;
}

bool IsFontDifferent(const QFont& a, const QFont& b)
{
    const QFontInfo x(a);
    const QFontInfo y(b);
    return x.family() != y.family() || x.pointSize() != y.pointSize() || x.weight() != y.weight() ||
           x.italic() != y.italic();
}

QFontMetrics* GetFontMetrics(int id)
{
    if (!IsFontId(id)) return nullptr;
    std::unique_ptr<QFontMetrics>& slot = Fonts().metrics[id];
    if (!slot) slot = std::make_unique<QFontMetrics>(GetFont(id));
    return slot.get();
}

int GetTextWidth(int id, const QString& text)
{
    const QFontMetrics* metrics = GetFontMetrics(id);
    return metrics ? metrics->horizontalAdvance(text) : 0;
}

int GetLineHeight(int id)
{
    const QFontMetrics* metrics = GetFontMetrics(id);
    return metrics ? std::max(metrics->height(), metrics->lineSpacing()) : 0;
}

int GetAverageCharWidth()
{
    FontState& s = Fonts();
    const auto it = s.averageWidth.find(FONT_ITEM_NAME);
    if (it != s.averageWidth.end()) return it->second;
    const QFontMetrics* metrics = GetFontMetrics(FONT_ITEM_NAME);
    const QMap<QChar, float>& frequencies = Util::GetLetterFrequencies();
    double sum = 0;
    double total = 0;
    for (char c = 'a'; c <= 'z'; ++c) {
        const double frequency = frequencies.value(QLatin1Char(c));
        sum += metrics->horizontalAdvance(QLatin1Char(char(c - 'a' + 'A'))) * frequency;
        sum += metrics->horizontalAdvance(QLatin1Char(c)) * frequency;
        total += 2 * frequency;
    }
    const int width = total > 0 ? int(sum * 1.05 / total) : 0;
    s.averageWidth[FONT_ITEM_NAME] = width;
    return width;
}

void ClearFontCaches()
{
    FontState& s = Fonts();
    s.metrics.clear();
    s.defaults.clear();
    s.averageWidth.clear();
}

QFont GetResolvedFont(const QFont& font)
{
    const QFontInfo info(font);
    return QFont(info.family(), info.pointSize(), info.weight(), info.italic());
}

bool IsFixedPitchFamily(const QString& family)
{
    for (const char* known : kFixedPitchFamilies)
        if (family.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return true;
    return false;
}

int ParseFontStyle(const QString& text)
{
    const auto has = [&](const char* word) {
        return text.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    int weight = 50;
    if (has("Bold") || has("Black") || has("Dark"))
        weight = 75;
    else if (has("Medium"))
        weight = 63;
    else if (has("Light"))
        weight = 25;
    return weight * 4 + (has("Italic") || has("Oblique") ? 1 : 0);
}

QString GetFontStyleText(int styleCode)
{
    const bool bold = (styleCode >> 2) >= 51;
    if (styleCode & 1) return bold ? QStringLiteral("Bold Italic") : QStringLiteral("Italic");
    return bold ? QStringLiteral("Bold") : QStringLiteral("Normal");
}

QString MakeFontText(const QString& family, int points, const QString& styleText)
{
    return family + QStringLiteral(",  ") + QString::number(points) + QStringLiteral("pt,  ") + styleText;
}

void ResetFonts()
{
    for (unsigned id = 0; id < unsigned(FONT_COUNT); ++id)
        RemoveFont(id);
    // A stale average width would outlive the fonts it was measured on.
    ClearFontCaches();
}

void ReleaseFonts()
{
    FinishFontLoad();
    FontState& s = Fonts();
    s.metrics.clear();
    s.smallFont.reset();
    s.fixedPitch.reset();
}

} // namespace Gui
