// The terminal window appending 4000-byte chunks of 80-column printable lines with control
// characters suppressed, until the pane holds 20 MB, shown offscreen in a dock. Time per chunk
// over the first and the last 100 chunks, against QPlainTextEdit::insertPlainText of the same
// chunks into a plain pane in the same run. A 20 ms poll can bring two chunks (one SWO, one KVT);
// each chunk is one event-loop turn, its paint included.
// Then a printing program's 16,000 short lines, one text each, queued to the window as the device
// thread delivers semihosting output, so many per event-loop turn or one: the time until the pane
// shows them all, against a plain pane that inserts and scrolls to the newest text for each.
#include "app/App.h"
#include "app/SysVar.h"
#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/TerminalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

namespace {

constexpr int kChunk = 4000;
constexpr qsizetype kTotal = 20 * 1000 * 1000;
constexpr int kWindow = 100; // chunks averaged at each end

QString MakeChunk(int index)
{
    QString chunk;
    chunk.reserve(kChunk);
    int line = index * 50;
    while (chunk.size() < kChunk) {
        QString text = QStringLiteral("%1 ").arg(line++, 8, 10, QLatin1Char('0'));
        while (text.size() < 79)
            text += QChar(QLatin1Char('A' + (text.size() + line) % 26));
        chunk += text + QLatin1Char('\n');
    }
    chunk.truncate(kChunk);
    return chunk;
}

// Milliseconds per chunk over the first and the last kWindow chunks.
struct Ends
{
    double first = 0;
    double last = 0;
};

Ends Fill(const std::function<void(const QString&)>& add)
{
    const int chunks = int(kTotal / kChunk);
    Ends ends;
    QElapsedTimer timer;
    for (int i = 0; i < chunks; ++i) {
        const QString chunk = MakeChunk(i % 64);
        if (i == 0 || i == chunks - kWindow) timer.start();
        add(chunk);
        QCoreApplication::processEvents();
        if (i == kWindow - 1) ends.first = double(timer.nsecsElapsed()) / 1e6 / kWindow;
        if (i == chunks - 1) ends.last = double(timer.nsecsElapsed()) / 1e6 / kWindow;
    }
    return ends;
}

constexpr int kLines = 16000;

// Milliseconds from the first queued text until the pane holds them all, the texts queued in
// turns of perTurn; lineCount tells how many lines the pane holds.
double Deliver(QObject* receiver, const std::function<void(const QString&)>& add,
               const std::function<int()>& lineCount, int perTurn)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines;) {
        for (const int end = std::min(kLines, i + perTurn); i < end; ++i) {
            const QString line = QStringLiteral("line %1 of the printing program\n").arg(i);
            QMetaObject::invokeMethod(
                receiver, [add, line] { add(line); }, Qt::QueuedConnection);
        }
        QCoreApplication::processEvents();
    }
    while (lineCount() < kLines)
        QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TERMINAL_NO_CONTROL_CHARS), 1, false);

    QMainWindow host;
    auto* dock = new CDockWindow(&host);
    dock->setObjectName(QStringLiteral("Terminal"));
    auto* terminal = new CTerminalWindow(dock);
    dock->setWidget(terminal);
    host.addDockWidget(Qt::BottomDockWidgetArea, dock);
    host.resize(800, 400);
    host.show();
    QCoreApplication::processEvents();
    const Ends ours = Fill([&](const QString& chunk) { terminal->AddText(chunk); });
    const qsizetype held = terminal->GetOutputPane()->document()->characterCount();

    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(800, 400);
    plain.show();
    QCoreApplication::processEvents();
    const Ends reference = Fill([&](const QString& chunk) {
        plain.moveCursor(QTextCursor::End);
        plain.insertPlainText(chunk);
    });

    // One text per semihosting call, queued from the device thread.
    std::printf("\n%d lines, one text each   ms until shown, by texts per event-loop turn\n", kLines);
    std::printf("texts per turn          AddText   insert+scroll each   ratio\n");
    QPlainTextEdit* pane = terminal->GetOutputPane();
    QPlainTextEdit each;
    each.setReadOnly(true);
    each.setLineWrapMode(QPlainTextEdit::NoWrap);
    each.resize(800, 400);
    each.show();
    for (const int perTurn : {1, 64, kLines}) {
        terminal->Clear();
        each.clear();
        QCoreApplication::processEvents();
        const double oursMs = Deliver(
            terminal, [&](const QString& line) { terminal->AddText(line); },
            [&] { return pane->document()->blockCount() - 1; }, perTurn);
        const double eachMs = Deliver(
            &each,
            [&](const QString& line) {
                each.moveCursor(QTextCursor::End);
                each.insertPlainText(line);
                each.verticalScrollBar()->setValue(INT_MAX);
                each.horizontalScrollBar()->setValue(INT_MIN);
            },
            [&] { return each.document()->blockCount() - 1; }, perTurn);
        std::printf("%14d     %9.1f   %18.1f   %5.2f\n", perTurn, oursMs, eachMs, oursMs / eachMs);
    }
    std::printf("\n");

    std::printf("terminal pane: %lld characters in %d-byte chunks\n", static_cast<long long>(held), kChunk);
    std::printf("                    first %d      last %d   (ms per chunk)\n", kWindow, kWindow);
    std::printf("AddText            %8.3f   %8.3f\n", ours.first, ours.last);
    std::printf("insertPlainText    %8.3f   %8.3f\n", reference.first, reference.last);
    std::printf("ratio              %8.2f   %8.2f\n", ours.first / reference.first,
                ours.last / reference.last);
    std::printf("two chunks per 20 ms poll at the end: %.1f%% of the tick\n", 2 * ours.last / 20.0 * 100.0);
    return 0;
}
