// The register model's rows, values and tooltips on small description files, without a target:
// texts, flag letters, binary groups, enumerated names, "--------", edit flags, the lookups, the
// value caches and the tooltips.
#include "RegistersSupport.h"
#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/DeviceTestSupport.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/RegistersDataModel.h"
#include "gui/framework/ModelCheck.h"
#include "script/Plugin.h"
#include "script/PluginListView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The trailing slash is part of the prefix, so tests append relative paths straight to it, as in
// kRegConfig + "CPU/Cortex-M3.svd".
const QString kRegConfig = QStringLiteral(ZELVO_CONFIG_DIR "/");

// The device's state as the rows read it, restored afterwards.
class CTargetState
{
public:
    // Both flags belong to the process and not to a model, so a model made before this object sees
    // the change too.
    CTargetState(bool connected, bool running)
    {
        CDeviceTestAccess::SetConnected(connected);
        CDeviceTestAccess::SetRunning(running);
    }
    // Both flags go to false, whatever they were before the constructor ran. Two of these objects
    // must therefore not overlap: the end of the inner one would also disconnect the outer. Tests
    // put them in blocks that follow one another.
    ~CTargetState()
    {
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetRunning(false);
    }
};

// Gives each test a fresh model without a window and a temporary directory for its description
// files. Values are put into the model directly through SetReg and SetMem, the way answers from a
// target would arrive.
class RegistersModel : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& text) { return WriteRegisterFile(dir, name, text); }
    // A CPU description of one group with the given registers.
    void Cpu(const QByteArray& registers, const QByteArray& groupElements = QByteArray())
    {
        // AddSvdFile takes the complete list of wanted files, so a test that calls Cpu and then
        // Device keeps the device file alone. groupElements goes in ahead of the registers, for
        // settings of the group itself such as cpuModeDependent.
        model->AddSvdFile({Write(QStringLiteral("c.xml"), "<cpu><groups><group><name>G</name>" +
                                                              groupElements + "<registers>" + registers +
                                                              "</registers></group></groups></cpu>")});
    }
    // A device description of one peripheral P at 0x40000000 with the given registers.
    void Device(const QByteArray& registers)
    {
        // Register addresses in the tests follow from the base: an addressOffset of 0x10 puts a
        // register at 0x40000010, which is the address to pass to SetMem.
        model->AddSvdFile({Write(QStringLiteral("d.svd"),
                                 "<device><name>t</name><peripherals><peripheral><name>P</name>"
                                 "<description>Timer block</description><baseAddress>0x40000000</baseAddress>"
                                 "<registers>" +
                                     registers + "</registers></peripheral></peripherals></device>")});
    }
    // Gives null when the tree has no item of that name, which tests use to show that a register
    // is gone.
    RegItem* Find(const QString& name) const { return FindRegItem(model.get(), name); }
    // Column 1 holds the value and is the default; pass 0 for the name column, where icons are
    // found.
    QModelIndex Index(const QString& name, int column = 1) const
    {
        return model->IndexOfItem(Find(name), column);
    }
    // Goes through data(), as a view does. An invalid variant and an empty text both come back as
    // an empty string, so comparing with QString() means "shows nothing" and does not tell the two
    // apart.
    QString Text(const QString& name, int role = Qt::DisplayRole) const
    {
        return model->data(Index(name), role).toString();
    }
    // The last argument is the error flag: false delivers a good value, true marks the register as
    // unreadable and its value is then not shown.
    void SetReg(U32 index, I64 value) { model->SetRegValue(index, value, false); }
    // There is one state per byte, and zero means the byte was read. A test that needs a failed
    // byte calls SetMemValues itself with a nonzero state.
    void SetMem(U32 address, std::vector<U8> bytes)
    {
        std::vector<U8> states(bytes.size(), 0);
        model->SetMemValues(address, U32(bytes.size()), bytes.data(), states.data());
    }

    // Declared before the model, so it is destroyed after it and the description files exist as
    // long as the model does.
    QTemporaryDir dir;
    std::unique_ptr<CRegistersDataModel> model = std::make_unique<CRegistersDataModel>(nullptr);
};

// Five one-bit fields from bit 31 down to bit 27. Their order here is the order of the flag
// letters in the value text, with a capital for a set bit.
const QByteArray kPsr = "<register><name>PSR</name><index>16</index><fields>"
                        "<field><name>N</name><bitOffset>31</bitOffset><bitWidth>1</bitWidth></field>"
                        "<field><name>Z</name><bitOffset>30</bitOffset><bitWidth>1</bitWidth></field>"
                        "<field><name>C</name><bitOffset>29</bitOffset><bitWidth>1</bitWidth></field>"
                        "<field><name>V</name><bitOffset>28</bitOffset><bitWidth>1</bitWidth></field>"
                        "<field><name>Q</name><bitOffset>27</bitOffset><bitWidth>1</bitWidth></field>"
                        "</fields></register>";

TEST(RegistersModelCheck, TreeStaysSoundAcrossAddRebuildAndResets)
{
    CRegistersDataModel model(nullptr);
    // Attached while the model is still empty, so it is in place for the first insertion as well
    // as for the later rebuild and reset.
    CModelCheck check(&model);
    model.AddSvdFile({kRegConfig + "CPU/Cortex-M3.svd"});
    // The list repeats the first file and adds one, which extends the tree. The shorter list
    // further down leaves out the CPU file and so forces a rebuild.
    model.AddSvdFile({kRegConfig + "CPU/Cortex-M3.svd", kRegConfig + "Peripherals/sim_system.svd"});
    EXPECT_TRUE(model.HasCpuSvdFile());
    EXPECT_TRUE(model.HasPeripheralSvdFile());
    model.SetRegValue(0, 5, false);
    model.ResetValues();
    model.AddSvdFile({kRegConfig + "Peripherals/sim_system.svd"});
    EXPECT_FALSE(model.HasCpuSvdFile());
    model.ResetModel();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(RegistersModel, AddingKeepsTreeAndValuesRemovingRebuilds)
{
    const QString cpu = kRegConfig + "CPU/Cortex-M3.svd";
    model->AddSvdFile({cpu});
    // Kept to compare addresses: the same pointer after the second file shows that the tree was
    // extended and not built anew. It is not used after the removal below, which rebuilds the
    // tree.
    RegItem* first = model->GetTopLevelItems().first();
    SetReg(0, 7);
    model->AddSvdFile({cpu, kRegConfig + "Peripherals/sim_system.svd"});
    EXPECT_EQ(model->GetTopLevelItems().first(), first);
    bool valid = false;
    EXPECT_EQ(model->GetRegisterValue(Find("R0"), &valid), 7);
    EXPECT_TRUE(valid);
    model->AddSvdFile({kRegConfig + "Peripherals/sim_system.svd"});
    EXPECT_EQ(Find("R0"), nullptr);
    // ICSR was never given a value. Such a register reads as 0 with valid false, so callers have
    // to look at the flag, since 0 alone could also be a real value.
    EXPECT_EQ(model->GetRegisterValue(Find("ICSR"), &valid), 0);
    EXPECT_FALSE(valid);
}

TEST_F(RegistersModel, NamesAndIndexes)
{
    // The family is global and is set back by hand on the last line. The checks in between are
    // EXPECTs, which carry on after a failure; an ASSERT would return early and leave the family
    // set for later tests.
    CDeviceTestAccess::SetDeviceFamily(DF_CORTEX_M3);
    Cpu("<register><name>R5x</name><index>77</index></register>"
        "<register><name>R13</name><index>13</index></register>"
        "<register><name>SP</name><index>13</index></register>"
        "<register><name>R15</name><index>15</index></register>");
    // Lookup ignores case and knows other names: "PC" finds index 15 although the file calls it
    // R15. "LR" gives -1 because no register with index 14 is described, and an empty name also
    // gives -1.
    struct
    {
        const char* name;
        int index;
    } const finds[] = {{"sp", 13}, {"SP", 13}, {"Sp", 13},      {"r13", 13}, {"PC", 15},
                       {"pc", 15}, {"LR", -1}, {"nothing", -1}, {"", -1}};
    for (const auto& f : finds)
        EXPECT_EQ(model->FindItemByName(QString::fromLatin1(f.name)), f.index) << f.name;
    // Index 5 is not described here, as R5x has index 77, yet a name is given. For 13 the file has
    // both R13 and SP, and SP wins; 15 keeps the name from the file.
    EXPECT_EQ(model->GetRegName(5), QStringLiteral("R5"));
    EXPECT_EQ(model->GetRegName(13), QStringLiteral("SP"));
    EXPECT_EQ(model->GetRegName(15), QStringLiteral("R15"));
    CDeviceTestAccess::SetDeviceFamily(DF_NONE);
}

TEST_F(RegistersModel, CoprocessorRegistersByTheirIds)
{
    model->AddSvdFile({QStringLiteral(ZELVO_SOURCE_DIR "/tests/gui/data/svd/cpu_small.xml")});
    // All five numbers at U32(-1) are the answer for "not found". It is given both for a
    // well-formed id that no register has and for a text that is no id.
    const CCopReg none(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
    EXPECT_EQ(model->FindCopReg(QStringLiteral("CpNum=15,CRn=1,CRm=0,Op1=0,Op2=0")), CCopReg(15, 1, 0, 0, 0));
    EXPECT_EQ(model->FindCopReg(QStringLiteral("CpNum=15,CRn=2,CRm=0,Op1=0,Op2=0")), none);
    EXPECT_EQ(model->FindCopReg(QStringLiteral("no id")), none);
    model->SetCopRegValue(CCopReg(15, 1, 0, 0, 0), 0x1234, false);
    EXPECT_EQ(Text("SCTLR"), QStringLiteral("0x00001234"));
    // The error flag outweighs the value passed with it: the earlier 0x1234 disappears, and 0 is
    // not shown in its place. The text is empty and not "--------" because nothing is connected.
    model->SetCopRegValue(CCopReg(15, 1, 0, 0, 0), 0, true);
    EXPECT_EQ(Text("SCTLR"), QString());
}

TEST_F(RegistersModel, ValueTextsAndFlagLetters)
{
    Cpu(kPsr + "<register><name>H</name><index>1</index><size>16</size></register>"
               "<register><name>RO</name><index>2</index><access>read-only</access></register>"
               "<register><name>RC</name><index>3</index><readAction>clear</readAction></register>");
    // The top digit 6 is binary 0110, so bits 30 and 29 are set and 31 and 28 are clear; bit 27 is
    // clear as well. Z and C become capitals, which gives nZCvq.
    SetReg(16, 0x60000000);
    SetReg(1, 0xAB);
    SetReg(2, 1);
    SetReg(3, 1);
    EXPECT_EQ(Text("PSR"), QStringLiteral("0x60000000 (nZCvq)"));
    // The edit text leaves the letters out, so an editor starts from the plain number.
    EXPECT_EQ(Text("PSR", Qt::EditRole), QStringLiteral("0x60000000"));
    // The digits follow the register's size: 16 bits give four.
    EXPECT_EQ(Text("H"), QStringLiteral("0x00AB"));
    EXPECT_EQ(model->data(Index("H"), Qt::UserRole + 1).toLongLong(), 0xAB);
    // Edit flags: only the value column of a writable item.
    EXPECT_TRUE(model->flags(Index("H")) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(Index("H", 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(Index("RO")) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(Index("H")) & Qt::ItemIsSelectable);
    // A register with a read side effect shows nothing while disconnected, "--------" connected.
    EXPECT_EQ(Text("RC"), QString());
    {
        // Held in its own block so that it ends before the running state below is set up.
        const CTargetState halted(true, false);
        EXPECT_EQ(Text("RC"), QStringLiteral("--------"));
        EXPECT_EQ(Text("H"), QStringLiteral("0x00AB"));
        // An error while connected turns a shown value into dashes; the disconnected case would
        // show nothing.
        model->SetRegValue(1, 0, true);
        EXPECT_EQ(Text("H"), QStringLiteral("--------"));
    }
    {
        // PSR and RO still have the values set above, and N is a field of PSR. While the target
        // runs they all show dashes, so cached values do not pass for current ones.
        const CTargetState running(true, true);
        for (const char* name : {"PSR", "RO", "N", "RC"})
            EXPECT_EQ(Text(QString::fromLatin1(name)), QStringLiteral("--------")) << name;
    }
}

TEST_F(RegistersModel, ElevenOneBitFieldsGiveNoLetters)
{
    // Eleven one-bit fields at bits 0 to 10, all set by 0x7FF. With so many the text stays plain
    // hex, unlike PSR with its five.
    QByteArray fields;
    for (int i = 0; i < 11; i++)
        fields += "<field><name>F" + QByteArray::number(i) + "</name><bitOffset>" + QByteArray::number(i) +
                  "</bitOffset><bitWidth>1</bitWidth></field>";
    Cpu("<register><name>X</name><index>4</index><fields>" + fields + "</fields></register>");
    SetReg(4, 0x7FF);
    EXPECT_EQ(Text("X"), QStringLiteral("0x000007FF"));
}

TEST_F(RegistersModel, FieldTextsInBinaryWithEnumeratedNames)
{
    Device("<register><name>R</name><addressOffset>0x10</addressOffset><fields>"
           "<field><name>F4</name><bitOffset>0</bitOffset><bitWidth>4</bitWidth></field>"
           "<field><name>F8</name><bitOffset>8</bitOffset><bitWidth>8</bitWidth></field>"
           "<field><name>E</name><bitOffset>4</bitOffset><bitWidth>4</bitWidth><enumeratedValues>"
           "<enumeratedValue><name>Ten</name><description>Ten ticks</description><value>10</value>"
           "</enumeratedValue></enumeratedValues></field>"
           "<field><name>O</name><bitOffset>16</bitOffset><bitWidth>1</bitWidth></field>"
           "</fields></register>");
    EXPECT_EQ(model->GetItemAddress(Find("R")), 0x40000010u);
    // Bytes are in little-endian order, so the register is 0x0001A5AA. F4 takes bits 0 to 3, 0xA
    // or 1010; E takes bits 4 to 7, also 0xA, which is the enumerated value 10; F8 takes bits 8 to
    // 15, 0xA5, written in groups of four digits.
    SetMem(0x40000010, {0xAA, 0xA5, 0x01, 0x00});
    EXPECT_EQ(Text("F4"), QStringLiteral("b'1010"));
    EXPECT_EQ(Text("F8"), QStringLiteral("b'1010 0101"));
    EXPECT_EQ(Text("E"), QStringLiteral("Ten"));
    // The format applies to fields without a matching enumerated value: E keeps its name while F4
    // changes from b'1010 to 0xA.
    model->SetFieldDisplayFormat(DISPLAY_FORMAT_HEX);
    EXPECT_EQ(Text("E"), QStringLiteral("Ten"));
    EXPECT_EQ(Text("F4"), QStringLiteral("0xA"));
    // A peripheral register has no flag letters.
    EXPECT_EQ(Text("R"), QStringLiteral("0x0001A5AA"));
}

TEST_F(RegistersModel, MemoryAnswersMergeIntoTheRegistersBytes)
{
    Device("<register><name>W</name><addressOffset>0x20</addressOffset><size>128</size></register>");
    CRegistersDataModel* m = model.get();
    RegItem* w = m->GetItemsOfKind(RI_REGISTER).value(0);
    ASSERT_NE(w, nullptr);
    // The states serve every good answer below, so they must be at least as long as the longest
    // one, 8 bytes.
    std::vector<U8> zeros(16, 0), ok(16, 0);
    // The register is 16 bytes long and is filled by two answers of 8. An answer need not cover
    // the whole register.
    m->SetMemValues(0x40000020, 8, zeros.data(), ok.data());
    m->SetMemValues(0x40000028, 8, zeros.data(), ok.data());
    const U8 four[] = {1, 2, 3, 4};
    m->SetMemValues(0x40000024, 4, four, ok.data());
    bool valid = false;
    // Bytes 4 to 7 changed, 0 to 3 as they were.
    EXPECT_EQ(U64(m->GetRegisterValue(w, &valid)), 0u);
    const U8 three[] = {9, 9, 9};
    // Three bytes are less than the four that make up the value, and the value stays 0: no 9 gets
    // in.
    m->SetMemValues(0x40000020, 3, three, ok.data());
    EXPECT_EQ(m->GetRegisterValue(w, &valid), 0);
    m->SetMemValues(0x40000020, 4, four, ok.data());
    // The value comes from the first four bytes, low byte first. Bytes 4 to 7 hold the same 1, 2,
    // 3, 4 by now and do not show in it.
    EXPECT_EQ(m->GetRegisterValue(w, &valid), 0x04030201);
    EXPECT_TRUE(valid);
    // One failed byte out of four is enough to make the whole value invalid.
    const U8 bad[] = {0, 1, 0, 0};
    m->SetMemValues(0x40000020, 4, four, bad);
    m->GetRegisterValue(w, &valid);
    EXPECT_FALSE(valid);
}

TEST_F(RegistersModel, ModeDependentGroupsFollowTheMode)
{
    // Family and mode are both global and must be set before the file is added. The family is put
    // back at the end, so the checks here are EXPECTs.
    CDeviceTestAccess::SetDeviceFamily(DF_ARM7);
    CDeviceTestAccess::SetCPUMode(MODE_USR);
    QByteArray regs;
    for (int i = 0; i < 14; i++)
        regs += "<register><name>R" + QByteArray::number(i) + "</name><index>" + QByteArray::number(i) +
                "</index></register>";
    Cpu(regs, "<cpuModeDependent>1</cpuModeDependent>");
    model->OnCPUModeChanged(MODE_USR);
    // The same pointer is used before and after the mode change: the item stays and its index is
    // rewritten. The file gives R13 index 13, which becomes 15 in user mode and 26 in supervisor
    // mode.
    const auto* sp = static_cast<const RegRegister*>(Find("R13"));
    EXPECT_EQ(sp->index, 15u);
    // Both stack pointers get their values in advance, so the new text after the switch comes from
    // the changed index and not from a new value.
    SetReg(15, 0x100);
    SetReg(26, 0x200);
    EXPECT_EQ(Text("R13"), QStringLiteral("0x00000100"));
    CDeviceTestAccess::SetCPUMode(MODE_SVC);
    model->OnCPUModeChanged(MODE_SVC);
    // In supervisor mode position 13 is the banked stack pointer.
    EXPECT_EQ(sp->index, 26u);
    EXPECT_EQ(Text("R13"), QStringLiteral("0x00000200"));
    EXPECT_EQ(model->FindItemByName(QStringLiteral("sp")), 26);
    EXPECT_EQ(Text("G"), QStringLiteral("Supervisor Mode"));
    // OnCPUModeChanged is not called this time. The group's text still changes, so it is taken
    // from the device's mode when asked for.
    CDeviceTestAccess::SetCPUMode(MODE_USR);
    EXPECT_EQ(Text("G"), QStringLiteral("User Mode"));
    CDeviceTestAccess::SetDeviceFamily(DF_NONE);
}

TEST_F(RegistersModel, IconsByKind)
{
    model->AddSvdFile({kRegConfig + "CPU/Cortex-M3.svd", kRegConfig + "Peripherals/sim_system.svd"});
    EXPECT_FALSE(model->GetItemIcon(Index("Core Registers", 0)).isNull());
    EXPECT_FALSE(model->GetItemIcon(Index("Peripherals", 0)).isNull());
    // N is a field of the status register. Fields and groups have icons, plain registers such as
    // R0 have none.
    EXPECT_FALSE(model->GetItemIcon(Index("N", 0)).isNull());
    EXPECT_TRUE(model->GetItemIcon(Index("R0", 0)).isNull());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    // The orientation makes no difference; the section number alone picks the text.
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("Value"));
}

TEST_F(RegistersModel, Tooltips)
{
    // F's description is 17 times "abcde " without the last space, 101 characters, long enough to
    // be broken over several lines. C's description matches its display name except for case.
    Device("<register><name>R</name><description>r</description><addressOffset>0x4</addressOffset><fields>"
           "<field><name>F</name><description>" +
           QByteArray("abcde ").repeated(17).trimmed() +
           "</description><bitOffset>0</bitOffset><bitWidth>3</bitWidth></field>"
           "<field><name>One</name><bitOffset>3</bitOffset><bitWidth>1</bitWidth></field>"
           "</fields></register>"
           "<register><name>C</name><description>SHOWN</description><displayName>Shown</"
           "displayName><addressOffset>0x8</addressOffset>"
           "<readAction>clear</readAction></register>"
           "<register><name>FL</name><type>float</type><addressOffset>0xC</addressOffset></register>");
    // 0x4A is 0100 1010 in binary: bits 0 to 2 give F the value 010, and bit 3 sets One.
    SetMem(0x40000004, {0x4A, 0, 0, 0});
    float half = 1.5f;
    U8 bits[4];
    // Copied byte by byte, because SetMem wants the float's representation in memory. 1.5 has an
    // exact binary form, so its decimal text has no rounding tail.
    std::memcpy(bits, &half, 4);
    SetMem(0x4000000C, {bits[0], bits[1], bits[2], bits[3]});
    // Heading alone: the description equals the name in another case.
    EXPECT_EQ(model->GetToolTipHeading(Find("R")), QStringLiteral("R"));
    EXPECT_EQ(model->GetToolTipHeading(Find("C")), QStringLiteral("Shown"));
    const QString heading = model->GetToolTipHeading(Find("F"));
    EXPECT_TRUE(heading.startsWith(QStringLiteral("F\n\n abcde")));
    // The heading's "\n\n abcde" already counts once, so the 101 characters are spread over three
    // lines.
    EXPECT_EQ(heading.count(QStringLiteral("\n ")), 3);
    const QString field = model->GetToolTip(Index("F"));
    EXPECT_TRUE(field.contains(QStringLiteral("hex"))) << field.toStdString();
    EXPECT_TRUE(field.contains(QStringLiteral("010"))) << field.toStdString();
    EXPECT_FALSE(field.contains(QStringLiteral("ascii")));
    EXPECT_FALSE(field.contains(QStringLiteral("Address")));
    EXPECT_TRUE(model->GetToolTip(Index("One")).contains(QStringLiteral("value")));
    const QString reg = model->GetToolTip(Index("R"));
    EXPECT_TRUE(reg.contains(QStringLiteral("0x40000004"))) << reg.toStdString();
    EXPECT_TRUE(reg.contains(QStringLiteral("ascii")));
    const QString cleared = model->GetToolTip(Index("C"));
    EXPECT_TRUE(cleared.contains(QStringLiteral("read side effect")));
    EXPECT_TRUE(cleared.contains(QStringLiteral("clear")));
    // The tooltip names the side effect and offers no number, in keeping with the register not
    // being read.
    EXPECT_FALSE(cleared.contains(QStringLiteral("hex")));
    EXPECT_TRUE(model->GetToolTip(Index("FL")).contains(QStringLiteral("1.5")));
    EXPECT_TRUE(model->GetToolTip(Index("P")).contains(QStringLiteral("0x40000000")));
    EXPECT_EQ(model->GetToolTip(QModelIndex()), QString());
    // A tooltip without lines after one with three shows its heading alone.
    CRegistersDataModel cpu(nullptr);
    cpu.AddSvdFile(
        {Write(QStringLiteral("c.xml"),
               "<cpu><groups><group><name>G</name><registers><register><name>R9</name><index>9</index>"
               "</register></registers></group></groups></cpu>")});
    // Must come directly before the next check: it makes a tooltip with several lines, and any of
    // them left behind would show up in the one for R9.
    EXPECT_EQ(model->GetFieldToolTip(Find("F")).count(QLatin1Char('\n')) >= 3, true);
    EXPECT_EQ(cpu.GetRegisterToolTip(cpu.GetItemsOfRegIdx(9).value(0)), QStringLiteral("R9"));
}

// A group's registers are read in requests of at most 64 indexes, and not at all when they would
// fill the whole shared index buffer.
TEST_F(RegistersModel, GroupRequestsAreCappedAndSplit)
{
    // 65 registers need 64 + 1, so two requests; 255 need three times 64 and 63 more, so four. At
    // 256 none is sent.
    struct
    {
        int registers;
        int requests;
    } const cases[] = {{3, 1}, {64, 1}, {65, 2}, {255, 4}, {256, 0}};
    for (const auto& c : cases) {
        QByteArray regs;
        for (int i = 0; i < c.registers; i++)
            regs += "<register><name>R" + QByteArray::number(i) + "</name><index>" + QByteArray::number(i) +
                    "</index></register>";
        // A new window per case starts the request count at zero, so cases do not add up.
        auto window = std::make_unique<CRegisterWindow>();
        CRegistersDataModel* m = window->GetRegistersModel();
        m->AddSvdFile({Write(QStringLiteral("n.xml"), "<cpu><groups><group><name>G</name><registers>" + regs +
                                                          "</registers></group></groups></cpu>")});
        // Halted just for the request and cleared at once, as the flag is global and the loop goes
        // on to another window.
        CDeviceTestAccess::SetHalted(true);
        m->RequestGroupValues(m->GetTopLevelItems().value(0));
        CDeviceTestAccess::SetHalted(false);
        EXPECT_EQ(m->GetRegsRequestCount(), c.requests) << c.registers;
    }
}

// A register whose reading changes it is never read.
TEST_F(RegistersModel, ReadActionRegistersAreNeverRead)
{
    auto window = std::make_unique<CRegisterWindow>();
    CRegistersDataModel* m = window->GetRegistersModel();
    // Called for the file it writes. It also adds that file to the fixture's own model, which
    // plays no part here; the window's model gets the file two lines down.
    Device("<register><name>RC</name><addressOffset>0x8</addressOffset><readAction>clear</readAction></"
           "register>");
    m->AddSvdFile({dir.filePath(QStringLiteral("d.svd"))});
    const CTargetState halted(true, false);
    CDeviceTestAccess::SetHalted(true);
    RegItem* rc = m->GetItemsOfKind(RI_REGISTER).value(0);
    ASSERT_NE(rc, nullptr);
    m->RequestItemValue(m->IndexOfItem(rc, 1));
    CDeviceTestAccess::SetHalted(false);
    // Starts as true, so a false afterwards was written by GetRegisterValue and is not just the
    // initial value.
    bool valid = true;
    m->GetRegisterValue(rc, &valid);
    EXPECT_FALSE(valid);
    EXPECT_EQ(window->GetItemState(m->IndexOfItem(rc, 0)), 2);
}

// The rows show the core's registers unless a caller's frame is selected, or the task list has
// another task than the running one selected.
// A task list with a selected row and a running task's row, the only plugin window.
class CTaskListStandIn : public IPluginListView, public IPluginWindowList
{
public:
    U32 GetWindowId() const override { return 0; }
    U32 GetListViewId() const override { return 1; }
    int GetRowCount() const override { return 3; }
    int GetColumnCount() const override { return 1; }
    QString GetItemText(int, int) const override { return QString(); }
    int FindItem(const QString&) const override { return -1; }
    void Clear() override {}
    void Invoke(const QString&, const QVariant&, const QVariant&, const QVariant&) override {}
    int GetSelectedRow() const override { return selectedRow; }
    int GetActiveTaskRow() const override { return activeRow; }
    // The list is its own only window, under id 0. While shown is false the lookup gives null,
    // which is how a test says that there is no task window.
    IPluginListView* FindPluginWindow(U32 windowId) override
    {
        return shown && windowId == 0 ? this : nullptr;
    }
    IPluginListView* FindPluginWindowByListView(U32) override { return nullptr; }
    bool IsClosing() const override { return false; }

    bool shown = false;
    // In both rows -1 means none: no task selected, or no task running.
    int selectedRow = -1;
    int activeRow = -1;
};

TEST_F(RegistersModel, CoreValuesOnlyForTheRunningTasksInnermostFrame)
{
    auto window = std::make_unique<CRegisterWindow>();
    CTaskListStandIn list;
    // With no task selected the running one counts as selected. Frame 0 alone is not enough for
    // the last column: with another task selected it is false even though the frame is 0, because
    // those registers are not the core's current ones.
    const struct
    {
        const char* what;
        bool taskWindow;
        int selectedRow;
        int activeRow;
        U32 frame;
        bool task;   // IsCurrentTaskSelected
        bool frame0; // IsCurrentFrameSelected
    } cases[] = {
        {"no task window", false, -1, -1, 0, true, true},
        {"no task selected", true, -1, 2, 0, true, true},
        {"running task selected", true, 2, 2, 0, true, true},
        {"another task selected", true, 1, 2, 0, false, false},
        {"another task without a running one", true, 0, -1, 0, false, false},
        {"caller frame", true, 2, 2, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.shown = c.taskWindow;
        list.selectedRow = c.selectedRow;
        list.activeRow = c.activeRow;
        Plugin::SetWindowList(&list);
        CCallStack::GetInstance()->selectedFrame = c.frame;
        EXPECT_EQ(window->IsCurrentTaskSelected(), c.task);
        EXPECT_EQ(window->IsCurrentFrameSelected(), c.frame0);
    }
    // Frame and window list are both global. The list lives on this test's stack, so the pointer
    // to it must be withdrawn before the function returns.
    CCallStack::GetInstance()->selectedFrame = 0;
    Plugin::SetWindowList(nullptr);
}

} // namespace
