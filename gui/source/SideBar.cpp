/*
 * Draws the strip beside a text view: state icons in a left column, and coverage colours with
 * optional execution counts by row. The owner pushes in row states, address ranges and the line
 * height, while the counts are pulled from Profile at paint time. Rows are counted from the top of
 * the bar, so both maps have to be filled again when the text scrolls. One timer polls the profile
 * total to trigger repaints, another delays the tool tip. With a line height of 0 neither icons
 * nor profile are painted.
 */
#include "gui/source/SideBar.h"

#include "app/SrcLoc.h"
#include "app/ValueText.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/DisassemblyWindow.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Icon numbers and their files, in load order.
const struct
{
    int icon;
    const char* file;
} kIcons[] = {
    {CSideBar::STATE_BP, "breakpoint-11.png"},
    {CSideBar::STATE_INST_BP, "breakpoint-17.png"},
    {CSideBar::STATE_BP_DISABLED, "breakpoint-clear-11.png"},
    {CSideBar::STATE_INST_BP_DISABLED, "breakpoint-disabled-17.png"},
    {CSideBar::STATE_CODE, "grey-dot-17.png"},
    {CSideBar::STATE_PC, "arrow-pc-12.png"},
    {CSideBar::STATE_CALL_SITE, "arrow-pc-yellow-12.png"},
};

// The picture of a state and the arrow drawn over it; 0 for none.
struct CPicture
{
    int icon = 0;
    int overlay = 0;
};

// Only the combined states need splitting: STATE_BP_PC becomes the breakpoint picture with the PC
// arrow over it. A plain state is its own icon number, since kIcons is keyed by the same values.
CPicture PictureOf(int state)
{
    switch (state) {
    case CSideBar::STATE_BP_CALL_SITE:
        return {CSideBar::STATE_BP, CSideBar::STATE_CALL_SITE};
    case CSideBar::STATE_BP_PC:
        return {CSideBar::STATE_BP, CSideBar::STATE_PC};
    case CSideBar::STATE_BP_DISABLED_CALL_SITE:
        return {CSideBar::STATE_BP_DISABLED, CSideBar::STATE_CALL_SITE};
    case CSideBar::STATE_BP_DISABLED_PC:
        return {CSideBar::STATE_BP_DISABLED, CSideBar::STATE_PC};
    case CSideBar::STATE_BP:
    case CSideBar::STATE_BP_DISABLED:
    case CSideBar::STATE_INST_BP:
    case CSideBar::STATE_INST_BP_DISABLED:
    case CSideBar::STATE_CALL_SITE:
    case CSideBar::STATE_PC:
    case CSideBar::STATE_CODE:
        return {state, 0};
    default:
        return {};
    }
}

U32 SaturatedEnd(U32 start, U32 size)
{
    return CAddrRange(start, size).GetEnd();
}

QString Percent(double value)
{
    return QString::number(value, 'f', 1) + QLatin1Char('%');
}

} // namespace

CSideBar::CSideBar(QWidget* parent) : QWidget(parent)
{
    // The nearest main window above the bar is looked up once, here; IsDisassemblyBar later judges
    // by its type.
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<QMainWindow*>(w)) {
            m_ownerWindow = window;
            break;
        }
    }
    // Qt no longer erases the background with this set, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and the tool tip timer would
    // not start on hovering.
    setMouseTracking(true);
    setFont(Gui::GetFont(Gui::FONT_APP_MONO));
    setFixedWidth(m_width);
    LoadIcons();
    m_updateTimer.setInterval(200);
    connect(&m_updateTimer, &QTimer::timeout, this, &CSideBar::OnUpdateTimerTimeout);
    m_updateTimer.start();
    m_toolTipTimer.setInterval(250);
    // Each mouse move restarts this timer, so it fires once the pointer has rested for 250 ms.
    m_toolTipTimer.setSingleShot(true);
    connect(&m_toolTipTimer, &QTimer::timeout, this, &CSideBar::OnToolTipDelayTimerTimeout);
    installEventFilter(this);
}

CSideBar::~CSideBar()
{
    m_updateTimer.stop();
    m_toolTipTimer.stop();
}

bool CSideBar::IsDisassemblyBar() const
{
    return qobject_cast<CDisassemblyWindow*>(m_ownerWindow) != nullptr;
}

void CSideBar::Clear()
{
    m_lineStates.clear();
    m_lineRanges.clear();
    m_unionRange = CAddrRange(0, 0);
    update();
}

void CSideBar::SetFontSize(int lineHeight)
{
    m_lineHeight = std::max(lineHeight, 0);
    m_digitWidth = Gui::GetTextWidth(Gui::FONT_SRC_CODE, QStringLiteral("0"));
    ScaleIcons(m_lineHeight - 5);
    // The width follows now rather than at the next paint, which would lay out the text beside
    // the bar a second time and draw it again.
    m_width = GetWidth();
    setFixedWidth(m_width);
    update();
}

void CSideBar::LoadIcons()
{
    // The pictures are read when first drawn or asked for, in the tint chosen now: the bar of a
    // window that is never shown reads none.
    m_iconsRead = false;
    // The tint is remembered because the reading may happen much later, when m_active could have
    // changed.
    m_iconsActive = m_active;
    m_icons.clear();
    m_scaledIcons.clear();
    if (m_lineHeight > 0) m_iconSize = m_lineHeight - 5;
}

void CSideBar::ScaleIcons(int size)
{
    m_iconSize = size;
    if (m_iconsRead) ScaleReadIcons();
}

// Const because painting and GetScaledIcon reach it on demand. The flag makes it read once, until
// LoadIcons resets it.
void CSideBar::ReadIcons() const
{
    if (m_iconsRead) return;
    m_iconsRead = true;
    for (const auto& entry : kIcons)
        m_icons.insert(entry.icon, Gui::GetPixmap(QLatin1String(entry.file), m_iconsActive));
    ScaleReadIcons();
}

void CSideBar::ScaleReadIcons() const
{
    int size = m_iconSize;
    // Sizes 12 to 16 all become 12, so line heights 17 to 21 share one icon size. A line height of
    // 22 gives 17, which is kept.
    if (size >= 12 && size <= 16) size = 12;
    // Cleared before the size check, so a line too low for icons shows none instead of the
    // previous ones.
    m_scaledIcons.clear();
    if (size < 1) return;
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        if (it.value().isNull()) continue;
        m_scaledIcons.insert(it.key(),
                             it.value().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

QPixmap CSideBar::GetScaledIcon(int icon) const
{
    ReadIcons();
    return m_scaledIcons.value(icon);
}

void CSideBar::SetBreakpoints(const QList<int>& lines, const QList<int>& states)
{
    // Lists of unequal length are ignored and the previous states stay. When a line occurs twice,
    // its last state wins.
    if (lines.size() != states.size()) return;
    m_lineStates.clear();
    for (qsizetype i = 0; i < lines.size(); ++i)
        m_lineStates.insert(lines[i], states[i]);
    update();
}

// Replaces the row ranges and gathers their union, whose size decides whether paintEvent draws the
// profile.
void CSideBar::SetLineMarkers(const QList<int>& lines, const QList<U32>& starts, const QList<U32>& ends)
{
    if (lines.size() != starts.size() || lines.size() != ends.size()) return;
    m_unionRange = CAddrRange(0, 0);
    m_lineRanges.clear();
    m_lineRanges.reserve(int(double(lines.size()) * 1.3333));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const U32 start = starts[i];
        // A start of 0xFFFFFFFF gives the row no range, so it shows neither count nor tool tip.
        if (start == 0xFFFFFFFF) continue;
        // An end at or below the start gives size 0. The plain unsigned difference would wrap:
        // start 0x100 with end 0x80 would yield 0xFFFFFF80.
        const U32 size = ends[i] > start ? ends[i] - start : 0;
        // The pair {0, 0} stands for an empty union below, so it must not enter as a range.
        if (start == 0 && size == 0) continue;
        const CAddrRange range(start, size);
        m_lineRanges.insert(lines[i], range);
        // The first range is taken whole; a minimum against the initial 0 would pull the low end
        // down to 0. Later ranges widen it, gaps included: 0x100 to 0x120 and 0x200 to 0x210 give
        // 0x100 to 0x210.
        if (m_unionRange == CAddrRange(0, 0)) {
            m_unionRange = range;
        } else {
            const U32 low = std::min(m_unionRange.start, start);
            const U32 high = std::max(m_unionRange.GetEnd(), range.GetEnd());
            m_unionRange = CAddrRange(low, high - low);
        }
    }
    update();
}

int CSideBar::LineAt(int y) const
{
    return m_lineHeight > 0 ? y / m_lineHeight : -1;
}

// The extra row covers one cut off at the bottom: height 105 with line height 20 gives 6 rows, 0
// to 5.
int CSideBar::VisibleLineCount() const
{
    return m_lineHeight > 0 ? height() / m_lineHeight + 1 : 0;
}

// Finds the digits needed by the largest count on the visible rows, so the width can change with
// scrolling and while the program runs. It is 0 when counts are off, which GetWidth takes as no
// counter column.
int CSideBar::GetCounterDigits()
{
    if (!m_showExecCounts) return 0;
    if (m_lineHeight == 0) return 1;
    int digits = 1;
    const int lines = VisibleLineCount();
    for (int line = 0; line < lines; ++line) {
        const auto it = m_lineRanges.constFind(line);
        if (it == m_lineRanges.cend() || it->start == 0xFFFFFFFF) continue;
        const U64 count = Profile::GetInstExecCount(it->start);
        // A count of 1234 has a logarithm of about 3.09 and so 4 digits. Zero is handled apart
        // because its logarithm is minus infinity.
        const int d = count == 0 ? 1 : int(std::log10(float(count))) + 1;
        digits = std::max(digits, d);
    }
    return std::min(digits, 17);
}

int CSideBar::GetWidth()
{
    const int d = GetCounterDigits();
    if (d < 1) return m_lineHeight + 1;
    const int dw = m_digitWidth;
    // Icon column, digits, half a digit of gap per group of three, and a margin on both sides.
    // With line height 20, digit width 7 and 7 digits: 21 + 49 + 6 + 8 = 84. The margin must match
    // the one in PaintExecProfile.
    return m_lineHeight + 1 + dw * d + (dw / 2) * ((d - 1) / 3) + 2 * int(dw / 1.5);
}

QSize CSideBar::sizeHint() const
{
    return QSize(m_width, 1000000);
}

bool CSideBar::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void CSideBar::paintEvent(QPaintEvent* /*event*/)
{
    m_width = GetWidth();
    setFixedWidth(m_width);
    // Compared with the last announced width, not the previous m_width: SetFontSize changes
    // m_width without a signal, and this paint then reports it.
    if (m_width != m_announcedWidth) {
        m_announcedWidth = m_width;
        emit SizeChanged();
    }
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), Gui::GetBaseColor());
    const int iconColumn = m_lineHeight + 1;
    painter.fillRect(QRect(0, 0, iconColumn, height()), Gui::GetMidColor());
    painter.fillRect(QRect(iconColumn, 0, m_width - iconColumn, height()), Gui::GetMidColor().lighter(106));
    if (m_unionRange.size != 0) PaintExecProfile(painter);
    // Icons come last because the coverage bands start at the left edge and would cover them.
    PaintIcons(painter);
}

void CSideBar::PaintExecProfile(QPainter& painter)
{
    if (m_lineHeight <= 0) return;
    const bool disassembly = IsDisassemblyBar();
    const int margin = int(m_digitWidth / 1.5);
    const QFont counterFont = Gui::GetFont(Gui::FONT_EXEC_COUNTERS);
    const int last = height() / m_lineHeight;
    for (int line = 0; line <= last; ++line) {
        const QRect band(0, m_lineHeight * line, m_width - 1, m_lineHeight);
        const auto it = m_lineRanges.constFind(line);
        const bool hasRange = it != m_lineRanges.cend();
        QColor color;
        // A row with a range takes its coverage colour. One without is tinted in the disassembly
        // only; in the source it keeps the background.
        if (hasRange)
            color = QColor::fromRgba(
                Profile::GetRangeCoverageColor(it->start, SaturatedEnd(it->start, it->size)));
        else if (disassembly)
            color = Gui::AdjustColorLightness(Gui::GetBaseColor(), 15);
        // Opaque black counts as no colour and leaves the background as it is.
        if (color.isValid() && color.rgba() != 0xFF000000u) painter.fillRect(band, color);
        if (m_showExecCounts && hasRange && it->start != 0) {
            // True for a source row whose range has a size. The number is still the count at the
            // range's start address alone, drawn in a lighter grey.
            const bool several = !disassembly && it->size != 0;
            const QRect box(QPoint(m_lineHeight + margin + 1, band.top()),
                            QPoint(m_width - 1 - margin, band.bottom()));
            painter.setFont(counterFont);
            painter.setPen(QColor::fromRgba(several ? 0xFF4A4A4A : 0xFF111111));
            Gui::DrawGroupedNumber(Profile::GetInstExecCount(it->start), &painter, box, m_digitWidth,
                                   several);
            painter.setPen(Qt::NoPen);
        }
    }
}

void CSideBar::PaintIcons(QPainter& painter)
{
    if (m_lineHeight <= 0) return;
    ReadIcons();
    auto draw = [&](int icon, int top) {
        const QPixmap pixmap = m_scaledIcons.value(icon);
        if (pixmap.isNull()) return;
        // Centres the picture in the square icon cell: 12 pixels in a line height of 20 start at
        // 4.
        const int x = int(std::lround((m_lineHeight - pixmap.width()) / 2.0));
        const int y = int(std::lround((m_lineHeight - pixmap.height()) / 2.0));
        painter.drawPixmap(x, top + y, pixmap);
    };
    const int lines = VisibleLineCount();
    for (auto it = m_lineStates.cbegin(); it != m_lineStates.cend(); ++it) {
        // States may be stored for rows outside the bar; they are skipped here.
        if (it.key() < 0 || it.key() >= lines || it.value() == STATE_NONE) continue;
        const CPicture picture = PictureOf(it.value());
        draw(picture.icon, m_lineHeight * it.key());
        if (picture.overlay) draw(picture.overlay, m_lineHeight * it.key());
    }
}

void CSideBar::OnUpdateTimerTimeout()
{
    const U64 total = Profile::GetTotalCount();
    // Each change of the total allows ten repaints, one now and nine on the following ticks, so
    // painting goes on for about 1.8 seconds after the last change. After that an idle bar is not
    // repainted.
    if (total != m_lastProfileTotal)
        m_repaintCountdown = 10;
    else if (m_repaintCountdown < 1)
        return;
    update();
    m_repaintCountdown--;
    m_lastProfileTotal = total;
}

void CSideBar::mousePressEvent(QMouseEvent* event)
{
    // The signal carries the row within the bar, not a line number of the text, and -1 while there
    // is no line height.
    emit MouseClicked(LineAt(int(event->position().y())), int(event->button()));
}

void CSideBar::mouseMoveEvent(QMouseEvent* /*event*/)
{
    m_toolTipTimer.start();
}

void CSideBar::leaveEvent(QEvent* /*event*/)
{
    CToolTip::GetInstance()->Clear();
}

void CSideBar::OnToolTipDelayTimerTimeout()
{
    const QPoint pos = mapFromGlobal(QCursor::pos());
    // The pointer may have gone since the last move, as leaveEvent clears the tip but leaves the
    // timer running.
    if (!rect().contains(pos)) {
        CToolTip::GetInstance()->Clear();
        return;
    }
    if (Profile::GetTotalCount() != 0) ShowExecProfileTooltip(pos);
}

void CSideBar::ShowExecProfileTooltip(const QPoint& pos)
{
    CToolTip* tip = CToolTip::GetInstance();
    const int line = LineAt(pos.y());
    const auto it = m_lineRanges.constFind(line);
    if (it == m_lineRanges.cend() || it->start == 0xFFFFFFFF || (it->start == 0 && it->size == 0)) {
        tip->Clear();
        return;
    }
    const CAddrRange range = *it;
    // The start is passed as both ends, so the figures are asked for the first address of the row,
    // not its whole range.
    const U64 fetched = Profile::GetRangeFetchCount(range.start, range.start);
    const U64 notExecuted = Profile::GetRangeNotExecCount(range.start, range.start);
    // The counts are unsigned, so a not-executed count above the fetched one is held at 0 instead
    // of wrapping.
    const U64 executed = fetched > notExecuted ? fetched - notExecuted : 0;
    const U64 total = Profile::GetTotalCount();
    double executedPercent = 0;
    double notExecutedPercent = 0;
    double load = 0;
    // The percentages stay 0 when nothing was fetched, which avoids dividing by zero. With 200
    // fetched, 50 not executed and a total of 6000: 75.0% executed, 25.0% not executed, load 2.5%.
    if (fetched != 0) {
        executedPercent = double(executed) * 100 / double(fetched);
        notExecutedPercent = double(notExecuted) * 100 / double(fetched);
        if (total != 0) load = double(executed) * 100 / double(total);
    }
    auto count = [](U64 value) { return CUtil::FormatUInt64(value, true, kThousandsSeparator); };
    const QStringList names{QStringLiteral("Fetched"), QStringLiteral("Executed"),
                            QStringLiteral("Not-Executed"), QStringLiteral("Load")};
    const QStringList values{
        count(fetched), count(executed) + QStringLiteral(" (") + Percent(executedPercent) + ')',
        count(notExecuted) + QStringLiteral(" (") + Percent(notExecutedPercent) + ')', Percent(load)};
    QString where;
    // A range with a size is titled by its source location, an empty one by its bare address.
    if (range.size != 0)
        where = ElfWrap::GetLastSrcLocAtAddr(range.start).GetDisplayText();
    else
        where = QString::asprintf("%s%X", "0x", range.start);
    tip->title = QStringLiteral("Execution Profile for\n ") + where;
    tip->SetLines(names, values);
    tip->ShowLines(mapToGlobal(pos));
}
