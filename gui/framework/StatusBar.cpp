/*
 * Shows status, progress, window and connection texts in one bar, fed by setters and by the core's
 * progress sink. The setters for texts and progress only store values and set m_dirty;
 * OnTimerTimeout, run by m_timer, copies them into the widgets. A progress runs from StartProgress
 * through SetProgressValue to EndProgress, and stays visible for a short tail that a later tick
 * ends. The sink functions and _GetSingleton share g_instance, which becomes null when the bar is
 * destroyed.
 */
#include "gui/framework/StatusBar.h"

#include "app/Progress.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>

namespace {

// A bar destroyed with its parent is made anew on the next request rather than used dangling.
QPointer<CStatusBar> g_instance;

CStatusBar::Clock g_progressClock = QDateTime::currentMSecsSinceEpoch;

constexpr int kTickMs = 200;
// With a tick every 200 ms, a progress that ends right at a tick is still shown 200 ms later,
// which is not more than 250, and goes at 400 ms.
constexpr qint64 kProgressTailMs = 250;

// The progress sink of the core: reaches the bar only while it exists.
void SinkMessage(const QString& text)
{
    if (g_instance) g_instance->SetProgressMessage(text);
}
void SinkStart(int minimum, int maximum)
{
    if (g_instance) g_instance->StartProgress(minimum, maximum);
}
void SinkValue(int value)
{
    if (g_instance) g_instance->SetProgressValue(value);
}
void SinkEnd()
{
    if (g_instance) g_instance->EndProgress();
}

QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, const QMargins& margins,
                  int spacing)
{
    QFrame* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    QHBoxLayout* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return frame;
}

QLabel* MakeLabel(QFrame* frame, const char* name, const QString& text)
{
    QLabel* label = new QLabel(text, frame);
    label->setObjectName(QLatin1String(name));
    frame->layout()->addWidget(label);
    return label;
}

// Whether the text changed.
bool SetTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() == text) return false;
    label->setText(text);
    return true;
}

} // namespace

void CStatusBar::SetClock(Clock clock)
{
    g_progressClock = clock ? clock : QDateTime::currentMSecsSinceEpoch;
}

CStatusBar* CStatusBar::_GetSingleton(QWidget* parent)
{
    // The parent counts only when the bar is made here; while one exists the argument is ignored.
    if (!g_instance) g_instance = new CStatusBar(parent);
    return g_instance;
}

CStatusBar* CStatusBar::_GetSingleton()
{
    return _GetSingleton(nullptr);
}

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    // The widgets must exist before a tick can run, as OnTimerTimeout uses them without a null
    // test.
    BuildForm();
    connect(this, &QStatusBar::messageChanged, this, &CStatusBar::OnTempStatusMsgChanged);
    connect(&m_timer, &QTimer::timeout, this, &CStatusBar::OnTimerTimeout);
    m_timer.setInterval(kTickMs);
    m_timer.start();

    // The sink holds plain functions that look up g_instance, so it can stay set after the bar is
    // gone: the calls then do nothing.
    App::ProgressSink sink;
    sink.setMessage = SinkMessage;
    sink.start = SinkStart;
    sink.setValue = SinkValue;
    sink.end = SinkEnd;
    App::SetProgressSink(sink);
}

void CStatusBar::BuildForm()
{
    QWidget* content = m_content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    QHBoxLayout* layout = new QHBoxLayout(content);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);

    frameStatus = MakeFrame(content, "frameStatus", QFrame::StyledPanel, QMargins(4, 0, 2, 0), 6);
    // The texts given to the labels here last until the first tick: m_dirty starts true, so the
    // stored texts, Ready by default, replace them.
    labelStatus = MakeLabel(frameStatus, "labelStatus", QStringLiteral("Opening Data File..."));
    // A long status text is cut at the end rather than squeezing the fields beside it or
    // widening the window.
    labelStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    frameProgressBar = MakeFrame(content, "frameProgressBar", QFrame::NoFrame, QMargins(0, 2, 0, 3), 6);
    progressBar = new QProgressBar(frameProgressBar);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setStyleSheet(QStringLiteral("border:0px;background-color:transparent"));
    progressBar->setValue(100);
    progressBar->setTextVisible(false);
    frameProgressBar->layout()->addWidget(progressBar);
    frameCursorInfo = MakeFrame(content, "frameCursorInfo", QFrame::StyledPanel, QMargins(8, 0, 8, 0), 6);
    labelWindowStatus = MakeLabel(frameCursorInfo, "labelWindowStatus", QStringLiteral("Ln 100  Ch 100"));
    frameConnectionInfo =
        MakeFrame(content, "frameConnectionInfo", QFrame::StyledPanel, QMargins(8, 0, 8, 0), 6);
    labelConnectionInfo =
        MakeLabel(frameConnectionInfo, "labelConnectionInfo", QStringLiteral("Disconnected"));

    layout->addWidget(frameStatus, 1);
    layout->addWidget(frameProgressBar);
    layout->addWidget(frameCursorInfo);
    layout->addWidget(frameConnectionInfo);
    content->setMinimumHeight(content->fontMetrics().height() + 3);
    addPermanentWidget(content, 1);
}

void CStatusBar::SetProgressValue(int value)
{
    m_progressValue = value;
    m_dirty = true;
}

int CStatusBar::GetProgressValue()
{
    // The value on the bar, which trails SetProgressValue until the next tick.
    return progressBar->value();
}

int CStatusBar::GetWindowActionTextWidth()
{
    return width() - frameConnectionInfo->width() - 200;
}

void CStatusBar::StartProgress(int minimum, int maximum)
{
    m_progressMinimum = minimum;
    m_progressMaximum = maximum;
    m_progressValue = minimum;
    m_cancelled = false;
    m_progressRunning = true;
    // A start within the tail of the last progress cancels that tail; otherwise a later tick would
    // hide the new progress.
    m_ending = false;
    m_dirty = true;
}

void CStatusBar::EndProgress()
{
    // Clears a cancel as well, so WasCanceled() must be read before the progress ends.
    // m_progressRunning stays true until the tail is over.
    m_cancelled = false;
    m_progressEndTime = g_progressClock();
    m_dirty = true;
    m_ending = true;
}

bool CStatusBar::WasCanceled()
{
    return m_cancelled;
}

void CStatusBar::SetStatusMessage(QString text)
{
    if (text != m_statusMessage) Store(m_statusMessage, text);
}

void CStatusBar::SetProgressMessage(QString text)
{
    Store(m_progressMessage, text);
}

void CStatusBar::SetConnectionInfo(QString text)
{
    Store(m_connectionInfo, text);
}

void CStatusBar::SetActiveWindowStatus(QString text)
{
    Store(m_windowStatus, text);
}

void CStatusBar::Store(QString& field, const QString& text)
{
    field = text;
    m_dirty = true;
}

void CStatusBar::SetFont(QFont font)
{
    setFont(font);
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(font);
}

void CStatusBar::OnTempStatusMsgChanged(QString text)
{
    // Qt's own message would cover the permanent fields; the status label shows it instead.
    const QString copy = text;
    // clearMessage() emits messageChanged again with an empty text and so re-enters this slot,
    // which stores the empty text. The new message must be stored after it, or it would be lost.
    clearMessage();
    m_temporaryMessage = copy;
    m_dirty = true;
}

void CStatusBar::OnButtonCancelClicked()
{
    m_cancelled = true;
}

void CStatusBar::OnTimerTimeout()
{
    // Tested before the m_dirty check, because no setter marks the bar dirty when the tail runs
    // out.
    if (m_ending && g_progressClock() - m_progressEndTime > kProgressTailMs) {
        m_dirty = true;
        m_ending = false;
        m_progressRunning = false;
    }
    if (!m_dirty) return;
    // isVisibleTo(this) tells whether the frame would show together with the bar, so the test also
    // works while the window is hidden.
    if (frameProgressBar->isVisibleTo(this) != m_progressRunning)
        frameProgressBar->setVisible(m_progressRunning);
    // A running progress with a text wins over the temporary message, and that over the status
    // text.
    QString status = m_statusMessage;
    if (m_progressRunning && !m_progressMessage.isEmpty())
        status = m_progressMessage;
    else if (!m_temporaryMessage.isEmpty())
        status = m_temporaryMessage;
    SetTextIfChanged(labelStatus, status);
    bool resized = SetTextIfChanged(labelConnectionInfo, m_connectionInfo);
    // The call stands before || resized, so that a changed connection text does not skip it.
    resized = SetTextIfChanged(labelWindowStatus, m_windowStatus) || resized;
    // At least 20 pixels, and never narrower than its whole text.
    labelWindowStatus->setMinimumWidth(std::max(20, labelWindowStatus->minimumSizeHint().width()));
    // The fields take their new widths now, not a few event rounds later.
    if (resized) {
        // Inner layouts go first, since the outer one shares out the width by their size hints.
        for (QFrame* frame : {frameStatus, frameProgressBar, frameCursorInfo, frameConnectionInfo})
            frame->layout()->activate();
        m_content->layout()->activate();
    }
    // The range goes first: QProgressBar ignores a value outside its range, so 150 would be lost
    // while the bar still runs from 0 to 100.
    if (progressBar->minimum() != m_progressMinimum || progressBar->maximum() != m_progressMaximum)
        progressBar->setRange(m_progressMinimum, m_progressMaximum);
    if (progressBar->value() != m_progressValue) progressBar->setValue(m_progressValue);
    m_dirty = false;
}
