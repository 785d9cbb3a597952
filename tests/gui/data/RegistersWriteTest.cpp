// The register write path without a target: edit texts read as numbers, write rules merging a
// field into its register, write constraints with their console line, and an edited cell turned
// into the target command with its "0x" texts.
#include "GuiTest.h"
#include "RegistersSupport.h"
#include "app/ConsoleLines.h"
#include "app/TypeNames.h"
#include "device/DeviceTestSupport.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/RegistersDataModel.h"
#include "gui/framework/ModelCheck.h"
#include "script/ActionTestWindow.h"

#include <QTemporaryDir>

#include <memory>

namespace {

using namespace Action;

// Take hands over the gathered lines and leaves none behind. The case loops below rely on that,
// since a line left over from one case would be counted against the next.
QStringList TakeConsoleTexts()
{
    QStringList texts;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        texts << line.text;
    return texts;
}

// ParseEditValue chooses its reading by the item's type: BT_UINT takes binary, hex, octal and
// decimal texts, BT_FLOAT gives the bit pattern of a 32-bit float (1.5 becomes 0x3FC00000), and
// BT_INT or a null item is refused. A refusal is -1.
TEST(RegisterEditText, ReadsAsTheItemsType)
{
    RegItem number;
    number.type = BT_UINT;
    RegItem real;
    real.type = BT_FLOAT;
    RegItem other;
    other.type = BT_INT;
    // The text itself selects the base. "0x" means hex at either end, so "1F0x" is 31. A leading
    // zero means octal, so "017" is 1 * 8 + 7 = 15 and "089" is refused, 8 being no octal digit.
    // b' may recur between binary digits, and the space U+2008 between decimal digits is skipped.
    const struct
    {
        const RegItem* item;
        const char16_t* text;
        // 64 bits keep the valid 0xFFFFFFFF apart from the refusal -1; in 32 bits the two would be
        // the same pattern.
        I64 value;
    } cases[] = {
        {&number, u"b'1010", 10},
        {&number, u"b'1111b'0000", 0xF0},
        {&number, u"0x1F", 31},
        {&number, u"1F0x", 31},
        {&number, u"017", 15},
        {&number, u"1000", 1000},
        {&number, u"1\u2008000", 1000},
        {&number, u"4294967295", 0xFFFFFFFF},
        {&number, u"0xFFFFFFFF", 0xFFFFFFFF},
        {&number, u"0x100000000", -1},
        {&number, u"4294967296", -1},
        {&number, u"0b101", -1},
        {&number, u"b'102", -1},
        {&number, u"089", -1},
        {&number, u"-1", -1},
        {&number, u"", -1},
        {&number, u"ten", -1},
        {&real, u"1.5", 0x3FC00000},
        {&real, u"-2", 0xC0000000},
        {&real, u"one", -1},
        {&other, u"1", -1},
        {nullptr, u"1", -1},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CRegistersDataModel::ParseEditValue(c.item, text), c.value);
    }
}

// Inside the field the rule's formula; outside it bits that change nothing under the rule, so
// clearing one flag of a write-one-to-clear register leaves its other flags set.
TEST(RegisterWriteRule, MergesTheFieldAndLeavesOtherBitsAlone)
{
    const U32 c = 0x00000208; // bits 3 and 9 set
    // Expected writes all start from the current value c = 0x208. CLEAR and SET ignore the value
    // entered: they fill the field with zeros or ones and keep the other bits as read. An unknown
    // rule such as 99 behaves like MWV_MODIFY.
    const struct
    {
        U32 rule;
        // The value is counted from bit 0 of the field, while the mask is already in register
        // position. For value 10, mask 0xF00 and lsb 8, 10 << 8 = 0xA00 joins 0x208 & ~0xF00 =
        // 0x008 to give 0xA08.
        U32 value, mask, lsb;
        // Bits outside the field are 0 under the one-to rules and 1 under the zero-to rules, as
        // those leave the hardware bits unchanged. ONE_TO_CLEAR writes 1 only where a set bit is
        // to become 0: the whole-register value 0x8 against 0x208 gives 0x200.
        U32 write;
    } cases[] = {
        // A 4-bit field at lsb 8 of a plain register: the bits read with 8 to 11 replaced.
        {MWV_MODIFY, 10, 0xF00, 8, 0x00000A08},
        {MWV_MODIFY, 0x12345678, 0xFFFFFFFF, 0, 0x12345678},
        // A flag edited from 1 to 0 writes its own bit only.
        {MWV_ONE_TO_CLEAR, 0, 0x8, 3, 0x8},
        {MWV_ONE_TO_CLEAR, 0, 0x200, 9, 0x200},
        {MWV_ONE_TO_CLEAR, 1, 0x8, 3, 0x0},
        {MWV_ONE_TO_CLEAR, 0x8, 0xFFFFFFFF, 0, 0x200},
        {MWV_ONE_TO_SET, 1, 0x10, 4, 0x10},
        {MWV_ONE_TO_TOGGLE, 1, 0x10, 4, 0x10},
        {MWV_ONE_TO_TOGGLE, 1, 0x8, 3, 0x0},
        {MWV_ZERO_TO_CLEAR, 0, 0x8, 3, 0xFFFFFFFF & ~0x8u},
        {MWV_ZERO_TO_CLEAR, 1, 0x8, 3, 0xFFFFFFFF},
        {MWV_ZERO_TO_SET, 1, 0x10, 4, 0xFFFFFFEF},
        {MWV_ZERO_TO_TOGGLE, 0, 0x8, 3, 0xFFFFFFF7},
        {MWV_ZERO_TO_TOGGLE, 1, 0x8, 3, 0xFFFFFFFF},
        {MWV_ZERO_TO_CLEAR, 0x8, 0xFFFFFFFF, 0, 0x8},
        {MWV_CLEAR, 5, 0xF00, 8, 0x00000008},
        {MWV_SET, 5, 0xF0, 4, 0x000002F8},
        {99, 10, 0xF00, 8, 0x00000A08},
        // A value wider than its field keeps to the field.
        {MWV_MODIFY, 0xFF, 0xF00, 8, 0x00000F08},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << k.rule << " value " << k.value << " mask " << k.mask);
        EXPECT_EQ(CRegistersDataModel::ComputeWriteValue(k.value, k.mask, k.lsb, c, k.rule), k.write);
    }
}

TEST(RegisterWriteConstraint, RefusesWithOneLineAndPassesSilently)
{
    // Lines left by earlier tests would otherwise be taken with the first case.
    CConsoleLines::Reset();
    RegGroup group(RI_CPU_GROUP, QStringLiteral("G"));
    RegRegister ranged(&group);
    ranged.name = QStringLiteral("CTRL");
    // The upper bound is inclusive: 5 passes and 6 is refused.
    ranged.writeConstraint.minimum = 2;
    ranged.writeConstraint.maximum = 5;
    RegRegister fixed(&group);
    fixed.name = QStringLiteral("ID");
    // With writeAsRead only the value already held would be allowed, and an unchanged value is not
    // written either, so both cases for this register return false. They differ in the console
    // line.
    fixed.writeConstraint.writeAsRead = 1;
    RegRegister plain(&group);
    plain.name = QStringLiteral("R0");
    RegField mode(&plain);
    mode.name = QStringLiteral("MODE");
    // Only values listed in enumValues pass, so 1 is taken and 2 refused. The console line says
    // "register" for a field too.
    mode.writeConstraint.useEnumeratedValues = 1;
    mode.enumValues.insert(1, RegEnumValue{1, QStringLiteral("On"), QString()});
    RegItem groupItem;
    groupItem.name = QStringLiteral("Grp");
    const struct
    {
        const RegItem* item;
        // The value before the edit. When the new value equals it the check returns false without
        // a line, even if the value is within the constraint, as with 3 against 3 for CTRL.
        U32 value, old;
        bool pass;
        // Null means that the console must stay empty, whether the value passed or was dropped
        // silently.
        const char* line;
    } cases[] = {
        {&ranged, 6, 3, false,
         "Cannot write register \"CTRL\": value 0x6 does not fulfill write constraint."},
        {&ranged, 1, 3, false,
         "Cannot write register \"CTRL\": value 0x1 does not fulfill write constraint."},
        {&ranged, 5, 3, true, nullptr},
        {&ranged, 3, 3, false, nullptr},
        {&fixed, 7, 3, false, "Cannot write register \"ID\": value 0x7 does not fulfill write constraint."},
        {&fixed, 3, 3, false, nullptr},
        {&mode, 1, 0, true, nullptr},
        {&mode, 2, 0, false, "Cannot write register \"MODE\": value 0x2 does not fulfill write constraint."},
        {&plain, 0xFFFFFFFF, 0, true, nullptr},
        {&groupItem, 1, 0, true, nullptr},
        {nullptr, 1, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.item ? c.item->name.toStdString() : "none") << " " << c.value);
        EXPECT_EQ(CRegistersDataModel::CheckWriteConstraint(c.item, c.value, c.old), c.pass);
        const QStringList lines = TakeConsoleTexts();
        if (c.line)
            EXPECT_EQ(lines, QStringList{QLatin1String(c.line)});
        else
            EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
    }
}

// An edited cell of the window's current row, turned into the command it triggers.
class RegisterEdits : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CConsoleLines::Reset();
        // Stands in for the four commands an edit can trigger and records their ids and arguments,
        // so no target has to be connected for a write.
        commands = std::make_unique<CActionTestWindow>(QStringList{
            "actionTargetSetReg", "actionTargetWriteU32", "actionTargetWriteU16", "actionTargetWriteU8"});
        window = std::make_unique<CRegisterWindow>();
        window->resize(220, 600);
        window->show();
        model = window->GetRegistersModel();
        check = std::make_unique<CModelCheck>(model);
        // One register for each way a write can go: CTRL is 16 bits wide at 0x40000000 + 0x4 with
        // write-one-to-clear flags, WIDE, BYTE and ODD vary the width, RANGE has a constraint and
        // no size of its own, and AT0 lies at address 0.
        const QByteArray device =
            "<device><name>t</name><peripherals><peripheral><name>P</name><baseAddress>0x40000000</"
            "baseAddress>"
            "<registers>"
            "<register><name>CTRL</name><addressOffset>0x4</addressOffset><size>16</size>"
            "<modifiedWriteValues>oneToClear</modifiedWriteValues><fields>"
            "<field><name>DONE</name><bitOffset>3</bitOffset><bitWidth>1</bitWidth></field>"
            "<field><name>ERR</name><bitOffset>9</bitOffset><bitWidth>1</bitWidth></field></fields></"
            "register>"
            "<register><name>WIDE</name><addressOffset>0x8</addressOffset><size>64</size></register>"
            "<register><name>BYTE</name><addressOffset>0x10</addressOffset><size>8</size></register>"
            "<register><name>ODD</name><addressOffset>0x14</addressOffset><size>24</size></register>"
            "<register><name>RANGE</name><addressOffset>0x18</addressOffset>"
            "<writeConstraint><range><minimum>2</minimum><maximum>5</maximum></range></writeConstraint></"
            "register>"
            "</registers></peripheral>"
            "<peripheral><name>Z</name><baseAddress>0</baseAddress><registers>"
            "<register><name>AT0</name><addressOffset>0</addressOffset></register></registers></peripheral>"
            "</peripherals></device>";
        // The inline device has neither R0 nor SCTLR, which the tests also edit, so the two files
        // on disk are loaded along with it.
        model->AddSvdFile({QStringLiteral(ZELVO_SOURCE_DIR "/tests/gui/data/svd/cpu_small.xml"),
                           QStringLiteral(ZELVO_CONFIG_DIR "/CPU/Cortex-M3.svd"),
                           WriteRegisterFile(dir, QStringLiteral("p.svd"), device)});
    }
    void TearDown() override
    {
        // The check watches the window's model, so it goes before the window. The base class is
        // torn down last, after everything that uses the device.
        check.reset();
        window.reset();
        commands.reset();
        DeviceTest::TearDown();
    }
    RegItem* Find(const QString& name) const { return FindRegItem(model, name); }
    // Edits the value cell of the named row as the view does: the row current, then the text.
    // The commands triggered, each "name: args".
    QStringList Edit(const QString& name, const QString& text)
    {
        RegItem* item = Find(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        // An ASSERT cannot be used here because it returns without a value; the failure is
        // recorded above and an empty list returned.
        if (!item) return {};
        for (RegItem* at = item->parent; at; at = at->parent)
            window->ExpandItem(window->MapFromSource(model->IndexOfItem(at)));
        const QModelIndex cell = window->MapFromSource(model->IndexOfItem(item, 1));
        window->SetCurrentIndex(cell);
        // Only commands from this edit may count, as the same fixture runs many edits in a row.
        commands->ran.clear();
        // setData returns false even when the edit triggers a command, so the recorded commands
        // are the only sign of a write.
        EXPECT_FALSE(window->GetView()->model()->setData(cell, text, Qt::EditRole));
        QStringList seen;
        for (int id : commands->ran)
            seen << GetCommandName(id) + QStringLiteral(": ") + commands->argsSeen.join(QLatin1Char(' '));
        return seen;
    }
    // Peripheral answers reach the rows on screen only.
    void Reveal(const QString& name)
    {
        RegItem* item = Find(name);
        ASSERT_NE(item, nullptr);
        // Unlike Edit, this expands the item itself as well as its parents.
        for (RegItem* at = item; at; at = at->parent)
            window->ExpandItem(window->MapFromSource(model->IndexOfItem(at)));
        window->GetView()->scrollTo(window->MapFromSource(model->IndexOfItem(item)));
        QCoreApplication::processEvents();
    }
    void SetMem(U32 address, std::vector<U8> bytes)
    {
        // One state per data byte, as both arrays are passed with the same length.
        std::vector<U8> states(bytes.size(), 0);
        // Connected only for the answer: painting while connected would read the rows from a
        // target that is not there.
        CDeviceTestAccess::SetConnected(true);
        window->OnDeviceReadMemDone(address, U32(bytes.size()), bytes.data(), states.data());
        CDeviceTestAccess::SetConnected(false);
    }

    QTemporaryDir dir;
    std::unique_ptr<CActionTestWindow> commands;
    std::unique_ptr<CRegisterWindow> window;
    std::unique_ptr<CModelCheck> check;
    // Owned by the window and not valid after its reset in TearDown.
    CRegistersDataModel* model = nullptr;
};

TEST_F(RegisterEdits, EachRegisterKindWritesWithItsCommand)
{
    CDeviceTestAccess::SetDeviceFamily(DF_CORTEX_M3);
    // Gives R0 the value 3, which the case entering "3" needs in order to count as unchanged.
    model->SetRegValue(0, 3, false);
    Reveal(QStringLiteral("CTRL"));
    // The bytes are in little-endian order: 0x08, 0x02 is 0x0208, so both DONE (bit 3) and ERR
    // (bit 9) are set.
    SetMem(0x40000004, {0x08, 0x02});
    Reveal(QStringLiteral("RANGE"));
    SetMem(0x40000018, {3, 0, 0, 0});
    bool valid = false;
    // The expected CTRL and ERR writes are worked out from 0x208; without that value their results
    // would mean nothing.
    ASSERT_EQ(model->GetRegisterValue(Find(QStringLiteral("CTRL")), &valid), 0x208);
    ASSERT_EQ(model->GetRegisterValue(Find(QStringLiteral("RANGE")), &valid), 3);
    // The register's width picks the command: 8, 16 and 32 bits have their own and the 64-bit WIDE
    // uses WriteU32. The 24-bit ODD and the register at address 0 trigger none. CTRL with 0x100
    // writes 0x208 & ~0x100 = 0x208, clearing both set flags.
    const struct
    {
        const char* name;
        QString text;
        QStringList commands;
    } cases[] = {
        {"R0", "b'1010", {"Target.SetReg: R0 0xA"}},
        {"R0", "0x1F", {"Target.SetReg: R0 0x1F"}},
        {"R0", "017", {"Target.SetReg: R0 0xF"}},
        {"R0", "1 000", {"Target.SetReg: R0 0x3E8"}},
        // The value shown is not written again.
        {"R0", "3", {}},
        {"R0", "no number", {}},
        {"SCTLR", "0x5", {"Target.SetReg: CpNum=15,CRn=1,CRm=0,Op1=0,Op2=0 0x5"}},
        // A whole register takes the rule's formula over all its bits.
        {"CTRL", "0x100", {"Target.WriteU16: 0x40000004 0x208"}},
        // Clearing one flag of a write-one-to-clear register writes its bit alone.
        {"ERR", "0", {"Target.WriteU16: 0x40000004 0x200"}},
        {"WIDE", "0x1234", {"Target.WriteU32: 0x40000008 0x1234"}},
        {"BYTE", "0x7F", {"Target.WriteU8: 0x40000010 0x7F"}},
        {"ODD", "1", {}},
        {"AT0", "1", {}},
        {"RANGE", "6", {}},
        {"RANGE", "4", {"Target.WriteU32: 0x40000018 0x4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text.toStdString());
        EXPECT_EQ(Edit(QLatin1String(c.name), c.text), c.commands);
    }
    // The loop does not take console lines, so those of all edits are still gathered here and the
    // refusal of RANGE is looked for among them.
    const QStringList lines = TakeConsoleTexts();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Cannot write register \"RANGE\": value 0x6 does not fulfill write constraint.")))
        << lines.join('|').toStdString();
}

} // namespace
