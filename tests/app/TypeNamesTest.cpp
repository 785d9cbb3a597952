/*
 * Pins down how CUtil converts between C type names and the BT_ codes, in both directions, and
 * what size goes with each code. The tests share no state: the tables run one row at a time and
 * print the row's input when it fails. The last test joins the two directions, so a name changed
 * in one of them without the other shows up there.
 */
#include "app/TypeNames.h"

#include <gtest/gtest.h>

namespace {

TEST(TypeNames, ParseTypeName)
{
    // The match is on the exact text once leading qualifiers are gone: "int " with a trailing
    // blank and "my_int" both give BT_NONE. A star outweighs the type before it, so "unsigned char
    // *" is BT_VOIDSTAR and not BT_UCHAR.
    const struct
    {
        const char* text;
        int type;
    } cases[] = {
        {"const unsigned char", BT_UCHAR},
        {"unsigned char *", BT_VOIDSTAR},
        {"long double", BT_DOUBLE},
        {"long long unsigned int", BT_ULONGLONG},
        {"unsigned long long", BT_ULONGLONG},
        {"unsigned long long int", BT_ULONGLONG},
        {"long long uint", BT_ULONGLONG},
        {"long long int", BT_LONGLONG},
        {"signed long long int", BT_LONGLONG},
        {"long long", BT_LONGLONG},
        {"long unsigned int", BT_ULONG},
        {"unsigned long", BT_ULONG},
        {"long uint", BT_ULONG},
        {"short unsigned int", BT_USHORT},
        {"signed char", BT_CHAR},
        {"char", BT_CHAR},
        {"short int", BT_SHORT},
        {"unsigned int", BT_UINT},
        {"volatile signed int", BT_INT},
        {"int", BT_INT},
        {"long int", BT_LONG},
        {"float", BT_FLOAT},
        {"bool", BT_BOOL},
        {"_Bool", BT_BOOL},
        {"static const char*", BT_VOIDSTAR},
        {"int ", BT_NONE},
        {"struct foo", BT_NONE},
        {"struct point", BT_NONE},
        {"my_int", BT_NONE},
        {"", BT_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUtil::ParseTypeName(QString::fromLatin1(c.text)), c.type) << c.text;
    }
}

TEST(TypeNames, NormalizeTypeName)
{
    EXPECT_EQ(CUtil::NormalizeTypeName("long long unsigned int"), "long long uint");
    EXPECT_EQ(CUtil::NormalizeTypeName("unsigned long long"), "long long uint");
    EXPECT_EQ(CUtil::NormalizeTypeName("long long uint"), "long long uint");
    EXPECT_EQ(CUtil::NormalizeTypeName("long unsigned int"), "ulong");
    EXPECT_EQ(CUtil::NormalizeTypeName("long uint"), "ulong");
    EXPECT_EQ(CUtil::NormalizeTypeName("signed long long int"), "long long");
    // Qualifier and star survive here and only the words between them are shortened, whereas
    // ParseTypeName reduces a pointer to BT_VOIDSTAR.
    EXPECT_EQ(CUtil::NormalizeTypeName("const unsigned short int *"), "const ushort *");
    EXPECT_EQ(CUtil::NormalizeTypeName("struct point"), "struct point");
}

TEST(TypeNames, NameAndSizeTable)
{
    // Sizes are fixed per code and must not be replaced by the host's sizeof: long and pointers
    // count 4 bytes even in a 64-bit build. BT_UINT64 has a size but no name.
    const struct
    {
        int type;
        const char* name;
        int size;
    } cases[] = {
        {BT_NONE, "", 0},
        {BT_BOOL, "bool", 1},
        {BT_INT, "int", 4},
        {BT_UINT, "unsigned int", 4},
        {BT_LONGLONG, "long long int", 8},
        {BT_ULONGLONG, "long long unsigned int", 8},
        {BT_DOUBLE, "double", 8},
        {BT_TEXT, "", 0},
        {BT_POINTER, "void*", 4},
        {BT_UINT64, "", 8},
        {BT_VOIDSTAR, "void*", 4},
        {BT_LONG, "long int", 4},
        {BT_SHORT, "short", 2},
        {BT_CHAR, "char", 1},
        {BT_ULONG, "long unsigned int", 4},
        {BT_USHORT, "unsigned short", 2},
        {BT_UCHAR, "unsigned char", 1},
        {BT_FLOAT, "float", 4},
        {7, "", 0},
        {-1, "", 0},
    };
    for (const auto& c : cases) {
        // EXPECT_STREQ tells a null pointer from "", so a code without a name has to yield an
        // empty string.
        EXPECT_STREQ(CUtil::GetTypeName(c.type), c.name) << c.type;
        EXPECT_EQ(CUtil::GetTypeSize(c.type), c.size) << c.type;
    }
}

// Every named type reads back as itself, so names shown to the user parse again.
TEST(TypeNames, NamesParseBack)
{
    // BT_POINTER is left out because it shares the name "void*" with BT_VOIDSTAR and could not
    // read back as itself.
    for (int type : {BT_BOOL, BT_INT, BT_UINT, BT_LONGLONG, BT_ULONGLONG, BT_DOUBLE, BT_VOIDSTAR, BT_LONG,
                     BT_SHORT, BT_CHAR, BT_ULONG, BT_USHORT, BT_UCHAR, BT_FLOAT}) {
        EXPECT_EQ(CUtil::ParseTypeName(CUtil::GetTypeName(type)), type) << type;
    }
}

} // namespace
