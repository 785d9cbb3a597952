// The target device selection dialog over the probe layer's real device database: the offered
// rows, the wildcard filters of the filter row, sorting, choosing by mouse and keys, the settings
// fragment it reads and writes, and how often it asks the database.
#include "gui/dialogs/DeviceSelectionDialog.h"
#include "../framework/ModelCheck.h"
#include "DeviceTableSupport.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/DeviceTestSupport.h"
#include "gui/dialogs/DeviceDataModel.h"
#include "gui/dialogs/DeviceDataProxyModel.h"
#include "gui/dialogs/DeviceFamilies.h"
#include "gui/dialogs/DeviceItemDelegate.h"
#include "probe/DeviceDatabase.h"
#include "probe/Probe.h"
#include "probe/TarvoApi.h"
#include "ui_DeviceSelectionDialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Names = QSet<QString>;

// The database entries whose core the dialog accepts, in database order.
QStringList OfferedNames()
{
    // The expected list comes straight from the database and not from the dialog, so the tests
    // compare two separate paths. A device added to the database moves the expected rows and
    // counts along with it.
    QStringList names;
    for (int i = 0; i < CDeviceDatabase::Count(); ++i) {
        // Get is dereferenced without a null test, which relies on i staying below Count().
        const TARVO_DEVICE_ENTRY* entry = CDeviceDatabase::Get(i);
        if (std::ranges::find(DeviceFamilies::kAcceptedCores, entry->coreId) !=
            std::end(DeviceFamilies::kAcceptedCores))
            names << QString::fromUtf8(entry->sName);
    }
    return names;
}

// Sends a text command to the probe library and fails with the library's own message when the
// result is not 0. ASSERT_EQ leaves this helper only, so a test goes on after a refused command.
void ProbeCommand(const char* command)
{
    char error[256] = "";
    ASSERT_EQ(TARVOARM_ExecCommand(command, error, int(sizeof(error))), 0) << error;
}

// Gives each test a fresh, still empty dialog. The model, proxy and table pointers belong to that
// dialog, so a test that replaces it must fetch the pointers it goes on using.
class DeviceSelection : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        dialog = std::make_unique<CDeviceSelectionDialog>();
        model = dialog->GetModel();
        proxy = dialog->GetProxyModel();
        table = dialog->ui->tableView;
    }

    // The device names of the table's rows below the filter row, in view order.
    QStringList ShownNames() const
    {
        // Reads through the proxy, so the list reflects the filters and the sort order in force at
        // the moment of the call.
        QStringList names;
        for (int row = 1; row < proxy->rowCount(); ++row)
            names << proxy->index(row, CDeviceDataModel::COL_DEVICE).data().toString();
        return names;
    }
    // A set loses order and repeated names. Tests that compare sets therefore check the row count
    // as well, or do not care about the order.
    Names ShownSet() const
    {
        const QStringList names = ShownNames();
        return Names(names.begin(), names.end());
    }
    // Translates a row as the user sees it into the row of the unsorted, unfiltered model; source
    // row 0 is the filter row.
    int SourceRowOf(int viewRow) const { return proxy->mapToSource(proxy->index(viewRow, 0)).row(); }
    // A name the table does not show gives row -1 and so an invalid index, whose data reads as
    // empty text. The index describes the current order, so take it again after sorting or
    // filtering.
    QModelIndex ViewIndexOf(const QString& name, int column = CDeviceDataModel::COL_DEVICE) const
    {
        return proxy->index(DeviceTableRow(table, name), column);
    }

    std::unique_ptr<CDeviceSelectionDialog> dialog;
    CDeviceDataModel* model = nullptr;
    CDeviceDataProxyModel* proxy = nullptr;
    QTableView* table = nullptr;
};

TEST_F(DeviceSelection, OffersTheDevicesWithAcceptedCoresInDatabaseOrder)
{
    // Both checkers are attached before the model is filled and live to the end of the test, so
    // the filling, the filtering, the sorting and the reset below all happen while they watch.
    CModelCheck modelCheck(model);
    CModelCheck proxyCheck(proxy);
    dialog->OfferDatabaseDevices();
    const QStringList offered = OfferedNames();
    // Every device but the nameless placeholder has an accepted core.
    EXPECT_EQ(offered.size(), CDeviceDatabase::Count() - 1);
    // The model holds the filter row in addition to the devices, hence the one extra row here and
    // in the other row counts.
    EXPECT_EQ(model->rowCount(), offered.size() + 1);
    EXPECT_EQ(ShownNames(), offered);
    EXPECT_EQ(proxy->headerData(4, Qt::Horizontal).toString(), "Flash Size");

    // This index is taken once and used again after SelectDevice, which works because choosing a
    // device neither sorts nor filters.
    const QModelIndex stm = ViewIndexOf("STM32F407VG");
    const auto cell = [&](int column, int role = Qt::DisplayRole) {
        return stm.siblingAtColumn(column).data(role);
    };
    EXPECT_EQ(cell(CDeviceDataModel::COL_MANUFACTURER).toString(), "ST");
    EXPECT_EQ(cell(CDeviceDataModel::COL_CORE).toString(), "Cortex-M4F");
    EXPECT_EQ(cell(CDeviceDataModel::COL_NUM_CORES).toInt(), 1);
    EXPECT_EQ(cell(CDeviceDataModel::COL_FLASH_SIZE).toString(), "1 MB");
    EXPECT_EQ(cell(CDeviceDataModel::COL_RAM_SIZE).toString(), "128 KB");
    EXPECT_EQ(cell(CDeviceDataModel::COL_DEVICE, Qt::ToolTipRole).toString(), "STM32F407VG");
    // No device is chosen yet, so the cell has no background of its own. The same cell is read
    // again after SelectDevice, when the choice has coloured it.
    EXPECT_FALSE(cell(CDeviceDataModel::COL_DEVICE, Qt::BackgroundRole).isValid());
    EXPECT_EQ(proxy->index(0, 1).data().toString(), "*");
    EXPECT_EQ(proxy->index(0, 1).data(Qt::ToolTipRole).toString(), "");
    EXPECT_TRUE(proxy->flags(proxy->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(proxy->flags(stm) & Qt::ItemIsEditable);

    // SelectDevice takes the database index, not a table row. The highlight, the label and the
    // table's current row must all follow from this one call.
    dialog->SelectDevice(CDeviceDatabase::FindIndex("STM32F407VG"));
    EXPECT_EQ(cell(CDeviceDataModel::COL_DEVICE, Qt::BackgroundRole).value<QColor>(), QColor(26, 36, 106));
    EXPECT_EQ(dialog->ui->labelSelectedDevice->text(), "STM32F407VG");
    EXPECT_EQ(table->currentIndex().row(), stm.row());

    // The fragment carries the names as they are: none needs escaping.
    for (const QString& name : offered) {
        // These are the five characters XML would need as entities. A database name that contains
        // one fails here, before it can upset the settings fragment.
        for (QChar c : {u'&', u'<', u'>', u'"', u'\''})
            EXPECT_FALSE(name.contains(c)) << name.toStdString();
    }

    // Filtering and sorting under the checkers.
    proxy->SetFilterText(CDeviceDataModel::COL_DEVICE, "STM*");
    // The sort runs on a filtered table, and the filter is lifted while the sort is active, so
    // rows come back into a sorted view and not just at the end. The reset then leaves the filter
    // row alone.
    table->sortByColumn(CDeviceDataModel::COL_DEVICE, Qt::DescendingOrder);
    proxy->SetFilterText(CDeviceDataModel::COL_DEVICE, "");
    model->Reset();
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(DeviceSelection, FiltersMatchWildcardsIgnoringCase)
{
    dialog->OfferDatabaseDevices();
    const int all = int(OfferedNames().size());
    // A leading star ties the filter to the end of the text, so "*M4" takes Cortex-M4 but not
    // Cortex-M4F. A trailing star ties it to the start, and a filter without a star, such as
    // "texas", matches anywhere in the text.
    const struct
    {
        int column;
        QString filter;
        Names expected; // empty: every device
        // Counts devices without the filter row. It is needed because an empty set skips the
        // comparison of names: "a*c" expects 0 devices and "*" expects all of them, and both leave
        // the set empty.
        int count;
    } cases[] = {
        {CDeviceDataModel::COL_CORE, "*M4", {"Cortex-M4"}, 1},
        {CDeviceDataModel::COL_CORE,
         "*m4f",
         {"Cortex-M4F", "STM32F407VG", "nRF52832_xxAA", "MPS2-AN386", "STM32F405RG"},
         5},
        {CDeviceDataModel::COL_DEVICE,
         "STM*",
         {"STM32F030F4", "STM32F103C8", "STM32F407VG", "STM32F205RG", "STM32F405RG", "STM32F100RB"},
         6},
        {CDeviceDataModel::COL_DEVICE, "stm32f4*", {"STM32F407VG", "STM32F405RG"}, 2},
        {CDeviceDataModel::COL_DEVICE, "a*c", {}, 0},
        {CDeviceDataModel::COL_MANUFACTURER, "texas", {"LM3S6965", "LM3S811"}, 2},
        {CDeviceDataModel::COL_FLASH_SIZE, "4 MB", {"MPS2-AN385", "MPS2-AN386"}, 2},
        {CDeviceDataModel::COL_DEVICE, "", {}, all},
        {CDeviceDataModel::COL_DEVICE, "*", {}, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        proxy->SetFilterText(c.column, c.filter);
        // An empty filter is stored as "*", so the cell in the filter row never goes blank after
        // SetFilterText. The next check reads the same text through the proxy, as the table shows
        // it.
        EXPECT_EQ(model->GetFilterText(c.column), c.filter.isEmpty() ? "*" : c.filter);
        EXPECT_EQ(proxy->index(0, c.column).data().toString(), model->GetFilterText(c.column));
        EXPECT_EQ(proxy->rowCount(), c.count + 1);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(ShownSet(), c.expected);
        }
        // Filters of different columns add up, so each case takes its own away before the next one
        // starts.
        proxy->SetFilterText(c.column, "*");
    }
    // Filters of several columns all apply.
    proxy->SetFilterText(CDeviceDataModel::COL_MANUFACTURER, "st*");
    // The manufacturer filter alone would keep the Cortex-M4F parts STM32F407VG and STM32F405RG;
    // the core filter removes them and leaves three devices.
    proxy->SetFilterText(CDeviceDataModel::COL_CORE, "*M3");
    EXPECT_EQ(ShownSet(), Names({"STM32F103C8", "STM32F205RG", "STM32F100RB"}));

    // The matching function on its own, without model or database. A star between other characters
    // is an ordinary character: "B*C" is found inside "ab*cd", while "a*c" does not match "abc".
    const struct
    {
        const char* value;
        const char* filter;
        bool match;
    } words[] = {
        {"Cortex-M4", "*m4", true}, {"Cortex-M4F", "*M4", false}, {"STM32F407VG", "stm*", true},
        {"xSTM32", "STM*", false},  {"ab*cd", "B*C", true},       {"abc", "a*c", false},
        {"abc", "*", true},         {"Nordic", "RDI", true},      {"", "x", false},
    };
    for (const auto& w : words)
        EXPECT_EQ(MatchWildcard(w.value, w.filter), w.match) << w.value << " / " << w.filter;
}

TEST_F(DeviceSelection, TypedFiltersApplyAfterThePause)
{
    dialog->OfferDatabaseDevices();
    // A Qt item view opens the editor of a new current cell while it is visible, so the dialog has
    // to be shown before the filter cell becomes current.
    dialog->show();
    const int all = proxy->rowCount();
    // The count includes the filter row. With three rows or fewer from the start, the later wait
    // for exactly three rows would prove nothing.
    ASSERT_GT(all, 3);

    const QModelIndex deviceFilter = proxy->index(0, CDeviceDataModel::COL_DEVICE);
    table->setCurrentIndex(deviceFilter); // every edit trigger is on: the editor opens
    // indexWidget returns the open editor of the cell. The cast gives null both when no editor
    // opened and when it is another kind of widget, and the assertion stops the test before the
    // pointer is used.
    auto* edit = qobject_cast<QLineEdit*>(table->indexWidget(deviceFilter));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(CDeviceItemDelegate::GetFilterColumn(), CDeviceDataModel::COL_DEVICE);
    // The cell starts with "*"; selecting it makes the typed text replace the star instead of
    // joining it.
    edit->selectAll();
    QTest::keyClicks(edit, "stm32f4*");
    EXPECT_EQ(proxy->rowCount(), all) << "filtered before the pause";
    // Waiting runs the event loop, which lets the delayed filter fire. Three rows are the filter
    // row, STM32F407VG and STM32F405RG; the ten seconds are an upper limit and not the length of
    // the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 3; }, 10000)) << proxy->rowCount();
    // Return filters at once and keeps the dialog open.
    edit->selectAll();
    // This filter finds the same two devices as the one before, so the row count could not show
    // that it was applied. The test reads the stored filter text instead.
    QTest::keyClicks(edit, "stm32f40*");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(model->GetFilterText(CDeviceDataModel::COL_DEVICE), "stm32f40*");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    // A close that was merely queued by Return would take effect in this round of events, so
    // visibility is checked both before and after it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // An emptied cell lets every device through again.
    edit->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == all; }, 10000));

    // The core column offers the distinct core names of the offered devices.
    const QModelIndex coreFilter = proxy->index(0, CDeviceDataModel::COL_CORE);
    // Making another filter cell current opens that column's editor, which for the core column is
    // a combo box and not a line edit.
    table->setCurrentIndex(coreFilter);
    auto* box = qobject_cast<QComboBox*>(table->indexWidget(coreFilter));
    ASSERT_NE(box, nullptr);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items, QStringList({"*", "Cortex-M0", "Cortex-M3", "Cortex-M4", "Cortex-M4F"}));
    EXPECT_EQ(box->currentText(), "*");
    box->setCurrentIndex(int(items.indexOf("Cortex-M4F")));
    // Six rows are the filter row and the five Cortex-M4F devices that the wildcard test lists by
    // name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 6; }, 10000)) << proxy->rowCount();
    EXPECT_EQ(model->GetFilterText(CDeviceDataModel::COL_CORE), "Cortex-M4F");
}

TEST_F(DeviceSelection, SortingKeepsTheFilterRowOnTop)
{
    dialog->OfferDatabaseDevices();
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (int column : {int(CDeviceDataModel::COL_DEVICE), int(CDeviceDataModel::COL_MANUFACTURER)}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            table->sortByColumn(column, order);
            // Descending order is the telling case: "*" sorts before letters and would sink to the
            // bottom if the filter row took part in the sort.
            EXPECT_EQ(SourceRowOf(0), 0);
            QStringList texts;
            for (int row = 1; row < proxy->rowCount(); ++row)
                texts << proxy->index(row, column).data().toString();
            QStringList sorted = texts;
            // QString compares by character code, so capitals come before small letters:
            // STM32F407VG stands before nRF52832_xxAA in ascending order. The proxy must sort by
            // the same rule. Devices that share a manufacturer have equal texts, so their order
            // among themselves is not checked.
            std::stable_sort(sorted.begin(), sorted.end(), [order](const QString& a, const QString& b) {
                return order == Qt::AscendingOrder ? a < b : b < a;
            });
            EXPECT_EQ(texts, sorted);
        }
    }
}

TEST_F(DeviceSelection, MouseOnTheFilterRowKeepsTheChoiceAndKeysChoose)
{
    QString xml;
    DEVICE_SELECTION choice;
    // The script is queued first because ShowDeviceSelectionDialog does not return until the
    // dialog is closed.
    ScriptedPrompts().ExpectDialog(
        "Target Device Settings",
        {Answer::Inspect([](QDialog* shown) {
             auto* d = static_cast<CDeviceSelectionDialog*>(shown);
             QTableView* view = d->ui->tableView;
             CDeviceDataModel* m = d->GetModel();
             // Asks the model anew at each use, so the checks see the choice as it stands after
             // the latest click or key.
             const auto selectedName = [&] { return m->GetDeviceName(m->GetSelectedDevice()); };
             EXPECT_EQ(selectedName(), "LPC1768");
             EXPECT_EQ(d->ui->labelSelectedDevice->text(), "LPC1768");

             const QModelIndex filterCell = view->model()->index(0, CDeviceDataModel::COL_DEVICE);
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(filterCell).center());
             // The current cell and the chosen device are two different things: the click moves
             // the current cell to the filter row, and LPC1768 stays chosen.
             EXPECT_EQ(view->currentIndex().row(), 0);
             EXPECT_EQ(selectedName(), "LPC1768");

             ClickDevice("STM32F103C8")(shown);
             EXPECT_EQ(selectedName(), "STM32F103C8");
             // A second press on the current row, then the keys.
             ClickDevice("STM32F103C8")(shown);
             // The table is unsorted here, so Down leads to the next device in database order,
             // STM32F407VG, and Up leads back to STM32F103C8, which is the device OK returns.
             QTest::keyClick(view, Qt::Key_Down);
             EXPECT_EQ(selectedName(), "STM32F407VG");
             EXPECT_EQ(d->ui->labelSelectedDevice->text(), "STM32F407VG");
             QTest::keyClick(view, Qt::Key_Up);
             EXPECT_EQ(selectedName(), "STM32F103C8");
         }),
         Answer::Press(QDialogButtonBox::Ok)});
    choice = ShowDeviceSelectionDialog(xml, false, "LPC1768");
    EXPECT_TRUE(choice.accepted);
    EXPECT_EQ(choice.deviceName, "STM32F103C8");
    EXPECT_EQ(choice.deviceIndex, U32(CDeviceDatabase::FindIndex("STM32F103C8")));

    // A double click on the filter row only edits; on a device row it accepts that device.
    ScriptedPrompts().ExpectDialog("Target Device Settings", {[](QDialog* shown) {
                                       auto* view = shown->findChild<QTableView*>("tableView");
                                       const QPoint filter =
                                           view->visualRect(view->model()->index(0, 1)).center();
                                       // A plain click comes first so that the filter cell is
                                       // already current when the double click arrives.
                                       QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, filter);
                                       QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, filter);
                                       EXPECT_TRUE(shown->isVisible());
                                       const QModelIndex index =
                                           view->model()->index(DeviceTableRow(view, "LM3S811"), 1);
                                       // Scrolling must come before visualRect, since the
                                       // rectangle of a row outside the visible part lies outside
                                       // the viewport and a click there would miss it.
                                       view->scrollTo(index);
                                       const QPoint at = view->visualRect(index).center();
                                       QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                                       QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                                   }});
    // Neither the text nor the name argument proposes a device this time, so the name returned can
    // come only from the double click. The script presses no button either.
    choice = ShowDeviceSelectionDialog(xml, false, QString());
    EXPECT_TRUE(choice.accepted);
    EXPECT_EQ(choice.deviceName, "LM3S811");
}

TEST(DeviceSelectionSizes, FormatMemorySize)
{
    // Sizes are cut off and not rounded: 1572864 bytes are one and a half megabytes and read "1
    // MB". The change of unit comes at 1000 KB: 1023999 bytes are still "999 KB", while 1024000
    // bytes, exactly 1000 KB, already read "1 MB".
    const struct
    {
        I32 bytes;
        const char* text;
    } cases[] = {
        {1048576, "1 MB"}, {1572864, "1 MB"},   {524288, "512 KB"}, {1023, "0 KB"},
        {0, "0 KB"},       {1023999, "999 KB"}, {1024000, "1 MB"},  {4 * 1048576, "4 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMemorySize(c.bytes), c.text) << c.bytes;
}

TEST_F(DeviceSelection, EachOpeningReadsEveryRecordOnce)
{
    const int count = device->GetNumDevices();
    ASSERT_EQ(count, CDeviceDatabase::Count());
    // The second round shows that a new dialog reads the records again, and reads them no more
    // often than the first one did.
    for (int opening = 0; opening < 2; ++opening) {
        QString xml = "<TargetDevice><DeviceName>\"STM32F407VG\"</DeviceName></TargetDevice>";
        // The counter runs on from earlier calls, so the test compares the difference. Records of
        // devices that are not offered count too, because the core is known only after reading.
        const U32 before = CProbe::Get().GetDeviceInfoCallCount();
        ScriptedPrompts().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Cancel)});
        // The text and the argument name two different devices, so looking up both must not cost
        // further reads. Cancel must leave the text as it was.
        const DEVICE_SELECTION choice = ShowDeviceSelectionDialog(xml, false, "LPC1768");
        EXPECT_EQ(CProbe::Get().GetDeviceInfoCallCount() - before, U32(count));
        EXPECT_FALSE(choice.accepted);
        EXPECT_EQ(xml, "<TargetDevice><DeviceName>\"STM32F407VG\"</DeviceName></TargetDevice>");
    }
}

TEST_F(DeviceSelection, SettingsFragmentInAndOut)
{
    const struct
    {
        const char* name;
        QString xml;
        // Counts only when the text is empty. The LPC1768 case with apostrophes passes true and
        // has no Endian element, yet the result is little endian; with an empty text the same
        // argument comes through as true.
        bool bigEndian;
        // A name given here beats the one in the text; an empty one leaves the decision to the
        // text.
        const char* deviceName;
        const char* chosen;
        // The text may hold a core index that the device has no item for. LM3S811 with index 0x1
        // ends up with -1, in the result and in the printed fragment.
        I32 core;
        bool big;
        // The fragment replaces the whole text, so an enclosing TarvoSettings element is gone
        // afterwards. Numbers are read as hexadecimal or decimal and written as decimal: 0x1 comes
        // back as 1.
        QString xmlAfter;
    } cases[] = {
        {"hexadecimal numbers",
         "<TarvoSettings>\n\t<TargetDevice>\n\t\t<CoreIndex>0x0</CoreIndex>\n\t\t<Endian>0x1</Endian>\n"
         "\t\t<DeviceName>\"STM32F103C8\"</DeviceName>\n\t</TargetDevice>\n</TarvoSettings>\n",
         false, "", "STM32F103C8", 0, true,
         "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n<DeviceName>\"STM32F103C8\"</"
         "DeviceName>\n"
         "</TargetDevice>"},
        {"missing Endian, apostrophes", "<TargetDevice><DeviceName> 'LPC1768' </DeviceName></TargetDevice>",
         true, "", "LPC1768", 0, false,
         "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"LPC1768\"</"
         "DeviceName>\n"
         "</TargetDevice>"},
        {"core index without item", "<CoreIndex> 0x1 </CoreIndex><DeviceName>LM3S811</DeviceName>", false, "",
         "LM3S811", -1, false,
         "<TargetDevice>\n<CoreIndex>-1</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"LM3S811\"</"
         "DeviceName>\n"
         "</TargetDevice>"},
        {"the name wins", "<DeviceName>\"STM32F103C8\"</DeviceName>", false, "LPC1768", "LPC1768", 0, false,
         "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"LPC1768\"</"
         "DeviceName>\n"
         "</TargetDevice>"},
        {"empty text stays empty", "", true, "LPC1768", "LPC1768", 0, true, ""},
        {"unknown device", "<DeviceName>\"STM32F999\"</DeviceName>", false, "", "", 0, false,
         "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"\"</DeviceName>\n"
         "</TargetDevice>"},
        {"end tag before start tag", "</DeviceName><DeviceName>\"LPC1768\"", false, "", "", 0, false,
         "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"\"</DeviceName>\n"
         "</TargetDevice>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog function writes into its text argument, so it gets a copy and the case keeps
        // its input.
        QString xml = c.xml;
        // OK is pressed without touching anything, so the result shows purely what was read from
        // the text and the arguments.
        ScriptedPrompts().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Ok)});
        const DEVICE_SELECTION choice = ShowDeviceSelectionDialog(xml, c.bigEndian, c.deviceName);
        EXPECT_TRUE(choice.accepted);
        EXPECT_EQ(choice.deviceName, c.chosen);
        const int index = CDeviceDatabase::FindIndex(c.chosen);
        // Entry 0 is the nameless placeholder, so an index of 0 means no device just as -1 does,
        // and both are reported as 0xFFFFFFFF.
        EXPECT_EQ(choice.deviceIndex, index > 0 ? U32(index) : 0xFFFFFFFFu);
        EXPECT_EQ(choice.coreIndex, c.core);
        EXPECT_EQ(choice.bigEndian, c.big);
        EXPECT_EQ(xml, c.xmlAfter);
    }
}

TEST_F(DeviceSelection, NamelessAndFailedRecordsReadEmpty)
{
    // The records are read while the dialog is being filled, so the command has to go out before
    // OfferDatabaseDevices.
    ProbeCommand("Test.NamelessDevice");
    dialog->OfferDatabaseDevices();
    // Device 1 came without a name; the placeholder has none either. Neither is found by name.
    EXPECT_EQ(model->GetDeviceName(0), "");
    EXPECT_EQ(model->GetDeviceName(1), "");
    // Device 1 still has an accepted core, so it keeps its place as the first device below the
    // filter row and merely shows an empty name.
    EXPECT_EQ(proxy->index(1, CDeviceDataModel::COL_DEVICE).data().toString(), "");
    EXPECT_EQ(model->FindDeviceByName(""), -1);
    EXPECT_EQ(model->rowCount(), OfferedNames().size() + 1);

    // A failed call leaves a zeroed record: core 0 lies in no family, so the device is not offered.
    ProbeCommand("Test.FailNext DEVICE_GetInfo 2");
    // The model pointer is fetched again because the old dialog is destroyed here. The proxy and
    // table pointers still refer to the old one and are not used below.
    dialog = std::make_unique<CDeviceSelectionDialog>();
    model = dialog->GetModel();
    dialog->OfferDatabaseDevices();
    EXPECT_EQ(model->GetCoreCode(1), 0u);
    EXPECT_EQ(model->GetCoreFamily(1), -1);
    // The database entry itself is intact, so OfferedNames still counts device 1. One device fewer
    // plus the filter row gives exactly that number.
    EXPECT_EQ(model->rowCount(), OfferedNames().size());
    // GetRow turns a database index into a model row and answers -1 for a device that is not
    // offered.
    EXPECT_EQ(model->GetRow(1), -1);
}

} // namespace
