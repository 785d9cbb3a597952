// The code profile report of the export dialog: the text report and the CSV file.
#include "gui/analysis/CodeProfileExportDataModel.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/ExportFile.h"

#include "app/TextUtil.h"
#include "app/ValueText.h"
#include "gui/framework/StatusBar.h"
#include "script/Project.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

namespace {

// Shared by both tables and by ReportNameCell, which pads to it without looking at the caller's
// widths, so the first entry of either width list has to stay this constant.
constexpr int kNameColumnWidth = 45;
constexpr int kReportRowsPerEvents = 256;
const char* const kReportErrorPrefix = "Cannot export code profile data: ";
const char* const kReportProgressText = "Exporting Code Profile Data...";

QString ReportLabel(const char* label)
{
    return QString::fromLatin1(label).leftJustified(15, QLatin1Char(' '));
}

// A total of 0 gives 0.0% instead of a division by zero. The result is rounded to one decimal: 1
// of 3 gives 33.3%, and 9999 of 10000 already shows as 100.0%.
QString ReportPercent(U64 covered, U64 total)
{
    const float percent = total == 0 ? 0.0f : float(covered) * 100.0f / float(total);
    return QString::number(double(percent), 'f', 1) + QLatin1Char('%');
}

// Fills width - 2 characters. For width 45, q is 13: the covered count with its slash takes 15,
// the total 13 and the percentage 45 - 4 - 26 = 15, together 43. Numbers too long for their field
// are not cut and shift the rest of the line.
QString ReportCoverageCell(int width, U64 covered, U64 total)
{
    const int q = (width - 6) / 3;
    return (CCodeProfileExportDialog::FormatCount(covered) + QStringLiteral(" /")).rightJustified(q + 2) +
           CCodeProfileExportDialog::FormatCount(total).rightJustified(q) +
           ReportPercent(covered, total).rightJustified(width - 4 - 2 * q);
}

// The two blanks set functions off from module names and leave 43 of the 45 characters. Longer
// names are kept whole and push the columns to the right.
QString ReportNameCell(const QString& name)
{
    return (QStringLiteral("  ") + name).leftJustified(kNameColumnWidth);
}

void ReportProcessEvents()
{
    // Spends about a millisecond at most on events so that the progress can repaint. User input is
    // held back, so no click or key starts another action in the middle of an export; timers can
    // still fire.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

// The status bar's progress for one export, ended when the export returns.
class CReportProgress
{
public:
    explicit CReportProgress(int maximum) : m_bar(CStatusBar::_GetSingleton())
    {
        m_bar->SetProgressMessage(QString::fromLatin1(kReportProgressText));
        m_bar->StartProgress(0, maximum);
        m_bar->SetProgressValue(1);
    }
    ~CReportProgress() { m_bar->EndProgress(); }
    void Set(int value)
    {
        m_bar->SetProgressValue(value);
        ReportProcessEvents();
    }

private:
    CStatusBar* m_bar;
};

} // namespace

// ---- Line builders ---------------------------------------------------------------------------------

QString CCodeProfileExportDialog::MakeTitleBlock(const QString& project, const QString& application,
                                                 const QDate& date)
{
    // The month name is English whatever the system locale: 5 March 2024 reads "05 Mar 2024".
    const QString dateText = QLocale(QLocale::English).toString(date, QStringLiteral("dd MMM yyyy"));
    return QStringLiteral("Zelvo Code Profile Report\n\n") + ReportLabel("Project:") + project +
           QLatin1Char('\n') + ReportLabel("Application:") + application + QLatin1Char('\n') +
           ReportLabel("Date:") + dateText + QLatin1Char('\n');
}

QString CCodeProfileExportDialog::MakeNewlines(int count)
{
    return QString(std::max(0, count), QLatin1Char('\n'));
}

QString CCodeProfileExportDialog::MakeHeaderLine(const QList<int>& widths, const QStringList& texts)
{
    QString line;
    for (int i = 0; i < widths.size() && i < texts.size(); ++i) {
        if (i == 0) {
            line += texts[0].leftJustified(widths[0]);
            continue;
        }
        // Columns after the first are centred, with an odd blank going to the right: "Run Count"
        // has 9 characters, so in width 30 it gets 21 / 2 = 10 blanks in front and is padded to
        // 20. Text wider than its column gets none in front and is not cut.
        const int before = std::max(0, int(widths[i] - texts[i].size()) / 2);
        line += QLatin1Char('|') + Util::Indent(before) + texts[i].leftJustified(widths[i] - before);
    }
    return line;
}

QString CCodeProfileExportDialog::MakeDashes(int count)
{
    // Separator lines repeat a few lengths: each is built once per process.
    static QHash<int, QString> cache;
    // The cache is shared without a lock, so calls have to stay on the GUI thread. A negative
    // count is stored as an empty string.
    auto it = cache.constFind(count);
    if (it != cache.constEnd()) return *it;
    return *cache.insert(count, QString(std::max(0, count), QLatin1Char('-')));
}

// The plus signs fall under the bars of MakeHeaderLine, because both put one character between
// columns of the same widths: three times 45 gives 137 characters.
QString CCodeProfileExportDialog::MakeSeparatorLine(const QList<int>& widths)
{
    QStringList parts;
    for (int width : widths)
        parts.append(MakeDashes(width));
    return parts.join(QLatin1Char('+'));
}

QString CCodeProfileExportDialog::MakeCoverageRow(const QList<int>& widths, const QString& name,
                                                  U64 coveredLines, U64 lines, U64 coveredInsts, U64 insts)
{
    // widths.value gives 0 for a missing entry, where indexing would be out of range. The two
    // blanks before the second bar bring the 43 characters of the cell to 45; the last cell goes
    // without them.
    return ReportNameCell(name) + QLatin1Char('|') +
           ReportCoverageCell(widths.value(1), coveredLines, lines) + QStringLiteral("  |") +
           ReportCoverageCell(widths.value(2), coveredInsts, insts);
}

QString CCodeProfileExportDialog::MakeProfileRow(const QList<int>& widths, const QString& name, U64 runCount,
                                                 U64 fetchCount)
{
    // Each number is right-aligned in its width less 2 and followed by two blanks, so 28 + 2 fills
    // a column of 30 and the bars line up with the header.
    return ReportNameCell(name) + QLatin1Char('|') +
           FormatCount(runCount).rightJustified(widths.value(1) - 2) + QStringLiteral("  |") +
           FormatCount(fetchCount).rightJustified(widths.value(2) - 2) + QStringLiteral("  ");
}

namespace {

void AddReportFigures(CCodeProfileExportDialog::CFigures& totals, const CCodeProfileExportDialog::CFigures& f)
{
    totals.lineCount += f.lineCount;
    totals.coveredLineCount += f.coveredLineCount;
    totals.instCount += f.instCount;
    totals.coveredInstCount += f.coveredInstCount;
    totals.runCount += f.runCount;
    totals.fetchCount += f.fetchCount;
}

} // namespace

QString CCodeProfileExportDialog::MakeCoverageItemRow(const CCodeProfileExportItem& item,
                                                      const QList<int>& widths, CFigures& totals) const
{
    // The figures are fetched once, so the row and the totals agree. Building a row has a side
    // effect: doing it twice for one item counts that item twice in the totals.
    const CFigures f = GetFigures(item);
    AddReportFigures(totals, f);
    return MakeCoverageRow(widths, item.name, f.coveredLineCount, f.lineCount, f.coveredInstCount,
                           f.instCount);
}

QString CCodeProfileExportDialog::MakeProfileItemRow(const CCodeProfileExportItem& item,
                                                     const QList<int>& widths, CFigures& totals) const
{
    const CFigures f = GetFigures(item);
    AddReportFigures(totals, f);
    return MakeProfileRow(widths, item.name, f.runCount, f.fetchCount);
}

QString CCodeProfileExportDialog::FormatCount(U64 value)
{
    return CUtil::FormatUInt64(value, true, QLatin1Char(' '));
}

QList<int> CCodeProfileExportDialog::GetCoverageColumnWidths()
{
    return {kNameColumnWidth, 45, 45};
}

QStringList CCodeProfileExportDialog::GetCoverageHeaders()
{
    return {QStringLiteral("Module/Function"), QStringLiteral("Source Lines"),
            QStringLiteral("Instructions")};
}

QList<int> CCodeProfileExportDialog::GetProfileColumnWidths()
{
    return {kNameColumnWidth, 30, 30};
}

QStringList CCodeProfileExportDialog::GetProfileHeaders()
{
    return {QStringLiteral("Module/Function"), QStringLiteral("Run Count"), QStringLiteral("Fetch Count")};
}

QStringList CCodeProfileExportDialog::MakeModuleHeaders(const QString& name)
{
    // The empty texts become blank columns, so the line with the module's name keeps its bars.
    return {name, QString(), QString()};
}

// ---- Writers ---------------------------------------------------------------------------------------

void CCodeProfileExportDialog::WriteRows(ExportFile::CWriter& writer, const QList<int>& widths, bool coverage,
                                         CFigures& totals, int& done)
{
    const QChar newline = QLatin1Char('\n');
    for (const CCodeProfileExportItem& module : m_model->GetModules()) {
        const QList<CCodeProfileExportItem>& functions = m_model->GetChildren(module.key);
        if (!IsItemIncluded(module)) {
            // Skipped functions count too, because the progress maximum is taken from all
            // functions and not just the included ones.
            done += int(functions.size());
            continue;
        }
        QString text = MakeHeaderLine(widths, MakeModuleHeaders(module.name)) + newline;
        for (const CCodeProfileExportItem& function : functions) {
            ++done;
            if (!IsItemIncluded(function)) continue;
            text += (coverage ? MakeCoverageItemRow(function, widths, totals)
                              : MakeProfileItemRow(function, widths, totals)) +
                    newline;
        }
        // A module's lines are collected and written in one piece, and events are handled only
        // between modules.
        writer.Write(text);
        CStatusBar::_GetSingleton()->SetProgressValue(done);
        ReportProcessEvents();
    }
}

void CCodeProfileExportDialog::ExportText(QString path)
{
    ExportFile::CWriter writer(QString::fromLatin1(kReportErrorPrefix));
    // No progress is started for a file that does not open; from here on, the destructor of
    // progress ends it when the function returns.
    if (!writer.Open(path)) return;
    const int functions = m_model->CountFunctions();
    // Both tables go through the same functions, and done carries on from the first pass into the
    // second, so the maximum is doubled: with 100 functions the passes end at 100 and 200.
    CReportProgress progress(2 * functions);
    const QChar newline = QLatin1Char('\n');
    CProject* project = CProject::Instance();
    const QList<int> coverageWidths = GetCoverageColumnWidths();
    const QList<int> profileWidths = GetProfileColumnWidths();
    writer.Write(MakeTitleBlock(project->GetFilePath(), project->GetProgramFile(), ExportFile::Today()) +
                 MakeNewlines(2) + QStringLiteral("Code Coverage Summary") + newline + newline +
                 MakeHeaderLine(coverageWidths, GetCoverageHeaders()) + newline +
                 MakeSeparatorLine(coverageWidths) + newline);
    CFigures totals;
    int done = 0;
    WriteRows(writer, coverageWidths, true, totals, done);
    writer.Write(MakeSeparatorLine(coverageWidths) + newline +
                 MakeCoverageRow(coverageWidths, QStringLiteral("Total"), totals.coveredLineCount,
                                 totals.lineCount, totals.coveredInstCount, totals.instCount) +
                 newline + MakeNewlines(2) + QStringLiteral("Code Profile Summary") + newline + newline +
                 MakeHeaderLine(profileWidths, GetProfileHeaders()) + newline +
                 MakeSeparatorLine(profileWidths) + newline);
    // Each pass adds all six figures, so going on with the first totals would double the run and
    // fetch counts.
    CFigures profileTotals;
    WriteRows(writer, profileWidths, false, profileTotals, done);
    writer.Write(MakeSeparatorLine(profileWidths) + newline +
                 MakeProfileRow(profileWidths, QStringLiteral("Total"), profileTotals.runCount,
                                profileTotals.fetchCount) +
                 newline);
    writer.Close();
}

void CCodeProfileExportDialog::ExportCSV(QString path)
{
    ExportFile::CWriter writer(QString::fromLatin1(kReportErrorPrefix));
    if (!writer.Open(path)) return;
    CReportProgress progress(m_model->CountFunctions());
    writer.Write(
        QStringLiteral("Function;Executable Source Lines;Executable Source Lines Covered;Instructions;"
                       "Instructions Covered;Run Count;Instructions Executed\n"));
    int done = 0;
    int written = 0;
    QString rows;
    for (const CCodeProfileExportItem& module : m_model->GetModules()) {
        const QList<CCodeProfileExportItem>& functions = m_model->GetChildren(module.key);
        if (!IsItemIncluded(module)) {
            done += int(functions.size());
            continue;
        }
        // Module names and totals are left out of the CSV; an included module only contributes the
        // rows of its included functions.
        for (const CCodeProfileExportItem& function : functions) {
            ++done;
            if (!IsItemIncluded(function)) continue;
            const CFigures f = GetFigures(function);
            QString row = function.name;
            // This order has to match the column names written above. Values are written without
            // group blanks, so 12345 stays 12345.
            for (U64 value :
                 {f.lineCount, f.coveredLineCount, f.instCount, f.coveredInstCount, f.runCount, f.fetchCount})
                row += QLatin1Char(';') + QString::number(value);
            rows += row + QLatin1Char('\n');
            // Events every few hundred rows keep the GUI alive without costing more than the rows.
            if (++written % kReportRowsPerEvents == 0) {
                // written counts rows across modules, so this happens at rows 256, 512 and so on,
                // while done also counts skipped functions and drives the progress.
                writer.Write(rows);
                rows.clear();
                progress.Set(done);
            }
        }
        // Flushes what the module left over since the last full batch, which is fewer than 256
        // rows and may be none.
        writer.Write(rows);
        rows.clear();
        progress.Set(done);
    }
    writer.Close();
}
