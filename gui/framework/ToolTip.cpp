/*
 * Formats name-value pairs as aligned text and shows it in one shared window after a short delay.
 * ShowText and Clear only record a request and start the timer; OnTimerTimeout applies the latest
 * one by sizing, placing and showing the window, or by hiding it and forgetting what was shown.
 * m_pending with m_requestShow describes the waiting request, while m_shownText and m_shownPoint
 * describe the visible tip and let ShowText drop requests that change too little.
 */
#include "gui/framework/ToolTip.h"

#include "app/TextUtil.h"
#include "gui/framework/Fonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace {

// Pair lines are at most this many characters wide.
constexpr int PAIR_LINE_WIDTH = 50;
constexpr int SHOW_DELAY_MS = 30;
constexpr int HIDE_DELAY_MS = 60;
constexpr int MIN_MOVE = 3;
// Added to the requested point to get the tip's top-left corner. Place's distances of 25 and 18
// are larger than these, so a flipped tip ends left of and above that point.
const QPoint OFFSET(12, 17);

} // namespace

CToolTip* CToolTip::GetInstance()
{
    // The pointer is set once, so the instance must not be deleted.
    static CToolTip* instance = new CToolTip;
    return instance;
}

CToolTip::CToolTip() : QWidget(nullptr, Qt::ToolTip), m_size(-1, -1)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(SHOW_DELAY_MS);
    connect(&m_timer, &QTimer::timeout, this, &CToolTip::OnTimerTimeout);
}

void CToolTip::SetLines(const QStringList& names, const QStringList& values)
{
    m_names = names;
    m_values.clear();
    for (int i = 0; i < names.size(); ++i)
        m_values << values.value(i);
}

QString CToolTip::GetText() const
{
    int longest = 0;
    for (const QString& name : m_names)
        longest = std::max(longest, int(name.size()));
    QStringList lines;
    for (int i = 0; i < m_names.size(); ++i) {
        const int n = int(m_names[i].size());
        // Padding lines the values up. With names of 4 and 7 characters the pads are 5 and 2, so
        // both values start at column 11 and both wrap at 50 - 5 - 4 = 41 characters. Continuation
        // lines indent by 2 + 4 + 5, again 11.
        const int pad = longest - n + 2;
        const QStringList wrapped = CUtil::WrapText(m_values[i], PAIR_LINE_WIDTH - pad - n);
        for (int k = 0; k < wrapped.size(); ++k) {
            const QString& part = wrapped[k];
            // A value without a name is laid out like a continuation line, and a name with a blank
            // value appears without its colon.
            if (k == 0 && !m_names[i].isEmpty()) {
                QString line = QLatin1Char(' ') + m_names[i];
                if (!part.trimmed().isEmpty())
                    line += QLatin1Char(':') + QString(pad, QLatin1Char(' ')) + part;
                lines << line;
            } else {
                lines << QString(2 + n + pad, QLatin1Char(' ')) + part;
            }
        }
    }
    // With no title above them the lines lose their outer indentation.
    if (title.isEmpty())
        for (QString& line : lines)
            line = line.trimmed();
    QString text = title;
    if (!lines.isEmpty()) {
        if (!title.isEmpty()) text += QStringLiteral("\n\n");
        text += lines.join(QLatin1Char('\n'));
    }
    return text;
}

void CToolTip::ShowLines(const QPoint& point)
{
    ShowText(point, GetText());
}

void CToolTip::ShowText(const QPoint& point, const QString& text)
{
    if (!m_shownPoint.isNull()) {
        const QPoint delta = point - m_shownPoint;
        // Both axes must stay under 3 pixels to be ignored: from (100,100), a move to (102,101) is
        // dropped and one to (103,100) counts.
        if (std::max(std::abs(delta.x()), std::abs(delta.y())) < MIN_MOVE) return;
    }
    if (text == m_shownText) return;
    const bool showPending = m_pending && m_requestShow;
    m_pending = true;
    m_requestShow = true;
    m_requestPoint = point;
    m_requestText = text;
    // A show already waiting keeps its timer and just takes the newer point and text, so steady
    // mouse movement cannot postpone the tip. A waiting hide is replaced and the timer restarts.
    if (!showPending) {
        m_timer.setInterval(SHOW_DELAY_MS);
        m_timer.start();
    }
}

void CToolTip::Clear()
{
    m_names.clear();
    m_values.clear();
    // Repeated hide requests do not extend the first one's delay.
    if (m_pending && !m_requestShow) return;
    m_pending = true;
    m_requestShow = false;
    m_requestPoint = QPoint();
    m_requestText.clear();
    m_timer.setInterval(HIDE_DELAY_MS);
    m_timer.start();
}

void CToolTip::OnTimerTimeout()
{
    if (!m_pending) return;
    if (m_requestShow) {
        const bool textChanged = m_requestText != m_shownText;
        const bool pointChanged = m_requestPoint != m_shownPoint;
        m_shownText = m_requestText;
        m_shownPoint = m_requestPoint;
        if (textChanged) {
            if (m_shownText.isEmpty()) {
                m_size = QSize(0, 0);
            } else {
                const QFont& font = Gui::GetFont(Gui::FONT_APP_MONO);
                const QFontMetrics metrics(font);
                const QStringList lines = m_shownText.split(QLatin1Char('\n'));
                int widest = 0;
                for (const QString& line : lines)
                    widest = std::max(widest, metrics.boundingRect(line).width());
                const int width = widest + 2 * Gui::GetTextWidth(Gui::FONT_APP_MONO, QStringLiteral("0"));
                // The extra 0.75 line is vertical margin: 3 lines of 16 pixels give 3.75 x 16 =
                // 60.
                const int height = int((lines.size() + 0.75) * Gui::GetLineHeight(Gui::FONT_APP_MONO));
                m_size = QSize(width, height);
            }
            setFixedSize(m_size);
        }
        // Placement follows the resize because Place reads size() to test the screen edges.
        if (textChanged || pointChanged) Place(m_shownPoint + OFFSET);
        if (isVisible())
            update();
        else
            show();
    } else {
        hide();
        // Forgetting the shown text and point lets the same tip be requested again at the same
        // place.
        m_shownText.clear();
        title.clear();
        m_names.clear();
        m_values.clear();
        m_shownPoint = QPoint();
    }
    m_pending = false;
}

void CToolTip::Place(const QPoint& point)
{
    QRect rect(point, size());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : rect;
    if (!area.contains(rect)) {
        // Flips the tip to the left: for a requested x of 1900, point.x() is 1912 and a 100-pixel
        // tip gets left edge 1788 and right edge 1887.
        if (rect.right() > area.right()) rect.moveLeft(point.x() - (rect.width() - 1) - 25);
        if (rect.bottom() > area.bottom()) rect.moveTop(point.y() - (rect.height() - 1) - 18);
    }
    move(rect.topLeft());
}

void CToolTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(Gui::GetFont(Gui::FONT_APP_MONO));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(QBrush(palette().color(QPalette::ToolTipBase), Qt::SolidPattern));
    // The outline pen draws one pixel past the rectangle's width and height, so without the shrink
    // the right and bottom borders would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // One character on the left; the other of the two added to the width remains as the right
    // margin.
    const int margin = Gui::GetTextWidth(Gui::FONT_APP_MONO, QStringLiteral("0"));
    painter.drawText(rect().adjusted(margin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_shownText);
}
