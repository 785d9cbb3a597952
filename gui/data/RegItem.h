#pragma once

#include "app/TypeNames.h"
#include "app/Types.h"
#include "device/CopReg.h"
#include "device/DeviceBP.h"

#include <QList>
#include <QMap>
#include <QString>

// The nodes of the register tree: CPU groups and registers from the CPU register description
// files, peripherals, their registers and bit fields from the device description files. The kind
// word tells which record a node is; each record owns its children (and a peripheral its address
// blocks), so deleting a node through a base pointer removes its subtree. GUI thread only.

enum REG_ITEM_KIND : U32
{
    RI_ROOT = 2,
    RI_CPU_GROUP = 3,
    RI_SUBGROUP = 4,
    RI_PERIPHERAL_GROUP = 5,
    RI_PERIPHERAL = 7,
    RI_REGISTER = 8,
    RI_FIELD = 9,
    RI_ADDRESS_BLOCK = 10,
};

// What reading a register or field does to it.
enum REG_READ_ACTION : U32
{
    RA_NONE = 0,
    RA_SET = 1,
    RA_CLEAR = 2,
    RA_MODIFY = 3,
    RA_MODIFY_EXTERNAL = 4,
};

// How a written value changes a register or field.
enum REG_MODIFIED_WRITE_VALUES : U32
{
    MWV_MODIFY = 0,
    MWV_ONE_TO_CLEAR = 1,
    MWV_ONE_TO_SET = 2,
    MWV_ONE_TO_TOGGLE = 3,
    MWV_ZERO_TO_CLEAR = 4,
    MWV_ZERO_TO_SET = 5,
    MWV_ZERO_TO_TOGGLE = 6,
    MWV_CLEAR = 7,
    MWV_SET = 8,
};

struct RegWriteConstraint
{
    U8 writeAsRead = 0;
    U8 useEnumeratedValues = 0;
    U64 minimum = 0;
    U64 maximum = 0xFFFFFFFFu;
};

struct RegEnumValue
{
    U64 value = 0;
    QString name;
    QString description;
};

struct RegItem
{
    RegItem() = default;
    // A copy of the record and, by their own kinds, of its children; no parent anywhere in it.
    RegItem(const RegItem& other);
    RegItem& operator=(const RegItem&) = delete;
    virtual ~RegItem();

    // A deep copy of the item by its kind.
    static RegItem* Clone(const RegItem* item);
    // The number of items in the subtree, the item and a peripheral's address blocks included.
    static U64 CountItems(const RegItem* item);

    U32 kind = 0;
    U32 access = AT_READ_WRITE;
    QString name;
    QString description;
    int type = BT_UINT;
    // Position in the parent's children or in the model's top-level list. Wider than a view needs
    // so that a container of more than 65535 registers still names its rows right.
    U32 row = 0;
    RegItem* parent = nullptr;
    QList<RegItem*> children;
};

// The root, CPU groups, register subgroups and peripheral groups.
struct RegGroup : RegItem
{
    RegGroup(U32 groupKind, const QString& groupName);
    RegGroup(const RegGroup& other) = default;

    U64 resetValue = 0;
    U64 size = 0; // width in bits the registers below inherit; 0 when not given
    U8 cpuModeDependent = 0;
};

struct RegAddressBlock : RegItem
{
    RegAddressBlock() { kind = RI_ADDRESS_BLOCK; }
    RegAddressBlock(const RegAddressBlock& other) = default;

    QString usage;
    U64 offset = 0;
    U64 size = 0;
};

struct RegPeripheral : RegItem
{
    RegPeripheral() { kind = RI_PERIPHERAL; }
    RegPeripheral(const RegPeripheral& other);
    ~RegPeripheral() override;
    // Destroys the address blocks and empties the list.
    void ClearAddressBlocks();

    U64 resetValue = 0;
    U64 size = 0;
    U8 cpuModeDependent = 0;
    QString groupName;
    U64 baseAddress = 0;
    QList<RegAddressBlock*> addressBlocks;
};

struct RegRegister : RegItem
{
    // Inherits access, name, description, type, reset value and size (32 for none) from the
    // container whose register list is read; the container is not changed.
    explicit RegRegister(const RegItem* container);
    RegRegister(const RegRegister& other) = default;

    U64 resetValue = 0;
    U64 size = 32;
    U8 cpuModeDependent = 0;
    QString displayName;
    QString groupName;
    U64 addressOffset = 0;
    U32 index = 0;
    CCopReg copReg;
    RegWriteConstraint writeConstraint;
    U32 modifiedWriteValues = MWV_MODIFY;
    U32 readAction = RA_NONE;
};

struct RegField : RegItem
{
    // Inherits access, write constraint, write rule and read action from the register.
    explicit RegField(const RegRegister* reg);
    RegField(const RegField& other) = default;

    U32 mask = 0;
    U8 width = 0;
    U8 lsb = 0;
    QMap<U64, RegEnumValue> enumValues;
    RegWriteConstraint writeConstraint;
    U32 modifiedWriteValues = MWV_MODIFY;
    U32 readAction = RA_NONE;
};

// The reset value, size and mode flag that groups and peripherals share with registers; null
// fields for any other kind.
struct RegContainerFields
{
    U64* resetValue = nullptr;
    U64* size = nullptr;
    U8* cpuModeDependent = nullptr;
};
RegContainerFields GetContainerFields(RegItem* item);

// The text of a read side effect code: "None" for 0 and for unknown codes.
QString SvdReadActionText(U32 readAction);
