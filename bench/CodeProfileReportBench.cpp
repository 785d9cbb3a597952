// The code profile report over many_functions.elf (20,000 functions) with counters from a
// synthetic trace: the text report and the CSV file written by the export dialog, each next to
// writing the same bytes with a plain QFile.
#include "BestOf.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "gui/analysis/CodeProfileExportDataModel.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/Profile.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Drops each Qt message, so warnings raised during the timed exports neither cost output time nor
// mix with the printed results.
void ReportQuiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A file that cannot be opened gives an empty array, which shows up in the results as 0 bytes.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication constructor, which picks the platform plugin. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&ReportQuiet);
    // The path is joined at compile time, so ZELVO_FIRMWARE_DIR has to expand to a string literal.
    if (ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/many_functions.elf")) != 0) {
        std::fprintf(stderr, "cannot open many_functions.elf\n");
        return 1;
    }
    QTemporaryDir dir;
    {
        // Declared first in this block, so it is destroyed last: the dialog goes before the model
        // it points to, and all of them before ElfWrap::Close.
        CICacheScope icache;
        // Every third function ran once through its first instruction.
        const QSymHandles functions = ElfWrap::GetFunctionList();
        U64 total = 0;
        // With 20,000 functions i runs 0, 3, ... 19,998, so total ends at 6,667, one for each
        // increment.
        for (qsizetype i = 0; i < functions.size(); i += 3) {
            PROF_IncCount(ElfWrap::GetSymAddrRange(functions[i]).start);
            ++total;
        }
        Profile::SetTotalCount(total);
        Profile::ClearCaches();
        CCodeProfileDataModel model(nullptr);
        model.Init();
        CCodeProfileExportDialog dialog;
        dialog.SetProfileModel(&model);

        const QString text = dir.path() + QStringLiteral("/report.txt");
        const QString csv = dir.path() + QStringLiteral("/report.csv");
        const double textMs = BestOf(5, [&] { dialog.ExportText(text); });
        const double csvMs = BestOf(5, [&] { dialog.ExportCSV(csv); });
        // Read back after the timing, so the plain writes below get exactly the bytes the last
        // export run left.
        const QByteArray textBytes = ReadAll(text);
        const QByteArray csvBytes = ReadAll(csv);
        const QString plain = dir.path() + QStringLiteral("/plain");
        // The file closes when the lambda returns, so opening, flushing and closing count in the
        // plain time too.
        auto writePlain = [&](const QByteArray& bytes) {
            QFile file(plain);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
        };
        const double plainTextMs = BestOf(5, [&] { writePlain(textBytes); });
        const double plainCsvMs = BestOf(5, [&] { writePlain(csvBytes); });
        std::printf("functions %lld, report rows %d\n", static_cast<long long>(functions.size()),
                    dialog.GetModel()->CountFunctions());
        // The lower bound of 1e-6 ms keeps the ratio from dividing by zero; 50 ms against 0.5 ms
        // prints 100.
        std::printf("text report: %.1f ms for %lld bytes (plain QFile %.2f ms, ratio %.0f)\n", textMs,
                    static_cast<long long>(textBytes.size()), plainTextMs,
                    textMs / std::max(plainTextMs, 1e-6));
        std::printf("CSV: %.1f ms for %lld bytes (plain QFile %.2f ms, ratio %.0f)\n", csvMs,
                    static_cast<long long>(csvBytes.size()), plainCsvMs, csvMs / std::max(plainCsvMs, 1e-6));
    }
    ElfWrap::Close();
    return 0;
}
