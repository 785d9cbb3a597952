/*
 * Builds a tree of items over ELF debug information, in which variables, members, array elements
 * and pointer targets are all CSymbol nodes. A node with a handle is sorted by Classify from its
 * resolved type, which sets type code, size and child counts. GetChild then builds children on
 * demand and keeps them in m_children, own members first and base classes after them. Upward,
 * GetOwner yields either a raw parent pointer or a shared owner copy, and BuildExpression and
 * ComputeId depend on that chain, so both run again when name or owner changes. The raw ELF_ calls
 * share state guarded by ElfWrapMutex.
 */
#include "expr/Symbol.h"

#include "app/ByteOrder.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "elf/ELF_ConstValue.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapBases.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

// DWARF tags the item tells apart.
enum : int
{
    // These numbers are compared directly with what ElfWrap::GetSymType returns, so they must stay
    // the DWARF values.
    TAG_ARRAY = 1,
    TAG_CLASS = 2,
    TAG_ENUMERATION = 4,
    TAG_POINTER = 15,
    TAG_REFERENCE = 16,
    TAG_STRUCTURE = 19,
    TAG_SUBROUTINE_TYPE = 21,
    TAG_UNION = 23,
    TAG_INLINED_SUBROUTINE = 29,
    TAG_BASE_TYPE = 36,
    TAG_ENUMERATOR = 40,
    TAG_SUBPROGRAM = 46,
    TAG_RVALUE_REFERENCE = 66,
};

bool IsReferenceTag(int tag)
{
    return tag == TAG_REFERENCE || tag == TAG_RVALUE_REFERENCE;
}

bool IsFunctionTag(int tag)
{
    return tag == TAG_SUBPROGRAM || tag == TAG_SUBROUTINE_TYPE || tag == TAG_INLINED_SUBROUTINE;
}

// The data type of a handle with typedefs resolved; the raw library call runs under the mutex.
ELF_SYM_HANDLE ResolvedDataType(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ELF_GetSymDataType(handle, 1);
}

// Capping at kMaxMembers bounds each loop over members and the child count of an item, whatever
// count the debug information claims.
U32 MemberCount(ELF_SYM_HANDLE type)
{
    QMutexLocker lock(&ElfWrapMutex());
    return std::min(ELF_GetSymMemberCount(type), CSymbol::kMaxMembers);
}

U32 RawSign(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&ElfWrapMutex());
    return U32(ELF_GetSymSign(handle));
}

// A C type text without a trailing declarator (or the blank before it).
QString WithoutSuffix(QString text, QChar suffix)
{
    // Removes one declarator at most: "int **" loses its last star and gives "int *".
    text = text.trimmed();
    if (text.endsWith(suffix)) text.chop(1);
    return text.trimmed();
}

// The type a pointer or reference refers to: without the declarator and the qualifiers that
// belong to the pointer itself ("int * const" refers to an int).
QString ReferencedTypeText(QString text)
{
    for (;;) {
        text = text.trimmed();
        QStringList words = text.split(u' ');
        if (words.size() < 2 || !CTypeDesc::IsQualifier(words.last())) break;
        words.removeLast();
        text = words.join(u' ');
    }
    // The star is tried before the ampersand, so one level is removed from a reference to a
    // pointer: "char *&" gives "char *". In the opposite order both would go and leave "char".
    return WithoutSuffix(WithoutSuffix(text, u'*'), u'&');
}

// The inherited member of object through its chain of base groups: each base is a child after the
// members of the class (or base) it is a base of.
CSymbol& GetInherited(CSymbol& object, const ElfWrap::CBaseClassMember& inherited, bool createBases,
                      bool create)
{
    // The two flags are separate so that a lookup may build the base groups on the way and yet not
    // build the member itself. A base that can't be built ends the walk with the empty item.
    CSymbol* group = &object;
    for (int base : inherited.bases) {
        group = &group->GetChild(group->GetChildCount() + base, createBases);
        if (group->IsEmpty()) return *group;
    }
    return group->GetChild(inherited.member, create);
}

bool IsAggregateTag(int tag)
{
    return tag == TAG_STRUCTURE || tag == TAG_CLASS || tag == TAG_UNION;
}

// Unnamed members inside unnamed members, deeper than any real declaration nests them, end the
// search, as do more members and bases visited than any real class has (a class that names itself
// as its base, twice).
constexpr int kMaxAnonymousDepth = 16;
constexpr int kMaxHeldScan = 20000;

// Declared early because the three searches call one another: a member may be held by an unnamed
// member, by a base, or by any nesting of the two.
bool HoldsMember(ELF_SYM_HANDLE type, const QString& name, int depth, int* budget);

// The index of the unnamed structure or union member of type (typedefs resolved) whose members
// (its own unnamed members' too) include one of that name; -1 for none.
int AnonymousHolderIdx(ELF_SYM_HANDLE type, const QString& name, int depth, int* budget)
{
    if (depth > kMaxAnonymousDepth) return -1;
    const U32 count = MemberCount(type);
    // The budget is shared by the whole recursion and drops by one for each member or base
    // visited, so wide and deep types together stay bounded. Starting from 20000 it allows 19999
    // visits; after that the search ends as if nothing was found.
    for (U32 i = 0; i < count && --*budget > 0; ++i) {
        ELF_SYM_HANDLE member = 0;
        ELF_SYM_HANDLE memberType = 0;
        {
            // The inner braces release the lock before the recursion below, which locks the same
            // mutex again in MemberCount.
            QMutexLocker lock(&ElfWrapMutex());
            member = ELF_GetSymMember(type, i);
            memberType = ELF_GetSymDataType(member, 1);
        }
        if (!IsAggregateTag(ElfWrap::GetSymType(memberType))) continue;
        // A named member is skipped even if its type has the wanted name, since its fields are
        // reached only through that member's own name.
        if (!ElfWrap::GetSymQualifiedName(member, false).isEmpty()) continue;
        if (ElfWrap::GetSymMemberIdx(memberType, name) >= 0 ||
            AnonymousHolderIdx(memberType, name, depth + 1, budget) >= 0)
            return int(i);
    }
    return -1;
}

// The base classes of type (typedefs resolved) whose members include one of that name: declared
// there, in an unnamed member there or in a base of theirs.
QList<int> BasesHolding(ELF_SYM_HANDLE type, const QString& name, int depth, int* budget)
{
    // Returns a list rather than the first hit so that the caller can tell a unique base from an
    // ambiguous one.
    QList<int> bases;
    if (depth > kMaxAnonymousDepth) return bases;
    U32 count = 0;
    {
        QMutexLocker lock(&ElfWrapMutex());
        count = ELF_GetSymInheritanceCnt(type);
    }
    for (U32 i = 0; i < count && --*budget > 0; ++i) {
        ELF_SYM_HANDLE base = 0;
        {
            QMutexLocker lock(&ElfWrapMutex());
            base = ELF_GetSymDataType(ELF_GetSymInheritance(type, i), 1);
        }
        if (HoldsMember(base, name, depth + 1, budget)) bases.append(int(i));
    }
    return bases;
}

bool HoldsMember(ELF_SYM_HANDLE type, const QString& name, int depth, int* budget)
{
    if (type == 0 || !IsAggregateTag(ElfWrap::GetSymType(type))) return false;
    // The cheapest test comes first: a direct member needs no recursion, and bases are searched
    // only when neither the type nor its unnamed members have the name.
    return ElfWrap::GetSymMemberIdx(type, name) >= 0 || AnonymousHolderIdx(type, name, depth, budget) >= 0 ||
           !BasesHolding(type, name, depth, budget).isEmpty();
}

} // namespace

// ---- Construction and copying --------------------------------------------------------------------

CSymbol::CSymbol() = default;

// An item without debug information: the metatype itself serves as the type code, so Classify
// isn't run, and with no owner the expression is just the name.
CSymbol::CSymbol(const QString& name, int metaType, const ELF_SYM_LOC& loc)
    : m_loc(loc), m_typeDesc(CTypeDesc::Shared(metaType)), m_typeCode(U32(metaType)),
      m_typeText(CTypeDesc::NormalizedTypeName(metaType)), m_size(U32(CUtil::GetTypeSize(metaType))),
      m_name(name), m_expression(name)
{
    static constexpr int kUnsigned[] = {BT_UCHAR,     BT_USHORT, BT_UINT,    BT_ULONG,
                                        BT_ULONGLONG, BT_NONE,   BT_VOIDSTAR};
    // Each metatype outside the list counts as signed.
    m_signed = std::find(std::begin(kUnsigned), std::end(kUnsigned), metaType) == std::end(kUnsigned) ? 1 : 0;
    m_id = ComputeId();
}

// Order matters here. The parent, name, index and location are set before the expression and the
// id are worked out, and Classify comes after type text, size and sign because it reads all three
// and may replace the size.
CSymbol::CSymbol(ELF_SYM_HANDLE handle, const QString& name, const QString& typeText, const ELF_SYM_LOC* loc,
                 U32 size, U32 isSigned, U32 index, CSymbol* parent)
    : m_typeText(typeText), m_size(size), m_parent(parent), m_handle(handle), m_name(name)
{
    if (handle != 0) {
        QMutexLocker lock(&ElfWrapMutex());
        m_bitOffset = ELF_GetSymBitOffset(handle);
        m_bitWidth = ELF_GetSymBitWidth(handle);
    }
    if (loc) m_loc = *loc;
    m_signed = isSigned;
    // Must precede BuildExpression: an unnamed item gets its number by counting the siblings below
    // this index.
    m_index = I32(index);
    m_typeDesc = CTypeDesc::Shared(typeText);
    m_scopePrefix = handle != 0 ? ElfWrap::GetSymScopePrefix(handle) : QString();
    m_expression = BuildExpression();
    m_id = ComputeId();
    Classify(handle);
    m_constText = GetConstantText(handle);
}

CSymbol::CSymbol(ELF_SYM_HANDLE handle, U32 pc, U32 index)
{
    const ELF_SYM_LOC loc = ElfWrap::GetSymLoc(handle, pc);
    *this = CSymbol(handle, ElfWrap::GetSymQualifiedName(handle, false), ElfWrap::GetSymDataTypeName(handle),
                    &loc, U32(ElfWrap::GetSymSize(handle)), RawSign(handle), index, nullptr);
}

const std::shared_ptr<const CTypeDesc>& CSymbol::EmptyTypeDesc()
{
    static const std::shared_ptr<const CTypeDesc> empty = std::make_shared<const CTypeDesc>();
    return empty;
}

CSymbol::CSymbol(const CSymbol& other)
{
    *this = other;
}

CSymbol& CSymbol::operator=(const CSymbol& other)
{
    if (this == &other) return *this;
    // The other item may be a descendant of this one: its children are copied before this
    // item's own are released.
    std::map<int, std::unique_ptr<CSymbol>> children;
    for (const auto& [index, child] : other.m_children) {
        // Copying a child runs this same operator on it, so the whole built subtree is duplicated
        // and each copy points to its new parent.
        auto copy = std::make_unique<CSymbol>(*child);
        copy->m_parent = this;
        children.emplace(index, std::move(copy));
    }
    // Has to come before the old children are released at the end of this function, because other
    // may live among them.
    CopyFields(other);
    m_children.swap(children);
    return *this;
}

// Leaves out m_parent and m_children on purpose of the callers: assignment keeps the item's place
// in its own tree and copies children itself, and SetParent uses this for a copy without children.
// A new field must be added here, or copies will lose it.
void CSymbol::CopyFields(const CSymbol& other)
{
    m_typeText = other.m_typeText;
    m_baseClassText = other.m_baseClassText;
    m_name = other.m_name;
    m_scopePrefix = other.m_scopePrefix;
    m_expression = other.m_expression;
    m_enumNames = other.m_enumNames;
    m_stringText = other.m_stringText;
    m_typeCode = other.m_typeCode;
    m_array = other.m_array;
    m_loc = other.m_loc;
    m_size = other.m_size;
    m_bitWidth = other.m_bitWidth;
    m_bitOffset = other.m_bitOffset;
    m_signed = other.m_signed;
    m_value = other.m_value;
    m_handle = other.m_handle;
    m_index = other.m_index;
    m_childCount = other.m_childCount;
    m_baseCount = other.m_baseCount;
    m_id = other.m_id;
    m_ownerCopy = other.m_ownerCopy;
    m_noDeref = other.m_noDeref;
    m_root = other.m_root;
    m_watchRoot = other.m_watchRoot;
    m_live = other.m_live;
    m_typeDesc = other.m_typeDesc;
    m_constText = other.m_constText;
}

CSymbol::~CSymbol() = default;

// One shared object stands for "not found". Callers test IsEmpty on the result and must not write
// to it, since every later failed lookup returns the same object.
CSymbol& CSymbol::GetEmpty()
{
    static CSymbol empty;
    return empty;
}

void CSymbol::RegisterMetaTypes()
{
    qRegisterMetaType<CSymbol>("CSymbol");
    qRegisterMetaType<QSymbolList>("QSymbolList");
}

// ---- Names and identity ---------------------------------------------------------------------------

QString CSymbol::GetName() const
{
    if (!m_name.isEmpty()) return m_name;
    return QStringLiteral("<<anonymous>_%1>").arg(GetAnonymousIndex());
}

// Counts the siblings with a lower index that are unnamed or not built yet. For index 3 with only
// sibling 1 built and named, siblings 0 and 2 count, so the result is 2. Past kMaxAnonymousScan
// the first named sibling ends the count, which limits the scan in very large structures.
int CSymbol::GetAnonymousIndex() const
{
    const CSymbol* owner = GetOwner();
    if (m_root || !owner) return 0;
    int count = 0;
    for (int i = 0; i < m_index; ++i) {
        const CSymbol* sibling = owner->FindCachedChild(i);
        if (sibling && !sibling->m_name.isEmpty()) {
            if (i > kMaxAnonymousScan) break;
            continue;
        }
        ++count;
    }
    return count;
}

// The path is put together from the owner's finished expression, so the owner must have its own
// before its children are built. For a pointer p the target is "p[0]" but a field of it reads
// "p->x"; for a reference r the target is "r" and a field reads "r.x"; a field of an array element
// reads "a[1].x".
QString CSymbol::BuildExpression() const
{
    const QString name = GetName();
    if (m_root || m_watchRoot) return name;
    const CSymbol* o = GetOwner();
    // The group of inherited members and an unnamed structure or union name no step of the path:
    // their members are named as the enclosing object's own (report.field).
    while (o && !o->m_watchRoot) {
        const bool held = o->IsUnnamed() && (o->m_typeCode == TC_STRUCT || o->m_typeCode == TC_CLASS ||
                                             o->m_typeCode == TC_UNION);
        if (!held && o->m_name != QLatin1StringView(kInheritedMembers)) break;
        if (o->m_root) return name;
        o = o->GetOwner();
    }
    // Reached with no owner when the item has none, or when all those above it were skipped as
    // groups.
    if (!o) return name;
    const CSymbol* above = o->GetOwner();
    // A root or watch root begins the path, so what lies above it must not decide between an arrow
    // and a dot.
    const bool pathStart = o->m_root || o->m_watchRoot;
    const bool subscript = name.contains(u'[');
    // What a reference refers to is named as the reference: the reference is a name of its object.
    if (subscript && o->IsReference()) return o->m_expression;
    if (subscript && (o->IsPointer() || o->IsArray())) return o->m_expression + name;
    // Here o is the target "[0]" of a pointer. Using the pointer's expression instead of the
    // target's turns "p[0].x" into "p->x".
    if (!pathStart && above && above->IsPointer()) return above->m_expression + QStringLiteral("->") + name;
    if (!pathStart && above && above->IsReference()) return above->m_expression + u'.' + name;
    if (!o->IsPointer()) return o->m_expression + u'.' + name;
    return o->m_expression + QStringLiteral("->") + name;
}

void CSymbol::SetName(const QString& name)
{
    m_name = name;
    m_expression = BuildExpression();
    m_id = ComputeId();
}

// The id follows from expression, address and root index, so it has to be computed again after any
// of them changes. The sums wrap in 32 bits, and two different items can in principle share an id.
U32 CSymbol::ComputeId() const
{
    const I64 address = GetAddress();
    // All negative addresses fold into one value, so such items differ in their ids only by
    // expression and root index.
    const U32 a = address < 0 ? 0xFFFFFFFFu : U32(address);
    // The root's qualifier (its position in a window's list) keeps apart two items of one name
    // and place, such as two register locals of one name in nested scopes.
    return (Util::HashText(m_expression) + a + U32(GetRoot()->m_index)) * 31u + 23u;
}

// Walks up to the topmost item and gives its scope prefix, but an enumerator anywhere on the way
// makes the result empty.
QString CSymbol::GetRootText() const
{
    for (const CSymbol* item = this; item; item = item->GetOwner()) {
        if (item->m_handle != 0 && ElfWrap::GetSymType(item->m_handle) == TAG_ENUMERATOR) return {};
        if (!item->GetOwner()) return item->m_scopePrefix;
    }
    return {};
}

// ---- Tree -----------------------------------------------------------------------------------------

const CSymbol* CSymbol::GetOwner() const
{
    // The owner copy wins over the raw pointer whenever there is one, so code that moves an item
    // under a new parent has to drop the copy. The test against this keeps the upward walks from
    // looping on the item itself.
    if (m_ownerCopy && m_ownerCopy.get() != this) return m_ownerCopy.get();
    return m_parent;
}

// An item flagged as a root looks parentless here although it may have an owner; pass true to see
// past the flag.
const CSymbol* CSymbol::GetParent(bool ignoreRoot) const
{
    if ((m_root || m_watchRoot) && !ignoreRoot) return nullptr;
    return GetOwner();
}

// Follows owners without regard to the root flags, so the result can lie above an item that has
// m_root set.
const CSymbol* CSymbol::GetRoot() const
{
    const CSymbol* item = this;
    while (const CSymbol* owner = item->GetOwner()) {
        item = owner;
    }
    return item;
}

void CSymbol::SetParent(const CSymbol& owner)
{
    // From here the item no longer depends on the lifetime of owner. The copy made below carries
    // along an owner copy that owner itself has, but not owner's raw parent pointer.
    m_parent = nullptr;
    // The owner copy serves locations, paths and flags; its children only number an unnamed
    // item among its siblings, so only then are they copied too.
    if (m_name.isEmpty()) {
        m_ownerCopy = std::make_shared<const CSymbol>(owner);
    } else {
        auto copy = std::make_shared<CSymbol>();
        copy->CopyFields(owner);
        m_ownerCopy = std::move(copy);
    }
    m_expression = BuildExpression();
    m_id = ComputeId();
}

const CSymbol* CSymbol::FindCachedChild(int index) const
{
    const auto it = m_children.find(index);
    return it == m_children.end() ? nullptr : it->second.get();
}

QList<int> CSymbol::GetCachedChildIndexes() const
{
    QList<int> indexes;
    for (const auto& entry : m_children) {
        indexes.append(entry.first);
    }
    return indexes;
}

// Takes ownership and replaces a child already held at this index, which ends references to the
// old one. An empty child isn't stored, so a later request tries to build it again. The returned
// reference stays valid while other children are added.
CSymbol& CSymbol::Store(int index, std::unique_ptr<CSymbol> child)
{
    if (!child || child->IsEmpty()) return GetEmpty();
    child->m_parent = this;
    CSymbol& stored = *child;
    m_children[index] = std::move(child);
    return stored;
}

CSymbol& CSymbol::AdoptChild(int index, const CSymbol& child)
{
    auto copy = std::make_unique<CSymbol>(child);
    // From now on the copy is found through this item, not through the item it came from.
    copy->m_ownerCopy.reset();
    return Store(index, std::move(copy));
}

// Moves the children already built for an earlier item of the same identity into this one, which
// saves building them again. Children this item already has are kept, and other ends up with none.
// On a mismatch both items stay as they are.
void CSymbol::TakeChildren(CSymbol& other)
{
    if (&other == this || other.m_children.empty()) return;
    // Handle, id, type, size and array shape must all agree, because only then does a child index
    // mean the same member or element at the same offset in both.
    if (other.m_handle != m_handle || other.m_id != m_id || other.m_typeCode != m_typeCode ||
        other.m_size != m_size || other.m_array.elemCnt != m_array.elemCnt ||
        other.m_array.totalSize != m_array.totalSize || other.m_expression != m_expression ||
        other.m_typeText != m_typeText)
        return;
    for (auto& [index, child] : other.m_children) {
        if (!child || m_children.count(index) != 0) continue;
        child->m_parent = this;
        child->ClearValues();
        m_children.emplace(index, std::move(child));
    }
    other.m_children.clear();
}

// Indexes below m_childCount are members or elements, and the next m_baseCount are base classes:
// with 3 members and 2 bases, 0 to 2 are members and 3 and 4 are bases.
CSymbol& CSymbol::GetChild(int index, bool create)
{
    // Pointers are exempt from the range check, so p[5] and p[-1] can be reached although the
    // child count of a pointer is 1.
    if ((index < 0 || index >= m_childCount + m_baseCount) && !IsPointer()) return GetEmpty();
    const auto it = m_children.find(index);
    if (it != m_children.end()) {
        // A stored child that names another owner would take its location and path from there, so
        // it is dropped and built afresh.
        if (it->second->GetOwner() == this) return *it->second;
        m_children.erase(it);
    }
    if (!create) return GetEmpty();
    if (IsArray()) return Store(index, BuildElement(index, false));
    if (m_typeCode == TC_STRUCT || m_typeCode == TC_CLASS || m_typeCode == TC_UNION) {
        if (index < m_childCount) return Store(index, BuildMember(index, m_typeCode == TC_UNION));
        return Store(index, BuildInheritedGroup(index));
    }
    if (IsPointer() || IsReference()) return Store(index, BuildElement(index, true));
    return GetEmpty();
}

std::unique_ptr<CSymbol> CSymbol::BuildMember(int index, bool unionMember)
{
    ELF_SYM_HANDLE member = 0;
    U32 sign = 0;
    {
        QMutexLocker lock(&ElfWrapMutex());
        member = ELF_GetSymMember(ELF_GetSymDataType(m_handle, 1), U32(index));
        sign = U32(ELF_GetSymSign(member));
    }
    // Union members all start at the union's own location.
    const ELF_SYM_LOC loc = unionMember ? MakeSymLoc(ELF_LOC_PARENT_LOC) : ElfWrap::GetSymLoc(member, 0);
    return std::make_unique<CSymbol>(member, ElfWrap::GetSymQualifiedName(member, false),
                                     ElfWrap::GetSymDataTypeName(member), &loc,
                                     U32(ElfWrap::GetSymSize(member)), sign, U32(index), this);
}

std::unique_ptr<CSymbol> CSymbol::BuildInheritedGroup(int index)
{
    ELF_SYM_HANDLE base = 0;
    U32 sign = 0;
    {
        QMutexLocker lock(&ElfWrapMutex());
        // Child indexes of bases start after the members: with 3 members, index 4 asks for base 1.
        base = ELF_GetSymInheritance(ELF_GetSymDataType(m_handle, 1), U32(index - m_childCount));
        sign = U32(ELF_GetSymSign(base));
    }
    const ELF_SYM_LOC loc = ElfWrap::GetSymLoc(base, 0);
    return std::make_unique<CSymbol>(base, QLatin1StringView(kInheritedMembers),
                                     ElfWrap::GetSymDataTypeName(base), &loc, U32(ElfWrap::GetSymSize(base)),
                                     sign, U32(index), this);
}

// With target set, the element lies at an offset from the parent's value, as for a pointer or
// reference; otherwise it lies at an offset from the parent's own location, as in an array.
std::unique_ptr<CSymbol> CSymbol::BuildElement(int index, bool target)
{
    ELF_SYM_HANDLE type = 0;
    U32 size = 0;
    U32 sign = 0;
    if (!m_children.empty()) {
        // A sibling already knows the element type.
        const CSymbol& sibling = *m_children.begin()->second;
        type = sibling.m_handle;
        sign = sibling.m_signed;
        // Classify sets m_size to 4 for an array, so the real stride of elements that are arrays
        // themselves has to come from totalSize.
        size = sibling.IsArray() ? sibling.m_array.totalSize : sibling.m_size;
    } else {
        {
            QMutexLocker lock(&ElfWrapMutex());
            // The inner call resolves typedefs to reach the array, pointer or reference itself;
            // the outer one asks for what it holds or refers to and leaves a typedef there in
            // place.
            type = ELF_GetSymDataType(ELF_GetSymDataType(m_handle, 1), 0);
            sign = U32(ELF_GetSymSign(type));
        }
        size = U32(ElfWrap::GetSymSize(type));
    }
    // Multiplying as unsigned and converting back gives the right offset for negative indexes too:
    // index -1 with size 4 becomes 0xFFFFFFFC, which is -4.
    const I32 offset = I32(U32(index) * size);
    if (target) {
        const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_PARENT_VALUE, 0, 0, offset);
        const QString typeText = ReferencedTypeText(m_typeText);
        // The subscript is kept in the name and in the offset; the item's own m_index is 0
        // whatever the subscript.
        return std::make_unique<CSymbol>(type, QStringLiteral("[%1]").arg(index), typeText, &loc, size, sign,
                                         0, this);
    }
    const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_PARENT_LOC, 0, 0, offset);
    // The element type is the text before the first bracket, so "int [2][3]" gives "int".
    const qsizetype bracket = m_typeText.indexOf(u'[');
    const QString typeText = (bracket < 0 ? m_typeText : m_typeText.left(bracket)).trimmed();
    return std::make_unique<CSymbol>(type, GetElementName(index), typeText, &loc, size, sign, U32(index),
                                     this);
}

CSymbol& CSymbol::FindMemberIn(ELF_SYM_HANDLE type, const QString& name, bool create)
{
    const int member = ElfWrap::GetSymMemberIdx(type, name);
    if (member >= 0) return GetChild(member, create);
    const ElfWrap::CBaseClassMember inherited = ElfWrap::FindInheritedMember(type, name);
    // Base groups are built even when create is false, since without them a member built earlier
    // couldn't be reached; only the last step obeys create.
    return inherited.member >= 0 ? GetInherited(*this, inherited, true, create) : GetEmpty();
}

// Goes down one level and lets FindMember continue from there, so nested unnamed members and bases
// are resolved step by step. Unnamed members are tried before bases, and both searches draw on one
// budget.
CSymbol& CSymbol::FindHeldMember(const QString& name, bool create)
{
    const ELF_SYM_HANDLE type = ResolvedDataType(m_handle);
    int budget = kMaxHeldScan;
    const int holder = AnonymousHolderIdx(type, name, 0, &budget);
    if (holder >= 0) {
        CSymbol& anonymous = GetChild(holder, true);
        return anonymous.IsEmpty() ? anonymous : anonymous.FindMember(name, create);
    }
    // Through the one base that holds it: bases of two kinds that both do make the name ambiguous.
    const QList<int> bases = BasesHolding(type, name, 0, &budget);
    if (bases.size() != 1) return GetEmpty();
    CSymbol& group = GetChild(m_childCount + bases[0], true);
    return group.IsEmpty() ? group : group.FindMember(name, create);
}

CSymbol& CSymbol::FindMember(const QString& name, bool create)
{
    if (name.isEmpty()) return GetEmpty();
    if (m_typeCode == TC_STRUCT || m_typeCode == TC_CLASS || m_typeCode == TC_UNION) {
        // A member built before: member names are unique within their structure, and the
        // structure's own members come before those it inherits.
        for (const auto& [index, child] : m_children) {
            // The map is ordered by index, so from here on only base groups follow.
            if (index >= m_childCount) break;
            if (child->m_name == name && child->GetOwner() == this) return *child;
        }
    }
    // A pointer or reference has one child, what it refers to: the member is that child's, found
    // through the referenced type (the debug information answers member lookups on a reference's
    // own handle too, which would place the member at the reference).
    const bool indirect = m_typeCode == TC_POINTER || m_typeCode == TC_REFERENCE;
    if (!indirect) {
        CSymbol& direct = FindMemberIn(m_handle, name, create);
        if (!direct.IsEmpty()) return direct;
    }
    const ELF_SYM_HANDLE type = ElfWrap::GetSymDataType(m_handle, false);
    if (!indirect) {
        CSymbol& typed = FindMemberIn(type, name, create);
        if (!typed.IsEmpty()) return typed;
        // A member of an unnamed structure or union is the enclosing object's.
        if (m_typeCode == TC_STRUCT || m_typeCode == TC_CLASS || m_typeCode == TC_UNION)
            return FindHeldMember(name, create);
    }
    const int tag = ElfWrap::GetSymType(type);
    if (tag != TAG_POINTER && !IsReferenceTag(tag)) return GetEmpty();
    const ELF_SYM_HANDLE referenced = ElfWrap::GetSymDataType(type, false);
    const int member = ElfWrap::GetSymMemberIdx(referenced, name);
    const ElfWrap::CBaseClassMember inherited =
        member >= 0 ? ElfWrap::CBaseClassMember() : ElfWrap::FindInheritedMember(referenced, name);
    int budget = kMaxHeldScan;
    // The wider search through unnamed members and bases runs only when the direct and the
    // inherited lookup have both failed.
    const bool held = member < 0 && inherited.member < 0 &&
                      HoldsMember(ElfWrap::GetSymDataType(referenced, true), name, 0, &budget);
    if (member < 0 && inherited.member < 0 && !held) return GetEmpty();
    // With create false this finds the target only if it was built before; otherwise the empty
    // item is returned.
    CSymbol& target = GetChild(0, create);
    if (target.IsEmpty()) return target;
    if (member >= 0) return target.GetChild(member, create);
    if (held) return target.FindMember(name, create);
    return GetInherited(target, inherited, create, create);
}

// Searches only children already built and doesn't test this item itself. Direct children are
// checked before any subtree, so a nearer match wins over a deeper one within them.
CSymbol& CSymbol::FindDescendantById(U32 id)
{
    for (auto& entry : m_children) {
        if (entry.second->m_id == id) return *entry.second;
    }
    for (auto& entry : m_children) {
        CSymbol& found = entry.second->FindDescendantById(id);
        if (!found.IsEmpty()) return found;
    }
    return GetEmpty();
}

// Turns a flat index into one subscript per dimension, the last one changing fastest. For
// dimensions 2 and 3, index 5 gives 5 / 3 = 1 and 5 % 3 = 2, so "[1,2]". Without dimensions the
// name is empty.
QString CSymbol::GetElementName(int index) const
{
    const U32 dims = std::min(m_array.dimCnt, U32(std::size(m_array.dims)));
    if (dims == 0) return {};
    QString text = QStringLiteral("[");
    for (U32 d = 0; d < dims; ++d) {
        U32 product = 1;
        for (U32 e = d + 1; e < dims; ++e) {
            product *= m_array.dims[e];
        }
        const U32 size = m_array.dims[d];
        // A dimension of zero, here or further right, would mean dividing by zero, so its
        // subscript is shown as 0.
        const U32 subscript = size == 0 || product == 0 ? 0 : (U32(index) / product) % size;
        if (d > 0) text += u',';
        text += QString::number(subscript);
    }
    return text + u']';
}

bool CSymbol::IsExpandable() const
{
    if (IsPointer() && IsNoDerefFlagSet()) return false;
    return m_childCount + m_baseCount > 0;
}

bool CSymbol::IsNoDerefFlagSet() const
{
    // The flag covers the whole subtree: setting it on one item stops dereferencing for all
    // pointers below it.
    for (const CSymbol* item = this; item; item = item->GetOwner()) {
        if (item->m_noDeref) return true;
    }
    return false;
}

bool CSymbol::IsUnderPointer() const
{
    if (m_root) return false;
    for (const CSymbol* item = GetOwner(); item; item = item->GetOwner()) {
        // The pointer test comes before the root test, so a root that is itself a pointer still
        // counts.
        if (item->IsPointer()) return true;
        if (item->m_root) return false;
    }
    return false;
}

// ---- Predicates -----------------------------------------------------------------------------------

bool CSymbol::IsPointer() const
{
    // The handle's tag is checked too because elements and targets are built on a type's handle
    // rather than a variable's.
    return m_typeCode == TC_POINTER || (m_handle != 0 && ElfWrap::GetSymType(m_handle) == TAG_POINTER);
}

bool CSymbol::IsReference() const
{
    return m_typeCode == TC_REFERENCE || (m_handle != 0 && IsReferenceTag(ElfWrap::GetSymType(m_handle)));
}

bool CSymbol::IsFunctionItem() const
{
    return m_handle != 0 && IsFunctionTag(ElfWrap::GetSymType(m_handle));
}

bool CSymbol::IsRootDataSymbol() const
{
    if (GetName().isEmpty() && m_typeText.isEmpty()) return false;
    if (GetOwner()) return false;
    return !IsFunctionItem();
}

bool CSymbol::IsLocal() const
{
    const CSymbol* root = GetRoot();
    // An item below "this" counts as local without asking the debug information.
    if (root->m_name == QLatin1StringView("this")) return true;
    return root->m_handle != 0 && ElfWrap::IsLocalSym(root->m_handle);
}

bool CSymbol::IsNullPointerOperand() const
{
    if (!IsPointer()) return false;
    bool ok = false;
    const I64 value = GetValueAsI64(&ok);
    // A pointer whose value can't be obtained is treated like a null one.
    return !ok || value == 0;
}

// Without a handle only the type text is left to go by. With one, the tag of the resolved type
// decides, so a variable declared through a typedef is sorted like the type behind it.
void CSymbol::Classify(ELF_SYM_HANDLE handle)
{
    if (handle == 0) {
        m_typeCode = U32(CUtil::ParseTypeName(m_typeText));
        if (m_typeCode == TC_POINTER || m_typeCode == TC_REFERENCE) m_childCount = 1;
        if (m_size == 0) m_size = U32(CUtil::GetTypeSize(int(m_typeCode)));
        return;
    }
    const ELF_SYM_HANDLE type = ResolvedDataType(handle);
    switch (ElfWrap::GetSymType(type)) {
    case TAG_ARRAY:
        m_array = ElfWrap::GetSymArrayInfo(type);
        // Limits how many elements can be expanded; totalSize isn't adjusted to match.
        m_array.elemCnt = std::min(m_array.elemCnt, kMaxElements);
        m_size = 4;
        m_typeCode = TC_ARRAY;
        m_childCount = I32(m_array.elemCnt);
        break;
    case TAG_STRUCTURE:
    case TAG_CLASS: {
        m_size = U32(ElfWrap::GetSymSize(type));
        m_typeCode = ElfWrap::GetSymType(type) == TAG_CLASS ? TC_CLASS : TC_STRUCT;
        m_childCount = I32(MemberCount(type));
        QMutexLocker lock(&ElfWrapMutex());
        m_baseCount = I32(ELF_GetSymInheritanceCnt(type));
        m_baseClassText = ElfWrap::GetBaseClassText(type);
        break;
    }
    case TAG_UNION:
        m_typeCode = TC_UNION;
        m_size = U32(ElfWrap::GetSymSize(type));
        m_childCount = I32(MemberCount(type));
        break;
    case TAG_ENUMERATION: {
        m_typeCode = TC_ENUM;
        // Only sizes 1 to 4 are kept: 2 stays 2, while 0 or 8 becomes 4.
        if (m_size == 0 || m_size >= 5) m_size = 4;
        const U32 count = MemberCount(type);
        for (U32 i = 0; i < count; ++i) {
            ELF_SYM_HANDLE enumerator = 0;
            QByteArray data;
            {
                QMutexLocker lock(&ElfWrapMutex());
                enumerator = ELF_GetSymMember(type, i);
                data = ELF_GetSymConstValueData(enumerator);
            }
            const QString name = ElfWrap::GetSymQualifiedName(enumerator, false);
            // At most four bytes of the constant are loaded, in line with the size limit above,
            // and the result is the key under which the name is stored.
            const U32 value = U32(ByteOrderLoad(reinterpret_cast<const U8*>(data.constData()),
                                                U32(std::min<qsizetype>(data.size(), 4)), false));
            if (!name.isEmpty()) m_enumNames.insert(value, name);
        }
        break;
    }
    case TAG_POINTER:
        m_typeCode = TC_POINTER;
        m_size = 4;
        m_childCount = 1;
        break;
    case TAG_REFERENCE:
    case TAG_RVALUE_REFERENCE:
        m_typeCode = TC_REFERENCE;
        m_size = 4;
        m_childCount = 1;
        break;
    case TAG_BASE_TYPE:
        m_typeCode = U32(CUtil::ParseTypeName(ElfWrap::GetSymQualifiedName(type, false)));
        // A plain char is unsigned where the ABI makes it so (ARM's): its encoding tells.
        if (m_typeCode == BT_CHAR && m_signed == 0) m_typeCode = BT_UCHAR;
        if (m_typeCode == TC_POINTER || m_typeCode == TC_REFERENCE) m_childCount = 1;
        if (m_size == 0) m_size = U32(CUtil::GetTypeSize(int(m_typeCode)));
        break;
    case TAG_SUBPROGRAM:
        // The size comes from the address range of the symbol's own handle, not of its resolved
        // type.
        m_size = ElfWrap::GetSymAddrRange(handle).size;
        m_typeCode = TC_FUNCTION;
        m_childCount = 0;
        break;
    // Other tags leave the type code, the counts and the size given to the constructor unchanged.
    default:
        break;
    }
}
