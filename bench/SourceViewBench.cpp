// The source view's document over a generated C file of 100,000 lines (block and line comments,
// strings with escaped quotes, tabs, a long line every thousand), side by side with
// QTextDocument::setPlainText of the same text, in one run: building the document (split into
// rows and the comment pass), erasing the comments of a copy as the source window does, and
// colouring every row from the state the row before ended in. Prints the times and the bytes
// the document keeps per row.
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/source/SourceDocument.h"

#include "BestOf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <cstdio>
#include <functional>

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
    return 0;
}
