// The data graph's CSV export: every record of the sample ring, oldest first, as its relative time
// and the value of each expression in the Setup table's format.
#include "gui/analysis/DataGraphWindow.h"

#include "app/Progress.h"
#include "app/ValueText.h"
#include "files/FileWriter.h"
#include "files/TvFile.h"
#include "gui/analysis/DataGraphSamplesDataModel.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Prompter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Bytes collected before they go to the file, and records between two progress steps.
constexpr qsizetype kCsvFlushBytes = 1 << 16;
constexpr U64 kCsvProgressRecords = 1 << 16;

void ReportCsvFailure(const QString& path, const QString& reason)
{
    CConsoleWindow::Print(QStringLiteral("Export failed: ") + path + QStringLiteral(": ") + reason,
                          Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
}

// Stops the window's timers for the export, so that no read or pump changes the ring between two
// progress steps, and starts again those that ran.
class CCsvTimerPause
{
public:
    explicit CCsvTimerPause(std::initializer_list<QTimer*> timers)
    {
        for (QTimer* timer : timers)
            if (timer && timer->isActive()) {
                timer->stop();
                m_stopped.push_back(timer);
            }
    }
    ~CCsvTimerPause()
    {
        for (QTimer* timer : m_stopped)
            timer->start();
    }

private:
    std::vector<QTimer*> m_stopped;
};

} // namespace

void CDataGraphWindow::OnActionExportTriggered()
{
    const QString path = Prompt::GetSaveFileName(this, QStringLiteral("Export Sampling Data"),
                                                 GetDefaultExportPath(), QStringLiteral("CSV file (*.csv)"));
    if (path.isEmpty()) return;
    // A new file must be possible where the export would make it.
    if (!QFileInfo::exists(path) && !TvFile::CanWriteFile(path)) {
        QFile probe(path);
        probe.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        ReportCsvFailure(path, probe.errorString());
        return;
    }
    WriteCsv(path);
    const QString directory = TvFile::GetCanonicalPath(path);
    if (!directory.isEmpty()) {
        defaultDir = directory;
        SaveSettings();
    }
}

bool CDataGraphWindow::WriteCsv(const QString& path)
{
    // The old file stays as it was until the new one is complete.
    TvFile::CFileWriter file;
    if (QFileInfo(path).isDir() || !file.Open(path)) {
        ReportCsvFailure(path,
                         QFileInfo(path).isDir() ? QStringLiteral("is a directory") : file.ErrorString());
        return false;
    }
    const CCsvTimerPause pause({readTimer, updateTimer});
    const U64 count = hssBuffer.GetCount();
    const int rows = setupModel ? setupModel->GetSeriesCount() : 0;
    // The rows' own display formats, as the Setup table's Value column shows them.
    std::vector<U32> formats;
    for (int k = 0; k < rows; ++k)
        formats.push_back(GetItemDisplayFormat(setupModel->index(k, 0)));

    App::ProgressMessage(QStringLiteral("Exporting Sampling Data..."));
    App::ProgressStart(0, int(std::min<U64>(count, INT_MAX)));
    App::ProgressValue(1);
    QByteArray text;
    text.reserve(kCsvFlushBytes + 4096);
    if (samplesModel) {
        for (int section = 1; section < rows + 2; ++section) {
            if (section > 1) text += ';';
            text += samplesModel->headerData(section, Qt::Horizontal).toString().trimmed().toLatin1();
        }
        text += '\n';
    }
    bool written = true;
    for (U64 r = 0; r < count && written; ++r) {
        text += QByteArray::number(GetRelativeTimestamp(r));
        for (int k = 0; k < rows; ++k) {
            text += ';';
            QString value =
                setupModel->FormatValue(k, setupModel->GetRecordValue(hssBuffer, r, k), formats[size_t(k)]);
            // The table's digit groups would turn into "?" in Latin-1; the file keeps plain numbers.
            value.remove(kThousandsSeparator);
            text += value.toLatin1();
        }
        text += '\n';
        if (text.size() >= kCsvFlushBytes) {
            written = file.Write(text);
            text.clear();
        }
        if (r % kCsvProgressRecords == kCsvProgressRecords - 1) {
            App::ProgressValue(int(std::min<U64>(r + 1, INT_MAX)));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
        }
    }
    if (written) written = file.Write(text);
    App::ProgressEnd();
    // A failed write leaves the old file as it was: nothing is committed.
    if (!written || !file.Commit()) {
        ReportCsvFailure(path, file.ErrorString());
        return false;
    }
    return true;
}
