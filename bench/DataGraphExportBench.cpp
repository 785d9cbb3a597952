// The data graph's CSV export of a full sample ring of one 32-bit expression (1,333,333 records of
// 12 bytes), timed through CDataGraphWindow::WriteCsv; and as reference, a plain loop that reads the
// same records from the ring and writes the same lines with QByteArray::number into one file.
// Goal: under 4 s for the export.
#include "BestOf.h"
#include "device/HSSBuffer.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "script/Action.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr U32 kPeriod = 10;
constexpr int kRepeats = 3;

// The record's first word as the expression's value: the ring's decoding without a target.
const U8* g_benchRecord = nullptr;
int BenchEvaluate(CExpression*, const QAddrRanges&, const U8* values, U32)
{
    g_benchRecord = values;
    return values ? 0 : -1;
}
bool BenchResult(CExpression*, HSS_EVAL_RESULT* out)
{
    *out = HSS_EVAL_RESULT();
    U32 word = 0;
    memcpy(&word, g_benchRecord, 4);
    out->valueSize = 4;
    out->u64Ok = true;
    out->asU64 = word;
    return true;
}
const HSS_EXPRESSION_CALLS kBenchCalls = {&BenchEvaluate, &BenchResult};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Fills the ring to the last slot with probe records: a 32-bit stamp and a changing value.
void FillRing(CHSSBuffer& ring)
{
    ring.SetSymbols({CAddrRange{0x20000000, 4}});
    const U64 slotCount = ring.GetCapacity() / ring.recordSize;
    // Reads stay below the ring's staging limit.
    constexpr U32 kChunk = 50000;
    std::vector<U8> bytes;
    for (U64 first = 0; first < slotCount; first += kChunk) {
        const U32 n = U32(std::min<U64>(kChunk, slotCount - first));
        bytes.assign(size_t(n) * 8, 0);
        for (U32 i = 0; i < n; ++i) {
            const U32 stamp = U32(first + i) * kPeriod;
            const U32 value = U32((first + i) * 7919 % 100003);
            memcpy(bytes.data() + size_t(i) * 8, &stamp, 4);
            memcpy(bytes.data() + size_t(i) * 8 + 4, &value, 4);
        }
        ring.AddData(bytes.data(), U32(bytes.size()));
    }
}

// The same lines from a plain loop over the ring.
void WritePlain(const CHSSBuffer& ring, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QByteArray text("Time;value\n");
    const U64 count = ring.GetCount();
    const U64 origin = ring.GetTimestamp(0);
    for (U64 r = 0; r < count; ++r) {
        const CHSSBuffer::RECORD record = ring.GetRecord(r);
        U32 value = 0;
        memcpy(&value, record.values, 4);
        text += QByteArray::number(ring.GetTimestamp(r) - origin);
        text += ';';
        text += QByteArray::number(value);
        text += '\n';
        if (text.size() >= (1 << 16)) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    CHSSBuffer::SetExpressionCalls(&kBenchCalls);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    double exportMs = 0;
    double plainMs = 0;
    U64 count = 0;
    qint64 exportBytes = 0;
    qint64 plainBytes = 0;
    {
        CDataGraphWindow window;
        FillRing(window.hssBuffer);
        count = window.hssBuffer.GetCount();
        window.setupModel->AppendRow(CExpression(QStringLiteral("value")),
                                     std::make_unique<CDataGraphSeries>());
        const QString exported = dir.filePath(QStringLiteral("export.csv"));
        const QString plain = dir.filePath(QStringLiteral("plain.csv"));
        exportMs = BestOf(kRepeats, [&] { window.WriteCsv(exported); });
        plainMs = BestOf(kRepeats, [&] { WritePlain(window.hssBuffer, plain); });
        exportBytes = QFileInfo(exported).size();
        plainBytes = QFileInfo(plain).size();
        QFile::remove(exported);
        QFile::remove(plain);
        Action::UnlinkWindowActions(&window);
    }
    std::printf("data graph export: %llu records of one expression, %lld bytes: WriteCsv %.0f ms; plain loop "
                "%lld bytes %.0f ms; ratio %.1f; goal 4000 ms %s\n",
                static_cast<unsigned long long>(count), static_cast<long long>(exportBytes), exportMs,
                static_cast<long long>(plainBytes), plainMs, exportMs / std::max(plainMs, 1e-3),
                exportMs < 4000 ? "met" : "NOT met");
    return 0;
}
