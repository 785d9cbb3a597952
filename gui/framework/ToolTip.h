#pragma once

#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// The process-wide tool-tip window: a title and aligned name-value pairs in the fixed-pitch
// value font, or any text. Show requests wait 30 ms and hide requests 60 ms on a single-shot
// timer, and a request within 3 pixels of the tip's point is ignored, so the tip does not
// flicker while the mouse moves.
class CToolTip : public QWidget
{
    Q_OBJECT

public:
    static CToolTip* GetInstance();

    // Pairs every name with the value at its position (empty when the values run out).
    void SetLines(const QStringList& names, const QStringList& values);
    // The title and the pairs as lines of text.
    QString GetText() const;
    void ShowLines(const QPoint& point);
    void ShowText(const QPoint& point, const QString& text);
    // Empties the pairs and asks to hide the tip.
    void Clear();

    QSize sizeHint() const override { return m_size; }

    // Callers set the heading directly.
    QString title;

    // The pending request, for tests that drive the timer.
    bool IsRequestPending() const { return m_pending; }
    QTimer& Timer() { return m_timer; }
    const QString& GetShownText() const { return m_shownText; }

public slots:
    void OnTimerTimeout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CToolTip();
    void Request(bool show, const QPoint& point, const QString& text, int delay);
    void Place(const QPoint& point);

    QTimer m_timer;
    bool m_pending = false;
    bool m_requestShow = false;
    QPoint m_requestPoint;
    QString m_requestText;
    QString m_shownText;
    QSize m_size;
    QPoint m_shownPoint;
    QStringList m_names;
    QStringList m_values;
};
