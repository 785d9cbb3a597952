/*
 * Checks how CTypeDesc turns the text of a C or C++ type into a base name, modifiers, declarators,
 * a BT_ code and sizes. A table of declarations is parsed row by row and the getters are compared
 * with the row's fields; a second test looks at the joined type name, the element size, copies and
 * the default value. The last one goes the other way, from a BT_ code to a name, and parses that
 * name again to show that both constructors agree. Pointers take 4 bytes throughout.
 */
#include "expr/TypeDesc.h"

#include "QtPrint.h"
#include "app/TypeNames.h"

#include <gtest/gtest.h>

namespace {

// One declaration with the answers expected for it. The table fills the fields by position, so a
// field added or moved here has to be added or moved in the rows too.
struct TypeCase
{
    const char* text;
    const char* baseName;
    // Qualifiers written in front of the base type; a const behind it, as in "int const" or
    // "unsigned char * const", is not listed.
    QStringList modifiers;
    const char* declarators; // joined by blanks, "*" for the pointer declarator
    // Code of the base type, also for pointers and arrays: "const char *" keeps BT_CHAR. It is -1
    // where the base has no code, as for void and struct names.
    int metaType;
    // Product of the dimensions that are numbers: 2 * 3 = 6 for "int [2][3]", 3 * 4 = 12 for
    // "int[3,4]", and 4 for "int [4][n]", where n adds nothing. "char []" and types without
    // brackets give 0.
    U32 arraySize;
    // Bytes of the whole value: 6 * 4 = 24 for "int [2][3]". A pointer is 4, and so is an array
    // whose count or element size is unknown, such as "char []" or "struct pos [3]". An unknown
    // base alone is 0.
    int size;
    bool pointer;
    bool array;
    // False for pointers and arrays whatever their base; true for float and double.
    bool isSigned;
    // Pointers count as integers, even "void *" and "struct pos *"; arrays, float, double and
    // unknown bases do not.
    bool integer;
};

// The class keeps the pointer declarator as the character U+00B0; it is changed to "*" here so
// that the table stays readable. "char *[4]" comes out as "[] *", the reverse of the written
// order.
QString Declarators(const CTypeDesc& type)
{
    return type.GetDeclarators().join(u' ').replace(QChar(0x00B0), u'*');
}

} // namespace

TEST(TypeDesc, ParsesDeclarations)
{
    const TypeCase cases[] = {
        {"unsigned int", "unsigned int", {}, "", BT_UINT, 0, 4, false, false, false, true},
        {"const char *", "char", {"const"}, "*", BT_CHAR, 0, 4, true, false, false, true},
        {"bool", "bool", {}, "", BT_BOOL, 0, 1, false, false, true, true},
        {"_Bool", "_Bool", {}, "", BT_BOOL, 0, 1, false, false, true, true},
        {"long long", "long long", {}, "", BT_LONGLONG, 0, 8, false, false, true, true},
        {"long long unsigned int",
         "long long unsigned int",
         {},
         "",
         BT_ULONGLONG,
         0,
         8,
         false,
         false,
         false,
         true},
        {"short unsigned int", "short unsigned int", {}, "", BT_USHORT, 0, 2, false, false, false, true},
        {"signed char", "signed char", {}, "", BT_CHAR, 0, 1, false, false, true, true},
        {"double", "double", {}, "", BT_DOUBLE, 0, 8, false, false, true, false},
        {"float", "float", {}, "", BT_FLOAT, 0, 4, false, false, true, false},
        {"int [2][3]", "int", {}, "[] []", BT_INT, 6, 24, false, true, false, false},
        {"char []", "char", {}, "[]", BT_CHAR, 0, 4, false, true, false, false},
        {"char[]", "char", {}, "[]", BT_CHAR, 0, 4, false, true, false, false},
        {"int [4][n]", "int", {}, "[] []", BT_INT, 4, 16, false, true, false, false},
        {"int [ 3 ]", "int", {}, "[]", BT_INT, 3, 12, false, true, false, false},
        // The leftmost declarator decides: an array of pointers counts as a pointer.
        {"char *[4]", "char", {}, "[] *", BT_CHAR, 4, 4, true, false, false, true},
        {"unsigned char * const", "unsigned char", {}, "*", BT_UCHAR, 0, 4, true, false, false, true},
        {"static const unsigned short",
         "unsigned short",
         {"static", "const"},
         "",
         BT_USHORT,
         0,
         2,
         false,
         false,
         false,
         true},
        {"int const", "int", {}, "", BT_INT, 0, 4, false, false, true, true},
        {"void *", "void", {}, "*", -1, 0, 4, true, false, false, true},
        {"struct pos", "struct pos", {}, "", -1, 0, 0, false, false, false, false},
        {"struct pos *", "struct pos", {}, "*", -1, 0, 4, true, false, false, true},
        {"struct pos [3]", "struct pos", {}, "[]", -1, 3, 4, false, true, false, false},
        // Base type words match whole words only.
        {"struct point", "struct point", {}, "", -1, 0, 0, false, false, false, false},
        {"my_int", "my_int", {}, "", -1, 0, 0, false, false, false, false},
        // The debug library's forms.
        {"const ulong*", "ulong", {"const"}, "*", BT_ULONG, 0, 4, true, false, false, true},
        {"volatile ulong*", "ulong", {"volatile"}, "*", BT_ULONG, 0, 4, true, false, false, true},
        {"struct Packet*", "struct Packet", {}, "*", -1, 0, 4, true, false, false, true},
        {"uchar[8]", "uchar", {}, "[]", BT_UCHAR, 8, 8, false, true, false, false},
        {"int[3,4]", "int", {}, "[]", BT_INT, 12, 48, false, true, false, false},
        {"class Rect", "class Rect", {}, "", -1, 0, 0, false, false, false, false},
        // A class template instance's arguments belong to its name (the type of this in a const
        // member of std::array<short, 4>).
        {"const struct array<short int, 4>* const",
         "struct array<short int, 4>",
         {"const"},
         "*",
         -1,
         0,
         4,
         true,
         false,
         false,
         true},
        {"class Ring<int*, Pair<int, 8> >",
         "class Ring<int*, Pair<int, 8> >",
         {},
         "",
         -1,
         0,
         0,
         false,
         false,
         false,
         false},
        // Reading stops at the ",": the tokens before it say int.
        {"int(int, int)*", "int", {}, "", BT_INT, 0, 4, false, false, true, true},
        {"", "", {}, "", -1, 0, 0, false, false, false, false},
    };
    for (const TypeCase& c : cases) {
        const CTypeDesc type{QString(c.text)};
        // Names the declaration in the failure message, since the checks below are the same lines
        // for all rows.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(type.GetBaseName(), c.baseName);
        EXPECT_EQ(type.GetModifiers(), c.modifiers);
        EXPECT_EQ(Declarators(type), c.declarators);
        EXPECT_EQ(type.GetMetaType(), c.metaType);
        EXPECT_EQ(type.GetArraySize(), c.arraySize);
        EXPECT_EQ(type.GetSize(), c.size);
        EXPECT_EQ(type.IsPointer(), c.pointer);
        EXPECT_EQ(type.IsArray(), c.array);
        EXPECT_EQ(type.IsSigned(), c.isSigned);
        EXPECT_EQ(type.IsInteger(), c.integer);
    }
}

TEST(TypeDesc, TypeNameAndElementSize)
{
    const CTypeDesc pointer{QString("const char *")};
    // The joined name shows the pointer as U+00B0, not as the "*" of the input.
    EXPECT_EQ(pointer.GetTypeName(), QString::fromUtf8("const char \u00B0"));
    // The size of what is pointed to, one char, and not the 4 bytes of the pointer itself.
    EXPECT_EQ(pointer.GetElementSize(), 1);
    // A single int, not a row of three.
    EXPECT_EQ(CTypeDesc(QString("int [2][3]")).GetElementSize(), 4);
    EXPECT_EQ(CTypeDesc(QString("struct pos *")).GetElementSize(), 0);

    // A plain value: copies carry every field.
    const CTypeDesc copy = pointer;
    EXPECT_EQ(copy.GetTypeName(), pointer.GetTypeName());
    EXPECT_EQ(copy.GetModifiers(), pointer.GetModifiers());
    EXPECT_TRUE(copy.IsPointer());

    const CTypeDesc empty;
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetMetaType(), -1);
    EXPECT_TRUE(empty.GetBaseName().isEmpty());
}

TEST(TypeDesc, MetaTypes)
{
    const struct
    {
        // Codes with the short names the class gives them; these differ from the long spellings in
        // the table above, "uint" against "unsigned int".
        int metaType;
        int size;
        const char* name;
    } scalars[] = {
        {BT_BOOL, 1, "bool"},     {BT_CHAR, 1, "char"},          {BT_UCHAR, 1, "uchar"},
        {BT_SHORT, 2, "short"},   {BT_USHORT, 2, "ushort"},      {BT_INT, 4, "int"},
        {BT_UINT, 4, "uint"},     {BT_LONG, 4, "long"},          {BT_ULONG, 4, "ulong"},
        {BT_FLOAT, 4, "float"},   {BT_LONGLONG, 8, "long long"}, {BT_ULONGLONG, 8, "long long uint"},
        {BT_DOUBLE, 8, "double"},
    };
    for (const auto& s : scalars) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(CTypeDesc::GetMetaTypeSize(s.metaType), s.size);
        const CTypeDesc type(s.metaType);
        EXPECT_EQ(type.GetMetaType(), s.metaType);
        EXPECT_EQ(type.GetSize(), s.size);
        EXPECT_EQ(type.GetBaseName(), s.name);
        EXPECT_EQ(type.GetTypeName(), s.name);
        EXPECT_TRUE(type.GetDeclarators().isEmpty());
        // The name parses back to the same type.
        const CTypeDesc parsed(type.GetBaseName());
        EXPECT_EQ(parsed.GetMetaType(), s.metaType);
        EXPECT_EQ(parsed.GetSize(), s.size);
        EXPECT_EQ(parsed.IsSigned(), type.IsSigned());
    }
    EXPECT_EQ(CTypeDesc::GetMetaTypeSize(BT_VOIDSTAR), 4);
    // Codes without a scalar size give 0 instead of failing. The casts give the braced list one
    // element type, which the loop needs to deduce it.
    for (int other : {-1, 0, 7, int(BT_TEXT), int(BT_POINTER), int(BT_UINT64), 136}) {
        EXPECT_EQ(CTypeDesc::GetMetaTypeSize(other), 0) << other;
    }
    // Braces are needed: with parentheses this line would declare a function that takes an int
    // named BT_VOIDSTAR.
    const CTypeDesc voidStar{int(BT_VOIDSTAR)};
    EXPECT_EQ(voidStar.GetSize(), 4);
    EXPECT_TRUE(voidStar.IsInteger());
    EXPECT_FALSE(voidStar.IsSigned());
    EXPECT_FALSE(voidStar.IsPointer()); // no declarator: a scalar address value
}
