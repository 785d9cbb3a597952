// The data graph's CSV export: goldens from records fed into the ring, the save dialog through the
// prompter, the remembered directory, failures that keep an existing file, and the records of
// graph_cm3.elf sampled on the simulated Cortex-M3.
#include "ExportTestSupport.h"
#include "GuiTest.h"
#include "app/ConsoleLines.h"
#include "app/NumberText.h"
#include "app/SysVar.h"
#include "app/ValueText.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ExportGraphWindow
{
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    ~ExportGraphWindow() { Close(); }
    // The window gone, its settings saved.
    void Close()
    {
        if (window) Action::UnlinkWindowActions(window.get());
        window.reset();
    }
    CDataGraphWindow* operator->() const { return window.get(); }
    CDataGraphWindow& operator*() const { return *window; }
};

// The value of "a" is a record's first word, of any other expression its second.
const U8* g_exportRecord = nullptr;
int ExportEvaluate(CExpression*, const QAddrRanges&, const U8* values, U32)
{
    g_exportRecord = values;
    return values ? 0 : -1;
}
bool ExportResult(CExpression* expr, HSS_EVAL_RESULT* out)
{
    *out = HSS_EVAL_RESULT();
    U32 word = 0;
    memcpy(&word, g_exportRecord + (expr->GetText() == QLatin1String("a") ? 0 : 4), 4);
    out->valueSize = 4;
    out->u64Ok = true;
    out->asU64 = word;
    return true;
}
const HSS_EXPRESSION_CALLS kExportCalls = {&ExportEvaluate, &ExportResult};

// Probe records of the ring's layout: a 32-bit stamp, then the words.
void FeedExport(CHSSBuffer& ring, U32 firstStamp, U32 period, U32 records, U32 wordsPerRecord,
                const std::vector<U32>& firstWords = {})
{
    const U32 size = 4 + 4 * wordsPerRecord;
    std::vector<U8> bytes(size_t(records) * size);
    for (U32 i = 0; i < records; ++i) {
        const U32 stamp = firstStamp + i * period;
        memcpy(bytes.data() + size_t(i) * size, &stamp, 4);
        for (U32 w = 0; w < wordsPerRecord; ++w) {
            const U32 word = i < firstWords.size() && w == 0 ? firstWords[i] : (i + 1) * (w + 1) * 10;
            memcpy(bytes.data() + size_t(i) * size + 4 + 4 * w, &word, 4);
        }
    }
    // In reads of at most 100 records, as the probe's reads stay below the ring's staging limit.
    for (U32 first = 0; first < records; first += 100) {
        const U32 n = std::min<U32>(100, records - first);
        ASSERT_GT(ring.AddData(bytes.data() + size_t(first) * size, n * size), 0u);
    }
}

// The save dialog's caption, start path and filter; answers the given path (empty: cancelled).
class CExportSaveRecorder : public CPrompter
{
public:
    explicit CExportSaveRecorder(const QString& answer) : m_answer(answer)
    {
        m_previous = Prompt::Install(this);
    }
    ~CExportSaveRecorder() override { Prompt::Install(m_previous); }
    QString GetSaveFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        asked.append({caption, dir, filter});
        return m_answer;
    }
    QList<QStringList> asked;

private:
    QString m_answer;
    CPrompter* m_previous = nullptr;
};

class DataGraphExport : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CHSSBuffer::SetExpressionCalls(&kExportCalls);
        CConsoleWindow::GetInstance();
        CConsoleLines::Take();
    }
    void TearDown() override { InstallExpressionCalls(); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    static QStringList ConsoleTexts(QList<QColor>* colours = nullptr)
    {
        QStringList texts;
        for (const CConsoleLines::Line& line : CConsoleLines::Take()) {
            texts.append(line.text);
            if (colours) colours->append(QColor::fromRgba(line.colour));
        }
        return texts;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

TEST_F(DataGraphExport, GoldensOfFedRecords)
{
    ExportGraphWindow w;
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}, CAddrRange{0x20000010, 4}});
    w->setupModel->AppendRow(CExpression("a"), std::make_unique<CDataGraphSeries>());
    w->setupModel->AppendRow(CExpression("b.c"), std::make_unique<CDataGraphSeries>());
    FeedExport(w->hssBuffer, 5000, 100, 3, 2, {1, 2, 1234567});
    ASSERT_TRUE(w->WriteCsv(Path("two.csv")));
    EXPECT_EQ(ReadExportLines(Path("two.csv")),
              QStringList({"Time;a;b.c", "0;1;20", "100;2;40", "200;1234567;60", ""}));

    // The row shown in hexadecimal is exported in the same form.
    w->SetItemDisplayFormat(w->setupModel->index(1, 0), DISPLAY_FORMAT_HEX, false);
    ASSERT_TRUE(w->WriteCsv(Path("hex.csv")));
    const QStringList hex = ReadExportLines(Path("hex.csv"));
    ASSERT_EQ(hex.size(), 5);
    EXPECT_EQ(hex[1], "0;1;" + w->FormatValue(1, 20, DISPLAY_FORMAT_HEX));
    EXPECT_EQ(hex[3], "200;1234567;0x3C");

    // The bytes as written: Latin-1, line feeds, no byte-order mark, numbers without the table's
    // digit groups.
    EXPECT_EQ(Bytes(Path("two.csv")), QByteArray("Time;a;b.c\n0;1;20\n100;2;40\n200;1234567;60\n"));
}

TEST_F(DataGraphExport, NoExpressionGivesTheTimeOnly)
{
    ExportGraphWindow w;
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
    ASSERT_TRUE(w->WriteCsv(Path("empty.csv")));
    EXPECT_EQ(ReadExportLines(Path("empty.csv")), QStringList({"Time", ""}));
    FeedExport(w->hssBuffer, 70, 250, 3, 1);
    ASSERT_TRUE(w->WriteCsv(Path("times.csv")));
    EXPECT_EQ(ReadExportLines(Path("times.csv")), QStringList({"Time", "0", "250", "500", ""}));
}

// Once the ring has wrapped, the oldest kept record is exported first, at its time after the origin.
TEST_F(DataGraphExport, AWrappedRingStartsAtTheOldestKeptRecord)
{
    ExportGraphWindow w;
    // 4,004-byte records: a few thousand fit the ring.
    constexpr U32 kWords = 1000;
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4 * kWords}});
    w->setupModel->AppendRow(CExpression("a"), std::make_unique<CDataGraphSeries>());
    FeedExport(w->hssBuffer, 1000, 10, 2, kWords);
    EXPECT_EQ(w->GetRelativeTimestamp(0), 0u); // the origin at the first record
    const U64 slotCount = w->hssBuffer.GetCapacity() / w->hssBuffer.recordSize;
    FeedExport(w->hssBuffer, 1020, 10, U32(slotCount) + 5, kWords);
    ASSERT_TRUE(w->hssBuffer.HasWrapped());
    const U64 count = w->hssBuffer.GetCount();
    ASSERT_TRUE(w->WriteCsv(Path("wrapped.csv")));
    const QStringList lines = ReadExportLines(Path("wrapped.csv"));
    ASSERT_EQ(U64(lines.size()), count + 2);
    EXPECT_EQ(lines[0], "Time;a");
    const U64 first = w->hssBuffer.GetTimestamp(0) - 1000;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(lines[1].section(';', 0, 0), QString::number(first));
    EXPECT_EQ(lines[U64(lines.size()) - 2].section(';', 0, 0), QString::number(first + (count - 1) * 10));
}

// The command asks through the prompter; a cancel writes nothing and keeps the directory; an
// accepted path is written and its directory kept, also in the settings.
TEST_F(DataGraphExport, TheCommandAsksAndRemembersTheDirectory)
{
    ExportGraphWindow w;
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
    w->setupModel->AppendRow(CExpression("a"), std::make_unique<CDataGraphSeries>());
    FeedExport(w->hssBuffer, 0, 1000, 2, 1, {7, 8});
    const QString start = QDir(m_dir.path()).canonicalPath();
    w->defaultDir = start;
    const QString name = "Zelvo_DataGraph_" + Util::FormatDate(QDate::currentDate()) + ".csv";
    {
        CExportSaveRecorder cancel{QString()};
        w->actionDataGraphExport->trigger();
        ASSERT_EQ(cancel.asked.size(), 1);
        EXPECT_EQ(cancel.asked[0],
                  QStringList({"Export Sampling Data", start + "/" + name, "CSV file (*.csv)"}));
    }
    EXPECT_TRUE(QDir(start).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(w->defaultDir, start);

    ASSERT_TRUE(QDir(start).mkdir("sub"));
    const QString chosen = start + "/sub/chosen.csv";
    {
        CExportSaveRecorder accept{chosen};
        w->actionDataGraphExport->trigger();
        EXPECT_EQ(accept.asked.size(), 1);
    }
    EXPECT_EQ(ReadExportLines(chosen), QStringList({"Time;a", "0;7", "1000;8", ""}));
    EXPECT_EQ(w->defaultDir, start + "/sub");
    EXPECT_EQ(w->GetDefaultExportPath(), start + "/sub/" + name);
    EXPECT_TRUE(ConsoleTexts().isEmpty());

    // The directory is kept under "DefaultDir" in the test's own settings.
    w.Close();
    QSettings settings;
    EXPECT_TRUE(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/"))
        << settings.fileName().toStdString();
    EXPECT_EQ(settings.value("AppData/DataGraphWindow/DefaultDir").toString(), start + "/sub");
}

// A path that cannot be made, and a write that fails half-way: one line on the console, and an
// existing file keeps every byte.
TEST_F(DataGraphExport, FailuresAreReportedAndKeepTheOldFile)
{
    ExportGraphWindow w;
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
    w->setupModel->AppendRow(CExpression("a"), std::make_unique<CDataGraphSeries>());
    FeedExport(w->hssBuffer, 0, 10, 20000, 1);

    QFile plain(Path("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("plain\n");
    plain.close();
    const QString under = Path("plain.txt/data.csv");
    w->defaultDir = m_dir.path();
    {
        CExportSaveRecorder answer{under};
        w->actionDataGraphExport->trigger();
    }
    QList<QColor> colours;
    QStringList texts = ConsoleTexts(&colours);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Export failed: " + under + ": ")) << texts[0].toStdString();
    EXPECT_GT(texts[0].size(), ("Export failed: " + under + ": ").size());
    EXPECT_EQ(colours[0], Gui::GetColor(Gui::COLOR_LOGGING_ERROR));
    EXPECT_FALSE(w->WriteCsv(under));
    EXPECT_EQ(ConsoleTexts().size(), 1);
    EXPECT_EQ(Bytes(Path("plain.txt")), QByteArray("plain\n"));
    EXPECT_EQ(w->defaultDir, m_dir.path()) << "nothing was chosen that could be written";

    // Files may not grow past 4 KiB: the export of 20,000 records fails on its way.
    const QString existing = Path("existing.csv");
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("Time;a\n0;1\n");
    old.close();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = w->WriteCsv(existing);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    texts = ConsoleTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Export failed: " + existing + ": ")) << texts[0].toStdString();
    EXPECT_EQ(Bytes(existing), QByteArray("Time;a\n0;1\n"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"existing.csv", "plain.txt"}))
        << "no temporary file is left";
}


} // namespace
