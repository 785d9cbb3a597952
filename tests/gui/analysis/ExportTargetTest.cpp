// The exports on the simulated Cortex-M3 with the demo: the code profile report of a traced run
// with the figures of the code profile model, and the disassembly written as CSV after the device
// disassembled the chosen ranges.
#include "ExportTestSupport.h"
#include "RunHaltSupport.h"

#include "../../elf/ICacheTestUtil.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "gui/analysis/CodeProfileExportDataModel.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/DisassemblyExportDialog.h"
#include "gui/analysis/ExportFile.h"
#include "gui/analysis/Profile.h"
#include "script/Action.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Notes the start of the trace; the code profile window counts what the reads bring.
class CExportTraceListener : public CRunListener
{
public:
    void OnDeviceStartSimpleTraceDone() override { Add("StartTraceDone"); }
};

class ExportTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        Profile::ResetCounts();
        CInstTraceBuffer::GetInstance()->Clear();
        CDevice::SetSemiHostService(&m_semiHost);
        ExportFile::SetDateSource(&FixedExportDate);
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        CSourceTextStore::GetInstance(); // the source lines of the rows
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        OnDevice([&] { return device->DisableSimpleInstTrace(); });
        if (m_window) Action::UnlinkWindowActions(m_window.get());
        m_window.reset();
        CInstTraceBuffer::GetInstance()->Clear();
        Profile::ResetCounts();
        ExportFile::SetDateSource(nullptr);
        m_icache.reset();
        TvFile::ClearFileFinder();
        RunHaltTest::TearDown();
    }
    void OpenDemoAtMain()
    {
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
        m_icache = std::make_unique<CICacheScope>();
        StartAtMain(m_listener);
    }
    void RunToAndWait(U32 address)
    {
        m_listener.Clear();
        Run(device->ScheduleRunTo(address));
        ASSERT_TRUE(WaitFor([&] { return !m_listener.Calls("HaltDone").empty(); })) << Dump(m_listener);
    }
    // From main through Middle into Leaf with the trace on, every traced PC counted by the code
    // profile window, whose model is then built.
    void TraceIntoLeaf()
    {
        m_window = std::make_unique<CCodeProfileWindow>();
        m_window->resize(700, 300);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        DEVICE_JOB job{};
        job.type = JT_ENABLE_SIMPLE_TRACE;
        Run(device->ScheduleJob(&job));
        ASSERT_TRUE(WaitFor([&] { return m_listener.Has("StartTraceDone"); })) << Dump(m_listener);
        RunToAndWait(Demo().Symbol("Middle"));
        RunToAndWait(kDemoLeaf + 6);
        // The window's read ticks (instruction statistics or trace chunks, as the probe offers)
        // until Leaf's execution is counted.
        for (int tick = 0; tick < 100 && Profile::GetFetchCount(kDemoLeaf) == 0; ++tick) {
            m_window->OnReadTimerTimeout();
            WaitIdle();
            Drain();
        }
        ASSERT_GT(Profile::GetFetchCount(kDemoLeaf), 0u);
        // No further reads while the reports are written (they process events).
        m_window->GetReadTimer()->stop();
        m_window->hide();
        m_window->GetProfileModel()->Init();
    }
    CCodeProfileDataModel* ProfileModel() { return m_window->GetProfileModel(); }
    QString Path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    static CAddrRange Range(const char* name)
    {
        return ElfWrap::GetSymAddrRange(
            ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true));
    }
    // The nine fields of a disassembly row: the quoted source line may hold ";" itself.
    static QStringList DisassFields(const QString& line)
    {
        QStringList fields = line.split(QLatin1Char(';'));
        while (fields.size() > 9)
            fields[8] += QLatin1Char(';') + fields.takeAt(9);
        return fields;
    }

    // Rows of the CSV whose Label field is the name.
    static int LabelRow(const QStringList& lines, const QString& name)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (DisassFields(lines[i]).value(7) == name) return i;
        return -1;
    }

    CExportTraceListener m_listener;
    CFakeSemiHost m_semiHost;
    std::unique_ptr<CICacheScope> m_icache;
    std::unique_ptr<CCodeProfileWindow> m_window;
    QTemporaryDir m_dir;
};

TEST_F(ExportTarget, ReportOfTheTracedDemoCarriesTheModelFigures)
{
    OpenDemoAtMain();
    TraceIntoLeaf();
    CCodeProfileExportDialog dialog;
    dialog.SetProfileModel(ProfileModel());
    dialog.ExportCSV(Path("demo.csv"));
    dialog.ExportText(Path("demo.txt"));

    // Every CSV row holds the model's figures of its function, found by its key.
    const QStringList csv = ReadExportLines(Path("demo.csv"));
    ASSERT_GT(csv.size(), 3);
    EXPECT_EQ(csv[0], "Function;Executable Source Lines;Executable Source Lines Covered;Instructions;"
                      "Instructions Covered;Run Count;Instructions Executed");
    EXPECT_EQ(csv.last(), "");
    int row = 1;
    CCodeProfileExportDialog::CFigures sums;
    for (const CCodeProfileExportItem& module : dialog.GetModel()->GetModules()) {
        for (const CCodeProfileExportItem& function : dialog.GetModel()->GetChildren(module.key)) {
            SCOPED_TRACE(function.name.toStdString());
            const CCodeProfileItem& item =
                ProfileModel()->FindItem(U32(function.handle) ^ U32(function.handle >> 31));
            if (function.handle != 0 && !item.IsNull()) {
                const QString expected = QStringList{function.name,
                                                     QString::number(item.GetLineCount()),
                                                     QString::number(item.coveredLineCount),
                                                     QString::number(item.instCount),
                                                     QString::number(item.coveredInstCount),
                                                     QString::number(item.runCount),
                                                     QString::number(item.fetchCount)}
                                             .join(';');
                EXPECT_EQ(csv.value(row), expected);
            } else {
                EXPECT_TRUE(csv.value(row).startsWith(function.name + ";"));
            }
            const QStringList fields = csv.value(row).split(';');
            sums.coveredLineCount += fields.value(2).toULongLong();
            sums.lineCount += fields.value(1).toULongLong();
            sums.coveredInstCount += fields.value(4).toULongLong();
            sums.instCount += fields.value(3).toULongLong();
            sums.runCount += fields.value(5).toULongLong();
            sums.fetchCount += fields.value(6).toULongLong();
            ++row;
        }
    }
    EXPECT_EQ(row, csv.size() - 1);
    const CAddrRange leaf = Range("Leaf");
    const int leafRow =
        int(std::find_if(csv.begin(), csv.end(), [](const QString& l) { return l.startsWith("Leaf;"); }) -
            csv.begin());
    ASSERT_LT(leafRow, csv.size());
    EXPECT_EQ(csv[leafRow].split(';').value(6).toULongLong(),
              Profile::GetRangeFetchCount(leaf.start, leaf.GetEnd()));
    EXPECT_EQ(csv[leafRow].split(';').value(5).toULongLong(), Profile::GetFetchCount(kDemoLeaf));

    // The text report: the same figures in its rows, the totals summed from them.
    const QStringList text = ReadExportLines(Path("demo.txt"));
    using D = CCodeProfileExportDialog;
    const QList<int> cw = D::GetCoverageColumnWidths();
    const QList<int> pw = D::GetProfileColumnWidths();
    const QStringList leafCsv = csv[leafRow].split(';');
    EXPECT_TRUE(
        text.contains(D::MakeCoverageRow(cw, "Leaf", leafCsv[2].toULongLong(), leafCsv[1].toULongLong(),
                                         leafCsv[4].toULongLong(), leafCsv[3].toULongLong())));
    EXPECT_TRUE(
        text.contains(D::MakeProfileRow(pw, "Leaf", leafCsv[5].toULongLong(), leafCsv[6].toULongLong())));
    EXPECT_TRUE(text.contains(D::MakeCoverageRow(cw, "Total", sums.coveredLineCount, sums.lineCount,
                                                 sums.coveredInstCount, sums.instCount)));
    EXPECT_EQ(text.value(text.size() - 2), D::MakeProfileRow(pw, "Total", sums.runCount, sums.fetchCount));
    EXPECT_EQ(text.value(4), "Date:          07 Mar 2024");
    // The whole report as it stands: a change of layout or figures shows here. A mismatch leaves
    // the report written beside the test for a look.
    const QString golden =
        QStringLiteral(ZELVO_SOURCE_DIR "/tests/gui/analysis/golden/demo_profile_report.txt");
    const QStringList expected = ReadExportLines(golden);
    if (text != expected) {
        const QString actual = QCoreApplication::applicationDirPath() + "/demo_profile_report.actual.txt";
        QFile::remove(actual);
        QFile::copy(Path("demo.txt"), actual);
        ADD_FAILURE() << "the report differs from " << golden.toStdString() << "; written to "
                      << actual.toStdString();
    }
    EXPECT_EQ(text.size(),
              22 + 2 * dialog.GetModel()->GetModules().size() + 2 * dialog.GetModel()->CountFunctions());
}

TEST_F(ExportTarget, DisassemblyOfAFunctionAllFunctionsAndAnAddressRange)
{
    OpenDemoAtMain();
    const CAddrRange leaf = Range("Leaf");
    const CAddrRange middle = Range("Middle");
    ASSERT_EQ(leaf.start, kDemoLeaf);
    ASSERT_GT(middle.start, leaf.start);

    // One function by name: every instruction of it, labelled at its first row.
    CDisassemblyExportDialog dialog;
    EXPECT_GE(dialog.GetFunctionBox()->findText("Leaf", Qt::MatchExactly | Qt::MatchCaseSensitive), 0);
    dialog.findChild<QLineEdit*>("editBoxFile")->setText(Path("leaf.csv"));
    dialog.GetFunctionBox()->setEditText("Leaf");
    dialog.Export();
    QStringList lines = ReadExportLines(Path("leaf.csv"));
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[0], "Instruction;Address;Encoding;Length;Type;Opcode;Operands;Label;Source");
    const int leafRows = int(ICACHE_CountInstructions(leaf.start, leaf.GetEnd()));
    EXPECT_EQ(lines.size(), 1 + leafRows + 1);
    const QStringList first = DisassFields(lines[1]);
    ASSERT_EQ(first.size(), 9) << lines[1].toStdString();
    EXPECT_EQ(first[0], "    1");
    EXPECT_EQ(first[1], "00000050");
    EXPECT_EQ(first[3], QString::number(ICACHE_GetInstSize(leaf.start)));
    EXPECT_EQ(first[2].size(), 2 * first[3].toInt());
    EXPECT_EQ(first[4], "THUMB");
    EXPECT_FALSE(first[5].isEmpty());
    EXPECT_EQ(first[7], "Leaf");
    // The source line in quotes, its own ";" kept.
    EXPECT_TRUE(first[8].startsWith('"') && first[8].endsWith("1u; }\"")) << lines[1].toStdString();
    for (int i = 2; i < lines.size() - 1; ++i)
        EXPECT_EQ(DisassFields(lines[i]).value(7), "") << lines[i].toStdString();

    // An address range across Leaf and Middle names both.
    dialog.findChild<QRadioButton*>("radioButtonAddrRange")->setChecked(true);
    dialog.SetAddressRange(leaf.start, middle.GetEnd());
    dialog.findChild<QLineEdit*>("editBoxFile")->setText(Path("range.csv"));
    dialog.Export();
    lines = ReadExportLines(Path("range.csv"));
    EXPECT_EQ(LabelRow(lines, "Leaf"), 1);
    EXPECT_GT(LabelRow(lines, "Middle"), 1);

    // Every function: the inlined semihosting write's line with its quotes doubled.
    dialog.findChild<QRadioButton*>("radioButtonAllFunctions")->setChecked(true);
    dialog.findChild<QLineEdit*>("editBoxFile")->setText(Path("all.csv"));
    dialog.Export();
    lines = ReadExportLines(Path("all.csv"));
    EXPECT_GT(LabelRow(lines, "main"), 0);
    const QString semihost = QStringLiteral(";\"register const char* arg __asm__(\"\"r1\"\") = text;\"");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
        return l.endsWith(semihost);
    })) << lines.join('\n').toStdString();
    // Ranges after the first are set off by an empty line.
    EXPECT_GT(lines.count(QString()), 2);
    // Operands lose their ";" (the symbolic branch targets carry one), opcodes are cut off.
    int withSemicolon = 0;
    for (const QString& line : lines) {
        const QStringList fields = DisassFields(line);
        bool ok = false;
        const QString text = ICACHE_GetInstText(I64(fields.value(1).toUInt(&ok, 16)));
        if (!ok || !text.contains(';')) continue;
        ++withSemicolon;
        EXPECT_EQ(fields[6], text.mid(fields[5].size()).trimmed().replace(';', ' ')) << line.toStdString();
    }
    EXPECT_GT(withSemicolon, 0);

    // The source line carries across ranges; a row without a location after one with a location
    // gets two quotes.
    ExportFile::CWriter writer(QStringLiteral("test: "));
    ASSERT_TRUE(writer.Open(Path("carry.csv")));
    CDisassemblyExportDialog::WriteRows(
        writer,
        {CAddrRange(leaf.start, 4), CAddrRange(leaf.start + 4, leaf.size - 4), CAddrRange(0x20000000, 2)});
    writer.Close();
    lines = ReadExportLines(Path("carry.csv"));
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(DisassFields(lines[1]).value(8).startsWith('"'));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(DisassFields(lines[3]).value(8), "") << lines[3].toStdString();
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(DisassFields(lines[lines.size() - 2]).value(8), "\"\"")
        << lines[lines.size() - 2].toStdString();
}

TEST_F(ExportTarget, DisassemblyRefusesUnknownFunctionsAndRangesAtZero)
{
    OpenDemoAtMain();
    CDisassemblyExportDialog dialog;
    dialog.findChild<QLineEdit*>("editBoxFile")->setText(Path("none.csv"));
    const auto refused = [&] {
        CExportWarnings warnings;
        dialog.Export();
        return CExportWarnings::Texts();
    };
    dialog.GetFunctionBox()->setEditText("NoSuchFunction");
    EXPECT_EQ(refused(), QStringList{"Cannot export disassembly data: invalid address range(s)"});
    dialog.findChild<QRadioButton*>("radioButtonAddrRange")->setChecked(true);
    dialog.SetAddressRange(0, 0x40);
    EXPECT_EQ(refused(), QStringList{"Cannot export disassembly data: invalid address range(s)"});
    dialog.SetAddressRange(kDemoLeaf, kDemoLeaf + 8);
    dialog.findChild<QLineEdit*>("editBoxFile")->setText(Path("missing/none.csv"));
    EXPECT_EQ(refused(), QStringList{"Cannot export disassembly data: invalid file path"});
    EXPECT_FALSE(QFile::exists(Path("none.csv")));
}

} // namespace
