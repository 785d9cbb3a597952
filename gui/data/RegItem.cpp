/*
 * Copies, counts and frees the nodes of the register tree, and gives new registers and fields
 * their starting values from the node above. The kind word steers nearly all of it: it picks the
 * record type that a base pointer is cast to, so it must match the object really allocated.
 * Copying recurses through Clone and the copy constructors, while deletion relies on the virtual
 * destructor.
 */
#include "gui/data/RegItem.h"

RegItem::RegItem(const RegItem& other)
    : kind(other.kind), access(other.access), name(other.name), description(other.description),
      type(other.type), row(other.row)
{
    // Row numbers are copied but parent stays null, so whoever attaches the copy has to set the
    // parent links throughout the subtree.
    children.reserve(other.children.size());
    for (const RegItem* child : other.children)
        children.append(Clone(child));
}

RegItem::~RegItem()
{
    qDeleteAll(children);
}

RegItem* RegItem::Clone(const RegItem* item)
{
    switch (item->kind) {
    case RI_FIELD:
        return new RegField(*static_cast<const RegField*>(item));
    case RI_REGISTER:
        return new RegRegister(*static_cast<const RegRegister*>(item));
    case RI_ROOT:
    case RI_CPU_GROUP:
    case RI_SUBGROUP:
    case RI_PERIPHERAL_GROUP:
        return new RegGroup(*static_cast<const RegGroup*>(item));
    case RI_PERIPHERAL:
        return new RegPeripheral(*static_cast<const RegPeripheral*>(item));
    case RI_ADDRESS_BLOCK:
        return new RegAddressBlock(*static_cast<const RegAddressBlock*>(item));
    default:
        // Any other kind is copied as a bare RegItem, without fields a derived record adds.
        return new RegItem(*item);
    }
}

U64 RegItem::CountItems(const RegItem* item)
{
    U64 count = 1;
    // Address blocks are held outside children: a peripheral with 2 blocks and 3 registers without
    // fields counts 1 + 2 + 3 = 6.
    if (item->kind == RI_PERIPHERAL)
        count += U64(static_cast<const RegPeripheral*>(item)->addressBlocks.size());
    for (const RegItem* child : item->children)
        count += CountItems(child);
    return count;
}

RegGroup::RegGroup(U32 groupKind, const QString& groupName)
{
    kind = groupKind;
    name = groupName;
}

RegPeripheral::RegPeripheral(const RegPeripheral& other)
    : RegItem(other), resetValue(other.resetValue), size(other.size),
      cpuModeDependent(other.cpuModeDependent), groupName(other.groupName), baseAddress(other.baseAddress)
{
    // The base copy covers only children; sharing the block pointers would make both destructors
    // delete them.
    addressBlocks.reserve(other.addressBlocks.size());
    for (const RegAddressBlock* block : other.addressBlocks)
        addressBlocks.append(new RegAddressBlock(*block));
}

RegPeripheral::~RegPeripheral()
{
    ClearAddressBlocks();
}

void RegPeripheral::ClearAddressBlocks()
{
    qDeleteAll(addressBlocks);
    addressBlocks.clear();
}

RegContainerFields GetContainerFields(RegItem* item)
{
    switch (item->kind) {
    case RI_ROOT:
    case RI_CPU_GROUP:
    case RI_SUBGROUP:
    case RI_PERIPHERAL_GROUP: {
        auto* group = static_cast<RegGroup*>(item);
        // The pointers lead into the item itself, so writes through them change it and they last
        // only as long as it does.
        return {&group->resetValue, &group->size, &group->cpuModeDependent};
    }
    case RI_PERIPHERAL: {
        auto* peripheral = static_cast<RegPeripheral*>(item);
        return {&peripheral->resetValue, &peripheral->size, &peripheral->cpuModeDependent};
    }
    case RI_REGISTER: {
        auto* reg = static_cast<RegRegister*>(item);
        return {&reg->resetValue, &reg->size, &reg->cpuModeDependent};
    }
    default:
        return {};
    }
}

RegRegister::RegRegister(const RegItem* container)
{
    kind = RI_REGISTER;
    access = container->access;
    name = container->name;
    description = container->description;
    type = container->type;
    // Only read: the container's fields are not changed.
    const RegContainerFields inherited = GetContainerFields(const_cast<RegItem*>(container));
    if (inherited.resetValue) resetValue = *inherited.resetValue;
    // A size of 0 means not given and leaves the default of 32, whereas a reset value of 0 is
    // taken over.
    if (inherited.size && *inherited.size != 0) size = *inherited.size;
}

RegField::RegField(const RegRegister* reg)
{
    kind = RI_FIELD;
    access = reg->access;
    writeConstraint = reg->writeConstraint;
    modifiedWriteValues = reg->modifiedWriteValues;
    readAction = reg->readAction;
}

QString SvdReadActionText(U32 readAction)
{
    static const char* const texts[] = {"None", "set", "clear", "modify", "modifyExternal"};
    // The texts are indexed by REG_READ_ACTION, so their order must match; code 5 is past the end
    // and gives "None".
    return QString::fromLatin1(readAction < std::size(texts) ? texts[readAction] : texts[0]);
}
