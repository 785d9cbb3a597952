// The system variables editor: one variable per row whatever the sort, the drop-down zone of a
// selection's value cell, typing in place, and exactly one Edit.SysVar per change.
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "expr/QtPrint.h"
#include "gui/source/CommandStubs.h"

#include "app/SysVar.h"
#include "gui/dialogs/SysVarsEditor.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "ui_SysVarsEditor.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace {

// The device's own words of the device-bound variables.
std::array<std::atomic<U32>, SYSVAR_FIRST_PREF> g_deviceWords;

const SYSVAR_DEVICE_BINDING kFakeDevice = {
    [] {},
    [](int id) { return g_deviceWords[id].load(); },
    [](int id, U32 value) { g_deviceWords[id].store(value); },
};

class SysVarsEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto& word : g_deviceWords)
            word.store(0);
        SYSVAR_SetDeviceBinding(&kFakeDevice);
        SYSVAR_ResetDefaults();
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_RESET_MODE), 2, false); // "Reset & Run"
        editor = std::make_unique<CSysVarsEditor>();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        table = editor->ui->tableWidget;
    }
    void TearDown() override
    {
        editor.reset();
        SYSVAR_SetDeviceBinding(nullptr);
        SYSVAR_ResetDefaults();
    }

    static CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }
    // "(none)" for a missing cell.
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QStringLiteral("(none)");
    }
    int RowOf(int id) const
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (Cell(row, CSysVarsEditor::COLUMN_NAME).trimmed() == QLatin1String(SYSVAR_GetInfo(id)->name))
                return row;
        return -1;
    }
    QTableWidgetItem* ValueCell(int id) const { return table->item(RowOf(id), CSysVarsEditor::COLUMN_VALUE); }
    // Every row shows the four texts of one and the same variable; every variable has a row.
    void ExpectOneVariablePerRow() const
    {
        ASSERT_EQ(table->rowCount(), SYSVAR_FIRST_PREF);
        QList<int> seen;
        for (int row = 0; row < table->rowCount(); ++row) {
            SCOPED_TRACE(row);
            const int id = editor->GetRowVariable(row);
            const SYSVAR_INFO* info = SYSVAR_GetInfo(id);
            ASSERT_NE(info, nullptr);
            seen << id;
            EXPECT_EQ(Cell(row, 0), QLatin1Char(' ') + QLatin1String(info->name));
            EXPECT_EQ(Cell(row, 1), QLatin1Char(' ') + SYSVAR_GetValueText(info));
            EXPECT_EQ(Cell(row, 2), QLatin1Char(' ') + SYSVAR_GetRangeText(info));
            EXPECT_EQ(Cell(row, 3), QLatin1Char(' ') + QLatin1String(info->description));
            bool complete = true;
            for (int column = 0; column < CSysVarsEditor::COLUMN_COUNT; ++column)
                complete = complete && table->item(row, column) != nullptr;
            if (!complete) continue;
            const bool selection = SYSVAR_IsSelection(info);
            EXPECT_EQ(table->item(row, 1)->data(Qt::UserRole).toBool(), selection);
            EXPECT_EQ(table->item(row, 1)->flags().testFlag(Qt::ItemIsEditable), !selection);
            for (int column : {0, 2, 3}) {
                EXPECT_FALSE(table->item(row, column)->data(Qt::UserRole).toBool());
                EXPECT_FALSE(table->item(row, column)->flags().testFlag(Qt::ItemIsEditable));
            }
        }
        std::sort(seen.begin(), seen.end());
        for (int id = 0; id < SYSVAR_FIRST_PREF; ++id)
            EXPECT_EQ(seen.value(id), id);
    }
    // Types into the value cell's editor and commits with Return.
    void Type(int id, const QString& text)
    {
        QTableWidgetItem* cell = ValueCell(id);
        table->editItem(cell);
        QLineEdit* lineEdit = nullptr;
        for (QLineEdit* each : table->viewport()->findChildren<QLineEdit*>())
            if (each->isVisible()) lineEdit = each;
        ASSERT_NE(lineEdit, nullptr);
        lineEdit->selectAll();
        QTest::keyClicks(lineEdit, text);
        QTest::keyClick(lineEdit, Qt::Key_Return);
        // The delegate commits through a queued call; then the closed editor goes.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A press at the horizontal offset from the value cell's last pixel column, vertically centred.
    void PressValueCell(int id, int fromRight, Qt::MouseButton button)
    {
        const QRect cell = table->visualItemRect(ValueCell(id));
        QTest::mouseClick(table->viewport(), button, {}, QPoint(cell.right() + fromRight, cell.center().y()));
    }

    std::unique_ptr<CSysVarsEditor> editor;
    QTableWidget* table = nullptr;
    CCommandStubs stubs{{{Action::CMD_EditSysVar, "Edit.SysVar"}}};
};

TEST_F(SysVarsEditorTest, RowsSortedByNameEachHoldingOneVariable)
{
    ExpectOneVariablePerRow();
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << Cell(row, 0);
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(Cell(RowOf(VAR_RESET_MODE), 1), " Reset & Run");
    EXPECT_TRUE(table->isColumnHidden(CSysVarsEditor::COLUMN_RANGE));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), CSysVarsEditor::COLUMN_NAME);
    EXPECT_EQ(editor->windowTitle(), "System Variables");
    EXPECT_TRUE(stubs.ran.isEmpty());
}

TEST_F(SysVarsEditorTest, OnlyALeftPressInTheDropDownZoneOpensTheMenu)
{
    const QColor highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK);
    const struct
    {
        int fromRight;
        Qt::MouseButton button;
        bool menu;
    } presses[] = {
        {-20, Qt::LeftButton, true},    {-1, Qt::LeftButton, true}, {-10, Qt::LeftButton, true},
        {-21, Qt::LeftButton, false},   {0, Qt::LeftButton, false}, {-10, Qt::RightButton, false},
        {-10, Qt::MiddleButton, false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.fromRight);
        SCOPED_TRACE(int(p.button));
        if (p.menu) Script().ExpectMenu(QString()); // dismissed
        Script().lastMenuEntries.clear();
        PressValueCell(VAR_RESET_MODE, p.fromRight, p.button);
        EXPECT_EQ(Script().PendingCount(), 0);
        EXPECT_EQ(Script().lastMenuEntries.isEmpty(), !p.menu);
        // The row is highlighted either way, the others not.
        const int row = RowOf(VAR_RESET_MODE);
        for (int r = 0; r < table->rowCount(); ++r)
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(table->item(r, column)->background().color(),
                          r == row ? highlight : editor->palette().color(QPalette::Base));
        EXPECT_EQ(table->item(row, 1)->icon().cacheKey(),
                  Gui::GetIcon(QStringLiteral("menu-indicator-small-white.png")).cacheKey());
    }
    // A typed variable opens none; a press on empty space only forgets the clicked item.
    PressValueCell(VAR_TIF_SCAN_CHAIN_LEN, -10, Qt::LeftButton);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(2, table->viewport()->height() - 2));
    EXPECT_TRUE(stubs.ran.isEmpty());
    EXPECT_EQ(Cell(RowOf(VAR_RESET_MODE), 1), " Reset & Run");
}

TEST_F(SysVarsEditorTest, MenuChoiceWritesTheCellAndRunsOneCommand)
{
    Script().ExpectMenu(QStringLiteral("Reset & Halt"));
    PressValueCell(VAR_RESET_MODE, -10, Qt::LeftButton);
    // A plain ampersand in the menu: the entries were doubled, which shows as one.
    EXPECT_EQ(Script().lastMenuEntries,
              (QStringList{"Reset & Halt", "Reset & Break At Symbol", "Reset & Run"}));
    EXPECT_EQ(Cell(RowOf(VAR_RESET_MODE), 1), " Reset & Halt");
    EXPECT_EQ(ValueCell(VAR_RESET_MODE)->foreground().color(),
              editor->palette().color(QPalette::HighlightedText));
    U32 value = 99;
    SYSVAR_GetValue(SYSVAR_GetInfo(VAR_RESET_MODE), &value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(stubs.ran, QStringList{"Edit.SysVar VAR_RESET_MODE,Reset & Halt"});

    // A device-bound selection reaches the device's word.
    stubs.ran.clear();
    Script().ExpectMenu(QStringLiteral("4 MHz"));
    PressValueCell(VAR_TIF_SPEED, -1, Qt::LeftButton);
    EXPECT_EQ(g_deviceWords[VAR_TIF_SPEED].load(), 4000000u);
    EXPECT_EQ(stubs.ran, QStringList{"Edit.SysVar VAR_TIF_SPEED,4 MHz"});
}

TEST_F(SysVarsEditorTest, TypedValuesAreReformattedAndRefusedOnesRevert)
{
    const struct
    {
        const char* typed;
        const char* shown;
        U32 word;
    } steps[] = {
        {"0x10", " 16", 16},     {"\"7\"", " 7", 7},
        {"many", " 7", 7},       // refused: the value stays and is sent again
        {"2000000000", " 7", 7}, // out of range
        {"  42  ", " 42", 42},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        stubs.ran.clear();
        Type(VAR_TIF_SCAN_CHAIN_LEN, QLatin1String(s.typed));
        EXPECT_EQ(Cell(RowOf(VAR_TIF_SCAN_CHAIN_LEN), 1), s.shown);
        EXPECT_EQ(g_deviceWords[VAR_TIF_SCAN_CHAIN_LEN].load(), s.word);
        EXPECT_EQ(stubs.ran, QStringList{"Edit.SysVar VAR_TIF_SCAN_CHAIN_LEN," + QString(s.shown).trimmed()});
    }
    stubs.ran.clear();
    Type(VAR_BREAK_AT_THIS_SYMBOL, QStringLiteral("main"));
    EXPECT_EQ(Cell(RowOf(VAR_BREAK_AT_THIS_SYMBOL), 1), " main");
    EXPECT_EQ(stubs.ran, QStringList{"Edit.SysVar VAR_BREAK_AT_THIS_SYMBOL,main"});
    // A written text applies as typed; its colour is no change of its own.
    stubs.ran.clear();
    editor->SetValueText(RowOf(VAR_SWO_SPEED), QStringLiteral("x"), Qt::red);
    EXPECT_EQ(stubs.ran.size(), 1);
    EXPECT_EQ(ValueCell(VAR_SWO_SPEED)->foreground().color(), QColor(Qt::red));
}

TEST_F(SysVarsEditorTest, EditsReachTheirVariableAfterSortingByAnotherColumn)
{
    table->sortByColumn(CSysVarsEditor::COLUMN_DESCRIPTION, Qt::DescendingOrder);
    ExpectOneVariablePerRow();
    // The row numbers are no longer the variables': the rows are matched by name.
    EXPECT_NE(editor->GetRowVariable(RowOf(VAR_TIF_SCAN_CHAIN_LEN)), RowOf(VAR_TIF_SCAN_CHAIN_LEN));
    Type(VAR_TIF_SCAN_CHAIN_LEN, QStringLiteral("3"));
    Script().ExpectMenu(QStringLiteral("Word"));
    PressValueCell(VAR_ACCESS_WIDTH, -5, Qt::LeftButton);
    EXPECT_EQ(stubs.ran,
              (QStringList{"Edit.SysVar VAR_TIF_SCAN_CHAIN_LEN,3", "Edit.SysVar VAR_ACCESS_WIDTH,Word"}));
    EXPECT_EQ(g_deviceWords[VAR_TIF_SCAN_CHAIN_LEN].load(), 3u);
    U32 width = 0;
    SYSVAR_GetValue(SYSVAR_GetInfo(VAR_ACCESS_WIDTH), &width);
    EXPECT_EQ(width, 4u);
    ExpectOneVariablePerRow();
    // Filled again while sorted by a column set before the row's last cell, each row still holds
    // one variable.
    table->sortByColumn(CSysVarsEditor::COLUMN_NAME, Qt::DescendingOrder);
    editor->FillTable();
    ExpectOneVariablePerRow();
    EXPECT_EQ(Cell(0, CSysVarsEditor::COLUMN_NAME), " VAR_VERIFY_DOWNLOAD");
    // Sorted by value, a changed value moves its row, and the edit still lands on its variable.
    table->sortByColumn(CSysVarsEditor::COLUMN_VALUE, Qt::AscendingOrder);
    stubs.ran.clear();
    Type(VAR_SWO_SPEED, QStringLiteral("9999999"));
    EXPECT_EQ(stubs.ran.size(), 1);
    EXPECT_TRUE(stubs.ran.value(0).startsWith("Edit.SysVar VAR_SWO_SPEED,"))
        << stubs.ran.value(0).toStdString();
    ExpectOneVariablePerRow();
}

} // namespace
