// The instruction trace CSV: rows of repeated PCs folded into counts, labels and source lines
// written when they change, quoting, and the dialog's path checks and file dialog.
#include "gui/analysis/InstTraceExportDialog.h"

#include "DemoTrace.h"
#include "ScopedFileTextQuery.h"
#include "ScriptedPrompter.h"
#include "TraceWindowSupport.h"
#include "app/ConsoleLines.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

using CItem = CInstrTraceWindow::CItem;

// The demo's source as the source window would hold it. The call with the string literal is inlined
// (its instructions' first locations lie in the callee), so it stands in for main's opening brace.
QString ExportDemoFileText(const QString& path, bool /*open*/)
{
    if (!path.endsWith(QLatin1String("demo.c"))) return QString();
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/src/demo.c"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const qsizetype main = lines.indexOf(QStringLiteral("int main(void)"));
    const qsizetype call = lines.indexOf(QStringLiteral("    SemihostWrite(\"Hello from semihosting\\n\");"));
    if (main >= 0 && call >= 0) lines[main + 1] = lines[call];
    return lines.join(QLatin1Char('\n'));
}

class InstTraceExportTest : public TraceWindowTest
{
protected:
    void SetUp() override
    {
        TraceWindowTest::SetUp();
        for (const char* name : {"main", "Top", "Middle", "Leaf"}) {
            addresses.push_back(SymAddr(name));
            ASSERT_NE(addresses.back(), 0u) << name;
        }
        ASSERT_TRUE(dir.isValid());
        CConsoleLines::Reset();
        textQuery.emplace(&ExportDemoFileText);
    }
    void TearDown() override
    {
        textQuery.reset();
        CConsoleLines::Reset();
        TraceWindowTest::TearDown();
    }
    U32 At(int function, U32 offset = 0) const { return addresses[size_t(function)] + offset; }
    static CInstTraceExportDialog::CItems Blocks(const std::vector<std::vector<U32>>& blocks)
    {
        CInstTraceExportDialog::CItems items;
        U32 first = 0;
        for (const std::vector<U32>& pcs : blocks) {
            CItem& item = items.emplaceBack();
            item.firstInst = first;
            for (U32 pc : pcs)
                item.pcs.append(pc);
            first += U32(pcs.size());
        }
        return items;
    }
    static QByteArray Csv(const CInstTraceExportDialog::CItems& items)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CInstTraceExportDialog::WriteCsv(buffer, items);
        return buffer.data();
    }
    // Lines after the header; an empty line stays an empty entry.
    static QList<QByteArray> Rows(const QByteArray& csv)
    {
        QList<QByteArray> lines = csv.split('\n');
        EXPECT_EQ(lines.first(),
                  "Instruction;Exec.Cnt;Address;Encoding;Length;Type;Opcode;Operands;Label;Source");
        EXPECT_EQ(lines.last(), QByteArray()); // the file ends with a line feed
        return lines.mid(1, lines.size() - 2);
    }
    // The Source field is the last one and may hold ";" inside its quotes.
    static QByteArray Field(const QByteArray& row, int index)
    {
        qsizetype start = 0;
        for (int i = 0; i < index; ++i) {
            start = row.indexOf(';', start);
            if (start < 0) return QByteArray();
            ++start;
        }
        const qsizetype end = index == 9 ? row.size() : row.indexOf(';', start);
        return row.mid(start, (end < 0 ? row.size() : end) - start);
    }
    // "instruction,count,address" of each row; "-" for an empty line.
    static QStringList Counts(const QByteArray& csv)
    {
        QStringList out;
        for (const QByteArray& row : Rows(csv))
            out << (row.isEmpty() ? QStringLiteral("-")
                                  : QString::fromLatin1(Field(row, 0).trimmed() + ',' +
                                                        Field(row, 1).trimmed() + ',' + Field(row, 2)));
        return out;
    }
    QString Hex(U32 pc) const { return QStringLiteral("%1").arg(pc, 8, 16, QLatin1Char('0')).toUpper(); }
    std::vector<U32> addresses; // main, Top, Middle, Leaf
    QTemporaryDir dir;
    std::optional<ScopedFileTextQuery> textQuery;
};

// Repeats of one PC fold into the count of the next row written; the block's last entry always
// shows; blocks are separated by an empty line and empty blocks are skipped.
TEST_F(InstTraceExportTest, RepeatedPCsFoldIntoCounts)
{
    const U32 a = At(3), b = At(3, 2), c = At(3, 4);
    const QString A = Hex(a), B = Hex(b), C = Hex(c);
    const struct
    {
        std::vector<std::vector<U32>> blocks;
        QStringList rows;
    } cases[] = {
        {{{a, a, a, b}}, {"1,1," + A, "2,3," + B}},
        {{{a, b, b, b}}, {"1,1," + A, "2,1," + B, "3,2," + B}},
        {{{a}}, {"1,1," + A}},
        {{{a, b}, {b, c}}, {"1,1," + A, "2,1," + B, "-", "3,1," + B, "4,1," + C}},
        {{{b, a}, {a, a, c}}, {"1,1," + B, "2,1," + A, "-", "3,1," + A, "4,2," + C}},
        {{{}, {a}}, {"-", "1,1," + A}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Counts(Csv(Blocks(c.blocks))), c.rows) << c.rows.join(QLatin1Char('|')).toStdString();
    // The counts are right-aligned in ten characters.
    EXPECT_TRUE(Rows(Csv(Blocks({{a, a, b}})))[1].startsWith("         2;         2;"));
}

// Label and source are written when they change from the row before, across blocks; a row
// without a location after one with a location gets empty quotes.
TEST_F(InstTraceExportTest, LabelsAndSourceLinesOnlyWhenTheyChange)
{
    const U32 semihost = At(0);
    ASSERT_TRUE(
        ElfWrap::GetFirstSrcLocAtAddr(semihost).GetLineText().contains(QStringLiteral("SemihostWrite")));
    const QList<QByteArray> rows = Rows(Csv(Blocks({{At(3), At(3)}, {At(3), semihost, 0x1}})));
    ASSERT_EQ(rows.size(), 6);
    // Row 0 of a block names its function; the same symbol again names nothing.
    EXPECT_EQ(Field(rows[0], 8), "Leaf");
    EXPECT_EQ(Field(rows[0], 9),
              "\"__attribute__((noinline)) uint32_t Leaf(uint32_t v) { return v * 3u + 1u; }\"");
    EXPECT_EQ(Field(rows[1], 8), "");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(Field(rows[3], 8), "");
    EXPECT_EQ(Field(rows[1], 9), "");
    EXPECT_EQ(Field(rows[3], 9), "");
    // The demo's string literal: inner quotes doubled, its ";" kept inside the quotes.
    EXPECT_TRUE(rows[4].endsWith(";\"SemihostWrite(\"\"Hello from semihosting\\n\"\");\"")) << rows[4].data();
    // No location after one: empty quotes.
    EXPECT_TRUE(rows[5].endsWith(";\"\"")) << rows[5].data();
}

TEST_F(InstTraceExportTest, InstructionFieldsComeFromTheCache)
{
    const U32 pc = At(3);
    ICACHE_SetInstText(pc, "PUSH {R7, LR}");
    const QList<QByteArray> rows = Rows(Csv(Blocks({{pc}})));
    ASSERT_EQ(rows.size(), 1);
    QList<QByteArray> f;
    for (int i = 0; i < 10; ++i)
        f << Field(rows[0], i);
    const int length = f[4].toInt();
    EXPECT_TRUE(length == 2 || length == 4) << rows[0].data();
    EXPECT_EQ(f[3].size(), 2 * length) << rows[0].data();
    EXPECT_EQ(f[3], f[3].toUpper());
    EXPECT_EQ(f[5], "THUMB");
    EXPECT_EQ(f[6], "PUSH");
    EXPECT_EQ(f[7], "{R7, LR}");
}

TEST_F(InstTraceExportTest, FileDialogAndPathChecks)
{
    CInstTraceExportDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.GetFilePath().endsWith(CInstTraceExportDialog::GetDefaultFileName()));
    EXPECT_TRUE(CInstTraceExportDialog::GetDefaultFileName().contains(
        QRegularExpression(QStringLiteral("^Zelvo_Instruction_Trace_\\d{6}\\.csv$"))));
    const QString path = dir.filePath(QStringLiteral("trace.csv"));
    CScriptedPrompter::Get().ExpectFile(CScriptedPrompter::Kind::SaveFile,
                                        QStringLiteral("Export Instruction Trace Data"), path);
    dialog.OnButtonSelectFileClicked();
    EXPECT_EQ(dialog.GetFilePath(), path);
    EXPECT_TRUE(dialog.IsOkEnabled());
    EXPECT_FALSE(QFile::exists(path)); // the check leaves nothing behind
    // A cancelled file dialog empties the path, and OK goes off.
    CScriptedPrompter::Get().ExpectFile(CScriptedPrompter::Kind::SaveFile, QStringLiteral("Export"),
                                        QString());
    dialog.OnButtonSelectFileClicked();
    EXPECT_TRUE(dialog.GetFilePath().isEmpty());
    EXPECT_FALSE(dialog.IsOkEnabled());
    for (const QString& bad : {dir.path(), dir.filePath(QStringLiteral("missing/trace.csv"))}) {
        dialog.SetFilePath(bad);
        EXPECT_FALSE(dialog.IsOkEnabled()) << bad.toStdString();
    }
}

// An unusable path is reported in the console and writes nothing; a good one writes the blocks.
TEST_F(InstTraceExportTest, ExportWritesTheFileOrSaysWhyNot)
{
    CInstTraceExportDialog dialog;
    dialog.SetItems(Blocks({{At(3), At(3, 2)}, {At(2)}}));
    dialog.SetFilePath(dir.filePath(QStringLiteral("missing/trace.csv")));
    EXPECT_EQ(dialog.Export(), -1);
    const QList<CConsoleLines::Line> lines = CConsoleLines::Take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("Cannot export instruction trace data: invalid file path"));

    const QString path = dir.filePath(QStringLiteral("trace.csv"));
    dialog.SetFilePath(path);
    EXPECT_EQ(dialog.Export(), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Counts(file.readAll()),
              (QStringList{"1,1," + Hex(At(3)), "2,1," + Hex(At(3, 2)), "-", "3,1," + Hex(At(2))}));
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());

    // A device that takes the open and the buffered writes but fails the flush at close.
    if (!QFile::exists(QStringLiteral("/dev/full"))) return;
    dialog.SetFilePath(QStringLiteral("/dev/full"));
    EXPECT_EQ(dialog.Export(), -1);
    const QList<CConsoleLines::Line> full = CConsoleLines::Take();
    ASSERT_EQ(full.size(), 1);
    EXPECT_TRUE(full[0].text.startsWith(QStringLiteral("Cannot export instruction trace data: ")))
        << full[0].text.toStdString();
}

// A million PCs of the demo, grouped by the trace window and written: the counts of the rows add
// up to the entries, and the positions continue each other.
class InstTraceExportDemoTest : public InstrTraceFixture
{
};

TEST_F(InstTraceExportDemoTest, AMillionDemoPCsReadBack)
{
    constexpr U32 kPCs = 1000000;
    CDemoTrace demo;
    const std::string error = demo.Start(kPCs + 1000);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(demo.Run(kPCs));
    std::vector<U32> traced = demo.ReadTrace();
    ASSERT_GE(traced.size(), kPCs);
    traced.resize(kPCs);
    for (U32 from = 0; from < kPCs; from += CInstrTraceWindow::kChunk)
        Add(std::vector<U32>(traced.begin() + from, traced.begin() + from + CInstrTraceWindow::kChunk));
    ASSERT_EQ(window->GetConsumedCount(), kPCs);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("demo.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    CInstTraceExportDialog::WriteCsv(file, window->GetItems());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    qsizetype at = csv.indexOf('\n') + 1;
    ASSERT_EQ(csv.left(at),
              "Instruction;Exec.Cnt;Address;Encoding;Length;Type;Opcode;Operands;Label;Source\n");
    U64 sum = 0;
    U64 rows = 0;
    bool positionsFollow = true;
    // Both counts are right-aligned in ten characters: "%10u;%10u;".
    while (at < csv.size()) {
        const qsizetype end = csv.indexOf('\n', at);
        ASSERT_GT(end, at - 1);
        if (end > at) {
            ASSERT_GT(end - at, 22) << csv.mid(at, end - at).data();
            positionsFollow = positionsFollow && csv.mid(at, 10).trimmed().toULongLong() == sum + 1;
            sum += csv.mid(at + 11, 10).trimmed().toULongLong();
            ++rows;
        }
        at = end + 1;
    }
    EXPECT_EQ(sum, U64(kPCs));
    EXPECT_TRUE(positionsFollow);
    EXPECT_GT(rows, 0u);
    EXPECT_LE(rows, U64(kPCs));
}

} // namespace
