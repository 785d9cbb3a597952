// Values and texts of symbol items made without debug information.
#include "ScopedPreference.h"
#include "SymbolTestSupport.h"

#include "app/SysVar.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"

#include <QVariant>

#include <cstring>

namespace {

using Access = CSymbolTestAccess;

// Leaves the register and offset at the helper's defaults, for tests where just the address
// matters or where the place plays no part.
ELF_SYM_LOC Mem(U32 address)
{
    return MakeSymLoc(ELF_LOC_MEM, address);
}

// Walks a table of location kinds first, then two cases where the text does not come from the
// item's own location: a constant, and a pointer target that depends on its owner's value.
TEST(SymbolText, LocationTextPerKind)
{
    // Register 7 with offset -8, held inside a second location kind. The brackets in "[R7]-8" tell
    // this row apart from the plain register offset, which prints as "R7+1c".
    ELF_SYM_LOC inner = MakeInnerSymLoc(ELF_LOC_MEM_INNER, ELF_LOC_REG_OFFSET, 7, -8);
    ELF_SYM_LOC constant = MakeSymLoc(ELF_LOC_CONST);
    constant.data[0] = 5;
    // Addresses print as eight upper-case hex digits, offsets as a sign and lower-case hex without
    // leading zeros. In the ELF_LOC_MEM_OFFSET row the address is already complete: the offset 4
    // is not added, or the text would be 20000014. The offset of the R13 row has no positive
    // counterpart in 32 signed bits, so its magnitude must be formed without overflowing.
    const struct
    {
        ELF_SYM_LOC loc;
        const char* text;
    } cases[] = {
        {Mem(0x2000), "00002000"},
        {MakeSymLoc(ELF_LOC_MEM, 0xFFFFFFFF), "FFFFFFFF"},
        {MakeSymLoc(ELF_LOC_MEM_OFFSET, 0x20000010, 0, 4), "20000010"},
        {MakeSymLoc(ELF_LOC_REG, 0, 4), "R4"},
        {MakeSymLoc(ELF_LOC_REG_OFFSET, 0, 7, 0x1c), "R7+1c"},
        {MakeSymLoc(ELF_LOC_REG_OFFSET, 0, 13, -0x80000000), "R13-80000000"},
        {inner, "[R7]-8"},
        {MakeSymLoc(ELF_LOC_NONE), "<outofscope>"},
        {constant, "const"},
        {MakeSymLoc(ELF_LOC_SP_OFFSET, 0, 0, 8), "const"},
        // Values this stop cannot know.
        {MakeSymLoc(ELF_LOC_ENTRY_VALUE), "not available"},
        {MakeSymLoc(ELF_LOC_UNAVAILABLE), "not available"},
    };
    // The rows have no names, so the expected text doubles as the failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(PlainItem("x", "int", 4, c.loc).GetLocationText(), QLatin1String(c.text)) << c.text;
    }

    // A constant has no place of its own; the target of a pointer without a value has none.
    CSymbol constantItem = PlainItem("k", "int", 4, Mem(0x2000));
    // The item was built with a real address, 0x2000, so this shows that a constant text takes
    // precedence over the location.
    Access::SetConstant(constantItem, QStringLiteral("0x10"));
    EXPECT_EQ(constantItem.GetLocationText(), QLatin1String("const"));
    CSymbol pointer = PlainItem("p", "int *", 4, Mem(0x2000));
    EXPECT_EQ(pointer.GetChild(0, true).GetLocationText(), QLatin1String("<null>"));
    // The bytes are stored low byte first, so they make the pointer value 0x2010. Element 0 lies
    // there, and element 2 lies two 4-byte ints further on, at 0x2018.
    pointer.SetValueData(ByteList({0x10, 0x20, 0, 0}));
    EXPECT_EQ(pointer.GetChild(0, true).GetLocationText(), QLatin1String("00002010"));
    EXPECT_EQ(pointer.GetChild(2, true).GetLocationText(), QLatin1String("00002018"));
}

TEST(SymbolText, ValueTextIsTheDefaultFormatUnlessOutOfScope)
{
    CSymbol value = PlainItem("x", "int", 4, Mem(0x2000));
    value.SetValueData(ByteList({0xFE, 0xFF, 0xFF, 0xFF}));
    // Compared with the automatic format instead of a fixed text, so the test does not depend on
    // which radix that format chooses. The check after it rules out two empty texts being equal.
    EXPECT_EQ(value.GetValueText(), value.GetValueTextInRadix(DISPLAY_FORMAT_AUTO, true));
    EXPECT_FALSE(value.GetValueText().isEmpty());
    CSymbol gone = PlainItem("x", "int", 4, MakeSymLoc(ELF_LOC_NONE));
    // The item does hold bytes, which proves that the location decides the text here and not a
    // lack of data.
    gone.SetValueData(ByteList({1, 0, 0, 0}));
    EXPECT_EQ(gone.GetValueText(), QLatin1String("<outofscope>"));
    // A place whose value cannot be known at this stop shows no stale bytes.
    CSymbol unknown = PlainItem("x", "int", 4, MakeSymLoc(ELF_LOC_UNAVAILABLE));
    unknown.SetValueData(ByteList({1, 0, 0, 0}));
    EXPECT_EQ(unknown.GetValueText(), QLatin1String("not available"));
    EXPECT_EQ(unknown.GetValueTextInRadix(16, true), QLatin1String("not available"));
    // The location is the same as that of the out-of-scope item above, yet the constant text makes
    // a value available, so the marker must not appear.
    CSymbol constant = PlainItem("k", "int", 4, MakeSymLoc(ELF_LOC_NONE));
    Access::SetConstant(constant, QStringLiteral("0x10"));
    EXPECT_EQ(constant.GetValueText(), constant.GetValueTextInRadix(DISPLAY_FORMAT_AUTO, true));
}

// Runs the integer getters and the flag of the double getter over items of several sizes, then
// checks real floating-point values and arrays separately.
TEST(SymbolText, GettersBySize)
{
    // The three integer columns differ in how they widen the bytes. u64 fills with zeros, i64
    // extends the sign from the item's size whatever its type, and asInt follows the signedness of
    // the type. For the unsigned short 0xFFFE they are 0xFFFE, -2 and 0xFFFE; for the signed short
    // the last one becomes -2.
    struct Case
    {
        const char* type;
        U32 size;
        QByteArray bytes;
        bool intOk;
        U64 u64;
        I64 i64;
        I64 asInt;
        bool doubleOk;
    };
    // A bool byte of 2 reads as 1 through each integer getter. Sizes 4 and 8 are accepted by the
    // double getter even for integer types, while the 3-byte item and the item with too few bytes
    // fail in both groups and return 0.
    const Case cases[] = {
        {"unsigned char", 1, ByteList({0xFF}), true, 255, -1, -1, false},
        {"bool", 1, ByteList({0x02}), true, 1, 1, 1, false},
        {"short", 2, ByteList({0xFE, 0xFF}), true, 0xFFFE, -2, -2, false},
        {"unsigned short", 2, ByteList({0xFE, 0xFF}), true, 0xFFFE, -2, 0xFFFE, false},
        {"int", 4, ByteList({0xFF, 0xFF, 0xFF, 0xFF}), true, 0xFFFFFFFF, -1, -1, true},
        {"unsigned int", 4, ByteList({0xFF, 0xFF, 0xFF, 0xFF}), true, 0xFFFFFFFF, -1, 0xFFFFFFFF, true},
        {"long long", 8, ByteList({1, 0, 0, 0, 0, 0, 0, 0x80}), true, 0x8000000000000001ull,
         I64(0x8000000000000001ull), I64(0x8000000000000001ull), true},
        {"struct rgb", 3, ByteList({1, 2, 3}), false, 0, 0, 0, false},
        {"int", 4, ByteList({1, 2}), false, 0, 0, 0, false}, // fewer bytes than the size
    };
    for (const Case& c : cases) {
        // Stored at their own length, then the size: fewer bytes than the size stay so.
        const QString type = QLatin1String(c.type);
        // SetValueData fits the bytes to the item's size. With size 4 from the start, the two
        // bytes of the last row would be widened to four and count as a complete value. Types that
        // do not begin with "unsigned" are made signed, bool and the structure included.
        CSymbol item = PlainItem("v", type, U32(c.bytes.size()), Mem(0x100), !type.startsWith(u"unsigned"));
        item.SetValueData(c.bytes);
        Access::SetSize(item, c.size);
        // Preset to the opposite of the expected result, so a getter that leaves the flag
        // untouched fails the check. The same is done before the next two getters.
        bool ok = !c.intOk;
        EXPECT_EQ(item.GetValueAsU64(&ok), c.u64) << c.type;
        EXPECT_EQ(ok, c.intOk) << c.type;
        ok = !c.intOk;
        EXPECT_EQ(item.GetValueAsI64(&ok), c.i64) << c.type;
        EXPECT_EQ(ok, c.intOk) << c.type;
        ok = !c.intOk;
        EXPECT_EQ(item.GetValueAsInt(&ok), c.asInt) << c.type;
        EXPECT_EQ(ok, c.intOk) << c.type;
        item.GetValueAsDouble(&ok);
        EXPECT_EQ(ok, c.doubleOk) << c.type;
    }

    // A 3-byte item has no number and shows nothing.
    CSymbol odd = PlainItem("odd", "int", 3, Mem(0x100));
    // The data is complete here, three bytes for three, so it is the odd size alone that leaves
    // the text empty.
    odd.SetValueData(ByteList({1, 2, 3}));
    EXPECT_TRUE(odd.GetValueTextInRadix(10, true).isEmpty());
    EXPECT_TRUE(odd.GetValueTextInRadix(16, false).isEmpty());

    // Floating-point items: 4 bytes as a float, 8 as a double.
    CSymbol f = PlainItem("f", "float", 4, Mem(0x100));
    // 2.5, and -0.125 below, have exact binary forms, so they can be compared for equality without
    // a tolerance.
    float fv = 2.5f;
    f.SetValueData(QByteArray(reinterpret_cast<const char*>(&fv), 4));
    bool ok = false;
    EXPECT_EQ(f.GetValueAsDouble(&ok), 2.5);
    EXPECT_TRUE(ok);
    CSymbol d = PlainItem("d", "double", 8, Mem(0x100));
    double dv = -0.125;
    d.SetValueData(QByteArray(reinterpret_cast<const char*>(&dv), 8));
    EXPECT_EQ(d.GetValueAsDouble(&ok), -0.125);

    // An array answers its address, whatever bytes it holds.
    CSymbol array = PlainItem("a", "int [4]", 4, Mem(0x2000));
    // The item needs this array description to be treated as an array. No value bytes are stored
    // at all, so 0x2000 can come from nowhere but the location.
    Access::SetArray(array, ELF_ARRAY_INFO{16, 4, 4, 1, {4}});
    EXPECT_EQ(array.GetValueAsU64(), 0x2000u);
    EXPECT_EQ(array.GetValueAsDouble(), double(0x2000));
}

TEST(SymbolText, BitField)
{
    CSymbol field = PlainItem("mode", "unsigned int", 4, Mem(0x100));
    // Bit offset 4, then width 3. The type text shows the range as high bit to low bit, where the
    // high bit is 4 + 3 - 1 = 6.
    Access::SetBitField(field, 4, 3);
    // 0xF0 also sets bit 7, just above the field. Shifting by 4 gives 15, and masking to three
    // bits gives 7; without the mask the neighbouring bit would leak in. With the second argument
    // false the getter returns the whole word, 240.
    field.SetValueData(ByteList({0xF0, 0, 0, 0}));
    EXPECT_EQ(field.GetValueAsU64(nullptr, true), 7u);
    EXPECT_EQ(field.GetValueAsU64(nullptr, false), 240u);
    EXPECT_EQ(field.GetTypeText(), QLatin1String("unsigned int[6:4]"));
    // The size of a bit-field is counted in bits, 3 here, and not in the 4 bytes of the word that
    // holds it. The argument adds the unit.
    EXPECT_EQ(field.GetSizeText(true), QLatin1String("3 Bit"));
    EXPECT_EQ(field.GetSizeText(false), QLatin1String("3"));
    EXPECT_EQ(field.GetValueTextInRadix(10, false), QLatin1String("7"));

    // A signed field shows its sign: -3 in 7 bits, not 125.
    CSymbol delta = PlainItem("delta", "long", 4, Mem(0x100), true);
    Access::SetBitField(delta, 5, 7);
    // The word is 0x0FA0, and shifted right by 5 it gives 125. In a field of 7 bits the top bit,
    // worth 64, is set, so the value is 125 - 128 = -3.
    delta.SetValueData(ByteList({0xA0, 0x0F, 0, 0})); // 0x7D at bit 5
    EXPECT_EQ(delta.GetValueTextInRadix(10, false), QLatin1String("-3"));
    // 0x60 shifted right by 5 is 3. The field's top bit is clear, so sign extension must leave the
    // number alone.
    delta.SetValueData(ByteList({0x60, 0x00, 0, 0})); // 3
    EXPECT_EQ(delta.GetValueTextInRadix(10, false), QLatin1String("3"));
    // All three field bits are set, which would read as -1 if the sign were applied to an unsigned
    // type.
    field.SetValueData(ByteList({0x70, 0, 0, 0})); // an unsigned field keeps its bits
    EXPECT_EQ(field.GetValueTextInRadix(10, false), QLatin1String("7"));
}

// The result of SetValueData tells whether the stored bytes changed, so the order of the calls
// matters: each expectation builds on what the calls before it left in the item.
TEST(SymbolText, SetValueData)
{
    CSymbol item = PlainItem("v", "short", 2, Mem(0x100), true);
    EXPECT_TRUE(item.SetValueData(ByteList({1}))); // widened to the size
    EXPECT_EQ(item.GetValueData(), ByteList({1, 0}));
    // The comparison is made after cutting to two bytes. 01 00 equals what is stored, so the extra
    // 9s do not count as a change.
    EXPECT_FALSE(item.SetValueData(ByteList({1, 0, 9, 9}))); // cut to the size: no change
    EXPECT_FALSE(item.SetValueData(QByteArray(9, '\1')));    // more than 8 bytes: refused
    EXPECT_EQ(item.GetValueData(), ByteList({1, 0}));

    // A new value drops the string text; the same value keeps it.
    CSymbol text = PlainItem("s", "char *", 4, Mem(0x100));
    // The value has to be set before the string, because a changed value discards the text.
    // Setting the same four bytes again is no change and keeps it, while moving the pointer from
    // 0x100 to 0x104 makes the old text meaningless.
    text.SetValueData(ByteList({0, 1, 0, 0}));
    text.SetStringValueData("hi");
    EXPECT_FALSE(text.SetValueData(ByteList({0, 1, 0, 0})));
    EXPECT_EQ(text.GetStringText(), QLatin1String("hi..."));
    EXPECT_TRUE(text.SetValueData(ByteList({4, 1, 0, 0})));
    EXPECT_TRUE(text.GetStringText().isEmpty());
}

TEST(SymbolText, StringTexts)
{
    CSymbol text = PlainItem("s", "char *", 4, Mem(0x100));
    // Lengths are given explicitly where a row contains a 0 byte, since a QByteArray built from a
    // plain literal would stop there. The first row ends at its 0 and drops "zz". In the third,
    // 0x05 becomes \005 and 0x85 becomes \205 in octal, while 0xE9 stays a character. Empty data
    // yields an empty text without the "..." of a cut string.
    const struct
    {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {QByteArray("ab\ncd\0zz", 8), "ab\\ncd"},
        {QByteArray("ab\r\ncd"), "ab\\r\\ncd..."}, // no terminating 0: cut
        // Every control byte escaped as C and gdb write it, other bytes as Latin-1 text.
        {QByteArray("a\x05\bz\t\x1b\x7f\x85\xe9\0", 10), "a\\005\\bz\\t\\033\\177\\205\xe9"},
        {QByteArray("\0", 1), ""},
        {QByteArray(), ""},
    };
    // One item serves all rows, so each call must fully replace the text of the row before. The
    // call reports 1 for the empty data as well.
    for (const auto& c : cases) {
        EXPECT_EQ(text.SetStringValueData(c.bytes), 1);
        EXPECT_EQ(text.GetStringText(), QLatin1String(c.text));
    }
    // Wider elements are UTF-16 code units.
    CSymbol wide = PlainItem("w", "short *", 4, Mem(0x100));
    // The six bytes make three units, low byte first: 0x0068, 0x0069 and 0.
    wide.SetStringValueData(QByteArray("h\0i\0\0\0", 6));
    EXPECT_EQ(wide.GetStringText(), QStringLiteral("hi\\000"));

    ScopedPreference pointers(PREF_SHOW_CHAR_PTR_TEXT, 1);
    // Value first, then string: the other way round, the new value would drop the string text
    // again.
    text.SetValueData(ByteList({0x00, 0x01, 0, 0x20}));
    text.SetStringValueData(QByteArray("ab\ncd"));
    // The second argument asks for the text and the radix decides the mix. Radix 16 shows the
    // address followed by the text, radix 8 the text alone, and with false the text stays away
    // even though the preference is on.
    EXPECT_EQ(text.GetValueTextInRadix(16, true), QLatin1String("0x20000100 \"ab\\ncd...\""));
    EXPECT_EQ(text.GetValueTextInRadix(8, true), QLatin1String("\"ab\\ncd...\""));
    EXPECT_EQ(text.GetValueTextInRadix(16, false), QLatin1String("0x20000100"));
}

TEST(SymbolText, EnumeratorsAndCharacters)
{
    CSymbol colour = PlainItem("c", "enum Colour", 4, Mem(0x100));
    // Without debug information the type code is not derived, so it is set by hand, as are the
    // enumerator names. The lookup matches the value against the names, and the number in
    // parentheses follows the radix.
    Access::SetTypeCode(colour, CSymbol::TC_ENUM);
    Access::SetEnumName(colour, 2, QStringLiteral("RED"));
    colour.SetValueData(ByteList({2, 0, 0, 0}));
    EXPECT_EQ(colour.GetValueTextInRadix(10, false), QLatin1String("RED (2)"));
    EXPECT_EQ(colour.GetValueTextInRadix(16, false), QLatin1String("RED (0x2)"));
    colour.SetValueData(ByteList({3, 0, 0, 0}));
    EXPECT_EQ(colour.GetValueTextInRadix(10, false), QLatin1String("3"));

    // Negative enumerators, in a 4-byte and a 1-byte enumeration: the enumerators are stored
    // under their 4 bytes.
    Access::SetEnumName(colour, 0xFFFFFFFF, QStringLiteral("BLACK"));
    colour.SetValueData(ByteList({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(colour.GetValueTextInRadix(10, false), QLatin1String("BLACK (-1)"));
    CSymbol small = PlainItem("s", "enum Colour", 1, Mem(0x100));
    Access::SetTypeCode(small, CSymbol::TC_ENUM);
    Access::SetEnumName(small, 0xFFFFFFFF, QStringLiteral("BLACK"));
    Access::SetEnumName(small, 2, QStringLiteral("RED"));
    // The byte 0xFF has to be sign-extended to 0xFFFFFFFF before the lookup, or the name stored
    // under 4 bytes would not be found.
    small.SetValueData(ByteList({0xFF}));
    EXPECT_EQ(small.GetValueTextInRadix(10, false), QLatin1String("BLACK (-1)"));
    // Sign-extended this is 0xFFFFFFFE, which has no name. The text then falls back to the byte
    // itself, 254 and not -2.
    small.SetValueData(ByteList({0xFE})); // no enumerator: the unsigned byte
    EXPECT_EQ(small.GetValueTextInRadix(10, false), QLatin1String("254"));
    small.SetValueData(ByteList({2}));
    EXPECT_EQ(small.GetValueTextInRadix(10, false), QLatin1String("RED (2)"));

    CSymbol letter = PlainItem("ch", "char", 1, Mem(0x100), true);
    letter.SetValueData(ByteList({0x41}));
    {
        ScopedPreference on(PREF_SHOW_CHAR_TEXT, 1);
        EXPECT_EQ(letter.GetValueTextInRadix(10, true), QLatin1String("65 ('A')"));
        EXPECT_EQ(letter.GetValueTextInRadix(10, false), QLatin1String("65"));
        EXPECT_EQ(letter.GetValueTextInRadix(8, true), QLatin1String("'A'"));
    }
    ScopedPreference off(PREF_SHOW_CHAR_TEXT, 0);
    EXPECT_EQ(letter.GetValueTextInRadix(10, true), QLatin1String("65"));

    // The preference that decides, by base type and declarators.
    ScopedPreference ints(PREF_SHOW_INT_PTR_TEXT, 1);
    // Text is shown for exactly one level of pointer to an integer type. A second "*", no "*" at
    // all, or a structure as the base type each turn it off.
    EXPECT_TRUE(PlainItem("p", "unsigned int *", 4, Mem(0)).IsTextValueShown());
    EXPECT_FALSE(PlainItem("p", "unsigned int **", 4, Mem(0)).IsTextValueShown());
    EXPECT_FALSE(PlainItem("p", "unsigned int", 4, Mem(0)).IsTextValueShown());
    EXPECT_FALSE(PlainItem("p", "struct s *", 4, Mem(0)).IsTextValueShown());
}

TEST(SymbolText, ConstantTexts)
{
    // A constant location's bytes become the constant text at construction.
    ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_CONST);
    // 0x2A is 42. The constant text is kept in decimal, yet the hex request returns "0x2A", so the
    // text is parsed as a number and formatted again for the radix asked for.
    loc.data[0] = 0x2A;
    const CSymbol k = PlainItem("k", "int", 4, loc);
    EXPECT_EQ(k.GetConstant(), QLatin1String("42"));
    EXPECT_EQ(k.GetValueTextInRadix(16, false), QLatin1String("0x2A"));
    EXPECT_EQ(k.GetValueTextInRadix(10, false), QLatin1String("42"));
    EXPECT_EQ(k.GetLocationText(), QLatin1String("const"));
    EXPECT_EQ(k.GetKindChar(), 'c');
    // No SetValueData call was made: the constant text alone counts as a value.
    EXPECT_TRUE(k.HasValue());
    EXPECT_TRUE(PlainItem("z", "int", 4, MakeSymLoc(ELF_LOC_CONST)).GetConstant().isEmpty());

    // A text that is no number stands as it is.
    CSymbol name = PlainItem("n", "char [3]", 3, Mem(0x100));
    Access::SetConstant(name, QStringLiteral("abc"));
    EXPECT_EQ(name.GetValueTextInRadix(10, true), QLatin1String("abc"));
}

TEST(SymbolText, SizesAndKinds)
{
    CSymbol big = PlainItem("buf", "char [1024]", 4, Mem(0x100));
    // The item was created with size 4, but the size text is taken from the array's total of 1024.
    // Thousands are set apart with the character U+2008, which is why 999 below has no separator.
    Access::SetArray(big, ELF_ARRAY_INFO{1024, 1, 100, 1, {1024}});
    EXPECT_EQ(big.GetSizeText(true), QStringLiteral("1\u2008024 Bytes"));
    EXPECT_EQ(PlainItem("s", "short", 999, Mem(0)).GetSizeText(false), QLatin1String("999"));

    // An ordinary named item in memory is 'g'. An item without a name and the shared empty item
    // have no kind, the name "this" makes a local although its place is the same, and a pointer's
    // target counts as a member.
    EXPECT_EQ(PlainItem("g", "int", 4, Mem(0x100)).GetKindChar(), 'g');
    EXPECT_EQ(PlainItem("", "", 4, Mem(0x100)).GetKindChar(), 0);
    EXPECT_EQ(PlainItem("this", "struct s *", 4, Mem(0x100)).GetKindChar(), 'l');
    CSymbol pointer = PlainItem("p", "int *", 4, Mem(0x100));
    EXPECT_EQ(pointer.GetChild(0, true).GetKindChar(), 'm');
    EXPECT_EQ(CSymbol::GetEmpty().GetKindChar(), 0);
}

TEST(SymbolText, ToolTips)
{
    // Turned on so that the "Text" line appears for a plain int holding the code of a character.
    ScopedPreference ints(PREF_SHOW_INT_TEXT, 1);
    CSymbol count = PlainItem("count", "int", 4, Mem(0x20000000), true);
    count.SetValueData(ByteList({0x41, 0, 0, 0}));
    // 0x41 is 65 and 'A'. The comparison covers the whole text, including column padding and the
    // two spaces before the line ends, so a change to the layout must be made here too.
    EXPECT_EQ(count.GetToolTipText(false), QStringLiteral("count \n\n"
                                                          " Dec:   65  \n"
                                                          " Hex:   0x41  \n"
                                                          " Text:  'A'  \n"
                                                          "\n"
                                                          " Location:  20000000  \n"
                                                          " Size:      4 Bytes  \n"
                                                          " Type:      int"));

    CSymbol ratio = PlainItem("ratio", "double", 8, MakeSymLoc(ELF_LOC_REG, 0, 4));
    const double value = 1.5;
    ratio.SetValueData(QByteArray(reinterpret_cast<const char*>(&value), 8));
    // A double has a "Dec" line but neither "Hex" nor "Text". Its register shows up as the
    // location in place of an address.
    EXPECT_EQ(ratio.GetToolTipText(false), QStringLiteral("ratio \n\n"
                                                          " Dec:   1.5  \n"
                                                          "\n"
                                                          " Location:  R4  \n"
                                                          " Size:      8 Bytes  \n"
                                                          " Type:      double"));

    // Without a value there are no value lines; the header may be the expression path.
    CSymbol pointer = PlainItem("p", "struct pos *", 4, Mem(0x20000004));
    CSymbol& target = pointer.GetChild(0, true);
    // The argument true selects the path "p[0]" for the header. The pointer has no value, so the
    // target has no place, and with no debug information its structure has no known size.
    EXPECT_EQ(target.GetToolTipText(true), QStringLiteral("p[0] \n\n"
                                                          " Location:  <null>  \n"
                                                          " Size:      0 Bytes  \n"
                                                          " Type:      struct pos"));
}

} // namespace

namespace {

TEST(SymbolLocation, MembersFollowTheirOwner)
{
    // A member's location is just an offset, 0xC, from wherever its owner lives. It has to be
    // resolved through the parent.
    const ELF_SYM_LOC member = MakeSymLoc(ELF_LOC_PARENT_LOC, 0, 0, 0xC);
    // The offset is added to a memory address, 0x20000000 + 0xC, or to the owner's register
    // offset, 0x10 + 0xC = 0x1C. GetAddress answers -1 when the place is not a known memory
    // address, and this includes the register offset, whose register value the item does not know.
    const struct
    {
        ELF_SYM_LOC owner;
        const char* text;
        I64 address;
    } cases[] = {
        {MakeSymLoc(ELF_LOC_MEM, 0x20000000), "2000000C", 0x2000000C},
        {MakeSymLoc(ELF_LOC_REG_OFFSET, 0, 7, 0x10), "R7+1c", -1},
        {MakeSymLoc(ELF_LOC_REG, 0, 4), "R4", -1}, // a register holds the whole aggregate
        {MakeSymLoc(ELF_LOC_NONE), "<outofscope>", -1},
    };
    for (const auto& c : cases) {
        CSymbol owner = PlainItem("s", "struct s", 16, c.owner);
        CSymbol item = PlainItem("m", "int", 4, member);
        item.SetParent(owner);
        EXPECT_EQ(item.GetLocationText(), QLatin1String(c.text)) << c.text;
        EXPECT_EQ(item.GetAddress(), c.address) << c.text;
        EXPECT_EQ(item.GetExpression(), QLatin1String("s.m"));
    }
    // Without an owner the offset stays unresolved.
    EXPECT_EQ(PlainItem("m", "int", 4, member).GetAddress(), -1);
}

TEST(SymbolLocation, TargetsFollowTheOwnersValue)
{
    CSymbol pointer = PlainItem("p", "short *", 4, MakeSymLoc(ELF_LOC_MEM, 0x20000000));
    // Four zero bytes are a real value, a null pointer, unlike a pointer whose value was not read.
    // Neither gives the target a place.
    pointer.SetValueData(ByteList({0, 0, 0, 0}));
    EXPECT_EQ(pointer.GetChild(0, true).GetAddress(), -1); // a null pointer: no place
    EXPECT_EQ(pointer.GetChild(0, false).GetLocationText(), QLatin1String("<null>"));
    pointer.SetValueData(ByteList({0x00, 0x10, 0, 0}));
    // The argument false returns the child built earlier, and its address now follows the new
    // value. The place is therefore derived from the owner at each request and not frozen when the
    // child is made.
    EXPECT_EQ(pointer.GetChild(0, false).GetAddress(), 0x1000);
    EXPECT_EQ(pointer.GetReferencedAddress(), 0x1000);
    EXPECT_FALSE(pointer.IsNullPointerOperand());
    pointer.SetValueData(ByteList({0, 0, 0, 0}));
    EXPECT_TRUE(pointer.IsNullPointerOperand());
    // Clearing leaves the pointer without a value, and that is also reported as a null operand.
    pointer.ClearValues();
    EXPECT_TRUE(pointer.IsNullPointerOperand());
}

TEST(SymbolMetaTypes, TravelByValue)
{
    // Comes first, because the lookups by name below find just the types that are already
    // registered.
    CSymbol::RegisterMetaTypes();
    EXPECT_TRUE(QMetaType::fromName("CSymbol").isValid());
    EXPECT_TRUE(QMetaType::fromName("QSymbolList").isValid());
    CSymbol pointer = PlainItem("p", "int *", 4, MakeSymLoc(ELF_LOC_MEM, 0x20000000));
    pointer.SetValueData(ByteList({0x00, 0x10, 0, 0}));
    // Builds a child before the list is copied, so the trip through QVariant has a parent link to
    // keep right.
    pointer.GetChild(0, true);
    const QVariant carried = QVariant::fromValue(QSymbolList{pointer});
    QSymbolList received = carried.value<QSymbolList>();
    // Stops the test here if the list did not arrive, before its first element is used.
    ASSERT_EQ(received.size(), 1);
    CSymbol& target = received[0].GetChild(0, false);
    // The child must point to the copy that now owns it. A link left on the original item would
    // tie the received tree to an object with its own lifetime.
    EXPECT_EQ(target.GetParent(), &received[0]);
    EXPECT_EQ(target.GetAddress(), 0x1000);
}

} // namespace
