// The data graph's Samples list painted from a full sample ring of one expression (1,333,333
// records of the 32-bit global g_u32 of graph_cm3.elf), at the top, the middle and the end of the
// ring, each paint timed; and as reference a plain loop that draws the same number of rows of
// QString::number texts and grid lines into an image of the viewport's size. Goal: under 2 ms a
// paint. Without a target the evaluator reads nothing, so each record's value is its first word,
// handed over through the ring's expression calls as the evaluator's would be.
#include "BestOf.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kPaints = 25;
constexpr U32 kPeriod = 10;
// More than the ring holds, so that it has wrapped as after a long run.
constexpr U32 kRecordsFed = 1400000;
// Reads stay below the ring's limit for one read once widened to 64-bit stamps.
constexpr U32 kChunk = 50000;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

U32 g_benchRecordWord = 0;
int BenchFirstWord(CExpression*, const QAddrRanges&, const U8* values, U32)
{
    if (!values) return -1;
    memcpy(&g_benchRecordWord, values, 4);
    return 0;
}
bool BenchFirstWordResult(CExpression*, HSS_EVAL_RESULT* out)
{
    *out = HSS_EVAL_RESULT();
    out->valueSize = 4;
    out->u64Ok = true;
    out->asU64 = g_benchRecordWord;
    return true;
}
const HSS_EXPRESSION_CALLS kBenchFirstWordCalls = {&BenchFirstWord, &BenchFirstWordResult};

// The same number of rows and cells drawn by a plain loop.
double ReferenceMs(QSize size, int rows, int rowHeight, const QList<int>& cellLefts, U64 first)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    return MedianOf(kPaints,
                    [&] {
                        QPainter painter(&image);
                        painter.fillRect(image.rect(), Qt::white);
                        painter.setFont(Gui::GetFont(Gui::FONT_ITEM_VALUE));
                        for (int r = 0; r <= rows; ++r) {
                            const U64 i = first + U64(r);
                            const int top = r * rowHeight;
                            painter.setPen(Qt::lightGray);
                            painter.drawLine(0, top + rowHeight - 1, size.width() - 1, top + rowHeight - 1);
                            const QString texts[3] = {QString::number(i),
                                                      QString::number(double(i * kPeriod) / 1e6, 'f', 6),
                                                      QString::number(i * 7)};
                            for (int c = 0; c < 3 && c < cellLefts.size(); ++c) {
                                const int right =
                                    c + 1 < cellLefts.size() ? cellLefts[c + 1] - 1 : size.width() - 1;
                                painter.setPen(Qt::lightGray);
                                painter.drawLine(right, top, right, top + rowHeight - 1);
                                painter.setPen(Qt::black);
                                painter.drawText(
                                    QRect(cellLefts[c] + 4, top, right - cellLefts[c] - 4, rowHeight),
                                    Qt::AlignLeft | Qt::AlignVCenter, texts[c]);
                            }
                        }
                        painter.end();
                    })
        .median;
}

bool Measure(CDataGraphWindow& window, const char* where, int value, double goal)
{
    QScrollBar* bar = window.ui->verticalScrollBarSamples;
    bar->setValue(value);
    window.ScrollSamplesTo(value + 3);
    QWidget* viewport = window.ui->treeViewSamples->viewport();
    viewport->repaint();
    const RUN_TIMES times = MedianOf(kPaints, [viewport] { viewport->repaint(); });
    const double median = times.median;
    const double worst = times.slowest;
    QList<int> lefts;
    for (int c = 0; c < 3; ++c)
        lefts.append(window.GetSampleCellRect(0, c).left());
    const int rows = int(window.GetVisibleSampleRows());
    const double reference = ReferenceMs(viewport->size(), rows, window.GetRowHeight(), lefts, U64(value));
    std::printf("samples paint at %-7s (record %d, %d rows): median %.3f ms, slowest %.3f ms; "
                "reference plain rows %.3f ms; ratio %.1f; goal %.0f ms %s\n",
                where, bar->value(), rows + 1, median, worst, reference, median / std::max(reference, 1e-3),
                goal, median < goal ? "met" : "NOT met");
    return median < goal;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/graph_cm3.elf")) != 0) {
        std::fprintf(stderr, "cannot open graph_cm3.elf\n");
        return 1;
    }
    InstallExpressionCalls();
    CHSSBuffer::SetExpressionCalls(&kBenchFirstWordCalls);
    bool met = true;
    {
        CDataGraphWindow window;
        QFont& valueFont = Gui::GetFont(Gui::FONT_ITEM_VALUE);
        window.SetFont(Gui::FONT_ITEM_VALUE, valueFont);
        CExpression expression;
        if (expression.Compile(QStringLiteral("g_u32")) != 0) return 1;
        expression.Evaluate();
        window.setupModel->AppendRow(expression, std::make_unique<CDataGraphSeries>());
        window.hssBuffer.SetSymbols(window.setupModel->GetAddressRanges());
        std::vector<U8> bytes(size_t(kChunk) * 8);
        for (U32 base = 0; base < kRecordsFed; base += kChunk) {
            for (U32 k = 0; k < kChunk; ++k) {
                const U32 stamp = (base + k) * kPeriod;
                const U32 value = (base + k) * 7;
                memcpy(bytes.data() + size_t(k) * 8, &stamp, 4);
                memcpy(bytes.data() + size_t(k) * 8 + 4, &value, 4);
            }
            window.hssBuffer.AddData(bytes.data(), U32(bytes.size()));
        }
        window.resize(1000, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return 1;
        window.ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
        window.OnContentChanged();
        QCoreApplication::processEvents();
        const U64 count = window.hssBuffer.GetCount();
        std::printf("samples paint: %llu records of %u bytes, %dx%d viewport, row height %d; record %llu "
                    "reads %s\n",
                    static_cast<unsigned long long>(count), window.hssBuffer.recordSize,
                    window.ui->treeViewSamples->viewport()->width(),
                    window.ui->treeViewSamples->viewport()->height(), window.GetRowHeight(),
                    static_cast<unsigned long long>(count / 2),
                    qPrintable(window.GetSampleCellText(I32(count / 2), 2)));
        // The floor: the same repaint of the viewport with no rows to paint (no expression selected).
        QWidget* viewport = window.ui->treeViewSamples->viewport();
        window.selectedSeries = -1;
        std::printf("samples paint of the empty list (the repaint's own cost): median %.3f ms\n",
                    MedianOf(kPaints, [viewport] { viewport->repaint(); }).median);
        window.selectedSeries = 0;
        const int end = window.ui->verticalScrollBarSamples->maximum();
        met &= Measure(window, "top", 0, 2);
        met &= Measure(window, "middle", end / 2, 2);
        met &= Measure(window, "end", end, 2);
        Action::UnlinkWindowActions(&window);
    }
    ElfWrap::Close();
    std::printf("samples paint goal: under 2 ms a paint at the top, middle and end: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
