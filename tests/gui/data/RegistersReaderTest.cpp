// The register description readers on a model without a window: device description files and CPU
// register description files, the fixtures of tests/gui/data/svd, the program's own files and
// malformed input.
#include "RegistersSupport.h"
#include "app/XmlDoc.h"
#include "gui/data/RegistersDataModel.h"
#include "gui/data/SvdReader.h"
#include "gui/framework/ModelCheck.h"
#include "probe/SimFixture.h"
#include "probe/TarvoRegs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Ends in a slash so that file names can be appended directly; the same holds for kConfig below.
const QString kFixtures = QStringLiteral(ZELVO_SOURCE_DIR "/tests/gui/data/svd/");
const QString kConfig = QStringLiteral(ZELVO_CONFIG_DIR "/");

// Collects the warnings given while it lives.
class CWarnings
{
public:
    // The collected texts are shared by all objects of this class, so a new one empties the list.
    // Make it right before the code under test, and do not nest two: the inner would erase what
    // the outer had gathered.
    CWarnings()
    {
        Texts().clear();
        m_previous = qInstallMessageHandler(&CWarnings::Handler);
    }
    // Puts the earlier handler back, so an object made inside a loop body ends with that round and
    // the next round starts with an empty list.
    ~CWarnings() { qInstallMessageHandler(m_previous); }
    QStringList Get() const { return Texts(); }

private:
    // Static because Qt takes a plain function as message handler, which has no object to store
    // into.
    static QStringList& Texts()
    {
        static QStringList texts;
        return texts;
    }
    // Debug and info messages are dropped, and the rest is stored and not passed on. Messages
    // therefore do not reach the console while an object of this class lives; tests print the list
    // themselves when a check fails.
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) Texts().append(text);
    }
    QtMessageHandler m_previous = nullptr;
};

// Keeps the order of the items, so comparing the result with a list checks both which items are
// there and how they are sorted.
QStringList NamesOf(const QList<RegItem*>& items)
{
    QStringList names;
    for (const RegItem* item : items)
        names.append(item->name);
    return names;
}

// Every item's parent and row agree with the list that holds it.
void ExpectArranged(const QList<RegItem*>& items, const RegItem* parent)
{
    // The row is the item's position among its siblings, counted from 0 under each parent.
    // Top-level items are passed with a null parent. Each child list is checked against the item
    // that owns it, down to the leaves.
    for (qsizetype i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i]->row, U32(i)) << items[i]->name.toStdString();
        EXPECT_EQ(items[i]->parent, parent) << items[i]->name.toStdString();
        ExpectArranged(items[i]->children, items[i]);
    }
}

// Wraps small pieces of XML into complete files, reads them with a model that has no window, and
// gives access to the resulting items. The helpers build on one another: Field uses Register,
// Register uses Registers, and that uses Device.
class RegistersReader : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& text) { return WriteRegisterFile(dir, name, text); }
    // A device file with the peripherals' text.
    QString Device(const QByteArray& peripherals, const QString& name = QStringLiteral("d.svd"))
    {
        // The default name is the same each time, so a second call overwrites the first file. That
        // works because the tests hand the path to ParseDeviceSvd right away.
        return Write(name, "<device><name>t</name><peripherals>" + peripherals + "</peripherals></device>");
    }
    // The registers read from one peripheral P of the given register texts (and peripheral elements).
    QList<RegItem*> Registers(const QByteArray& registers,
                              const QByteArray& peripheralElements = QByteArray())
    {
        // Reads into the existing tree and does not clear it first. Tests that compare many cases
        // call ClearTree before each one.
        model->ParseDeviceSvd(Device("<peripheral><name>P</name>" + peripheralElements + "<registers>" +
                                     registers + "</registers></peripheral>"));
        RegItem* peripheral = model->FindPeripheral(QStringLiteral("P"));
        // Without a peripheral P the list is empty, so a reader that fails shows up as a wrong
        // count in the test and not as a crash.
        return peripheral ? peripheral->children : QList<RegItem*>();
    }
    // Gives null unless exactly one item comes out, so callers check the pointer with ASSERT_NE
    // before using it. An array or a register that was skipped ends up as null too.
    RegRegister* Register(const QByteArray& registerElements,
                          const QByteArray& peripheralElements = QByteArray())
    {
        const QList<RegItem*> regs =
            Registers("<register>" + registerElements + "</register>", peripheralElements);
        return regs.size() == 1 ? static_cast<RegRegister*>(regs[0]) : nullptr;
    }
    RegField* Field(const QByteArray& fieldElements, const QByteArray& registerElements = QByteArray())
    {
        // A second field keeps the first from being folded into the register.
        RegRegister* reg = Register("<name>R</name>" + registerElements + "<fields><field>" + fieldElements +
                                    "</field><field><name>OTHER</name></field></fields>");
        // The tested field comes first in the file and fields keep their order, so it is child 0.
        // Two children are required, since a lone field would have been merged into R and the cast
        // would hit the wrong thing.
        return reg && reg->children.size() == 2 ? static_cast<RegField*>(reg->children[0]) : nullptr;
    }
    // Null while no device description has been read, because value(0) on an empty list gives a
    // null pointer.
    RegItem* Root() const { return model->GetItemsOfKind(RI_ROOT).value(0); }

    QTemporaryDir dir;
    std::unique_ptr<CRegistersDataModel> model = std::make_unique<CRegistersDataModel>(nullptr);
};

TEST_F(RegistersReader, PeripheralGroupsOfTwoOrMoreStayAndLaterFilesJoinThem)
{
    // Watches the model from the start, so both the first file and the one that joins it later are
    // covered.
    CModelCheck check(model.get());
    model->AddSvdFile({kFixtures + "groups_a.svd"});
    ASSERT_EQ(model->GetTopLevelItems().size(), 1);
    RegItem* root = Root();
    ASSERT_EQ(root, model->GetTopLevelItems()[0]);
    EXPECT_EQ(root->name, QStringLiteral("Peripherals"));
    EXPECT_EQ(root->description, QStringLiteral("Memory-mapped registers"));
    EXPECT_EQ(NamesOf(root->children), QStringList({"GPIO", "C", "D", "E"}));
    EXPECT_EQ(NamesOf(root->children[0]->children), QStringList({"B", "A"})) << "members keep their order";
    // UART is not available as a group: a group name does not make a group unless two or more
    // peripherals share it. An empty name finds nothing either, so peripherals without a group are
    // not lumped together.
    EXPECT_EQ(model->FindPeripheralGroup(QStringLiteral("UART")), nullptr);
    EXPECT_EQ(model->FindPeripheralGroup(QString()), nullptr);
    EXPECT_EQ(model->FindPeripheralGroup(QStringLiteral("GPIO")), root->children[0]);
    EXPECT_TRUE(model->HasPeripheralSvdFile());
    EXPECT_TRUE(model->HasPeripheralSvdFile(kFixtures.toUpper() + "GROUPS_A.SVD"))
        << "paths compare lower-cased";
    EXPECT_FALSE(model->HasCpuSvdFile());

    // The new list holds the old file as well, so the tree is extended: F is put behind B and A in
    // the existing GPIO group, and the other peripherals stay where they were.
    model->AddSvdFile({kFixtures + "groups_a.svd", kFixtures + "groups_f.svd"});
    EXPECT_EQ(NamesOf(Root()->children), QStringList({"GPIO", "C", "D", "E"}));
    EXPECT_EQ(NamesOf(Root()->children[0]->children), QStringList({"B", "A", "F"}));
    ExpectArranged(model->GetTopLevelItems(), nullptr);
}

TEST_F(RegistersReader, DerivedPeripheralsCopyTheirBase)
{
    model->ParseDeviceSvd(kFixtures + "derived.svd");
    RegItem* group = model->FindPeripheralGroup(QStringLiteral("TIM"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(NamesOf(Root()->children), QStringList({"TIM"}));
    EXPECT_EQ(NamesOf(group->children), QStringList({"TIM1", "TIM2", "TIM3", "LPTIM"}))
        << "derived before their base, from a derived one; not from an unknown or later one";
    // These three name a base that is unknown or cannot be resolved in time. They are left out
    // altogether and do not appear as empty peripherals.
    for (const char* name : {"TIM4", "TIM5", "TIM6"})
        EXPECT_EQ(model->FindPeripheral(QLatin1String(name)), nullptr) << name;

    // Casting a null pointer gives null again, so both results can be checked together after the
    // casts.
    auto* base = static_cast<RegPeripheral*>(model->FindPeripheral(QStringLiteral("TIM1")));
    auto* tim3 = static_cast<RegPeripheral*>(model->FindPeripheral(QStringLiteral("TIM3")));
    ASSERT_TRUE(base && tim3);
    EXPECT_EQ(base->cpuModeDependent, 1);
    EXPECT_EQ(tim3->cpuModeDependent, 0) << "never inherited";
    EXPECT_EQ(tim3->baseAddress, 0x40001800u);
    EXPECT_EQ(tim3->description, QStringLiteral("Timer"));
    EXPECT_EQ(tim3->groupName, QStringLiteral("TIM"));
    ASSERT_EQ(tim3->addressBlocks.size(), 1);
    // The contents match but the objects differ: every peripheral has address blocks of its own,
    // so changing or freeing one peripheral's blocks leaves the other's alone.
    EXPECT_NE(tim3->addressBlocks[0], base->addressBlocks[0]);
    EXPECT_EQ(tim3->addressBlocks[0]->size, 0x400u);
    EXPECT_EQ(NamesOf(tim3->children), QStringList({"CR1", "CNT"}));
    EXPECT_EQ(NamesOf(tim3->children[0]->children), QStringList({"CEN", "DIR"}));
    // The copied registers must point to the copy and not to TIM1. Addresses are worked out from
    // the parent's base, so a wrong parent would give the base's addresses.
    EXPECT_EQ(tim3->children[0]->parent, tim3);

    RegItem* lptim = model->FindPeripheral(QStringLiteral("LPTIM"));
    ASSERT_NE(lptim, nullptr);
    // LPTIM declares ISR, so CR1 and CNT are not taken over. The next check shows that the base
    // itself keeps its registers.
    EXPECT_EQ(NamesOf(lptim->children), QStringList({"ISR"})) << "its own registers replace the base's";
    EXPECT_EQ(NamesOf(base->children), QStringList({"CR1", "CNT"}));
    ExpectArranged(model->GetTopLevelItems(), nullptr);
}

TEST(SvdNumbers, TextsOfTheNumberSyntax)
{
    // "#" introduces binary digits, so #100000 is 32, and a leading zero means octal, so 040 is 4
    // times 8, again 32. The suffixes are decimal: 4k is 4000, not 4096. The largest number
    // accepted is 0xFFFFFFFF, one more is refused, and so are a minus sign and the 0b prefix.
    const struct
    {
        const char* text;
        U64 value;
        bool read;
    } cases[] = {
        {"32", 32, true},
        {"0x20", 32, true},
        {"0X20", 32, true},
        {"#100000", 32, true},
        {"+32", 32, true},
        {"040", 32, true},
        {"4k", 4000, true},
        {"2M", 2000000, true},
        {"1g", 1000000000, true},
        {"3T", 3000000000000, true},
        {"0xFFFFFFFF", 0xFFFFFFFF, true},
        {"abc", 0, false},
        {"0b101", 0, false},
        {"0x100000000", 0, false},
        {"#1x1", 0, false},
        {"k", 0, false},
        {"-1", 0, false},
        // Texts too long or not ASCII take another way to the same syntax.
        {"++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++0x20", 32, true},
        {"00000000000000000000000000000000000000000000000000000000000000000004k", 4000, true},
        {"\xC3\xA9", 0, false},
        {"4\xC3\xA9", 0, false},
    };
    for (const auto& c : cases) {
        CXmlDoc doc;
        const QByteArray text = QByteArray("<r><size>") + c.text + "</size></r>";
        doc.LoadData(text.constData(), U32(text.size()));
        // 77 is in none of the expected results, so it tells "left alone" from "set to 0". A text
        // that is no number sets the target to 0 and returns false, while an empty or absent
        // element does not touch it.
        U64 value = 77;
        // Asked for in capitals although the file has it in small letters: the element is found
        // regardless of case.
        EXPECT_EQ(SvdParseNumber(&value, doc.GetRoot(), "SIZE"), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // Empty (or only "+") and absent leave the target alone.
    for (const char* text : {"<r><size></size></r>", "<r><size>+</size></r>", "<r><sizes>1</sizes></r>"}) {
        // The third text has an element called sizes. It must not be taken for size, so the whole
        // name has to match and not just its beginning.
        CXmlDoc doc;
        doc.LoadData(text, U32(strlen(text)));
        U64 value = 77;
        EXPECT_FALSE(SvdParseNumber(&value, doc.GetRoot(), "size")) << text;
        EXPECT_EQ(value, 77u) << text;
    }
    // Spaces around the ends of a range are ignored, and both ends are included.
    EXPECT_EQ(SvdReadDimIndex(QStringLiteral(" 2 - 4 "), 100), QStringList({"2", "3", "4"}));
    // The second argument limits the count. It has to take effect while the list is built, because
    // a range of a billion entries would otherwise be written out first and cut afterwards.
    EXPECT_EQ(SvdReadDimIndex(QStringLiteral("0-1000000000"), 3), QStringList({"0", "1", "2"}));
    // A range that runs backwards or has ends that are no numbers gives no entries, which leaves
    // the caller to number the elements itself.
    EXPECT_TRUE(SvdReadDimIndex(QStringLiteral("4-2"), 100).isEmpty());
    EXPECT_TRUE(SvdReadDimIndex(QStringLiteral("a-b"), 100).isEmpty());
    // In a comma list empty entries are kept so that later ones stay at their positions, and
    // spaces are part of the entry, as in "b ".
    EXPECT_EQ(SvdReadDimIndex(QStringLiteral("a,,b "), 100), QStringList({"a", "", "b "}));
}

TEST_F(RegistersReader, RegistersInheritSizeFromTheirContainer)
{
    // With no size anywhere the default of 32 bits applies.
    RegRegister* reg = Register("<name>R</name>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->size, 32u);
    // The register's own 0x10 wins over the peripheral's 8. The tree is not cleared between these
    // three files, so P is read repeatedly and the lookup must give the newest one.
    reg = Register("<name>R</name><size>0x10</size>", "<size>8</size>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->size, 16u);
    // Here the size is the register's own, while name, description, access and reset value all
    // come from the peripheral P.
    reg = Register("<size>8</size>",
                   "<description>Port</description><access>read-only</access><resetValue>5</resetValue>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->size, 8u);
    EXPECT_EQ(reg->name, QStringLiteral("P")) << "a register without a name takes its container's";
    EXPECT_EQ(reg->description, QStringLiteral("Port"));
    EXPECT_EQ(reg->access, U32(AT_READ_ONLY));
    EXPECT_EQ(reg->resetValue, 5u);

    model->ParseCpuRegFile(kFixtures + "cpu_small.xml", true);
    // The lookup by index returns a list because several registers may share an index, for example
    // one register described under two names.
    const QList<RegItem*> wide = model->GetItemsOfRegIdx(60);
    ASSERT_EQ(wide.size(), 1);
    EXPECT_EQ(static_cast<RegRegister*>(wide[0])->size, 64u);
}

TEST_F(RegistersReader, BitRanges)
{
    // With bitRange [7:4] the width is 7 - 4 + 1 = 4 and the mask 0xF << 4 = 0xF0. If several
    // notations are given, bitOffset with bitWidth wins, then the others are ignored. A field
    // reaching past bit 31 loses the upper part of its mask but keeps its width: offset 31 with
    // width 2 gives 0x80000000. An lsb one above msb yields width 0 without a warning; two above
    // is refused with one.
    const struct
    {
        const char* elements;
        U32 mask;
        int width;
        int lsb;
        bool warns;
    } cases[] = {
        {"<bitRange>[7:4]</bitRange>", 0xF0, 4, 4, false},
        {"<lsb>0</lsb><msb>31</msb>", 0xFFFFFFFF, 32, 0, false},
        {"<bitOffset>3</bitOffset><bitWidth>2</bitWidth>", 0x18, 2, 3, false},
        {"<lsb>0</lsb><msb>0</msb><bitOffset>3</bitOffset><bitWidth>2</bitWidth><bitRange>[9:9]</bitRange>",
         0x18, 2, 3, false},
        {"<bitOffset>31</bitOffset><bitWidth>2</bitWidth>", 0x80000000, 2, 31, false},
        {"<bitOffset>32</bitOffset><bitWidth>1</bitWidth>", 0, 1, 32, false},
        {"<bitOffset>0</bitOffset><bitWidth>33</bitWidth>", 0, 0, 0, true},
        {"<bitOffset>33</bitOffset><bitWidth>1</bitWidth>", 0, 0, 0, true},
        {"<lsb>4</lsb><msb>3</msb>", 0, 0, 4, false},
        {"<lsb>5</lsb><msb>3</msb>", 0, 0, 0, true},
        {"<bitRange>[3:7]</bitRange>", 0, 0, 0, true},
        {"<bitOffset>x</bitOffset><bitWidth>2</bitWidth>", 0, 0, 0, false},
        {"<bitRange>[x]</bitRange>", 0x1, 1, 0, false},
        {"", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        // Clears the tree so that P holds this case's register alone, then starts collecting
        // warnings, so texts from the previous case are not counted.
        model->ClearTree();
        CWarnings warnings;
        RegField* field = Field(QByteArray("<name>F</name>") + c.elements);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->mask, c.mask);
        EXPECT_EQ(field->width, c.width);
        // After a warning lsb is left unchecked. Mask and width are both 0 then, and no value can
        // be cut out with them.
        if (!c.warns) {
            EXPECT_EQ(field->lsb, c.lsb);
        }
        // The whole list is compared, so a refused field must warn exactly once. The helper's
        // second field has no bit position at all and must not add a warning of its own.
        EXPECT_EQ(warnings.Get(),
                  c.warns ? QStringList{"64 bit field masks are not supported"} : QStringList());
    }
}

TEST_F(RegistersReader, RegisterArrays)
{
    // The names show how an element gets its index: from dimIndex where it has an entry, else from
    // its position. "1-2" with dim 4 gives 1 and 2 from the range, then 2 and 3 from the
    // positions. With no increment, 0 or 2000, no array is made and one register keeps the literal
    // %s. A dim of 0 or one that is no number gives no register. "Dim" with a capital is not
    // recognised.
    const struct
    {
        const char* elements;
        QStringList names;
        QList<U64> offsets;
    } cases[] = {
        {"<dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>0-3</dimIndex>",
         {"CTRL0", "CTRL1", "CTRL2", "CTRL3"},
         {0x100, 0x104, 0x108, 0x10C}},
        {"<dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>A,B,C,D</dimIndex>",
         {"CTRLA", "CTRLB", "CTRLC", "CTRLD"},
         {}},
        {"<dim>4</dim><dimIncrement>4</dimIncrement>", {"CTRL0", "CTRL1", "CTRL2", "CTRL3"}, {}},
        {"<dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>1-2</dimIndex>",
         {"CTRL1", "CTRL2", "CTRL2", "CTRL3"},
         {}},
        {"<dim>3</dim><dimIncrement>4</dimIncrement><dimIndex>X,,Z</dimIndex>",
         {"CTRLX", "CTRL1", "CTRLZ"},
         {}},
        {"<dim>2</dim><dimIncrement>2000</dimIncrement>", {"CTRL%s"}, {0x100}},
        {"<dim>2</dim><dimIncrement>0</dimIncrement>", {"CTRL%s"}, {}},
        {"<dim>2</dim>", {"CTRL%s"}, {}},
        {"<Dim>2</Dim><dimIncrement>4</dimIncrement>", {"CTRL%s"}, {}},
        {"<dim>0</dim><dimIncrement>4</dimIncrement>", {}, {}},
        {"<dim>many</dim><dimIncrement>4</dimIncrement>", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        model->ClearTree();
        const QList<RegItem*> regs =
            Registers(QByteArray("<register><name>CTRL%s</name><addressOffset>0x100</addressOffset>") +
                      c.elements + "</register>");
        EXPECT_EQ(NamesOf(regs), c.names);
        // An empty offsets list means that the case checks names only. The second condition keeps
        // a register list that came out too short from being read past its end.
        for (qsizetype i = 0; i < c.offsets.size() && i < regs.size(); i++)
            EXPECT_EQ(static_cast<RegRegister*>(regs[i])->addressOffset, c.offsets[i]);
    }
    // Lengths are cut to the limits, a huge one as cheaply as any.
    for (const char* dim : {"200", "1000000000"}) {
        model->ClearTree();
        const QList<RegItem*> regs =
            Registers(QByteArray("<register><name>R%s</name><displayName>D%s</displayName><dim>") + dim +
                      "</dim><dimIncrement>4</dimIncrement></register>");
        // Element 99 is the last one left, with offset 99 * 4 = 396. The display name is numbered
        // along with the name. An ASSERT, because the lines below read that element.
        ASSERT_EQ(regs.size(), 100) << dim;
        EXPECT_EQ(regs[99]->name, QStringLiteral("R99"));
        EXPECT_EQ(static_cast<RegRegister*>(regs[99])->displayName, QStringLiteral("D99"));
        EXPECT_EQ(static_cast<RegRegister*>(regs[99])->addressOffset, 396u);
    }
}

TEST_F(RegistersReader, FieldArrays)
{
    // Each step shifts the mask by dimIncrement bits: with 4 the masks are 0x1, 0x10 and 0x100.
    // With 16 the third element would start at bit 32, so its mask is 0, yet the field is still
    // made. An empty list stands for the case that is cut.
    const struct
    {
        const char* elements;
        QList<U32> masks;
    } cases[] = {
        {"<dim>8</dim><dimIncrement>1</dimIncrement>", {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80}},
        {"<dim>3</dim><dimIncrement>4</dimIncrement>", {0x1, 0x10, 0x100}},
        {"<dim>40</dim><dimIncrement>1</dimIncrement>", {}},
        {"<dim>3</dim><dimIncrement>16</dimIncrement>", {0x1, 0x10000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        model->ClearTree();
        RegRegister* reg =
            Register(QByteArray("<name>R</name><fields><field><name>EN%s</name><bitOffset>0</bitOffset>"
                                "<bitWidth>1</bitWidth>") +
                     c.elements + "</field></fields>");
        ASSERT_NE(reg, nullptr);
        if (c.masks.isEmpty()) {
            // 40 fields are asked for and 32 are made, one for each bit of the mask. The last one,
            // EN31, sits at bit 31.
            ASSERT_EQ(reg->children.size(), 32);
            EXPECT_EQ(reg->children[31]->name, QStringLiteral("EN31"));
            EXPECT_EQ(static_cast<RegField*>(reg->children[31])->mask, 0x80000000u);
            continue;
        }
        ASSERT_EQ(reg->children.size(), c.masks.size());
        for (qsizetype i = 0; i < c.masks.size(); i++) {
            const auto* field = static_cast<const RegField*>(reg->children[i]);
            EXPECT_EQ(field->name, QStringLiteral("EN%1").arg(i));
            EXPECT_EQ(field->mask, c.masks[i]) << i;
            EXPECT_EQ(field->width, 1);
        }
    }
}

TEST_F(RegistersReader, ASingleFieldFoldsIntoItsRegister)
{
    RegRegister* reg =
        Register("<name>R</name><description>Reg</description><fields>"
                 "<field><name>A</name><description>Only field</description></field></fields>");
    ASSERT_NE(reg, nullptr);
    // The register ends up without children and takes over the field's description, replacing its
    // own. Code that looks for a field must allow for registers that have none although the file
    // declares one.
    EXPECT_TRUE(reg->children.isEmpty());
    EXPECT_EQ(reg->description, QStringLiteral("Only field"));
    model->ClearTree();
    // Two fields stay as children, in the order of the file and not sorted by name. This is why
    // the Field helper adds a second one.
    reg =
        Register("<name>R</name><fields><field><name>B</name></field><field><name>A</name></field></fields>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(NamesOf(reg->children), QStringList({"B", "A"}));
}

TEST_F(RegistersReader, EnumeratedValues)
{
    // A field may have several enumeratedValues blocks. The second one is skipped as a whole, so
    // the value 2 is unknown.
    RegField* field = Field(
        "<name>F</name><enumeratedValues>"
        "<enumeratedValue><name>OFF</name><value>0</value></enumeratedValue>"
        "<enumeratedValue><name>ON</name><description>On</description><value>1</value></enumeratedValue>"
        "</enumeratedValues><enumeratedValues>"
        "<enumeratedValue><name>IGNORED</name><value>2</value></enumeratedValue>"
        "</enumeratedValues>");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->enumValues.keys(), QList<U64>({0, 1})) << "the first enumeratedValues only";
    EXPECT_EQ(field->enumValues.value(1).description, QStringLiteral("On"));
    model->ClearTree();
    // Values are keyed by number and a later entry replaces an earlier one. HIGH has 0x1, the same
    // as ON, and takes its place. NONE has no value, counts as 0 and replaces OFF. Four entries
    // thus leave two.
    field = Field("<name>F</name><enumeratedValues>"
                  "<enumeratedValue><name>OFF</name><value>0</value></enumeratedValue>"
                  "<enumeratedValue><name>ON</name><value>1</value></enumeratedValue>"
                  "<enumeratedValue><name>HIGH</name><value>0x1</value></enumeratedValue>"
                  "<enumeratedValue><name>NONE</name></enumeratedValue>"
                  "</enumeratedValues>");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->enumValues.size(), 2);
    EXPECT_EQ(field->enumValues.value(0).name, QStringLiteral("NONE"));
    EXPECT_EQ(field->enumValues.value(1).name, QStringLiteral("HIGH"));
    EXPECT_EQ(field->enumValues.value(1).value, 1u);
}

TEST_F(RegistersReader, WordsOfAccessAndSideEffects)
{
    // Words ignore case. An unknown word is treated differently per element: a field's unknown
    // readAction gives RA_NONE even though the register has one, while an unknown
    // modifiedWriteValues keeps the register's, as "flip" does with zeroToToggle. Without an
    // element of its own the field takes what the register says.
    const struct
    {
        const char* registerElements;
        const char* fieldElements;
        U32 access;
        U32 readAction;
        U32 writeValues;
    } cases[] = {
        {"", "<readAction>Clear</readAction>", AT_READ_WRITE, RA_CLEAR, MWV_MODIFY},
        {"<readAction>modifyExternal</readAction>", "", AT_READ_WRITE, RA_MODIFY_EXTERNAL, MWV_MODIFY},
        {"<readAction>set</readAction>", "<readAction>whatever</readAction>", AT_READ_WRITE, RA_NONE,
         MWV_MODIFY},
        {"", "<modifiedWriteValues>OneToClear</modifiedWriteValues>", AT_READ_WRITE, RA_NONE,
         MWV_ONE_TO_CLEAR},
        {"<modifiedWriteValues>zeroToToggle</modifiedWriteValues>",
         "<modifiedWriteValues>flip</modifiedWriteValues>", AT_READ_WRITE, RA_NONE, MWV_ZERO_TO_TOGGLE},
        {"<modifiedWriteValues>set</modifiedWriteValues>", "<modifiedWriteValues></modifiedWriteValues>",
         AT_READ_WRITE, RA_NONE, MWV_MODIFY},
        {"<access>read-only</access>", "<access>RW</access>", AT_READ_WRITE, RA_NONE, MWV_MODIFY},
        {"<access>wo</access>", "<access>writeOnce</access>", AT_WRITE_ONLY, RA_NONE, MWV_MODIFY},
        {"<access>Read-Only</access>", "", AT_READ_ONLY, RA_NONE, MWV_MODIFY},
    };
    for (const auto& c : cases) {
        // Made into a std::string first, as two character pointers cannot be joined with a plus.
        SCOPED_TRACE(std::string(c.registerElements) + " | " + c.fieldElements);
        model->ClearTree();
        RegField* field = Field(QByteArray("<name>F</name>") + c.fieldElements, c.registerElements);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->access, c.access);
        EXPECT_EQ(field->readAction, c.readAction);
        EXPECT_EQ(field->modifiedWriteValues, c.writeValues);
    }
}

TEST_F(RegistersReader, TypesAreOurBasicTypeIds)
{
    // The peripheral's type uint is the default for its registers. D has no type and inherits it;
    // C names a type that does not exist and gets 0, so an unknown name does not fall back to the
    // inherited type.
    const QList<RegItem*> regs = Registers("<register><name>A</name><type>float</type></register>"
                                           "<register><name>B</name><type>double</type></register>"
                                           "<register><name>C</name><type>no such type</type></register>"
                                           "<register><name>D</name></register>",
                                           "<type>uint</type>");
    ASSERT_EQ(regs.size(), 4);
    EXPECT_EQ(regs[0]->type, BT_FLOAT);
    EXPECT_EQ(regs[1]->type, BT_DOUBLE);
    EXPECT_EQ(regs[2]->type, 0);
    EXPECT_EQ(regs[3]->type, BT_UINT);
}

TEST_F(RegistersReader, WriteConstraintsAndElementCase)
{
    // Registers may contain registers, which become children of the outer one. Together with R
    // that makes the three registers counted below, so nested ones are also entered in the lookup
    // tables.
    RegRegister* reg =
        Register("<Name>R</Name><REGISTERS><Register><name>INNER</name></Register>"
                 "<register><name>INNER2</name></register></REGISTERS>"
                 "<writeConstraint><writeAsRead>1</writeAsRead><useEnumeratedValues>0x2</useEnumeratedValues>"
                 "<range><minimum>2</minimum><maximum>9</maximum></range></writeConstraint>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->name, QStringLiteral("R"));
    EXPECT_EQ(NamesOf(reg->children), QStringList({"INNER", "INNER2"})) << "element names ignore case";
    EXPECT_EQ(reg->writeConstraint.writeAsRead, 1);
    // The file says 0x2 and the result is 1: the element is a yes or no, and a number other than
    // zero is stored as 1.
    EXPECT_EQ(reg->writeConstraint.useEnumeratedValues, 1);
    EXPECT_EQ(reg->writeConstraint.minimum, 2u);
    EXPECT_EQ(reg->writeConstraint.maximum, 9u);
    EXPECT_EQ(model->GetItemsOfKind(RI_REGISTER).size(), 3);

    model->ClearTree();
    // "no" is not a number and counts as off. Range with a capital is passed over, so the limits
    // stay at their defaults, 0 and 0xFFFFFFFF, which allow every 32-bit value.
    reg = Register("<name>R</name><writeConstraint><writeAsRead>no</writeAsRead>"
                   "<Range><minimum>2</minimum><maximum>9</maximum></Range></writeConstraint>");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->writeConstraint.writeAsRead, 0);
    EXPECT_EQ(reg->writeConstraint.minimum, 0u) << "range must be written exactly so";
    EXPECT_EQ(reg->writeConstraint.maximum, 0xFFFFFFFFu);
}

TEST_F(RegistersReader, CpuFilesGoToTheFrontWithoutAppend)
{
    CModelCheck check(model.get());
    model->AddSvdFile({kFixtures + "groups_a.svd"});
    // The CPU file comes second in the list, yet its groups end up in front of Peripherals. The
    // rows of the existing root have to move up for that, which ExpectArranged checks afterwards.
    model->AddSvdFile({kFixtures + "groups_a.svd", kFixtures + "cpu_small.xml"});
    EXPECT_EQ(NamesOf(model->GetTopLevelItems()), QStringList({"Core", "Wide", "Peripherals"}));
    EXPECT_TRUE(model->HasCpuSvdFile(kFixtures + "cpu_small.xml"));
    EXPECT_FALSE(model->HasPeripheralSvdFile(kFixtures + "cpu_small.xml"));
    ExpectArranged(model->GetTopLevelItems(), nullptr);

    // Rebuilt when a file goes: appended in list order.
    model->AddSvdFile({kFixtures + "cpu_small.xml", kFixtures + "groups_f.svd"});
    EXPECT_EQ(NamesOf(model->GetTopLevelItems()), QStringList({"Core", "Wide", "Peripherals"}));
    // F was a member of GPIO together with B and A. Once groups_a.svd is gone it is the only one
    // left with that group name, so it stands directly below the root.
    EXPECT_EQ(NamesOf(Root()->children), QStringList({"F"}));
    EXPECT_FALSE(model->HasPeripheralSvdFile(kFixtures + "groups_a.svd"));
    ExpectArranged(model->GetTopLevelItems(), nullptr);

    // A copy of the peripheral tree added behind the CPU groups with append set.
    model->ClearTree();
    model->ParseDeviceSvd(kFixtures + "groups_a.svd");
    // With append set the groups go to the end even though a peripheral tree is already there,
    // which gives the opposite order to the one above.
    model->ParseCpuRegFile(kFixtures + "cpu_small.xml", true);
    EXPECT_EQ(NamesOf(model->GetTopLevelItems()), QStringList({"Peripherals", "Core", "Wide"}));
    ExpectArranged(model->GetTopLevelItems(), nullptr);
}

TEST_F(RegistersReader, IndexAndCoprocessorRegisters)
{
    model->ParseCpuRegFile(kFixtures + "cpu_small.xml", true);
    const QList<RegItem*> sp = model->GetItemsOfRegIdx(13);
    ASSERT_EQ(sp.size(), 1);
    EXPECT_EQ(static_cast<RegRegister*>(sp[0])->displayName, QStringLiteral("SP"));
    RegItem* core = model->GetTopLevelItems().value(0);
    ASSERT_NE(core, nullptr);
    // The names are compared with an ASSERT, because the next line relies on child 1 being SCTLR
    // for its cast.
    ASSERT_EQ(NamesOf(core->children), QStringList({"R13", "SCTLR"}));
    const auto* sctlr = static_cast<const RegRegister*>(core->children[1]);
    EXPECT_EQ(sctlr->copReg, CCopReg(15, 1, 0, 0, 0));
    EXPECT_TRUE(model->GetItemsOfRegIdx(0).isEmpty()) << "a coprocessor register has no index entry";
    EXPECT_EQ(model->GetItemsOfKind(RI_CPU_GROUP).size(), 2);
}

TEST_F(RegistersReader, SubgroupsOfCpuAndPeripheralRegisters)
{
    model->ParseCpuRegFile(
        Write("c.xml", "<cpu><groups><group><name>G</name><registers>"
                       "<register><name>A</name><groupName>Sub</groupName><index>1</index></register>"
                       "<register><name>B</name><groupName>Sub</groupName><index>2</index></register>"
                       "</registers></group></groups></cpu>"),
        true);
    // A and B share a groupName, so one subgroup is made for both and placed between the CPU group
    // and the registers.
    RegItem* group = model->GetTopLevelItems().value(0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(NamesOf(group->children), QStringList({"Sub"}));
    EXPECT_EQ(group->children[0]->kind, U32(RI_SUBGROUP));
    EXPECT_EQ(NamesOf(group->children[0]->children), QStringList({"A", "B"}));
    // The index leads to the register inside the subgroup and not to the subgroup itself, so
    // values arriving by index still find their row.
    EXPECT_EQ(model->GetItemsOfRegIdx(2).value(0), group->children[0]->children[1]);

    // Memory-mapped registers are sorted into subgroups in the same way, so a peripheral's
    // children are not necessarily registers. Check the kind before casting one.
    const QList<RegItem*> regs = Registers("<register><name>M</name><groupName>Sub</groupName></register>");
    ASSERT_EQ(NamesOf(regs), QStringList({"Sub"}));
    EXPECT_EQ(NamesOf(model->GetItemsOfRegIdx(0)), QStringList()) << "memory-mapped registers have no index";
}

TEST_F(RegistersReader, OurCpuFilesNameEveryRegisterByItsProbeIndex)
{
    // The program's own CPU files are checked against the probe's register table. An index that is
    // off by one would show one register's value under another's name.
    for (const char* core : {"Cortex-M0", "Cortex-M3", "Cortex-M4"}) {
        SCOPED_TRACE(core);
        model->ClearTree();
        CWarnings warnings;
        model->AddSvdFile({kConfig + "CPU/" + core + ".svd"});
        EXPECT_TRUE(warnings.Get().isEmpty()) << warnings.Get().join('\n').toStdString();
        const QList<RegItem*> regs = model->GetItemsOfKind(RI_REGISTER);
        EXPECT_GE(regs.size(), 21);
        for (const RegItem* item : regs) {
            const auto* reg = static_cast<const RegRegister*>(item);
            EXPECT_TRUE(model->GetItemsOfRegIdx(reg->index).contains(item)) << reg->name.toStdString();
            // Stops the test before the next line would read past the end of the probe's table.
            ASSERT_LT(reg->index, U32(TARVO_CM_NUM_REGS)) << reg->name.toStdString();
            const QString probeName = QLatin1String(g_aTarvoCmRegs[reg->index].sName);
            // A register may carry the probe's name as its name or as its display name; one of the
            // two has to match exactly.
            EXPECT_TRUE(probeName == reg->name || probeName == reg->displayName) << reg->name.toStdString();
            EXPECT_EQ(reg->parent->kind, U32(RI_CPU_GROUP));
        }
        QStringList groups = NamesOf(model->GetTopLevelItems());
        EXPECT_EQ(groups.mid(0, 2), QStringList({"Core Registers", "Special Registers"}));
        // The Cortex-M4 file is the one with floating point registers, so the same flag decides
        // about that group, the GE field and the S registers.
        const bool fpu = QLatin1String(core) == QLatin1String("Cortex-M4");
        EXPECT_EQ(groups.contains(QStringLiteral("Floating Point Registers")), fpu);
        // The Cortex-M0 has no BASEPRI register, so its file must not list one; the other two list
        // it once.
        EXPECT_EQ(model->GetItemsOfRegIdx(TARVO_CM_REG_BASEPRI).size(),
                  strcmp(core, "Cortex-M0") == 0 ? 0 : 1);
        const QList<RegItem*> xpsr = model->GetItemsOfRegIdx(TARVO_CM_REG_XPSR);
        ASSERT_EQ(xpsr.size(), 1);
        const QStringList psrFields = NamesOf(xpsr[0]->children);
        EXPECT_TRUE(psrFields.contains(QStringLiteral("N")) && psrFields.contains(QStringLiteral("ISR")));
        EXPECT_EQ(psrFields.contains(QStringLiteral("GE")), fpu);
        EXPECT_GE(model->GetItemsOfRegIdx(TARVO_CM_REG_CONTROL).value(0)->children.size(), 2);
        if (fpu) {
            const QList<RegItem*> s0 = model->GetItemsOfRegIdx(TARVO_CM_REG_S0);
            ASSERT_EQ(s0.size(), 1);
            EXPECT_EQ(s0[0]->type, 135);
            EXPECT_EQ(model->GetItemsOfRegIdx(TARVO_CM_REG_S31).value(0)->name, QStringLiteral("S31"));
            EXPECT_GT(model->GetItemsOfRegIdx(TARVO_CM_REG_FPSCR).value(0)->children.size(), 10);
        }
    }
}

TEST_F(RegistersReader, TheSimulatedSystemBlock)
{
    CModelCheck check(model.get());
    CWarnings warnings;
    // Both of the program's files are read together, without a warning, as they would be for a
    // simulated Cortex-M3.
    model->AddSvdFile({kConfig + "CPU/Cortex-M3.svd", kConfig + "Peripherals/sim_system.svd"});
    EXPECT_TRUE(warnings.Get().isEmpty()) << warnings.Get().join('\n').toStdString();
    EXPECT_EQ(NamesOf(Root()->children), QStringList({"SCS", "DWT", "ITM"}));
    // NVIC, SCB and SysTick share a group and sit one level deeper. FindPeripheral below finds
    // them by name without going through the group.
    EXPECT_EQ(NamesOf(Root()->children[0]->children), QStringList({"NVIC", "SCB", "SysTick"}));

    RegItem* itm = model->FindPeripheral(QStringLiteral("ITM"));
    ASSERT_NE(itm, nullptr);
    // Child 31 is PORT31, so the ports come first and are numbered from 0. value() gives a null
    // pointer for a position outside the list.
    EXPECT_EQ(itm->children.value(31)->name, QStringLiteral("PORT31"));
    RegItem* nvic = model->FindPeripheral(QStringLiteral("NVIC"));
    ASSERT_NE(nvic, nullptr);
    EXPECT_TRUE(NamesOf(nvic->children).contains(QStringLiteral("IPR7")));
    RegItem* scb = model->FindPeripheral(QStringLiteral("SCB"));
    ASSERT_NE(scb, nullptr);
    // Looks at the direct children only and gives null when none has the name. Nested calls such
    // as the ones for SysTick need the inner register to exist, since its result is used at once.
    auto child = [](RegItem* item, const char* name) -> RegItem* {
        for (RegItem* c : item->children) {
            if (c->name == QLatin1String(name)) return c;
        }
        return nullptr;
    };
    auto* cfsr = static_cast<RegRegister*>(child(scb, "CFSR"));
    auto* hfsr = static_cast<RegRegister*>(child(scb, "HFSR"));
    ASSERT_TRUE(cfsr && hfsr);
    EXPECT_EQ(cfsr->modifiedWriteValues, U32(MWV_ONE_TO_CLEAR));
    EXPECT_EQ(hfsr->modifiedWriteValues, U32(MWV_ONE_TO_CLEAR));
    // PRECISERR is bit 9 and BFARVALID bit 15 of the whole 32-bit CFSR, not of the bus fault byte,
    // where they would be 1 and 7.
    EXPECT_EQ(static_cast<RegField*>(child(cfsr, "PRECISERR"))->mask, 1u << 9);
    EXPECT_EQ(static_cast<RegField*>(child(cfsr, "BFARVALID"))->mask, 1u << 15);
    EXPECT_EQ(static_cast<RegField*>(child(cfsr, "BFARVALID"))->modifiedWriteValues, U32(MWV_ONE_TO_CLEAR));
    auto* aircr = child(scb, "AIRCR");
    ASSERT_NE(aircr, nullptr);
    EXPECT_EQ(static_cast<RegField*>(child(aircr, "ENDIANNESS"))->enumValues.value(1).name,
              QStringLiteral("Big"));
    RegItem* systick = model->FindPeripheral(QStringLiteral("SysTick"));
    ASSERT_NE(systick, nullptr);
    EXPECT_EQ(static_cast<RegField*>(child(child(systick, "CSR"), "CLKSOURCE"))->enumValues.size(), 2);
    // The SysTick counter has 24 bits, so the largest reload value is 0xFFFFFF. This limit comes
    // from the field's own range and is not the default.
    EXPECT_EQ(static_cast<RegField*>(child(child(systick, "RVR"), "RELOAD"))->writeConstraint.maximum,
              0xFFFFFFu);
    ExpectArranged(model->GetTopLevelItems(), nullptr);
}

// Adds nothing to SimFixture. GoogleTest names a suite after the fixture class, so this gives the
// test below a suite of its own.
class SimulatedSystemBlock : public SimFixture
{
};

TEST_F(SimulatedSystemBlock, EveryDeclaredRegisterReads)
{
    Use("Cortex-M4F");
    CRegistersDataModel model(nullptr);
    model.ParseDeviceSvd(kConfig + "Peripherals/sim_system.svd");
    const QList<RegItem*> regs = model.GetItemsOfKind(RI_REGISTER);
    // Keeps the loop from passing on an empty list if the description file could not be read.
    EXPECT_GT(regs.size(), 60);
    for (const RegItem* item : regs) {
        const auto* reg = static_cast<const RegRegister*>(item);
        // The cast below needs a peripheral as direct parent. A register in a subgroup would have
        // another kind of item above it, so the test stops here in that case.
        ASSERT_EQ(reg->parent->kind, U32(RI_PERIPHERAL));
        const U32 address =
            U32(static_cast<const RegPeripheral*>(reg->parent)->baseAddress + reg->addressOffset);
        U32 value = 0;
        // ReadMemory returns the number of bytes read, and anything but 4 means that the simulator
        // does not know the address. The value itself is not compared.
        EXPECT_EQ(m_target.ReadMemory(address, 4, reinterpret_cast<U8*>(&value), 4), 4u)
            << reg->name.toStdString() << " at 0x" << std::hex << address;
    }
}

// Every row's texts in both columns, depth first: "name|value" indented by depth.
QStringList RowTexts(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(),
                     int depth = 0)
{
    // Parents come before their children, and each level adds one space. A root peripheral in a
    // group thus starts with two spaces and its registers with three. The texts are taken through
    // the model's own interface, as a view would get them.
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        rows.append(QString(depth, QLatin1Char(' ')) + index.data().toString() + QLatin1Char('|') +
                    index.siblingAtColumn(1).data().toString());
        rows += RowTexts(model, index, depth + 1);
    }
    return rows;
}

TEST_F(RegistersReader, OneLoadPerFileGivesTheTreeOfEachReaderLoadingItsOwn)
{
    // Texts with entities, CDATA and comments between parts, a derived peripheral and arrays.
    const QString device = Device(
        "<peripheral><name>U&amp;A</name><groupName>G</groupName><description>a<!-- c -->b</description>"
        "<baseAddress>0x4000<!-- c -->0000</baseAddress><registers><register><name>R%s</name><dim>2</dim>"
        "<dimIncrement>4</dimIncrement><description><![CDATA[raw]]>text</description><fields>"
        "<field><name>F&#49;</name><bitRange>[3:0]</bitRange></field><field><name>F2</name><lsb>4</lsb>"
        "<msb>7</msb></field></fields></register></registers></peripheral>"
        "<peripheral derivedFrom=\"U&amp;A\"><name>V</name><baseAddress>0x40001000</baseAddress></peripheral>"
        "<peripheral><name>W</name><groupName>G</groupName></peripheral>");
    const QStringList files = {kFixtures + "cpu_small.xml", device, kFixtures + "groups_a.svd"};
    // Each file is offered to the device reader and to the CPU reader, and most are of interest to
    // just one of them. Here one load has to serve both.
    model->AddSvdFile(files);
    CRegistersDataModel separate(nullptr);
    for (const QString& file : files) {
        // The comparison model loads the file once per reader, device first and then CPU. Append
        // is set so that CPU groups follow in list order and do not jump to the front.
        separate.ParseDeviceSvd(file);
        separate.ParseCpuRegFile(file, true);
    }
    const QStringList rows = RowTexts(model.get());
    EXPECT_EQ(rows, RowTexts(&separate));
    // The levels are Peripherals, the group G, and then U&A with two spaces. G exists because W
    // shares it with U&A. Nothing has been read from a target, so the value after the bar is
    // empty.
    EXPECT_TRUE(rows.contains(QStringLiteral("  U&A|"))) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("   R1|"))) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("    F1|"))) << rows.join('\n').toStdString();
    const RegItem* reg = FindRegItem(model.get(), QStringLiteral("R0"));
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->description, QStringLiteral("text")) << "the element's first text, as before";
    const RegItem* peripheral = model->FindPeripheral(QStringLiteral("U&A"));
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(peripheral->description, QStringLiteral("a"));
    // A comment splits the text into 0x4000 and 0000, and the first part alone is used. The base
    // is therefore 0x4000 and not 0x40000000; the description a is cut off in the same way.
    EXPECT_EQ(static_cast<const RegPeripheral*>(peripheral)->baseAddress, 0x4000u);
    EXPECT_TRUE(model->HasCpuSvdFile(files[0]));
    EXPECT_TRUE(model->HasPeripheralSvdFile(files[1]));
}

// What the reader set on every item, depth first, and the tables' names: two models that read
// the same give the same lines.
QStringList ReadState(const CRegistersDataModel& model)
{
    // Written as text so that two models can be compared line by line and a failed check shows
    // which item differs.
    QStringList lines;
    const auto constraint = [](const RegWriteConstraint& c) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(c.writeAsRead)
            .arg(c.useEnumeratedValues)
            .arg(c.minimum)
            .arg(c.maximum);
    };
    // A std::function, because the lambda calls itself for the children and needs a name with a
    // known type for that.
    const std::function<void(const QList<RegItem*>&, int)> walk = [&](const QList<RegItem*>& items,
                                                                      int depth) {
        for (const RegItem* item : items) {
            // The parent is given by name and not as a pointer, since addresses differ between two
            // models. Row and parent are included so that a wrongly linked tree shows up even if
            // the names are right.
            QString line = QStringLiteral("%1%2|%3|%4|%5|%6|%7|%8")
                               .arg(QString(depth, QLatin1Char(' ')))
                               .arg(item->kind)
                               .arg(item->name, item->description)
                               .arg(item->access)
                               .arg(item->type)
                               .arg(item->row)
                               .arg(item->parent ? item->parent->name : QStringLiteral("-"));
            // What follows depends on the kind, as each kind is a different struct and has to be
            // cast. Roots, groups and subgroups have no branch and end with the common part.
            if (item->kind == RI_PERIPHERAL) {
                const auto* p = static_cast<const RegPeripheral*>(item);
                line += QStringLiteral("|%1|%2|%3|%4|%5")
                            .arg(p->groupName)
                            .arg(p->baseAddress)
                            .arg(p->size)
                            .arg(p->resetValue)
                            .arg(p->cpuModeDependent);
                for (const RegAddressBlock* b : p->addressBlocks)
                    line += QStringLiteral("|block %1,%2,%3").arg(b->usage).arg(b->offset).arg(b->size);
            } else if (item->kind == RI_REGISTER) {
                const auto* r = static_cast<const RegRegister*>(item);
                line += QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                            .arg(r->size)
                            .arg(r->resetValue)
                            .arg(r->addressOffset)
                            .arg(r->displayName, r->groupName)
                            .arg(r->index)
                            .arg(r->readAction)
                            .arg(r->modifiedWriteValues)
                            .arg(constraint(r->writeConstraint)) +
                        QLatin1Char('|') + r->copReg.ToString();
            } else if (item->kind == RI_FIELD) {
                const auto* f = static_cast<const RegField*>(item);
                line += QStringLiteral("|%1|%2|%3|%4|%5|%6")
                            .arg(f->mask)
                            .arg(f->lsb)
                            .arg(f->width)
                            .arg(f->readAction)
                            .arg(f->modifiedWriteValues)
                            .arg(constraint(f->writeConstraint));
                for (const RegEnumValue& v : f->enumValues)
                    line += QStringLiteral("|enum %1,%2,%3").arg(v.value).arg(v.name, v.description);
            }
            lines.append(line);
            walk(item->children, depth + 1);
        }
    };
    walk(model.GetTopLevelItems(), 0);
    for (const U32 kind : {RI_ROOT, RI_PERIPHERAL_GROUP, RI_PERIPHERAL, RI_REGISTER}) {
        QStringList names;
        for (const RegItem* item : model.GetItemsOfKind(kind))
            names.append(item->name);
        // Sorted, so that the tables are compared by content and the order of entries does not
        // matter.
        names.sort();
        lines.append(QStringLiteral("table %1: ").arg(kind) + names.join(QLatin1Char(',')));
    }
    return lines;
}

// Each file read by ParseDeviceSvd (in pieces) and from a whole load, one model each.
void ExpectPiecesReadAsTheWhole(CRegistersDataModel* pieces, CRegistersDataModel* whole,
                                const QStringList& files)
{
    // Files are added to both models one after the other and the trees are compared at the end, so
    // effects of one file on the next are covered too, such as a peripheral joining an existing
    // group.
    for (const QString& file : files) {
        pieces->ParseDeviceSvd(file);
        CXmlDoc doc;
        // Loads the whole document before the reader sees any of it. ParseDeviceSvd is given just
        // the path and must come to the same result.
        doc.LoadFile(file.toLocal8Bit().constData(), true);
        whole->ReadDeviceSvd(doc, file);
        // Both ways must also agree on whether the file counts as loaded, which the tree alone
        // does not show for a file that adds nothing.
        EXPECT_EQ(pieces->HasPeripheralSvdFile(file), whole->HasPeripheralSvdFile(file))
            << file.toStdString();
    }
    const QStringList state = ReadState(*pieces);
    EXPECT_EQ(state, ReadState(*whole)) << files.join(' ').toStdString();
}

TEST_F(RegistersReader, DeviceFilesReadInPiecesGiveTheTreeOfAWholeLoad)
{
    // Between and around the peripherals: text, comments, CDATA, a processing instruction, an
    // element of another name, a derived peripheral before its base and one from a derived one,
    // an empty element; a second peripherals element that is not read.
    const QString odd = Write(
        QStringLiteral("odd.svd"),
        "<?xml version=\"1.0\"?><!-- head --><Device><name>t</name><PERIPHERALS a=\"x>\">text &amp; more"
        "<peripheral derivedFrom=\"B\"><name>D1</name><baseAddress>0x100</baseAddress></peripheral>"
        "<!-- <peripheral><name>X</name></peripheral> --><![CDATA[<peripheral>]]><?pi <x>?>"
        "<Peripheral><name>B</name><groupName>G</groupName><registers><register><name>R%s</name><dim>2</dim>"
        "<dimIncrement>4</dimIncrement><fields><field><name>F&#49;</name><bitRange>[3:0]</bitRange>"
        "<enumeratedValues><enumeratedValue><name>ON</name><value>1</value></enumeratedValue>"
        "</enumeratedValues></field><field><name>F2</name><lsb>4</lsb><msb>7</msb></field></fields>"
        "</register></registers></Peripheral>"
        "<other><peripheral><name>NESTED</name></peripheral></other><peripheral/>"
        "<peripheral derivedFrom=\"D1\"><name>D2</name><registers><register><name>OWN</name>"
        "</register></registers></peripheral><peripheral><name>C</name><groupName>G</groupName>"
        "<addressBlock><usage>u</usage><size>4k</size></addressBlock></peripheral>\n tail</PERIPHERALS>"
        "<peripherals><peripheral><name>SECOND</name></peripheral></peripherals></Device><!-- end -->");
    // The first peripherals element is empty: nothing is read from a later one.
    const QString firstEmpty =
        Write(QStringLiteral("empty.svd"), "<device><peripherals/><peripherals><peripheral><name>N</name>"
                                           "</peripheral></peripherals></device>");
    QStringList files = {kFixtures + "groups_a.svd",
                         kFixtures + "derived.svd",
                         kFixtures + "ram_halfword.svd",
                         kFixtures + "groups_f.svd",
                         kConfig + "Peripherals/sim_system.svd",
                         odd,
                         firstEmpty};
    // The second model is a temporary. It lives until the end of the whole statement, so the
    // pointer stays valid throughout the call.
    ExpectPiecesReadAsTheWhole(model.get(), std::make_unique<CRegistersDataModel>(nullptr).get(), files);
    // Guards against both models being wrong in the same way: D2 shows that the odd file was read,
    // and the two names below must not appear, since they stand in a second peripherals element.
    EXPECT_NE(model->FindPeripheral(QStringLiteral("D2")), nullptr);
    EXPECT_EQ(model->FindPeripheral(QStringLiteral("SECOND")), nullptr);
    EXPECT_EQ(model->FindPeripheral(QStringLiteral("N")), nullptr);
#ifdef ZELVO_BENCH_DIR
    // The register benchmarks' generated files, derived peripherals and arrays, and all written out.
    for (const char* shape : {"arrays", "flat"}) {
        CRegistersDataModel pieces(nullptr), whole(nullptr);
        ExpectPiecesReadAsTheWhole(&pieces, &whole,
                                   {QStringLiteral(ZELVO_BENCH_DIR "/register_bench_%1.svd").arg(shape)});
        // Two empty models would also be equal, so the count makes sure that the generated file
        // was really there and read.
        EXPECT_GT(pieces.GetItemsOfKind(RI_PERIPHERAL).size(), 150) << shape;
    }
#endif
}

TEST_F(RegistersReader, AFaultInAnyPieceAddsNothing)
{
    // A correct peripheral in front of the fault. With a reader that works in pieces it has been
    // read by the time the fault is met, and it must be gone again afterwards.
    const QByteArray good = "<peripheral><name>P</name><groupName>H</groupName><registers><register>"
                            "<name>R</name></register></registers></peripheral>";
    const QByteArray derived = "<peripheral derivedFrom=\"P\"><name>Q</name></peripheral>";
    // Peripherals enough to exhaust the item budget before the fault.
    QByteArray many = good;
    // Each copy takes P's register along, so 3000 of them make 6000 items in addition to the first
    // peripheral.
    for (int i = 0; i < 3000; i++)
        many += "<peripheral derivedFrom=\"P\"><name>C" + QByteArray::number(i) + "</name></peripheral>";
    // The faults are placed before, inside, between and after the peripherals. One at the very end
    // matters as much as an early one: "broken after the peripherals" has a wrong closing tag on
    // the root, when all peripherals are already complete.
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"bad entity in a later peripheral", "<device><peripherals>" + good + derived +
                                                 "<peripheral><name>&#xFFFFFFFFF;</name></peripheral>"
                                                 "</peripherals></device>"},
        {"mismatched tag in the last peripheral",
         "<device><peripherals>" + good + "<peripheral><name>X</nam></peripheral></peripherals></device>"},
        {"text out of place",
         "<device><peripherals>" + good + "<peripheral a=b></peripheral></peripherals></device>"},
        {"closing one too many", "<device><peripherals>" + good + "</peripheral></peripherals></device>"},
        {"broken after the peripherals", "<device><peripherals>" + good + derived + "</peripherals></devic>"},
        {"broken before the peripherals",
         "<device><name>x</nme><peripherals>" + good + "</peripherals></device>"},
        {"unterminated comment", "<device><peripherals>" + good + "<!-- </peripherals></device>"},
        {"budget spent, then a fault",
         "<device><peripherals>" + many + "<peripheral></peripheralx></peripherals></device>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegistersDataModel pieces(nullptr), whole(nullptr);
        // Starts from a filled tree, so the later comparison shows that old items are kept and not
        // merely that nothing was added to an empty model.
        ExpectPiecesReadAsTheWhole(&pieces, &whole, {kFixtures + "groups_a.svd"});
        const QStringList before = ReadState(pieces);
        CWarnings warnings;
        const QString path = Write(QStringLiteral("bad.svd"), c.text);
        ExpectPiecesReadAsTheWhole(&pieces, &whole, {path});
        // No warning may come up, not even for the case that exhausts the budget: the fault
        // discards the file, so a notice about a shortened file would be misleading.
        EXPECT_TRUE(warnings.Get().isEmpty()) << warnings.Get().join('\n').toStdString();
        EXPECT_EQ(ReadState(pieces), before);
        EXPECT_FALSE(pieces.HasPeripheralSvdFile(path));
        // The model reads on as before.
        ExpectPiecesReadAsTheWhole(&pieces, &whole, {kFixtures + "groups_f.svd"});
        // Shows that the failed file left nothing behind that would block the next one, neither
        // pending peripherals nor a spent budget.
        EXPECT_NE(pieces.FindPeripheral(QStringLiteral("F")), nullptr);
    }
}

TEST_F(RegistersReader, MalformedFilesAddNothing)
{
    QByteArray deep = "<device><peripherals>";
    // The loop runs MAX_DEPTH + 1 times, and the two outer elements come on top, so the nesting is
    // past the limit whichever element the count starts from.
    for (int i = 0; i <= CXmlNode::MAX_DEPTH; i++)
        deep += "<peripheral>";
    // The binary case needs its explicit length of 14: it contains zero bytes, at which a plain
    // character pointer would end. The literal is split after \x7f because the E that follows
    // would otherwise be read as another hex digit.
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"truncated", "<device><peripherals><peripheral><name>X</name>"},
        {"wrong root",
         "<devices><peripherals><peripheral><name>X</name></peripheral></peripherals></devices>"},
        {"text", "device peripherals X"},
        {"binary", QByteArray("\x7f"
                              "ELF\0\0<device>",
                              14)},
        {"too deep", deep},
        {"mismatched", "<device><peripherals></device></peripherals>"},
    };
    // Gives the model a known tree, which every case below must leave unchanged.
    model->AddSvdFile({kFixtures + "groups_a.svd"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWarnings warnings;
        const QString path = Write(QStringLiteral("bad.svd"), c.text);
        model->ParseDeviceSvd(path);
        // The same file goes to both readers, since either could be the one that adds something.
        // Without append a CPU group would land in front and change the list of top-level names.
        model->ParseCpuRegFile(path, false);
        EXPECT_TRUE(warnings.Get().isEmpty()) << warnings.Get().join('\n').toStdString();
        EXPECT_EQ(NamesOf(model->GetTopLevelItems()), QStringList({"Peripherals"}));
        EXPECT_EQ(NamesOf(Root()->children), QStringList({"GPIO", "C", "D", "E"}));
        EXPECT_FALSE(model->HasCpuSvdFile(path));
        EXPECT_FALSE(model->HasPeripheralSvdFile(path));
    }
    // A path that does not exist is handled like a malformed file: nothing is added and the tree
    // stays.
    model->ParseDeviceSvd(dir.filePath(QStringLiteral("missing.svd")));
    EXPECT_EQ(NamesOf(Root()->children), QStringList({"GPIO", "C", "D", "E"}));
    model->ParseDeviceSvd(kFixtures + "groups_f.svd");
    EXPECT_EQ(NamesOf(Root()->children[0]->children), QStringList({"B", "A", "F"}))
        << "the other files still load";
}

TEST_F(RegistersReader, HostileSizesAreCutShort)
{
    // Arrays of arrays of registers: 100 to the power of the nesting depth without a limit.
    QByteArray nested = "<register><name>R%s</name><dim>100</dim><dimIncrement>4</dimIncrement>"
                        "<fields><field><name>F%s</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth>"
                        "<dim>32</dim><dimIncrement>1</dimIncrement></field></fields></register>";
    // Eight more levels around the innermost array make 100 to the power of 9 registers, far too
    // many to create first and count later. The limit has to stop the reader while it is still
    // expanding.
    for (int i = 0; i < 8; i++)
        nested = "<register><name>R%s</name><dim>100</dim><dimIncrement>4</dimIncrement><registers>" +
                 nested + "<register><name>S</name></register></registers></register>";
    // Many copies of a large peripheral.
    QByteArray copies =
        "<peripheral><name>BIG</name><registers><register><name>R%s</name><dim>100</dim>"
        "<dimIncrement>4</dimIncrement><fields><field><name>F%s</name><bitOffset>0</bitOffset>"
        "<bitWidth>1</bitWidth><dim>32</dim><dimIncrement>1</dimIncrement></field></fields>"
        "</register></registers></peripheral>";
    // BIG has 100 registers with 32 fields each, 3301 items including itself. 2000 copies would
    // come to about 6.6 million, although each takes just a short line in the file.
    for (int i = 0; i < 2000; i++)
        copies += "<peripheral derivedFrom=\"BIG\"><name>C" + QByteArray::number(i) + "</name></peripheral>";
    for (const QByteArray& peripherals :
         {"<peripheral><name>P</name><registers>" + nested + "</registers></peripheral>", copies}) {
        model->ClearTree();
        CWarnings warnings;
        model->ParseDeviceSvd(Device(peripherals));
        // One warning for the whole file and not one per item or array left out. An ASSERT, as the
        // next line reads the first entry.
        ASSERT_EQ(warnings.Get().size(), 1);
        EXPECT_TRUE(warnings.Get()[0].endsWith(QStringLiteral("the rest of it is not read")));
        // A shortened file still counts as loaded, unlike a malformed one, and what was read of it
        // stays in the tree with correct rows and parents.
        EXPECT_TRUE(model->HasPeripheralSvdFile());
        ExpectArranged(model->GetTopLevelItems(), nullptr);
        // The next file reads in full.
        model->ParseDeviceSvd(kFixtures + "groups_f.svd");
        // The limit applies per file: after one that used it up, F is read as usual.
        EXPECT_NE(model->FindPeripheral(QStringLiteral("F")), nullptr);
    }
}

} // namespace
