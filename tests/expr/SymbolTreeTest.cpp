// Trees of symbol items built from the fixture programs' debug information.
#include "SymbolTestSupport.h"

#include "app/TextUtil.h"

namespace {

// The C units in both DWARF versions, alone and beside the C++ unit: the same rows everywhere.
class SymbolTreeC : public SymbolFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    // A failed fatal check in SetUp makes the test framework skip the body, so the tests never run
    // against a program that did not open.
    void SetUp() override { ASSERT_TRUE(Open(QLatin1String(GetParam()))); }
};

TEST_P(SymbolTreeC, BitFieldMembers)
{
    CSymbol flags = Global("g_flags");
    // The columns are path, name, type, size, address and kind, in that order.
    EXPECT_EQ(Row(flags), QLatin1String("g_flags | g_flags | struct Flags | 8 | 20000004 | g"));
    // The size column of a bit-field counts bits. The first four add up to 1 + 3 + 12 + 16 = 32
    // and fill the word at 20000004; the other three, 5 + 7 + 20, fill the next one. The address
    // is that of the word, not of the byte where the field begins.
    EXPECT_EQ(ChildRows(flags, 0, 6), (QStringList{
                                          "g_flags.ready | ready | ulong[0:0] | 1 | 20000004 | m",
                                          "g_flags.mode | mode | ulong[3:1] | 3 | 20000004 | m",
                                          "g_flags.level | level | ulong[15:4] | 12 | 20000004 | m",
                                          "g_flags.first | first | ulong[31:16] | 16 | 20000004 | m",
                                          "g_flags.second | second | ulong[4:0] | 5 | 20000008 | m",
                                          "g_flags.delta | delta | long[11:5] | 7 | 20000008 | m",
                                          "g_flags.tail | tail | ulong[31:12] | 20 | 20000008 | m",
                                      }));
    // The initial words of g_flags = {1, 5, 0x123, 0xBEEF, 17, -3, 0xABCDE}.
    CSymbol& first = flags.GetChild(3, false);
    // Each bit-field item is given the whole word of its storage, here 0xBEEF123B, and the getter
    // cuts out its part: bits 31 to 16 are 0xBEEF.
    first.SetValueData(ByteList({0x3B, 0x12, 0xEF, 0xBE}));
    EXPECT_EQ(first.GetValueAsU64(), 0xBEEFu);
    CSymbol& delta = flags.GetChild(5, false);
    EXPECT_TRUE(delta.IsSigned());
    delta.SetValueData(ByteList({0xB1, 0xDF, 0xBC, 0xAB}));
    // The low twelve bits of the word are 0xFB1, and shifted right by 5 they give 0x7D. The
    // unsigned getter returns the bare field bits although the member is signed.
    EXPECT_EQ(delta.GetValueAsU64(), 0x7Du);        // -3 in 7 bits
    EXPECT_TRUE(flags.GetChild(7, true).IsEmpty()); // past the members
    EXPECT_TRUE(flags.GetChild(-1, true).IsEmpty());
}

TEST_P(SymbolTreeC, UnionMembersAndArrays)
{
    CSymbol word = Global("g_word");
    // The members of a union share one address, so each row repeats 2000000C. Element 3 of the
    // byte array below is then at 2000000F.
    EXPECT_EQ(ChildRows(word, 0, 3), (QStringList{
                                         "g_word.u32 | u32 | ulong | 4 | 2000000C | m",
                                         "g_word.u16 | u16 | ushort[2] | 4 | 2000000C | m",
                                         "g_word.u8 | u8 | uchar[4] | 4 | 2000000C | m",
                                         "g_word.f | f | float | 4 | 2000000C | m",
                                     }));
    EXPECT_EQ(Row(word.GetChild(2, false).GetChild(3, true)),
              QLatin1String("g_word.u8[3] | [3] | uchar | 1 | 2000000F | m"));

    CSymbol matrix = Global("g_matrix");
    EXPECT_EQ(Row(matrix), QLatin1String("g_matrix | g_matrix | int[3,4] | 48 | 20000010 | g"));
    // Fatal, since the list of rows is indexed right after.
    ASSERT_EQ(matrix.GetChildCount(), 12);
    const QStringList elements = ChildRows(matrix, 0, 11);
    EXPECT_EQ(elements.first(), QLatin1String("g_matrix[0,0] | [0,0] | int | 4 | 20000010 | m"));
    // Elements are numbered row by row: [1,2] is 1 * 4 + 2 = 6, and 6 ints of 4 bytes past
    // 20000010 is 20000028. Index 12 is past the end and gives the empty item, whereas a pointer
    // has no such limit.
    EXPECT_EQ(elements[6], QLatin1String("g_matrix[1,2] | [1,2] | int | 4 | 20000028 | m"));
    EXPECT_EQ(elements.last(), QLatin1String("g_matrix[2,3] | [2,3] | int | 4 | 2000003C | m"));
    EXPECT_TRUE(matrix.GetChild(12, true).IsEmpty());
}

TEST_P(SymbolTreeC, PointerTargets)
{
    CSymbol packet = Global("g_packet");
    EXPECT_EQ(Row(packet), QLatin1String("g_packet | g_packet | struct Packet* | 4 | 20000058 | g"));
    EXPECT_TRUE(packet.IsExpandable());
    // Without the pointer's value the target has no place.
    EXPECT_EQ(Row(packet.GetChild(0, true)),
              QLatin1String("g_packet[0] | [0] | struct Packet | 4 | <null> | m"));
    // Little-endian for 0x20000050, where the packet lies. The value is supplied by the test, as
    // nothing is read from a target here.
    packet.SetValueData(ByteList({0x50, 0, 0, 0x20}));
    EXPECT_EQ(Row(packet.GetChild(0, true)),
              QLatin1String("g_packet[0] | [0] | struct Packet | 4 | 20000050 | m"));
    // A member of target 0 is written with "->" instead of "[0].". Its offset of 2 gives 20000052.
    EXPECT_EQ(Row(packet.GetChild(0, false).GetChild(1, true)),
              QLatin1String("g_packet->length | length | ushort | 2 | 20000052 | m"));
    // A pointer takes any index: the next objects in memory.
    EXPECT_EQ(Row(packet.GetChild(2, true)),
              QLatin1String("g_packet[2] | [2] | struct Packet | 4 | 20000058 | m"));
    // GetIndex answers 0 for the target reached as element 2, so it cannot be used to recover the
    // number in "[2]".
    EXPECT_EQ(packet.GetChild(2, false).GetIndex(), 0);

    // The target of a qualified pointer drops the pointer's own qualifier with the "*".
    CSymbol status = Global("g_status");
    EXPECT_EQ(status.GetChild(0, true).GetTypeText(), QLatin1String("const volatile ulong"));
}

TEST_P(SymbolTreeC, FindMemberThroughPointer)
{
    // FindMember searches the pointer's target, so a member name can be given without first
    // opening element 0. The value is set beforehand so that the member found has an address to
    // check.
    CSymbol packet = Global("g_packet");
    packet.SetValueData(ByteList({0x50, 0, 0, 0x20}));
    EXPECT_TRUE(packet.FindMember(QStringLiteral("length"), false).IsEmpty()); // nothing built yet
    CSymbol& length = packet.FindMember(QStringLiteral("length"), true);
    EXPECT_EQ(length.GetExpression(), QLatin1String("g_packet->length"));
    EXPECT_EQ(length.GetAddress(), 0x20000052);
    // The same object comes back, not an equal one: once built, the member is cached, and a later
    // search without building finds it.
    EXPECT_EQ(&packet.FindMember(QStringLiteral("length"), false), &length);
    EXPECT_TRUE(packet.FindMember(QStringLiteral("nothing"), true).IsEmpty());
    // An empty name matches nothing, even with building allowed. The result is the empty item, as
    // for an unknown name.
    EXPECT_TRUE(packet.FindMember(QString(), true).IsEmpty());

    CSymbol flags = Global("g_flags");
    EXPECT_EQ(flags.FindMember(QStringLiteral("tail"), true).GetExpression(), QLatin1String("g_flags.tail"));
}

TEST_P(SymbolTreeC, EnumeratorNames)
{
    CSymbol colour = Global("g_colour");
    EXPECT_EQ(Row(colour), QLatin1String("g_colour | g_colour | enum Colour | 1 | 2000004C | g"));
    // The variable is one byte wide, but the keys are 32-bit values, so the enumerator -1 is
    // stored under 0xFFFFFFFF.
    QHash<U32, QString> expected{
        {0xFFFFFFFF, "COLOUR_BLACK"}, {1, "COLOUR_RED"}, {2, "COLOUR_GREEN"}, {4, "COLOUR_BLUE"}};
    EXPECT_EQ(colour.GetEnumNames(), expected);
    colour.SetValueData(ByteList({2}));
    EXPECT_EQ(colour.GetValueTextInRadix(10, false), QLatin1String("COLOUR_GREEN (2)"));

    // An enumerator is a constant: its value is its text, "const" its place.
    const ELF_SYM_HANDLE type = ElfWrap::GetSymDataType(colour.GetHandle(), true);
    ELF_SYM_HANDLE red = 0;
    {
        // The direct library call is made under the shared mutex. The block releases it before the
        // CSymbol constructor runs below.
        QMutexLocker lock(&ElfWrapMutex());
        red = ELF_GetSymMember(type, 1);
    }
    const CSymbol redItem(red, 0, 0);
    EXPECT_EQ(redItem.GetName(), QLatin1String("COLOUR_RED"));
    // The constant text read from the debug information is hex, "0x1", and is converted for the
    // radix requested: "1" in decimal.
    EXPECT_EQ(redItem.GetConstant(), QLatin1String("0x1"));
    EXPECT_EQ(redItem.GetValueTextInRadix(10, false), QLatin1String("1"));
    EXPECT_EQ(redItem.GetLocationText(), QLatin1String("const"));
    EXPECT_EQ(redItem.GetKindChar(), 'c');
}

TEST_P(SymbolTreeC, CopiesOwnTheirChildren)
{
    // A sparse cache: members 0 and 5 built.
    CSymbol flags = Global("g_flags");
    flags.GetChild(0, true).SetValueData(ByteList({1, 0, 0, 0}));
    flags.GetChild(5, true).SetValueData(ByteList({0xB1, 0, 0, 0}));
    // Two copies in a row, the first of them const, so that copying works from a copy as well as
    // from the original.
    const CSymbol copy = flags;
    EXPECT_EQ(copy.GetCachedChildIndexes(), (QList<int>{0, 5}));
    CSymbol second = copy;
    for (int index : {0, 5}) {
        CSymbol& child = second.GetChild(index, false);
        // The parent link must be redirected to the new owner when children are copied. Writing
        // through the copy's child must then leave the child in flags as it was.
        EXPECT_EQ(child.GetParent(), &second) << index;
        EXPECT_EQ(child.GetValueData(), flags.GetChild(index, false).GetValueData()) << index;
        child.SetValueData(ByteList({9, 9, 9, 9}));
        EXPECT_NE(flags.GetChild(index, false).GetValueData(), child.GetValueData()) << index;
    }
    // Found again by id after the copy, in the copy itself.
    const U32 id = flags.GetChild(5, false).GetId();
    EXPECT_EQ(&second.FindDescendantById(id), &second.GetChild(5, false));
    EXPECT_TRUE(second.FindDescendantById(id + 1).IsEmpty());

    // Clearing reaches every cached child.
    second.ClearValues();
    EXPECT_TRUE(second.GetChild(0, false).GetValueData().isEmpty());
    EXPECT_TRUE(second.GetChild(5, false).GetValueData().isEmpty());
    EXPECT_EQ(second.GetCachedChildIndexes(), (QList<int>{0, 5}));
}

TEST_P(SymbolTreeC, DescendantByIdAndIdentity)
{
    CSymbol word = Global("g_word");
    // Two levels down, so the search by id has to recurse and the copy has to redirect the parent
    // links of grandchildren too.
    CSymbol& byte = word.GetChild(2, true).GetChild(1, true);
    const CSymbol copy = word;
    CSymbol& found = const_cast<CSymbol&>(copy).FindDescendantById(byte.GetId());
    EXPECT_EQ(found.GetExpression(), QLatin1String("g_word.u8[1]"));
    EXPECT_EQ(found.GetParent()->GetParent(), &copy);

    // (hash of the expression + address) * 31 + 23; 0xFFFFFFFF for an address when there is none.
    EXPECT_EQ(byte.GetId(), (Util::HashText(QStringLiteral("g_word.u8[1]")) + 0x2000000Du) * 31u + 23u);
    const CSymbol inRegister = PlainItem("g_word.u8[1]", "uchar", 1, MakeSymLoc(ELF_LOC_REG, 0, 4));
    EXPECT_EQ(inRegister.GetId(), (Util::HashText(QStringLiteral("g_word.u8[1]")) + 0xFFFFFFFFu) * 31u + 23u);
    // The type here is "char" instead of "uchar", and the id is still the same: the type takes no
    // part in it.
    const CSymbol same = PlainItem("g_word.u8[1]", "char", 1, MakeSymLoc(ELF_LOC_MEM, 0x2000000D));
    EXPECT_EQ(same.GetId(), byte.GetId());
}

// Two items of one name and place in one window list differ by their position in it, and so do
// their children.
TEST_P(SymbolTreeC, TheRootsQualifierIsPartOfEveryId)
{
    // Both items come from one handle and so agree in name and address. Their last constructor
    // argument, 0 and 3, is the sole difference.
    const ELF_SYM_HANDLE handle =
        ElfWrap::FindSymbolByName(QStringLiteral("g_word"), true, false, false, false);
    CSymbol first(handle, 0, 0);
    CSymbol second(handle, 0, 3);
    // The qualifier is added before the multiplication by 31, so a step of 3 moves the id by 93.
    EXPECT_EQ(second.GetId(), first.GetId() + 3u * 31u);
    CSymbol& byte = second.GetChild(2, true).GetChild(1, true);
    // The element has no qualifier of its own. It uses the 3 of its root, added to the path hash
    // and the address.
    EXPECT_EQ(byte.GetId(), (Util::HashText(QStringLiteral("g_word.u8[1]")) + 0x2000000Du + 3u) * 31u + 23u);
    EXPECT_NE(byte.GetId(), first.GetChild(2, true).GetChild(1, true).GetId());
    EXPECT_EQ(&second.FindDescendantById(byte.GetId()), &byte);
    // Items with neither handle nor location agree in path and in having no address, so the
    // qualifier is what keeps their ids apart.
    const CSymbol placeholder(0, QStringLiteral("x"), QString(), nullptr, 0, 0, 1, nullptr);
    const CSymbol other(0, QStringLiteral("x"), QString(), nullptr, 0, 0, 2, nullptr);
    EXPECT_NE(placeholder.GetId(), other.GetId());
}

// Each test of the suite runs once per program, with one set of expected addresses for all four.
// The programs must therefore keep the same layout when they are rebuilt.
INSTANTIATE_TEST_SUITE_P(Twins, SymbolTreeC,
                         ::testing::Values("cm4_o0_dw4", "cm4_o0_dw5", "cpp_dw4_types", "cpp_dw5_types"));

// Inherits the opening of the program from the C suite but is instantiated separately, with the
// two programs that contain C++.
class SymbolTreeCpp : public SymbolTreeC
{
protected:
    // Builds the item from the type at an address chosen by the test, so no global of this class
    // is needed. The handle is looked up by its full name with the namespace, while the type text
    // given is the short one.
    CSymbol Rect()
    {
        const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_MEM, 0x20001000);
        return CSymbol(Type("outer::Rect"), "rect", "class Rect", &loc, 0, 0, 0, nullptr);
    }
};

TEST_P(SymbolTreeCpp, InheritedMembers)
{
    CSymbol rect = Rect();
    EXPECT_EQ(rect.GetTypeCode(), CSymbol::TC_CLASS);
    EXPECT_EQ(rect.GetBaseClassText(), QLatin1String("class Shape"));
    // The child count covers the class's own members, 0 to 5. The group of inherited members
    // follows them at index 6 and is counted by GetBaseClassCount instead.
    EXPECT_EQ(rect.GetChildCount(), 6);
    EXPECT_EQ(rect.GetBaseClassCount(), 1);
    EXPECT_EQ(ChildRows(rect, 4, 6),
              (QStringList{
                  "rect.m_w | m_w | int | 4 | 20001010 | m",
                  "rect.m_h | m_h | int | 4 | 20001014 | m",
                  "rect.<inherited members> | <inherited members> | class Shape | 16 | 20001000 | i",
              }));
    // A member function is listed among the members with kind 'f', size 0 and address 0.
    EXPECT_EQ(Row(rect.GetChild(0, true)),
              QLatin1String("rect.Rect | Rect | class Rect*(int, int, int) | 0 | 00000000 | f"));
    // Taken without building, so it relies on the rows above having created the group.
    CSymbol& shape = rect.GetChild(6, false);
    // The compiler's own virtual table pointer is a member first, as gdb lists it.
    EXPECT_EQ(shape.GetChild(0, true).GetName(), QLatin1String("_vptr.Shape"));
    // The group does not appear in the paths: it is "rect.tag", as one would write it in C++. The
    // addresses count from the start of the base part, which shares 20001000 with the whole
    // object.
    EXPECT_EQ(ChildRows(shape, 6, 8), (QStringList{
                                          "rect.tag | tag | class Tag | 2 | 20001004 | m",
                                          "rect.m_id | m_id | int | 4 | 20001008 | m",
                                          "rect.m_secret | m_secret | int | 4 | 2000100C | m",
                                      }));
    EXPECT_EQ(Row(shape.GetChild(6, false).GetChild(0, true)),
              QLatin1String("rect.tag.code | code | uchar | 1 | 20001004 | m"));
    // Index 7 is past the group, which is the last child.
    EXPECT_TRUE(rect.GetChild(7, true).IsEmpty());
}

TEST_P(SymbolTreeCpp, FindMemberThroughBaseClass)
{
    CSymbol rect = Rect();
    EXPECT_TRUE(rect.FindMember(QStringLiteral("m_id"), false).IsEmpty()); // the group only
    // Even a search that may not build members leaves the group itself in the cache, and nothing
    // else.
    EXPECT_EQ(rect.GetCachedChildIndexes(), QList<int>{6});
    CSymbol& id = rect.FindMember(QStringLiteral("m_id"), true);
    EXPECT_EQ(Row(id), QLatin1String("rect.m_id | m_id | int | 4 | 20001008 | m"));
    // The member's parent is the group and not rect, although its path does not mention the group.
    // Code that walks up the parents has to expect this extra step.
    EXPECT_EQ(id.GetParent()->GetName(), QLatin1String("<inherited members>"));
    CSymbol& height = rect.FindMember(QStringLiteral("m_h"), true);
    // An own member is found as a direct child, without passing through the group.
    EXPECT_EQ(&height, &rect.GetChild(5, false));
}

INSTANTIATE_TEST_SUITE_P(Twins, SymbolTreeCpp, ::testing::Values("cpp_dw4_types", "cpp_dw5_types"));

// The byte 0xCC in each kind of character: a plain char is unsigned on ARM, as its encoding in the
// debug information says and gdb prints it (204 '\314').
TEST_F(SymbolFixture, CharactersReadAsTheirEncodingSays)
{
    ASSERT_TRUE(Open(QStringLiteral("values_cpp")));
    // 0xCC is 204 unsigned and 204 - 256 = -52 signed. The same byte goes into each item, so the
    // text depends on the encoding alone.
    const struct
    {
        const char* global;
        int element; // -1: the global itself
        const char* value;
    } cases[] = {
        {"g_char", -1, "204"},
        {"g_text", 0, "204"},
        {"g_uchar", -1, "204"},
        {"g_schar", -1, "-52"},
    };
    for (const auto& c : cases) {
        CSymbol global = Global(c.global);
        // Both branches name existing objects, so the reference binds to the item itself and no
        // copy is made. g_text is an array, and its element must be built first.
        CSymbol& item = c.element < 0 ? global : global.GetChild(c.element, true);
        item.SetValueData(ByteList({0xCC}));
        EXPECT_EQ(item.GetValueTextInRadix(10, false), QLatin1String(c.value)) << c.global;
    }
}

TEST_F(SymbolFixture, LongArrayShowsItsFirstElements)
{
    ASSERT_TRUE(Open(QStringLiteral("demo_cm3")));
    CSymbol up = Global("s_up");
    EXPECT_EQ(Row(up), QStringLiteral("s_up | s_up | char[1024] | 1\u2008024 | 20000044 | g"));
    // The item still knows its full size of 1024, but it offers 100 children. The last is at
    // 0x20000044 + 99 = 0x200000A7, and index 100 is refused although the array goes on.
    EXPECT_EQ(up.GetArrayInfo().totalSize, 1024u);
    EXPECT_EQ(up.GetChildCount(), 100);
    EXPECT_EQ(Row(up.GetChild(99, true)), QLatin1String("s_up[99] | [99] | char | 1 | 200000A7 | m"));
    EXPECT_TRUE(up.GetChild(100, true).IsEmpty());
}

TEST(SymbolTree, NoDereferenceAbovePointers)
{
    // A window item holding a pointer to a pointer: the inner pointer is not opened.
    CSymbol holder = PlainItem("pp", "int **", 4, MakeSymLoc(ELF_LOC_MEM, 0x20000000));
    // Gives the outer pointer a value. The inner pointer is then its target, and it can be
    // expanded until the flag is set.
    holder.SetValueData(ByteList({0x10, 0, 0, 0x20}));
    CSymbol& inner = holder.GetChild(0, true);
    EXPECT_EQ(inner.GetTypeText(), QLatin1String("int *"));
    EXPECT_TRUE(inner.IsPointer());
    EXPECT_TRUE(inner.IsExpandable());
    EXPECT_TRUE(inner.IsUnderPointer());
    holder.SetNoDerefFlag(true);
    EXPECT_FALSE(holder.IsExpandable());
    // The flag was set on the holder alone. The child reports it by asking its parents, so it
    // takes effect on children built before the flag was set.
    EXPECT_TRUE(inner.IsNoDerefFlagSet());
    EXPECT_FALSE(inner.IsExpandable());
    // The root flag does not stop the walk.
    inner.SetRootFlag(true);
    EXPECT_FALSE(inner.IsExpandable());
    EXPECT_FALSE(inner.IsUnderPointer());
    EXPECT_EQ(inner.GetParent(), nullptr);
    EXPECT_EQ(inner.GetParent(true), &holder);
}

TEST(SymbolTree, AnonymousMembersAreCounted)
{
    CSymbol s = PlainItem("s", "struct s", 16, MakeSymLoc(ELF_LOC_MEM, 0x20000000));
    // These references are used after more children have been added, so cached children must not
    // move when the cache grows.
    CSymbol& first = CSymbolTestAccess::AddChild(s, 0, QString(), QStringLiteral("union u"));
    CSymbol& second = CSymbolTestAccess::AddChild(s, 1, QString(), QStringLiteral("union v"));
    CSymbol& named = CSymbolTestAccess::AddChild(s, 2, QStringLiteral("n"), QStringLiteral("int"));
    // The number is the count of unnamed siblings before the item: indexes 0, 1 and 3 here, as the
    // named child at 2 is left out. As a root the item has no siblings to count and restarts at 0.
    CSymbol& fourth = CSymbolTestAccess::AddChild(s, 4, QString(), QStringLiteral("int"));
    EXPECT_EQ(first.GetName(), QLatin1String("<<anonymous>_0>"));
    EXPECT_EQ(second.GetName(), QLatin1String("<<anonymous>_1>"));
    EXPECT_EQ(named.GetName(), QLatin1String("n"));
    EXPECT_EQ(fourth.GetName(), QLatin1String("<<anonymous>_3>")); // index 3 is not built: unnamed
    fourth.SetRootFlag(true);
    EXPECT_EQ(fourth.GetName(), QLatin1String("<<anonymous>_0>"));
    EXPECT_EQ(second.BuildExpression(), QLatin1String("s.<<anonymous>_1>"));
}

TEST(SymbolTree, ExpressionPathsAndAnonymousNames)
{
    CSymbol p = PlainItem("p", "int *", 4, MakeSymLoc(ELF_LOC_MEM, 0x20000000));
    EXPECT_EQ(p.GetChild(0, true).GetExpression(), QLatin1String("p[0]"));
    EXPECT_EQ(p.GetChild(3, true).GetExpression(), QLatin1String("p[3]"));

    // Evaluator results keep a copy of their owner: p, then *p, then a member of it.
    CSymbol deref = PlainItem("[0]", "struct s", 8, MakeSymLoc(ELF_LOC_PARENT_VALUE));
    deref.SetParent(p);
    EXPECT_EQ(deref.GetExpression(), QLatin1String("p[0]"));
    // Unnamed on purpose. The path gets the generated name, and "p[0]" followed by a member is
    // shortened to "p->".
    CSymbol member = PlainItem("", "int", 4, MakeSymLoc(ELF_LOC_PARENT_LOC, 0, 0, 4));
    member.SetParent(deref);
    EXPECT_EQ(member.GetExpression(), QLatin1String("p-><<anonymous>_0>"));
    EXPECT_TRUE(member.HasParent());
    EXPECT_EQ(member.GetRoot()->GetName(), QLatin1String("p"));
    // The path after renaming shows the new name, so it is put together at request time and not
    // kept from the first call.
    member.SetName(QStringLiteral("m"));
    EXPECT_EQ(member.GetExpression(), QLatin1String("p->m"));
    // The copy must bring along the chain of owners, or its path would shrink to "m" and its id
    // would change with it.
    const CSymbol copy = member;
    EXPECT_EQ(copy.GetExpression(), QLatin1String("p->m"));
    EXPECT_EQ(copy.GetId(), member.GetId());

    // An item with the root flag is its own path.
    CSymbol& target = p.GetChild(0, false);
    // Without the flag the path would be made from the parent's path and the new name. With it,
    // the name alone is the path.
    target.SetRootFlag(true);
    target.SetName(QStringLiteral("*p"));
    EXPECT_EQ(target.GetExpression(), QLatin1String("*p"));
}

} // namespace
