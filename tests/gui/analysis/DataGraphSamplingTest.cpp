// The data graph's sampling side without a target: adding and refusing expressions, the Setup
// table's cells and add row, and records that reach the series through the read-done handler and
// the pump.
#include "../framework/ModelCheck.h"
#include "FirstWordCalls.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "app/ConsoleLines.h"
#include "app/ValueText.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSamplesDataModel.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QAction>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct SamplingWindow
{
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    ~SamplingWindow() { Action::UnlinkWindowActions(window.get()); }
    CDataGraphWindow* operator->() const { return window.get(); }
    CDataGraphWindow& operator*() const { return *window; }
};

// Catches the arguments of a command triggered while it lives.
struct CommandCatcher
{
    QObject holder;
    QStringList args;
    int triggered = 0;
    explicit CommandCatcher(int id)
    {
        auto* command = new QAction(&holder);
        Action::LinkAction(command, id);
        QObject::connect(command, &QAction::triggered, [this, id] {
            args = Action::GetArgs(id);
            ++triggered;
        });
    }
    ~CommandCatcher() { Action::UnlinkWindowActions(&holder); }
};

QStringList TakeConsoleTexts()
{
    QStringList texts;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        texts.append(line.text);
    return texts;
}

// The records of a probe read for one 4-byte range: a 32-bit stamp and the value each.
std::vector<U8> ProbeRecords(const std::vector<std::pair<U32, U32>>& records)
{
    std::vector<U8> bytes(records.size() * 8);
    for (size_t i = 0; i < records.size(); ++i) {
        memcpy(bytes.data() + i * 8, &records[i].first, 4);
        memcpy(bytes.data() + i * 8 + 4, &records[i].second, 4);
    }
    return bytes;
}

void Evaluated(CDataGraphWindow& w, const QString& text)
{
    CExpression expression;
    ASSERT_EQ(expression.Compile(text), 0) << text.toStdString();
    expression.Evaluate();
    w.setupModel->AppendRow(expression, std::make_unique<CDataGraphSeries>());
}

// The globals of graph_cm3.elf give the expressions their types.
class DataGraphOnGraphElf : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/graph_cm3.elf")), 0);
        InstallExpressionCalls();
    }
    void TearDown() override { ElfWrap::Close(); }
};

TEST_F(DataGraphOnGraphElf, ValueCellsFollowTheRowKindAndFormat)
{
    SamplingWindow w;
    CModelCheck check(w->setupModel);
    Evaluated(*w, "g_double");
    Evaluated(*w, "g_s8");
    Evaluated(*w, "g_u32");
    w->setupModel->AppendRow(CExpression("no result"), nullptr);
    CDataGraphSetupDataModel& model = *w->setupModel;
    EXPECT_EQ(model.GetRowKind(3), CDataGraphSetupDataModel::kDefaultKind);
    EXPECT_EQ(model.GetRowKind(-1), CDataGraphSetupDataModel::kDefaultKind);
    EXPECT_EQ(model.GetRowKind(9), CDataGraphSetupDataModel::kDefaultKind);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int row;
        double value;
        U32 format;
        const char* text;
    } cases[] = {
        {0, 2.5, 0, "2.5"},  {0, -0.25, 16, "-0.25"}, // a floating-point row keeps its fraction in any format
        {1, -3, 10, "-3"},                            // negative values go through the signed range
        {1, -3.9, 10, "-3"}, {2, 255, 16, "0xFF"},
        {2, nan, 10, "0"},   {2, 4294967295.0, 10, "4\u2008294\u2008967\u2008295"},
        {9, 1, 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.FormatValue(c.row, c.value, c.format), QString::fromUtf8(c.text))
            << c.row << " " << c.value << " " << c.format;
    EXPECT_EQ(w->FormatValue(2, 255, 16), "0xFF");

    // The row's own display format, kept by the row's id through a removal before it.
    w->SetItemDisplayFormat(model.index(2, 0), DISPLAY_FORMAT_HEX, false);
    w->setupModel->GetSeries(2).AddPoint(0, 10);
    w->setupModel->GetSeries(2).AddPoint(5, 26);
    EXPECT_EQ(model.index(2, 2).data().toString(), "0x1A");
    EXPECT_EQ(model.index(2, 3).data().toString(), "0xA");
    EXPECT_EQ(model.index(2, 4).data().toString(), "0x1A");
    EXPECT_EQ(model.index(2, 4).data(Qt::ToolTipRole).toString(), "0x1A");
    w->Remove("g_double");
    EXPECT_EQ(model.GetExpression(1).GetText(), "g_u32");
    w->setupModel->GetSeries(1).AddPoint(0, 26);
    EXPECT_EQ(model.index(1, 2).data().toString(), "0x1A");
    EXPECT_EQ(model.index(0, 2).data().toString(), "0");
}

TEST(DataGraphSetupTable, TypingIntoTheAddRowRunsWindowAdd)
{
    SamplingWindow w;
    CommandCatcher add(Action::CMD_WindowAdd);
    CDataGraphSetupDataModel& model = *w->setupModel;
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex addRow = model.index(0, 0);
    EXPECT_TRUE(model.flags(addRow) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(addRow, QString()));
    EXPECT_EQ(add.triggered, 0);
    EXPECT_FALSE(model.setData(addRow, QStringLiteral("g_ticks")));
    EXPECT_EQ(add.triggered, 1);
    ASSERT_GE(add.args.size(), 2);
    EXPECT_EQ(add.args.at(0), "Data Graph");
    EXPECT_EQ(add.args.at(1), "g_ticks");
    EXPECT_EQ(model.rowCount(), 1) << "the command adds the row, not the edit";

    // Without the window's editing mark there is no add row to type into.
    w->SetItemDelegateMode(false);
    EXPECT_EQ(model.rowCount(), 0);
    w->setupModel->AppendRow(CExpression("g_ticks"), nullptr);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));
    EXPECT_EQ(add.triggered, 1);
}

TEST_F(DataGraphOnGraphElf, RefusedTextsPrintWhyAndDuplicatesPrintNothing)
{
    SamplingWindow w;
    CModelCheck check(w->setupModel);
    CConsoleWindow::GetInstance();
    CConsoleLines::Take();
    w->AddSymbols(
        {"g_point", "g_array", "g_union", "1 +", "g_u32", "g_s8", "g_pointer", "g_wordA", "g_wordB"});
    const QString tail = ". The data graph window only supports expressions that evaluate to base types of "
                         "size <= 8 bytes";
    EXPECT_EQ(TakeConsoleTexts(),
              QStringList({"Invalid expression \"g_point\"" + tail, "Invalid expression \"g_array\"" + tail,
                           "Invalid expression \"g_union\"" + tail, "Invalid expression \"1 +\"" + tail}));
    CDataGraphSetupDataModel& model = *w->setupModel;
    ASSERT_EQ(model.GetSeriesCount(), 5);
    EXPECT_EQ(model.GetExpression(0).GetText(), "g_u32");
    // The neighbouring words are one range.
    const QAddrRanges ranges = model.GetAddressRanges();
    ASSERT_EQ(ranges.size(), 3) << ranges.size();
    EXPECT_EQ(ranges.at(2).size, 12u); // g_pointer at 0x2000004C, then g_wordA and g_wordB
    EXPECT_TRUE(model.index(2, 1).data().toString().contains('*'));
    EXPECT_EQ(w->GetItemDisplayFormat(model.index(2, 0)), DISPLAY_FORMAT_HEX);
    EXPECT_EQ(w->GetItemDisplayFormat(model.index(0, 0)), DISPLAY_FORMAT_DEC);

    w->AddSymbols({"g_u32"});
    EXPECT_TRUE(TakeConsoleTexts().isEmpty());
    EXPECT_EQ(model.GetSeriesCount(), 5);
    w->Clear();
    EXPECT_EQ(model.GetSeriesCount(), 0);
    EXPECT_TRUE(model.GetAddressRanges().isEmpty());
}

TEST(DataGraphAdding, MoreThanTheRangeLimitIsRefused)
{
    SamplingWindow w;
    CConsoleWindow::GetInstance();
    CConsoleLines::Take();
    QStringList texts;
    for (int i = 0; i <= CDataGraphSetupDataModel::kMaxRanges; ++i)
        texts.append(QStringLiteral("*(unsigned char*)0x%1").arg(0x20000000 + 2 * i, 0, 16));
    w->AddSymbols(texts);
    EXPECT_EQ(w->setupModel->GetSeriesCount(), CDataGraphSetupDataModel::kMaxRanges);
    EXPECT_EQ(w->setupModel->GetAddressRanges().size(), CDataGraphSetupDataModel::kMaxRanges);
    EXPECT_EQ(TakeConsoleTexts(), QStringList({"Invalid expression \"" + texts.last() +
                                               "\". The data graph samples at most 256 memory ranges"}));
}

// Records fed through the read-done handler reach the series once each; the pump takes at most
// 2000 records per pass, skips records older than a series' last point and keeps the largest gap.
TEST_F(DataGraphOnGraphElf, PumpTakesRecordsOnceInBoundedPasses)
{
    SamplingWindow w;
    CDataGraphSetupDataModel& model = *w->setupModel;
    Evaluated(*w, "g_ticks");
    CHSSBuffer::SetExpressionCalls(&kFirstWordCalls);
    ASSERT_EQ(model.GetAddressRanges().size(), 1);
    w->OnDeviceStartHSSDone(0, nullptr, 1000, 1);
    EXPECT_TRUE(w->readTimer->isActive());
    EXPECT_TRUE(w->updateTimer->isActive());
    ASSERT_EQ(w->hssBuffer.recordSize, 12u);

    std::vector<std::pair<U32, U32>> records;
    for (U32 i = 0; i < 2500; ++i)
        records.push_back({1000 + 100 * i + (i == 7 ? 250 : 0) + (i > 7 ? 250 : 0), i * 3});
    std::vector<U8> bytes = ProbeRecords(records);
    w->OnDeviceReadHSSDone(U32(bytes.size()), U32(bytes.size()), bytes.data());
    w->OnDeviceReadHSSDone(U32(bytes.size()), 0, bytes.data()); // an empty read adds nothing
    EXPECT_EQ(w->hssBuffer.GetCount(), 2500u);
    EXPECT_EQ(model.PumpSamples(), 2000);
    EXPECT_EQ(w->hssBuffer.GetFirstUnreadIndex(), 2000u);
    EXPECT_EQ(model.PumpSamples(), 500);
    EXPECT_EQ(model.PumpSamples(), 0);
    const CDataGraphSeries& item = model.GetSeries(0);
    ASSERT_EQ(item.GetPoints().size(), 2500);
    EXPECT_EQ(item.GetPoints().at(1).time, 100u);
    EXPECT_EQ(item.GetPoints().at(2499).value, 2499.0 * 3);
    EXPECT_EQ(model.largestGap, 350u);
    EXPECT_EQ(model.gapTime, 7u * 100 + 250);
    EXPECT_TRUE(w->GetStatusText().endsWith("Max delta: 350 us @ 950 us"))
        << w->GetStatusText().toStdString();

    // After the ring was emptied, an older record is not added; a newer one is.
    w->hssBuffer.Empty();
    bytes = ProbeRecords({{5, 1}, {5 + 300000, 2}});
    w->OnDeviceReadHSSDone(U32(bytes.size()), U32(bytes.size()), bytes.data());
    EXPECT_EQ(model.PumpSamples(), 1);
    EXPECT_EQ(item.GetPoints().size(), 2501);

    // A restart drops a read that was under way: its records are of the old sampling. Reads count
    // again once the device confirms the new start.
    w->RestartSampling();
    bytes = ProbeRecords({{400000, 7}});
    w->OnDeviceReadHSSDone(U32(bytes.size()), U32(bytes.size()), bytes.data());
    EXPECT_EQ(w->hssBuffer.GetCount(), 0u);
    w->OnDeviceStartHSSDone(0, nullptr, 1000, 1);
    w->OnDeviceReadHSSDone(U32(bytes.size()), U32(bytes.size()), bytes.data());
    EXPECT_EQ(w->hssBuffer.GetCount(), 1u);

    // Clear Data empties the ring and the series; the expressions stay.
    w->OnActionResetTriggered();
    EXPECT_EQ(w->hssBuffer.GetCount(), 0u);
    EXPECT_TRUE(model.GetSeries(0).GetPoints().isEmpty());
    EXPECT_EQ(model.largestGap, 0u);
    EXPECT_EQ(model.GetSeriesCount(), 1);
    InstallExpressionCalls();
}

// Reads that run past the ring's end and on after it wrapped: every record reaches the series once
// and in order, and the series drops its oldest points once the ring has forgotten them.
TEST_F(DataGraphOnGraphElf, RecordsReachTheSeriesOnceAcrossTheRingsWrap)
{
    SamplingWindow w;
    CDataGraphSetupDataModel& model = *w->setupModel;
    Evaluated(*w, "g_ticks");
    CHSSBuffer::SetExpressionCalls(&kFirstWordCalls);
    w->OnDeviceStartHSSDone(0, nullptr, 1000, 1);
    ASSERT_EQ(w->hssBuffer.recordSize, 12u);
    // A ring of 40,000 records (the area cut to whole records) wraps after few reads; it still
    // holds several times the series' drop count.
    ASSERT_EQ(w->hssBuffer.Resize(40000 * 12 + 5), 0);
    ASSERT_EQ(w->hssBuffer.GetCapacity(), 40000u * 12);
    const U64 capacity = w->hssBuffer.GetCapacity() / 12;
    // Chunks that do not divide the capacity, so one of them straddles the ring's end.
    constexpr U32 kChunk = 7999;
    // The ring wraps three times.
    const U32 total = U32(3 * capacity + 3 * kChunk / 2);
    U64 added = 0;
    for (U32 first = 0; first < total; first += kChunk) {
        std::vector<std::pair<U32, U32>> records;
        for (U32 i = first; i < std::min(total, first + kChunk); ++i)
            records.push_back({10 * i, i});
        const std::vector<U8> bytes = ProbeRecords(records);
        w->OnDeviceReadHSSDone(U32(bytes.size()), U32(bytes.size()), const_cast<U8*>(bytes.data()));
        while (const int n = model.PumpSamples())
            added += U64(n);
    }
    EXPECT_TRUE(w->hssBuffer.HasWrapped());
    EXPECT_EQ(added, total);
    const CDataGraphSeries& item = model.GetSeries(0);
    ASSERT_FALSE(item.GetPoints().isEmpty());
    EXPECT_LT(U64(item.GetPoints().size()), U64(total)) << "the oldest points were dropped";
    // What is left is one unbroken tail of the records: consecutive values, 10 us apart.
    const double firstValue = item.GetPoints().first().value;
    bool unbroken = true;
    for (qsizetype i = 0; i < item.GetPoints().size() && unbroken; ++i)
        unbroken = item.GetPoints()[i].value == firstValue + double(i) &&
                   item.GetPoints()[i].time == item.GetPoints().first().time + 10 * U64(i);
    EXPECT_TRUE(unbroken);
    EXPECT_EQ(item.GetPoints().last().value, double(total - 1));
    // The dropped points were older than the ring's oldest record, in blocks of the drop count.
    EXPECT_LE(item.GetPoints().first().time, w->GetRelativeTimestamp(0));
    EXPECT_EQ(U64(firstValue) % CDataGraphSeries::kDropCount, 0u);
    InstallExpressionCalls();
}

TEST(DataGraphCommands, AddAndClearAskThroughThePrompter)
{
    SamplingWindow w;
    CommandCatcher add(Action::CMD_WindowAdd);
    ScriptedPrompts().ExpectDialog("Add Symbol",
                                   {Answer::Type("g_ticks"), Answer::Press(QDialogButtonBox::Ok)});
    w->OnActionAddTriggered();
    ScriptedPrompts().ExpectDialog("Add Symbol", {Answer::Press(QDialogButtonBox::Cancel)});
    w->OnActionAddTriggered();
    EXPECT_EQ(add.triggered, 1);
    ASSERT_GE(add.args.size(), 2);
    EXPECT_EQ(add.args.at(1), "g_ticks");

    w->setupModel->AppendRow(CExpression("g_ticks"), nullptr);
    ScriptedPrompts().ExpectDialog("Remove All", {Answer::Press(QDialogButtonBox::No)});
    w->OnActionClearTriggered();
    EXPECT_EQ(w->setupModel->GetSeriesCount(), 1);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

} // namespace
