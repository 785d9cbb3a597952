// The source view over a generated C file of 100,000 lines (block and line comments, strings
// with escaped quotes, tabs, a long line every thousand).
// 1. The document alone, side by side with QTextDocument::setPlainText of the same text: building
//    the rows and the comment pass, erasing the comments of a copy, colouring every row.
// 2. The real source window: Open to the first painted grab, then one page down per painted step
//    to the end and back up; the same steps on a QPlainTextEdit whose QSyntaxHighlighter colours
//    the same keywords. Prints the times (median and worst step), the resident memory after
//    opening and after the scroll, and what a second open/scroll/close cycle adds.
#include "app/SysVar.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/source/SourceDocument.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include "BestOf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kRepeats = 3;

double Best(const std::function<void()>& run)
{
    return BestOf(kRepeats, run);
}

QString MakeSource()
{
    QString text;
    text.reserve(kLines * 40);
    for (int i = 0; i < kLines; ++i) {
        switch (i % 10) {
        case 0:
            text += QStringLiteral("/* Block %1 opens here\n").arg(i);
            break;
        case 1:
            text += QStringLiteral(" * and closes here */ static int value%1 = %1;\n").arg(i);
            break;
        case 2:
            text += QStringLiteral("int Function%1(int a, const char* name)\n{\n").arg(i);
            ++i;
            break;
        case 4:
            text +=
                QStringLiteral("\tif (a > %1) return Report(\"line \\\"%1\\\" of\\ttext\", a); // early\n")
                    .arg(i);
            break;
        case 5:
            text += QStringLiteral("#include <stdio.h>\n");
            break;
        case 6:
            text +=
                QStringLiteral("\t\tfor (unsigned k = 0; k < sizeof(buffer); k++) buffer[k] = (char)k;\n");
            break;
        case 7:
            text += QStringLiteral("\treturn reinterpret_cast<int>(name) + a * 3; /* tail */\n");
            break;
        default:
            text += QStringLiteral("}\n");
            break;
        }
        if (i % 1000 == 999)
            text += QStringLiteral("\tconst char* longLine = \"") + QString(2000, u'x') + "\";\n";
    }
    return text;
}

// Bytes the allocator has handed out and not taken back (its heap and its mapped blocks).
long long HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// Resident set size in bytes, from /proc; 0 where it cannot be read.
long long ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The reference's colouring: the highlighter's keywords in one expression.
class CKeywordHighlighter : public QSyntaxHighlighter
{
public:
    explicit CKeywordHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        QStringList words;
        for (const QByteArray& word : CSyntaxHighlighter::GetKeywords())
            words << QRegularExpression::escape(QString::fromLatin1(word));
        m_keywords.setPattern(QStringLiteral("\\b(") + words.join(u'|') + QStringLiteral(")\\b"));
        m_format.setForeground(CSyntaxHighlighter::GetColor(CSyntaxHighlighter::CAT_KEYWORD));
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (auto it = m_keywords.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), m_format);
        }
    }

private:
    QRegularExpression m_keywords;
    QTextCharFormat m_format;
};

struct ScrollFigures
{
    double open = 0;
    double median = 0;
    double worst = 0;
    int steps = 0;
};

// Pages from the top to the end and back, painting after each page; step times in ms.
ScrollFigures PageThrough(QScrollBar* bar, const std::function<void()>& paint, double open)
{
    std::vector<double> steps;
    for (int direction : {1, -1}) {
        const QAbstractSlider::SliderAction action =
            direction > 0 ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub;
        for (;;) {
            const int before = bar->value();
            QElapsedTimer timer;
            timer.start();
            bar->triggerAction(action);
            if (bar->value() == before) break;
            paint();
            steps.push_back(Ms(timer));
        }
    }
    ScrollFigures figures;
    figures.open = open;
    figures.steps = int(steps.size());
    if (steps.empty()) return figures;
    std::sort(steps.begin(), steps.end());
    figures.median = steps[steps.size() / 2];
    figures.worst = steps.back();
    return figures;
}

void PrintScroll(const char* name, const ScrollFigures& figures)
{
    std::printf("%-28s open + first paint %8.2f ms, %d page steps: median %6.3f ms, worst %6.3f ms\n", name,
                figures.open, figures.steps, figures.median, figures.worst);
}

// One open, page-through and close of the file in the source window; resident bytes after
// opening and after the scroll go to the two outputs.
struct Memory
{
    long long resident = 0;
    long long heap = 0;
};

Memory MemoryNow()
{
    return Memory{ResidentBytes(), HeapBytes()};
}

ScrollFigures WindowCycle(CSourceWindow* window, const QString& path, Memory& afterOpen, Memory& afterScroll,
                          Memory& afterClose)
{
    CSourceEditor* editor = window->GetTextEditor();
    QElapsedTimer timer;
    timer.start();
    window->Open(path);
    editor->GetBlinkTimer().stop();
    editor->GetCanvas()->grab();
    const double open = Ms(timer);
    afterOpen = MemoryNow();
    const ScrollFigures figures = PageThrough(
        editor->GetVScrollBar(), [editor] { editor->GetCanvas()->repaint(); }, open);
    afterScroll = MemoryNow();
    window->Close(path);
    QApplication::processEvents();
    afterClose = MemoryNow();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString source = MakeSource();
    const QString path = QStringLiteral("generated.c");

    CSourceDocument document;
    const double build = Best([&] { document.SetDocumentText(source, path); });
    QString plain;
    const double erase = Best([&] {
        plain = source;
        CSyntaxHighlighter::EraseComments(plain, u' ');
    });
    qsizetype ranges = 0;
    const double colour = Best([&] {
        QList<CSyntaxHighlighter::Range> rowRanges;
        QList<int> categories;
        ranges = 0;
        const int mode = document.GetMode();
        for (int row = 0; row < document.GetRowCount(); ++row) {
            int state = row > 0 ? document.GetLine(row - 1).endState : 0;
            const SourceLine& line = document.GetLine(row);
            CSyntaxHighlighter::Highlight(mode, line.text.View(), rowRanges, categories, state);
            CSyntaxHighlighter::FillGaps(rowRanges, categories, line.length);
            document.Rows()[row].endState = state;
            ranges += rowRanges.size();
        }
    });
    QTextDocument reference;
    const double setPlainText = Best([&] { reference.setPlainText(source); });

    const int rows = document.GetRowCount();
    std::printf("text: %d rows, %lld characters\n", rows, static_cast<long long>(source.size()));
    std::printf("document build (split, comment pass)   %9.3f ms\n", build);
    std::printf("erase comments of a copy               %9.3f ms\n", erase);
    std::printf("colour every row (%lld ranges)     %9.3f ms\n", static_cast<long long>(ranges), colour);
    std::printf("ours in all                            %9.3f ms\n", build + erase + colour);
    std::printf("QTextDocument::setPlainText            %9.3f ms (%d blocks)\n", setPlainText,
                reference.blockCount());
    std::printf("ratio ours / setPlainText              %9.3f\n", (build + erase + colour) / setPlainText);
    std::printf("bytes per row: record %zu, with the shared text %.1f\n", sizeof(SourceLine),
                double(sizeof(SourceLine)) + double(source.size()) * 2 / rows);

    // The real window.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("generated.c"));
    {
        QFile out(file);
        if (!dir.isValid() || !out.open(QIODevice::WriteOnly)) return 1;
        out.write(source.toUtf8());
    }
    SYSVAR_ResetDefaults();
    CSourceWindow* window = CSourceWindow::GetInstance();
    window->resize(900, 700);
    window->show();
    QApplication::processEvents();
    const Memory start = MemoryNow();
    Memory first[3];
    const ScrollFigures ours = WindowCycle(window, file, first[0], first[1], first[2]);
    Memory second[3];
    WindowCycle(window, file, second[0], second[1], second[2]);
    window->hide();

    QPlainTextEdit edit;
    edit.resize(900, 700);
    edit.setFont(window->GetTextEditor()->GetCanvas()->font());
    edit.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    new CKeywordHighlighter(edit.document());
    edit.setPlainText(source);
    edit.viewport()->grab();
    const ScrollFigures plainEdit = PageThrough(
        edit.verticalScrollBar(), [&edit] { edit.viewport()->repaint(); }, Ms(timer));

    std::printf("\nsource window over the file (%d rows)\n", rows);
    PrintScroll("source window", ours);
    PrintScroll("QPlainTextEdit + highlighter", plainEdit);
    std::printf("goals: open + first paint under 200 ms, a step under 5 ms\n");
    // The window holds the text as read and its comment-free copy, two bytes per character each.
    const double texts = double(source.size()) * 2 * 2;
    const double perRowOpen = (double(first[0].resident - start.resident) - texts) / rows;
    const double perRowScroll = (double(first[1].resident - start.resident) - texts) / rows;
    std::printf("resident: +%.1f MB after open, +%.1f MB after the scroll (texts %.1f MB)\n",
                double(first[0].resident - start.resident) / 1e6,
                double(first[1].resident - start.resident) / 1e6, texts / 1e6);
    std::printf(
        "bytes per row beyond the two texts: %.0f after open, %.0f after the scroll (goal under 300)\n",
        perRowOpen, perRowScroll);
    // The second cycle against the first, at the same three points; resident memory is what the
    // system sees, the heap what the allocator has handed out and not taken back.
    const char* points[] = {"open", "scroll", "close"};
    for (int kind = 0; kind < 2; ++kind) {
        const auto value = [kind](const Memory& m) { return double(kind == 0 ? m.resident : m.heap); };
        const double growth = value(first[1]) - value(start);
        std::printf("%s: first cycle +%.1f MB at its peak;", kind == 0 ? "resident" : "heap in use",
                    growth / 1e6);
        for (int p = 0; p < 3; ++p) {
            const double added = value(second[p]) - value(first[p]);
            std::printf(" after %s the second adds %.2f MB (%.1f %%)%s", points[p], added / 1e6,
                        growth > 0 ? 100.0 * added / growth : 0.0, p < 2 ? "," : "\n");
        }
    }
    std::printf("goal: a second cycle adds under 5 %% of the first's growth\n");
    return 0;
}
