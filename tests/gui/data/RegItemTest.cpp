// The register tree records: what the constructors inherit, deep copies and read action texts.
#include "gui/data/RegItem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A peripheral with two registers of three fields each, enumerated values and an address block,
// arranged with parents and rows.
std::unique_ptr<RegPeripheral> MakePeripheral()
{
    // The tree is built top down, because each register and field takes starting values from the
    // record passed to its constructor. The caller owns the peripheral, and everything below it is
    // handed over as raw pointers through the lists.
    auto peripheral = std::make_unique<RegPeripheral>();
    peripheral->name = QStringLiteral("UART");
    peripheral->description = QStringLiteral("Serial port");
    peripheral->groupName = QStringLiteral("COM");
    peripheral->baseAddress = 0x40001000;
    peripheral->row = 3;
    auto* block = new RegAddressBlock;
    block->usage = QStringLiteral("registers");
    block->size = 0x400;
    peripheral->addressBlocks.append(block);
    for (int r = 0; r < 2; r++) {
        auto* reg = new RegRegister(peripheral.get());
        reg->name = QStringLiteral("REG%1").arg(r);
        reg->addressOffset = U64(4 * r);
        // The constructor only reads values from the record it is given and leaves parent null, so
        // the links and rows have to be set by hand for the tree to be navigable upwards.
        reg->parent = peripheral.get();
        reg->row = U32(r);
        for (int f = 0; f < 3; f++) {
            auto* field = new RegField(reg);
            field->name = QStringLiteral("F%1").arg(f);
            field->description = QStringLiteral("Field %1").arg(f);
            field->lsb = U8(f);
            field->width = 1;
            // Mask, lsb and width must describe the same bits: field 2 has lsb 2 and width 1, so
            // its mask is 1 << 2 = 4.
            field->mask = 1u << f;
            // The map key repeats the value inside the record, which is why the copy test can look
            // the entry up with 1.
            field->enumValues.insert(1, RegEnumValue{1, QStringLiteral("ON"), QStringLiteral("On")});
            field->parent = reg;
            field->row = U32(f);
            reg->children.append(field);
        }
        peripheral->children.append(reg);
    }
    return peripheral;
}

TEST(RegItem, BareRecordAndConstructorsInheritFromTheirParent)
{
    const RegItem bare;
    EXPECT_EQ(bare.kind, 0u);
    EXPECT_EQ(bare.access, U32(AT_READ_WRITE));
    EXPECT_EQ(bare.type, 3);
    EXPECT_EQ(bare.parent, nullptr);

    RegGroup group(RI_CPU_GROUP, QStringLiteral("Core"));
    group.description = QStringLiteral("Core registers");
    group.access = AT_READ_ONLY;
    group.type = BT_FLOAT;
    group.resetValue = 7;
    // Built while the group's size is still unset, so this has to stay ahead of the assignment of
    // 16 below for the fallback to 32 to be exercised.
    const RegRegister wide(&group);
    EXPECT_EQ(wide.size, 32u) << "a container of size 0 gives 32";
    EXPECT_EQ(wide.name, QStringLiteral("Core"));
    EXPECT_EQ(wide.description, QStringLiteral("Core registers"));
    EXPECT_EQ(wide.access, U32(AT_READ_ONLY));
    EXPECT_EQ(wide.type, BT_FLOAT);
    EXPECT_EQ(wide.resetValue, 7u);
    EXPECT_EQ(wide.parent, nullptr);
    EXPECT_TRUE(group.children.isEmpty()) << "the container is only read";
    group.size = 16;
    // A fresh register is needed here, since the size is taken at construction and the earlier one
    // would not follow the group.
    EXPECT_EQ(RegRegister(&group).size, 16u);

    RegRegister reg(&group);
    // Overwrites the read-only access that came from the group, so the write-only value expected
    // in the field can only have come from the register.
    reg.access = AT_WRITE_ONLY;
    reg.modifiedWriteValues = MWV_ONE_TO_CLEAR;
    reg.readAction = RA_CLEAR;
    reg.writeConstraint.maximum = 9;
    const RegField field(&reg);
    EXPECT_EQ(field.kind, U32(RI_FIELD));
    EXPECT_EQ(field.access, U32(AT_WRITE_ONLY));
    EXPECT_EQ(field.modifiedWriteValues, U32(MWV_ONE_TO_CLEAR));
    EXPECT_EQ(field.readAction, U32(RA_CLEAR));
    EXPECT_EQ(field.writeConstraint.maximum, 9u);
    // The register carries BT_FLOAT from the group, yet the field has the same 3 as a bare record.
    EXPECT_EQ(field.type, 3) << "whatever the register's type";
    // Unlike a register, which takes over the group's name, a field starts unnamed even though its
    // register is called "Core".
    EXPECT_TRUE(field.name.isEmpty());
    EXPECT_EQ(field.mask, 0u);
}

TEST(RegItem, CopyIsDeepAndUnparented)
{
    std::unique_ptr<RegPeripheral> source = MakePeripheral();
    // Clone hands back an owning raw pointer typed as the base record, so it goes straight into a
    // smart pointer.
    std::unique_ptr<RegItem> copied(RegItem::Clone(source.get()));
    // Fatal on purpose: the downcast that follows is only valid if the copy really is a
    // peripheral.
    ASSERT_EQ(copied->kind, U32(RI_PERIPHERAL));
    auto* copy = static_cast<RegPeripheral*>(copied.get());
    EXPECT_EQ(copy->name, source->name);
    EXPECT_EQ(copy->description, source->description);
    EXPECT_EQ(copy->groupName, source->groupName);
    EXPECT_EQ(copy->baseAddress, source->baseAddress);
    EXPECT_EQ(copy->row, 3u) << "the row is kept";
    EXPECT_EQ(copy->parent, nullptr);
    ASSERT_EQ(copy->addressBlocks.size(), 1);
    // Different pointers with equal contents show that the block was duplicated and not shared
    // between both trees.
    EXPECT_NE(copy->addressBlocks[0], source->addressBlocks[0]);
    EXPECT_EQ(copy->addressBlocks[0]->size, 0x400u);
    EXPECT_EQ(copy->addressBlocks[0]->usage, QStringLiteral("registers"));
    ASSERT_EQ(copy->children.size(), 2);
    for (int r = 0; r < 2; r++) {
        const auto* a = static_cast<const RegRegister*>(source->children[r]);
        const auto* b = static_cast<const RegRegister*>(copy->children[r]);
        EXPECT_NE(a, b);
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->addressOffset, a->addressOffset);
        EXPECT_EQ(b->parent, nullptr) << "parents come with the next arrangement";
        ASSERT_EQ(b->children.size(), 3);
        for (int f = 0; f < 3; f++) {
            const auto* fa = static_cast<const RegField*>(a->children[f]);
            const auto* fb = static_cast<const RegField*>(b->children[f]);
            EXPECT_EQ(fb->name, fa->name);
            EXPECT_EQ(fb->description, fa->description);
            EXPECT_EQ(fb->mask, fa->mask);
            EXPECT_EQ(fb->width, fa->width);
            EXPECT_EQ(fb->lsb, fa->lsb);
            EXPECT_EQ(fb->row, fa->row);
            EXPECT_EQ(fb->parent, nullptr);
            EXPECT_EQ(fb->enumValues.value(1).name, QStringLiteral("ON"));
        }
    }
    // Changing the copy leaves the source alone.
    delete copy->children.takeLast();
    // The non-const lookup returns a reference into the copy's own map, so this edit would show up
    // in the source if the two shared a field record.
    static_cast<RegField*>(copy->children[0]->children[0])->enumValues[1].name = QStringLiteral("HIGH");
    EXPECT_EQ(source->children.size(), 2);
    EXPECT_EQ(static_cast<RegField*>(source->children[0]->children[0])->enumValues.value(1).name,
              QStringLiteral("ON"));
    // The sum is 10: the peripheral, its address block, and two registers counted with their three
    // fields each. Removing a register from the copy must not lower it.
    EXPECT_EQ(RegItem::CountItems(source.get()), 1u + 1u + 2u * 4u);
}

TEST(RegItem, EveryKindCopiesAsItsOwnRecord)
{
    RegGroup group(RI_SUBGROUP, QStringLiteral("Banked"));
    group.size = 64;
    group.cpuModeDependent = 1;
    // Created after the group's size is set, so it inherits 64, which the copied register is
    // checked for below.
    auto* reg = new RegRegister(&group);
    reg->copReg = CCopReg(15, 1, 0, 0, 0);
    reg->index = 13;
    group.children.append(reg);
    auto* bare = new RegItem;
    // A plain base record with a kind set by hand; the copy must keep both the number and the name
    // instead of dropping the item.
    bare->kind = 99;
    bare->name = QStringLiteral("odd");
    group.children.append(bare);
    std::unique_ptr<RegItem> copy(RegItem::Clone(&group));
    ASSERT_EQ(copy->kind, U32(RI_SUBGROUP));
    EXPECT_EQ(static_cast<RegGroup*>(copy.get())->size, 64u);
    EXPECT_EQ(static_cast<RegGroup*>(copy.get())->cpuModeDependent, 1);
    ASSERT_EQ(copy->children.size(), 2);
    // The cast relies on the copy keeping the order of children, register first and bare record
    // second.
    const auto* copiedReg = static_cast<const RegRegister*>(copy->children[0]);
    EXPECT_EQ(copiedReg->copReg, CCopReg(15, 1, 0, 0, 0));
    EXPECT_EQ(copiedReg->index, 13u);
    EXPECT_EQ(copiedReg->size, 64u);
    EXPECT_EQ(copy->children[1]->kind, 99u);
    EXPECT_EQ(copy->children[1]->name, QStringLiteral("odd"));
}

TEST(RegItem, ReadActionTexts)
{
    const struct
    {
        // Unsigned 32-bit, so the all-ones code in the last row fits without narrowing.
        U32 code;
        const char* text;
    } cases[] = {{RA_NONE, "None"},
                 {RA_SET, "set"},
                 {RA_CLEAR, "clear"},
                 {RA_MODIFY, "modify"},
                 {RA_MODIFY_EXTERNAL, "modifyExternal"},
                 {5, "None"},
                 {7, "None"},
                 {0xFFFFFFFFu, "None"}};
    for (const auto& c : cases)
        EXPECT_EQ(SvdReadActionText(c.code), QLatin1String(c.text)) << c.code;
}

} // namespace
