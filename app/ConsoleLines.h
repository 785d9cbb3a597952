#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The command console's output queue. Any thread may print; the console window, once it
// exists, takes the lines on the GUI thread and draws them. A transparent colour stands for
// the console's default text colour.
class CConsoleLines
{
public:
    struct Line
    {
        QString text;
        QColor colour;
        bool flag = false;
    };

    static constexpr int kCapacity = 10000;

    static void Print(const QString& text, const QColor& colour = Qt::transparent, bool flag = false);
    // Takes up to max queued lines, oldest first.
    static QList<Line> Take(int max = kCapacity);

    // Set by the console window when it is constructed; the log writer prints only then.
    static void SetWindowConstructed(bool constructed);
    static bool IsWindowConstructed();
};
