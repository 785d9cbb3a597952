#pragma once

#include "app/MemImage.h"
#include "app/Types.h"
#include "elf/ELF.h"
#include "expr/TypeDesc.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <map>
#include <memory>

class CCallFrame;
class CSymbol;
typedef QList<CSymbol> QSymbolList;

// One node of a tree of symbol values: a variable, a member, an array element, the object a
// pointer or reference refers to, the group of members a class inherits, a function, or a value
// the evaluator computed. It records what the debug information says about the symbol, the bytes
// last read for it and the children built so far. Items travel by value; no QObject base, since
// the item has no signals and a QObject cannot be copied. GUI thread only.
//
// Children are built on demand and owned through pointers, so a child stays at one address while
// it lives: windows keep item pointers as model ids and GetChild hands out references.
class CSymbol
{
public:
    // What kind of type the item has. Base types carry their basic type id (app/TypeNames.h);
    // aggregates the DWARF tag of their type. Some numbers coincide: the code alone decides.
    enum TYPE_CODE : U32
    {
        TC_NONE = 0,
        TC_ARRAY = 1,
        TC_ENUM = 4,
        TC_REFERENCE = 16,
        TC_STRUCT = 19,
        TC_UNION = 23,
        TC_FUNCTION = 46,
        TC_POINTER = 128,
        TC_CLASS = 0x1000B,
    };

    static constexpr U32 kMaxElements = 100;  // array children shown
    static constexpr U32 kMaxMembers = 10000; // members and enumerators read
    static constexpr int kMaxAnonymousScan = 10000;
    static constexpr char kInheritedMembers[] = "<inherited members>";

    CSymbol();
    // A value the evaluator computed: basic type id and location.
    CSymbol(const QString& name, int metaType, const ELF_SYM_LOC& loc);
    // The general constructor: children and evaluator items. loc may be null (no location).
    CSymbol(ELF_SYM_HANDLE handle, const QString& name, const QString& typeText, const ELF_SYM_LOC* loc,
            U32 size, U32 isSigned, U32 index, CSymbol* parent);
    // A top-level symbol as the windows create it, with its location at pc.
    CSymbol(ELF_SYM_HANDLE handle, U32 pc, U32 index);
    // Copies everything, children deeply: each cached child is copied under its own index and
    // points to the copy. The destination keeps its own parent pointer.
    CSymbol(const CSymbol& other);
    CSymbol& operator=(const CSymbol& other);
    ~CSymbol();

    // The shared item every failed lookup returns; recognised by IsEmpty. Never modify it.
    static CSymbol& GetEmpty();
    // "CSymbol" and "QSymbolList" for queued signals.
    static void RegisterMetaTypes();
    // No name and no type text: the empty item, or a child that could not be built.
    bool IsEmpty() const { return m_name.isEmpty() && m_typeText.isEmpty(); }

    // ---- Names and identity -------------------------------------------------------------------
    // The name, or "<<anonymous>_N>" for an unnamed member.
    QString GetName() const;
    int GetAnonymousIndex() const;
    // An unnamed member (an anonymous structure or union): its members are the enclosing object's.
    bool IsUnnamed() const { return m_name.isEmpty(); }
    QString GetExpression() const { return m_expression; }
    QString BuildExpression() const;
    // Renames the item and rebuilds its expression path and id.
    void SetName(const QString& name);
    // (text hash of the expression + address + the root's qualifier) * 31 + 23, modulo 2^32;
    // 0xFFFFFFFF stands for an address when the location is no memory address.
    U32 ComputeId() const;
    U32 GetId() const { return m_id; }
    QString GetRootText() const;

    // ---- Tree ---------------------------------------------------------------------------------
    // The owner: the item this one was derived from by the evaluator, else the parent. The root
    // flag hides it unless ignoreRoot.
    const CSymbol* GetParent(bool ignoreRoot = false) const;
    const CSymbol* GetRoot() const;
    bool HasParent() const { return GetOwner() != nullptr; }
    // Makes a copy of owner this item's owner (evaluator results of member, index and
    // dereference operations).
    void SetParent(const CSymbol& owner);
    // The cached child at index, built when create is set; the empty item when there is none.
    // The reference stays valid until this child's entry is removed or this item is destroyed.
    CSymbol& GetChild(int index, bool create);
    // The member of that name, also through base classes and one pointer or reference level.
    CSymbol& FindMember(const QString& name, bool create);
    // Moves to this item the cached children of other that this one lacks, their value bytes
    // emptied, when other is the same item (handle, name path, type, size, shape and id alike).
    // The evaluator keeps the children it built from one evaluation to the next this way.
    void TakeChildren(CSymbol& other);
    // Caches a copy of child at index with this item as its parent (evaluator results).
    CSymbol& AdoptChild(int index, const CSymbol& child);
    // The cached descendant with that id.
    CSymbol& FindDescendantById(U32 id);
    // "[i]" or "[i,j,...]" for a multi-dimensional array; empty without dimensions.
    QString GetElementName(int index) const;
    bool IsExpandable() const;
    bool IsNoDerefFlagSet() const;
    bool IsUnderPointer() const;
    void SetNoDerefFlag(bool on) { m_noDeref = on; }
    void SetRootFlag(bool on) { m_root = on; }
    bool IsRootFlagSet() const { return m_root; }
    // A top-level item of a watch list: shown without the item it was derived from, its name (the
    // watched text) is the start of its children's paths.
    void SetWatchRootFlag(bool on) { m_watchRoot = on; }
    bool IsWatchRootFlagSet() const { return m_watchRoot; }
    // Set while the watch window refreshes its rows as the target runs.
    void SetLiveFlag(bool on) { m_live = on; }
    bool IsLiveFlagSet() const { return m_live; }
    int GetChildCount() const { return m_childCount; }
    int GetBaseClassCount() const { return m_baseCount; }
    // Indexes of the children built so far, ascending.
    QList<int> GetCachedChildIndexes() const;

    // ---- Predicates ---------------------------------------------------------------------------
    bool IsPointer() const;
    bool IsReference() const;
    bool IsArray() const { return m_array.elemCnt != 0; }
    bool IsRootDataSymbol() const;
    bool IsLocal() const;
    bool IsNullPointerOperand() const;
    // Type code, size, counts, array information, base classes and enumerators from the data
    // type of the handle.
    void Classify(ELF_SYM_HANDLE handle);

    // ---- Fields -------------------------------------------------------------------------------
    ELF_SYM_HANDLE GetHandle() const { return m_handle; }
    U32 GetTypeCode() const { return m_typeCode; }
    U32 GetBitWidth() const { return m_bitWidth; }
    U32 GetBitOffset() const { return m_bitOffset; }
    bool IsSigned() const { return m_signed != 0; }
    const ELF_ARRAY_INFO& GetArrayInfo() const { return m_array; }
    int GetIndex() const { return m_index; }
    QString GetBaseClassText() const { return m_baseClassText; }
    QString GetScopePrefix() const { return m_scopePrefix; }
    // The location as the debug information or the creator gave it, not resolved.
    const ELF_SYM_LOC& GetDataLocation() const { return m_loc; }
    // Gives an array item a new shape (a row of a multi-dimensional array): its cached elements
    // are dropped.
    void SetArrayShape(const ELF_ARRAY_INFO& info, const QString& typeText)
    {
        m_array = info;
        m_childCount = I32(info.elemCnt);
        m_children.clear();
        m_typeText = typeText;
        m_typeDesc = CTypeDesc::Shared(typeText);
    }
    // Replaces the location and rebuilds the id (evaluator results).
    void SetDataLocation(const ELF_SYM_LOC& loc)
    {
        m_loc = loc;
        m_id = ComputeId();
    }
    QByteArray GetValueData() const { return m_value; }
    QString GetStringText() const { return m_stringText; }
    QString GetConstant() const { return m_constText; }
    const QHash<U32, QString>& GetEnumNames() const { return m_enumNames; }

    // ---- Location (SymbolValue.cpp) -----------------------------------------------------------
    // Resolved in the frame the item lives in (a local's own frame, else frame 0).
    ELF_SYM_LOC GetLocation() const;
    // The call-stack frame of a local item; -1 for other items and when none fits.
    int GetFrameIndex() const;
    ELF_SYM_LOC ResolveLocation(const CCallFrame& frame) const;
    // The location the debug information gives at the frame's PC, not yet evaluated in the frame.
    ELF_SYM_LOC FrameLocation(const CCallFrame& frame) const;
    // An aggregate whose location in its frame is an expression of pieces: its members are read
    // from their own pieces.
    bool IsMadeOfPieces() const;
    // The address of a memory location, else -1.
    I64 GetAddress() const;
    I64 GetReferencedAddress() const;
    I32 GetLocationOffset() const;
    // The array's total size for an array, else the size field.
    U32 GetSize() const;

    // ---- Values (SymbolValue.cpp) -------------------------------------------------------------
    bool HasValue() const;
    // For an array each getter returns its address and leaves ok as it was. Otherwise ok tells
    // whether the stored bytes give a number of this size.
    U64 GetValueAsU64(bool* ok = nullptr, bool bitField = true) const;
    I64 GetValueAsI64(bool* ok = nullptr) const;
    I64 GetValueAsInt(bool* ok = nullptr) const;
    double GetValueAsDouble(bool* ok = nullptr) const;
    // Whether the stored bytes changed.
    bool SetValueData(const QByteArray& data);
    // The text of a character pointer or array from the bytes read where it points; 1.
    int SetStringValueData(const QByteArray& data);
    // Empties the value bytes and string texts of the item and of every cached descendant.
    void ClearValues();
    // Reads count bytes for the evaluator from the image, or through the target data cache:
    // 0, -1 count below 1, -5 more than 8 bytes, -2 no readable location, -4 no data.
    int ReadValue(I64 address, I32 count, const CMemImage& image);

    // ---- Texts (SymbolText.cpp) ---------------------------------------------------------------
    const CTypeDesc& GetTypeDesc() const { return *m_typeDesc; }
    // The type text, with the bit range "[msb:lsb]" after a bit field's.
    QString GetTypeText() const;
    QString GetSizeText(bool withUnit) const;
    // The icon letter: i, f, m, c, l, g, or 0 for none.
    char GetKindChar() const;
    bool IsTextValueShown() const;
    QString GetLocationText() const;
    QString GetValueTextInRadix(int radix, bool withText) const;
    // The text of a value this stop cannot know (gdb's "<optimized out>").
    static QString NotAvailableText();
    // The value as shown by default; "<outofscope>" when the symbol has no place in the current scope.
    QString GetValueText() const;
    QString GetToolTipText(bool headerFromExpression) const;
    // The constant value the debug information gives the handle, as text; empty for none.
    QString GetConstantText(ELF_SYM_HANDLE handle) const;

private:
    friend class CSymbolTestAccess;

    // The descriptor of items without a type; descriptors are shared, since items are copied often.
    static const std::shared_ptr<const CTypeDesc>& EmptyTypeDesc();

    // Every field but the children; the parent pointer stays.
    void CopyFields(const CSymbol& other);
    const CSymbol* GetOwner() const;
    // A function, subroutine type or inlined instance.
    bool IsFunctionItem() const;
    const CSymbol* FindCachedChild(int index) const;
    CSymbol& Store(int index, std::unique_ptr<CSymbol> child);
    std::unique_ptr<CSymbol> BuildMember(int index, bool unionMember);
    std::unique_ptr<CSymbol> BuildInheritedGroup(int index);
    std::unique_ptr<CSymbol> BuildElement(int index, bool target);
    CSymbol& FindMemberIn(ELF_SYM_HANDLE type, const QString& name, bool create);
    // A member of an unnamed structure or union among this item's members or its bases' members,
    // found through the unnamed item or the base's group.
    CSymbol& FindHeldMember(const QString& name, bool create);
    QString ValueNumberText(U64 value, int radix, bool withText) const;
    // The stored bytes as a number of 1, 2, 4 or 8 bytes; false for other sizes or too few bytes.
    bool LoadNumber(U64* raw) const;

    ELF_SYM_LOC m_loc{};
    // Set where a local's location at the PC is a register plus an offset marked as the value: the
    // value read is raised by the resolved location's offset.
    mutable bool m_valueSum = false;
    std::shared_ptr<const CTypeDesc> m_typeDesc = EmptyTypeDesc();
    U32 m_typeCode = 0;
    QString m_typeText;
    U32 m_size = 0;
    U32 m_bitWidth = 0;
    U32 m_bitOffset = 0;
    U32 m_id = 0;
    U32 m_signed = 0;
    ELF_ARRAY_INFO m_array{};
    I32 m_index = 0;
    I32 m_childCount = 0;
    I32 m_baseCount = 0;
    bool m_noDeref = false;
    bool m_root = false;
    bool m_watchRoot = false;
    bool m_live = false;
    QString m_baseClassText;
    std::map<int, std::unique_ptr<CSymbol>> m_children;
    // The item this one was derived from; shared by copies, never changed.
    std::shared_ptr<const CSymbol> m_ownerCopy;
    CSymbol* m_parent = nullptr; // not owned
    QByteArray m_value;
    QString m_stringText;
    QString m_constText;
    QHash<U32, QString> m_enumNames;
    ELF_SYM_HANDLE m_handle = 0;
    QString m_name;
    QString m_expression;
    QString m_scopePrefix;
};
Q_DECLARE_METATYPE(CSymbol)
