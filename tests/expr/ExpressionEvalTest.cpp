// Evaluation of literal expressions and of expressions over the fixture programs' data, read
// from a memory image made from each program's initialised data.
#include "expr/Expression.h"

#include "ElfImage.h"
#include "SymbolTestSupport.h"
#include "app/TypeNames.h"
#include "device/HSSBuffer.h"
#include "expr/ExpressionCalls.h"
#include "probe/KvtLayout.h"
#include "script/Plugin.h"

#include <cstring>
#include <utility>

#include <QStringList>

namespace {

// result | type | name | value in decimal, or result | error text.
QString Outcome(const QString& text)
{
    // Needs no image: the literal cases read no memory, so the text alone is given to the
    // evaluator.
    CExpression expression(text);
    const int result = expression.Evaluate();
    // A negative result is an error code and the result symbol is not looked at. The positive
    // results in the tables match the value's size in bytes: 8 for computed numbers, 4 for a
    // pointer, 2 for a ushort.
    if (result < 0) {
        // Digit groups are separated by a narrow space in value texts.
        QString error = expression.GetErrorText();
        for (QChar& c : error) {
            if (c.isSpace()) c = u' ';
        }
        return QString::number(result) + QStringLiteral(" | ") + error;
    }
    const CSymbol& value = expression.GetResultSymbol();
    const int metaType = value.GetTypeDesc().GetMetaType();
    // Seventeen significant digits are enough to tell any two doubles apart. The unsigned branch
    // keeps values from 2^63 up from printing as negative, as with ~0. Every other type, pointers
    // included, goes through the signed read, so 0x20001000 prints as 536875008.
    const QString number = metaType == BT_DOUBLE      ? QString::number(value.GetValueAsDouble(), 'g', 17)
                           : metaType == BT_ULONGLONG ? QString::number(value.GetValueAsU64())
                                                      : QString::number(value.GetValueAsI64());
    return QStringList{QString::number(result), QString::number(metaType), value.GetExpression(), number}
        .join(QStringLiteral(" | "));
}

// Runs with no program opened and no image set, so a plain name has nothing to resolve to and
// gives "unknown symbol", while sizeof(int) and casts of numbers to built-in pointer types still
// work.
TEST(ExpressionEval, Literals)
{
    struct Case
    {
        const char* text;
        // Has the layout that Outcome builds. In the third column a unary minus is written as an
        // apostrophe, so -7 / 2 has the path '7/2.
        const char* outcome;
    };
    // The second column pins signedness: 7 / 2 stays unsigned (5), and one negative operand makes
    // the result signed (4). Division and remainder by zero give 0, not an error. Shifts and &
    // work in 32 bits and are then sign-extended: 1 << 31 becomes 0xFFFFFFFF80000000, which is
    // 18446744071562067968. In 010 + 08 the first number is octal 8 and the second counts as 8,
    // hence 16. The division by -1 starts from -2^63, whose negation does not fit 64 bits, and
    // must come back unchanged.
    const Case cases[] = {
        {"7 / 2", "8 | 5 | 7/2 | 3"},
        {"7 % -2", "8 | 4 | 7%'2 | 1"},
        {"-7 / 2", "8 | 4 | '7/2 | -3"},
        {"7 / 0", "8 | 5 | 7/0 | 0"},
        {"7 % 0", "8 | 5 | 7%0 | 0"},
        {"7.0 / 0", "8 | 6 | 7.0/0 | 0"},
        {"1 + 2", "8 | 5 | 1+2 | 3"},
        {"-1", "8 | 4 | '1 | -1"},
        {"(-1)", "8 | 4 | '1 | -1"},
        {"1.5 + 1", "8 | 6 | 1.5+1 | 2.5"},
        {"1 << 31", "8 | 5 | 1<<31 | 18446744071562067968"},
        {"1 << 32", "-3 | Error evaluating operator << : right operand has invalid value 32 (0x20)"},
        {"1 << -1",
         "-3 | Error evaluating operator << : right operand has invalid value -1 (0xFFFFFFFFFFFFFFFF)"},
        {"2 && 0", "8 | 4 | 2&&0 | 0"},
        {"2 || 0", "8 | 4 | 2||0 | 1"},
        {"0.0 || 0", "8 | 4 | 0.0||0 | 0"},
        {"3 < 3.5", "8 | 4 | 3<3.5 | 1"},
        // Integers beyond 53 bits compare exactly.
        {"0x80000000 * 0x80000000 * 2 + 1 == 0x80000000 * 0x80000000 * 2",
         "8 | 4 | 0x80000000*0x80000000*2+1==0x80000000*0x80000000*2 | 0"},
        {"!0", "8 | 4 | !0 | 1"},
        {"~0", "8 | 5 | ~0 | 18446744073709551615"},
        {"0xFFFFFFFF & 0xFFFFFFFF", "8 | 5 | 0xFFFFFFFF&0xFFFFFFFF | 18446744073709551615"},
        {"(1 << 31) * 0x80000000 * 2 / -1", "8 | 4 | 1<<31*0x80000000*2/'1 | -9223372036854775808"},
        {"(1 << 31) * 0x80000000 * 2 % -1", "8 | 4 | 1<<31*0x80000000*2%'1 | 0"},
        {"x++", "-1 | Error evaluating operator ++ : unknown error"},
        {"a[1", "-1 | Error evaluating operator [ : unknown error"},
        {"1 +", "-2 | syntax error"},
        {"", "-2 | syntax error"},
        {"(int) 5", "-2 | syntax error"},
        {"0x100000000", "-3 | Invalid number: 0x100000000"},
        {"4294967296", "8 | 6 | 4294967296 | 4294967296"},
        {"010 + 08", "8 | 6 | 010+08 | 16"},
        {"nothing_here", "-1 | unknown symbol: nothing_here"},
        {"sizeof(int)", "4 | 3 | sizeof(int) | 4"},
        {"sizeof(char *)", "4 | 3 | sizeof(char*) | 4"},
        {"sizeof(unsigned int)", "-2 | syntax error"},
        {"*(int *) 0", "-3 | Error evaluating operator \u00B0 : left operand has invalid value 0x0 (0x0)"},
        {"(char *) 0x20000000 + 0xFFFFFFFF",
         "-3 | Error evaluating operator + : right operand has invalid value 4 294 967 295 (0xFFFFFFFF)"},
        {"(char *) 0x20000000 + 0x1000", "4 | 131 | @[0] | 536875008"},
    };
    for (const Case& c : cases) {
        // Both texts are decoded as UTF-8 because some error texts name an operator by a character
        // outside ASCII, such as U+00B0 for the dereference.
        EXPECT_EQ(Outcome(QString::fromUtf8(c.text)), QString::fromUtf8(c.outcome)) << c.text;
    }
}

} // namespace

namespace {

// Stands in for the device's connected query, so that evaluations go on to read the memory image
// although no target is attached.
bool Connected()
{
    return true;
}

// A fixture program's allocated, initialised sections at their run addresses, as one image.
class ExpressionOnImage : public SymbolFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        // Kept before the first assertion: when SetUp fails, the test body is skipped but TearDown
        // still runs and puts this value back.
        previous = SetTargetConnectedQuery(&Connected);
        ASSERT_TRUE(Open(QLatin1String(GetParam())));
        bytes = LoadElfImage(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(GetParam()) +
                                 QStringLiteral(".elf"),
                             image);
        ASSERT_FALSE(bytes.isEmpty());
        // Attached once the bytes are in the member that keeps them, since the image refers to its
        // data by a raw pointer.
        AttachElfImage(bytes, image);
    }
    void TearDown() override
    {
        // The symbol fixture is torn down first, while the query installed for the test is still
        // in force.
        SymbolFixture::TearDown();
        // Restores the query from before SetUp, even when the test has installed another one of
        // its own in between.
        SetTargetConnectedQuery(previous);
    }

    // result | value text | expression path | type text, or result | error text.
    QString Outcome(const QString& text)
    {
        // Inside the tests of this fixture this member hides the free function of the same name,
        // so their tables use this four-column layout.
        CExpression expression(text);
        // Has to come before Evaluate, which takes the operands' bytes from this image.
        expression.SetMemImage(image);
        const int result = expression.Evaluate();
        QString line;
        if (result < 0) {
            line = QString::number(result) + QStringLiteral(" | ") + expression.GetErrorText();
        } else {
            const CSymbol& value = expression.GetResultSymbol();
            // An array is shown by its address, which is what pointer arithmetic on it changes;
            // everything else is shown by its decimal text, with an enumerator's name where there
            // is one.
            const QString shown = value.IsArray() ? QStringLiteral("at ") + Hex(value.GetAddress())
                                                  : value.GetValueTextInRadix(10, true);
            line =
                QStringList{QString::number(result), shown, value.GetExpression(), expression.GetTypeText()}
                    .join(QStringLiteral(" | "));
        }
        // Applied to the finished line, so separators in values ("703 710") and in error texts
        // both compare as plain spaces.
        for (QChar& c : line) {
            if (c.isSpace()) c = u' ';
        }
        return line;
    }
    // Writes addresses as the value text of a pointer does, with a lower-case prefix and
    // upper-case digits. The prefix is added after toUpper so that it keeps its small x.
    static QString Hex(I64 address) { return QStringLiteral("0x") + QString::number(address, 16).toUpper(); }
    // Looks the name up in the program that SetUp opened, so an expected address built from it
    // follows the fixture's own layout.
    static I64 Address(const char* name)
    {
        return ElfWrap::GetSymAddress(
            ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true));
    }

    // Declared ahead of the image so that it is destroyed after it; the image must not outlive the
    // bytes it refers to.
    QByteArray bytes;
    CMemImage image;
    // The device's own query, back in place after the test.
    TargetConnectedQuery previous = nullptr;
};

TEST_P(ExpressionOnImage, ValuesOfTheProgramsOwnData)
{
    // Taken from the symbol table, as these addresses go both into expression texts and into
    // expected outcomes.
    const QString packet = Hex(Address("s_packetStorage"));
    const QString matrix = Hex(Address("g_matrix"));
    const QString kvt = Hex(Address("_HALVIK_KVT"));
    struct Case
    {
        QString text;
        QString outcome;
    };
    // One table serves both programs, so the literal addresses need the same layout in each.
    // g_packet holds 0x20000050: + 1 moves by the 4-byte structure to 0x20000054, while - 1 is
    // plain arithmetic and gives 536870991. Sums on g_matrix move by the int element: from
    // 0x20000010, + 1 gives 0x20000014, and g_matrix[1] + 2 gives 0x20000020 + 8. With level at
    // 291, the mixed sum is 291 * 2 + 12 = 594.
    const Case cases[] = {
        {"g_flags.mode", "4 | 5 | g_flags.mode | ulong[3:1]"},
        {"g_flags.delta + 0", "8 | -3 | g_flags.delta+0 | long long"},
        {"g_flags.tail", "4 | 703 710 | g_flags.tail | ulong[31:12]"},
        {"g_matrix[2][3]", "4 | 12 | g_matrix[2][3] | int"},
        {"g_origin.y", "2 | 20 | g_origin.y | ushort"},
        {"g_word.u8[0]", "1 | 68 | g_word.u8[0] | uchar"},
        {"g_packet->length", "2 | 4 | g_packet->length | ushort"},
        {"*g_packet", "4 |  | g_packet[0] | struct Packet"},
        {"g_packet", "4 | " + packet + " | g_packet | struct Packet*"},
        {"g_packet + 1", "4 | 0x20000054 | g_packet | struct Packet*"},
        {"g_packet - 1", "8 | 536 870 991 | g_packet-1 | long long uint"},
        {"&g_counter", "4 | 0x20000000 | @g_counter | int*"},
        {"sizeof g_flags", "4 | 8 | sizeof(g_flags) | uint"},
        {"sizeof(int)", "4 | 4 | sizeof(int) | uint"},
        {"g_flags.delta", "4 | -3 | g_flags.delta | long[11:5]"},
        {"g_colour", "1 | COLOUR_BLACK (-1) | g_colour | enum Colour"},
        {"g_colour + 0", "-3 | Error evaluating operator + : left operand has invalid type \"enum Colour\""},
        {"((struct Packet *) " + packet + ")->length", "2 | 4 | @[0]->length | ushort"},
        {"*(int *) " + matrix, "4 | 1 | @[0][0] | int"},
        {"g_matrix + 1", "4 | at 0x20000014 | g_matrix | int[3,4]"},
        {"g_matrix[1] + 2", "4 | at 0x20000028 | g_matrix[1] | int[4]"},
        {"g_flags.level * 2 + g_matrix[2][3]", "8 | 594 | g_flags.level*2+g_matrix[2][3] | long long"},
        {"g_flags.nothing", "-3 | Error evaluating operator . : right operand has invalid value  "},
        {"g_matrix[-1]",
         "-3 | Error evaluating operator [] : right operand has invalid value -1 (0xFFFFFFFFFFFFFFFF)"},
        {"g_flags[0]", "-3 | Error evaluating operator [] : left operand has invalid type \"struct Flags\""},
        {"*(int *) 0", "-3 | Error evaluating operator \u00B0 : left operand has invalid value 0x0 (0x0)"},
        {"(struct Nothing *) 0x20000000", "-1 | Error evaluating operator \u00A7 : unknown error"},
        {"g_nothing + 1", "-3 | Error evaluating operator + : left operand has invalid type \"\""},
        {"g_nothing", "-1 | unknown symbol: g_nothing"},
        // Member access chains through elements, pointers and dereferences.
        {"_HALVIK_KVT.channel[0].up.size", "4 | 0 | _HALVIK_KVT.channel[0].up.size | ulong"},
        // A 16-byte structure is more than one read of the result takes.
        {"_HALVIK_KVT.channel[0].down", "-5 | invalid data buffer size"},
        {"&_HALVIK_KVT.channel[0].down.tail",
         "4 | 0x20000094 | @_HALVIK_KVT.channel[0].down.tail | volatile ulong*"},
        {"sizeof _HALVIK_KVT.channel[0].up", "4 | 16 | sizeof(_HALVIK_KVT.channel[0].up) | uint"},
        {"((KVT_CONTROL_BLOCK *) " + kvt + ")->channel[0].down.tail",
         "4 | 0 | @[0]->channel[0].down.tail | volatile ulong"},
        {"((struct KVT_CONTROL_BLOCK *) " + kvt + ")->channel[0].up", "-5 | invalid data buffer size"},
        {"(*g_packet).length", "2 | 4 | g_packet->length | ushort"},
        {"(*&g_flags).level", "4 | 291 | @g_flags->level | ulong[15:4]"},
        {"_HALVIK_KVT.channel[0].up.nothing",
         "-3 | Error evaluating operator . : right operand has invalid value  "},
        {"_HALVIK_KVT.channel[1].up.size",
         "-3 | Error evaluating operator [] : right operand has invalid value 1 (0x1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome(c.text), c.outcome) << c.text.toStdString();
    }
}

// The image bytes of count bytes at address; null when the image does not hold them.
U8* ImageBytes(const CMemImage& image, I64 address, U32 count)
{
    // Stays null when the lookup finds nothing, which is how callers learn of a miss. Otherwise it
    // points into the image itself, so a write through it changes what later evaluations read.
    U8* bytes = nullptr;
    FindAddrRange(image, U32(address), count, &bytes);
    return bytes;
}

// Evaluates two expressions, alters the image bytes under them and evaluates the same objects
// again. One covers a bit field and an array element, the other a member reached through a pointer
// that itself changes.
TEST_P(ExpressionOnImage, RepeatedEvaluationsFollowTheMemory)
{
    // Members and elements built once stay in the tree; the values read with them must not.
    CExpression sum(QStringLiteral("g_flags.level * 2 + g_matrix[2][3]"));
    CExpression length(QStringLiteral("g_packet->length"));
    // Set once for the whole test; the later writes go into this same image, so no expression has
    // to be told of them.
    sum.SetMemImage(image);
    length.SetMemImage(image);
    ASSERT_EQ(sum.Evaluate(), 8);
    EXPECT_EQ(sum.GetResultSymbol().GetValueAsI64(), 0x123 * 2 + 12);
    ASSERT_EQ(length.Evaluate(), 2);
    EXPECT_EQ(length.GetResultSymbol().GetValueAsU64(), 4u);

    const I32 element = -100;
    // Element [2][3] of rows of four ints is number 2 * 4 + 3 = 11, hence 44 bytes from the start.
    U8* matrix = ImageBytes(image, Address("g_matrix") + 11 * 4, 4);
    U8* flags = ImageBytes(image, Address("g_flags"), 4);
    U8* packet = ImageBytes(image, Address("g_packet"), 4);
    // Checked before the copies below, which would otherwise write through a null pointer.
    ASSERT_TRUE(matrix && flags && packet);
    std::memcpy(matrix, &element, 4);
    U32 word;
    std::memcpy(&word, flags, 4);
    // The level takes bits 4 to 15, so the mask clears just those and 7 goes in shifted by 4. The
    // neighbouring fields in the same word keep their values.
    word = (word & ~0xFFF0u) | (7u << 4);
    std::memcpy(flags, &word, 4);
    // The pointer moves 4 bytes on, where the length reads "cd".
    const U32 moved = U32(Address("s_packetStorage")) + 4;
    std::memcpy(packet, &moved, 4);

    // The second round runs over unchanged memory, to show that the new values also hold when
    // nothing has moved since the last evaluation.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(sum.Evaluate(), 8) << sum.GetErrorText().toStdString();
        EXPECT_EQ(sum.GetResultSymbol().GetValueAsI64(), 7 * 2 - 100);
        ASSERT_EQ(length.Evaluate(), 2) << length.GetErrorText().toStdString();
        // The image is little-endian: "c" (0x63) at the lower address is the low byte and "d"
        // (0x64) the high one.
        EXPECT_EQ(length.GetResultSymbol().GetValueAsU64(), 0x6463u);
        // The member lies 2 bytes into the structure, so its address has to follow the new pointer
        // value, not just its contents.
        EXPECT_EQ(length.GetResultSymbol().GetAddress(), I64(moved) + 2);
        // The ranges reported as read must name the new place too, or a caller that goes by them
        // would fetch the old bytes.
        EXPECT_TRUE(length.GetReadRanges().contains(CAddrRange(moved + 2, 2)));
    }
}

// Set while the test below runs: the expression that the connected query evaluates.
CExpression* s_inner = nullptr;
// Filled in by the query, which captures nothing and so reaches the test's data through these
// variables; the test checks them after the outer evaluation has ended.
int s_innerResult = 0;
QString s_innerError;

// Starts a second evaluation from within a first one and checks that it is turned away with an
// error, that the outer result is unharmed and that the refusal leaves no lasting mark on the
// inner expression.
TEST_P(ExpressionOnImage, AnEvaluationInsideAnotherIsRefused)
{
    // The connected query runs while the outer evaluation reads its operands, as an event
    // handler would run during a data-cache wait.
    CExpression inner(QStringLiteral("g_origin.y"));
    inner.SetMemImage(image);
    s_inner = &inner;
    SetTargetConnectedQuery([] {
        // The pointer is cleared before the inner evaluation starts, so further calls of the
        // query, nested ones included, find null and do not start it again.
        if (CExpression* expression = std::exchange(s_inner, nullptr)) {
            s_innerResult = expression->Evaluate();
            s_innerError = expression->GetErrorText();
        }
        // Answers as Connected does, so the outer evaluation carries on reading.
        return true;
    });
    CExpression outer(QStringLiteral("g_flags.level * 2 + g_matrix[2][3]"));
    outer.SetMemImage(image);
    ASSERT_EQ(outer.Evaluate(), 8) << outer.GetErrorText().toStdString();
    EXPECT_EQ(outer.GetResultSymbol().GetValueAsI64(), 0x123 * 2 + 12);
    EXPECT_EQ(outer.GetResultSymbol().GetExpression(), QLatin1String("g_flags.level*2+g_matrix[2][3]"));
    // Null here proves that the query really ran during the outer evaluation; without this, the
    // checks on the inner result would rest on their starting values.
    EXPECT_EQ(s_inner, nullptr);
    EXPECT_EQ(s_innerResult, -1);
    EXPECT_EQ(s_innerError, QLatin1String("evaluation already in progress"));
    // Once the outer one is done, the refused one evaluates.
    ASSERT_EQ(inner.Evaluate(), 2);
    EXPECT_EQ(inner.GetResultSymbol().GetValueAsU64(), 20u);
}

TEST_P(ExpressionOnImage, SampleRecordsGiveTheirValues)
{
    // Connects the sample buffer to the expression evaluator; GetValue below depends on it, and
    // the end of the test takes the connection away again.
    InstallExpressionCalls();
    CHSSBuffer buffer;
    const U32 flags = U32(Address("g_flags"));
    const U32 element = U32(Address("g_matrix")) + 11 * 4;
    // The order given here is the order of the data in a record: after the 4-byte stamp come 4
    // bytes of the matrix element, then 8 of g_flags.
    buffer.SetSymbols({CAddrRange(element, 4), CAddrRange(flags, 8)});
    // Two probe records: stamp, g_matrix[2][3], then g_flags with level 3 and 9.
    QByteArray records;
    // The level is shifted by 4 to its place in the first word of g_flags; the second word is
    // zero. Each record is 4 + 4 + 8 = 16 bytes.
    for (const auto& [value, level] : {std::pair<I32, U32>{-5, 3}, std::pair<I32, U32>{40, 9}}) {
        const U32 stamp = 1;
        const U32 words[2] = {level << 4, 0};
        records.append(reinterpret_cast<const char*>(&stamp), 4);
        records.append(reinterpret_cast<const char*>(&value), 4);
        records.append(reinterpret_cast<const char*>(words), 8);
    }
    // The expected 40 is not the input's size, which is 2 * 16 = 32 bytes.
    ASSERT_EQ(buffer.AddData(reinterpret_cast<const U8*>(records.constData()), U32(records.size())), 40u);

    struct Case
    {
        const char* text;
        double first;
        double second;
    };
    // No image is set, so the numbers can come only from the records: the first row gives 6 - 5 =
    // 1 and 18 + 40 = 58. A name that does not exist yields 0 here instead of an error.
    const Case cases[] = {
        {"g_flags.level * 2 + g_matrix[2][3]", 3 * 2 - 5, 9 * 2 + 40},
        {"g_matrix[2][3] / 2.0", -2.5, 20},
        {"g_flags.level", 3, 9},
        // Outside the record: bytes read as 0.
        {"g_origin.y", 0, 0},
        {"g_nothing", 0, 0},
    };
    for (const Case& c : cases) {
        // One expression object serves both records, so its value has to follow the record index
        // and not stay at the first one read.
        CExpression expression{QLatin1String(c.text)};
        EXPECT_EQ(buffer.GetValue(0, &expression), c.first) << c.text;
        EXPECT_EQ(buffer.GetValue(1, &expression), c.second) << c.text;
    }
    // These hooks are static and would outlast the test, so both are cleared for whatever runs
    // next in the process.
    CHSSBuffer::SetExpressionCalls(nullptr);
    Plugin::SetSymbolValueReader(nullptr);
}

// Checks the step of a pointer sum when the operand is an array of structures, a pointer to an
// element or a pointer to a structure nested in one. Addresses alone are compared, so no memory
// image is needed.
TEST(ExpressionEval, PointerSumsOverArraysOfStructuresMoveByTheStructure)
{
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    const I64 channels = ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QStringLiteral("_HALVIK_KVT"), true,
                                                                          false, false, false)) +
                         KVT_OFF_CHANNELS;
    struct Case
    {
        const char* text;
        I64 address; // of the array, else the pointer's value
    };
    // The structures up and down are each half a channel. Adding 1 to &up therefore moves by half
    // a channel, and adding 1 to &down, which starts at the half, ends at the next channel.
    const Case cases[] = {
        {"_HALVIK_KVT.channel + 0", channels},
        {"_HALVIK_KVT.channel + 1", channels + KVT_CHANNEL_SIZE},
        {"&_HALVIK_KVT.channel[0] + 1", channels + KVT_CHANNEL_SIZE},
        {"&_HALVIK_KVT.channel[0].up + 1", channels + KVT_CHANNEL_SIZE / 2},
        {"&_HALVIK_KVT.channel[0].down + 1", channels + KVT_CHANNEL_SIZE},
    };
    for (const Case& c : cases) {
        CExpression expression{QLatin1String(c.text)};
        ASSERT_EQ(expression.Evaluate(), 4) << c.text << expression.GetErrorText().toStdString();
        const CSymbol& result = expression.GetResultSymbol();
        // A sum on an array is still an array, whose place is its address; a sum on a pointer is a
        // pointer, whose place is its value.
        EXPECT_EQ(result.IsArray() ? result.GetAddress() : I64(result.GetValueAsU64()), c.address) << c.text;
    }
    // The opened program is shared state and this test has no fixture to close it.
    ElfWrap::Close();
}

// Runs each test of the suite once per program against the same expectations, so the two programs
// must agree in every value, path and type text.
INSTANTIATE_TEST_SUITE_P(Twins, ExpressionOnImage, ::testing::Values("cm4_o0_dw4", "cm4_o0_dw5"));

// The C++ program whose base class holds an unnamed union with an unnamed structure in it.
class ExpressionOnCppImage : public ExpressionOnImage
{
};

// A member of an unnamed union or structure is named as the enclosing object's own, as the source
// and gdb name it, and the object a reference refers to as the reference: the path of a window's
// row, and of an evaluator's result, is an expression that evaluates to the row's own object (its
// address is the row's).
TEST_P(ExpressionOnCppImage, RowPathsAreExpressionsOfTheirObjects)
{
    // The unnamed union and the unnamed structure inside it carry this same name, which is why
    // some row lists hold it twice in a row.
    const QString holder = QStringLiteral("<<anonymous>_0>");
    const QString group = QLatin1String(CSymbol::kInheritedMembers);
    struct Case
    {
        const char* root;
        QStringList rows;
        const char* path;
    };
    // The rows are the names to descend through, the path is what should be left of them. For
    // g_packets[1].high the group of inherited members, the union and the structure are all passed
    // through, and none shows in the path.
    const Case cases[] = {
        {"g_packets", {"[0]", group, holder, "word"}, "g_packets[0].word"},
        {"g_packets", {"[1]", group, holder, holder, "high"}, "g_packets[1].high"},
        {"g_packets", {"[1]", group, "kind"}, "g_packets[1].kind"},
        {"g_last", {"[0]", group, holder, "bytes", "[3]"}, "g_last->bytes[3]"},
        {"g_last", {"[0]", group, holder, holder, "low"}, "g_last->low"},
        // A reference is a name of the object it refers to.
        {"g_ref", {"[0]"}, "g_ref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Has to live through the whole case, as row points to it and then to children reached
        // from it.
        CSymbol root = Global(c.root);
        CSymbol* row = &root;
        for (const QString& name : c.rows) {
            // The child of a pointer or reference lies at the address it holds, so those 4 bytes
            // are read from the image before the descent.
            if (row->IsPointer() || row->IsReference()) {
                ASSERT_EQ(row->ReadValue(row->GetAddress(), 4, image), 0);
            }
            CSymbol* next = nullptr;
            // Members and base classes share one run of indexes, so the bound is the sum of both
            // counts; the search stops at the first match.
            for (int i = 0; i < row->GetChildCount() + row->GetBaseClassCount() && !next; ++i) {
                CSymbol& child = row->GetChild(i, true);
                if (child.GetName() == name) next = &child;
            }
            ASSERT_NE(next, nullptr) << name.toStdString();
            row = next;
        }
        EXPECT_EQ(row->GetExpression(), QLatin1String(c.path));
        CExpression expression{QLatin1String(c.path)};
        expression.SetMemImage(image);
        ASSERT_GT(expression.Evaluate(), 0) << expression.GetErrorText().toStdString();
        EXPECT_EQ(expression.GetResultSymbol().GetExpression(), QLatin1String(c.path));
        // The parentheses make & apply to the whole path. Its value must equal the row's address,
        // which shows that the path leads to the same object and not just to an equal value.
        CExpression address(QStringLiteral("&(%1)").arg(QLatin1String(c.path)));
        address.SetMemImage(image);
        ASSERT_GT(address.Evaluate(), 0) << address.GetErrorText().toStdString();
        EXPECT_EQ(I64(address.GetResultSymbol().GetValueAsU64()), row->GetAddress());
    }
}

// Instantiates this suite alone; the tests of the parent fixture are not run on this program,
// which lacks their tables' layout.
INSTANTIATE_TEST_SUITE_P(Cpp, ExpressionOnCppImage, ::testing::Values("values_cpp"));

} // namespace

namespace {

// Takes types from the program but memory from a small array of its own: an object is made by
// casting an address in that array, and each member's value reveals which word was read.
class ExpressionCpp : public SymbolFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        previous = SetTargetConnectedQuery(&Connected);
        ASSERT_TRUE(Open(QLatin1String(GetParam())));
        // Word i of the object holds 100 + i, so a member's value tells its offset.
        for (U32 i = 0; i < kWords; ++i)
            words[i] = 100 + i;
        // A single range of 32 bytes. The image only points at the array, so both are members and
        // live equally long.
        image.ranges = {CAddrRange(kBase, sizeof(words))};
        image.data = reinterpret_cast<U8*>(words);
        image.size = sizeof(words);
    }
    void TearDown() override
    {
        SymbolFixture::TearDown();
        SetTargetConnectedQuery(previous);
    }

    // The expression texts in the test below spell this address out, so both must change together.
    static constexpr U32 kBase = 0x20001000;
    static constexpr U32 kWords = 8;
    U32 words[kWords];
    CMemImage image;
    TargetConnectedQuery previous = nullptr;
};

TEST_P(ExpressionCpp, CastToAClassShowsItsOwnAndInheritedMembers)
{
    for (const char* member : {"m_w", "m_h", "m_id"}) {
        CExpression expression(QStringLiteral("((Rect *) 0x20001000)->") + QLatin1String(member));
        expression.SetMemImage(image);
        ASSERT_EQ(expression.Evaluate(), 4) << member << expression.GetErrorText().toStdString();
        const CSymbol& value = expression.GetResultSymbol();
        const I64 offset = value.GetAddress() - kBase;
        // Makes sure the member lies on a word inside the array before the offset is turned into
        // an expected value.
        ASSERT_TRUE(offset >= 0 && offset < kWords * 4 && offset % 4 == 0) << member << " " << offset;
        // For example, a member at offset 8 is word 2 and must read 102.
        EXPECT_EQ(value.GetValueAsU64(), 100 + offset / 4) << member;
        EXPECT_EQ(value.GetTypeText(), QLatin1String("int")) << member;
    }
    // The inherited member lies before the class's own ones.
    CExpression id(QStringLiteral("((Rect *) 0x20001000)->m_id"));
    CExpression width(QStringLiteral("((Rect *) 0x20001000)->m_w"));
    id.SetMemImage(image);
    width.SetMemImage(image);
    ASSERT_EQ(id.Evaluate(), 4);
    const I64 idAddress = id.GetResultSymbol().GetAddress();
    ASSERT_EQ(width.Evaluate(), 4);
    EXPECT_LT(idAddress, width.GetResultSymbol().GetAddress());
}

INSTANTIATE_TEST_SUITE_P(Twins, ExpressionCpp, ::testing::Values("cpp_dw4_types", "cpp_dw5_types"));

} // namespace

namespace {

// Feeds the evaluator overlong, deeply nested and wrapping input, and expects either a plain error
// or a result, with no crash or endless recursion.
TEST(ExpressionEval, HostileTextsFailCleanly)
{
    struct Case
    {
        QString text;
        int result;
        const char* error;
    };
    // "expression too long" also limits how deep an expression may grow: 300 "!" and a digit are
    // refused at 301 characters, while 400 pairs of parentheses pass at 801. The spaces in "- "
    // keep two minus signs from being read as one "--". Both pointer cases would step to 2^32,
    // just past the 32-bit address space, and fail instead of wrapping to 0.
    const Case cases[] = {
        {QString(CExpression::MAX_TEXT_LENGTH + 1, u'1'), -2, "expression too long"},
        {QString(400, u'(') + u'1' + QString(400, u')'), 4, ""},
        {QString(400, u'-') + u'1', -2, "syntax error"}, // "--" tokens
        {QStringLiteral("- ").repeated(400) + u'1', -2, "expression too long"},
        {QString(300, u'!') + u'0', -2, "expression too long"},
        {QStringLiteral("1") + QStringLiteral(" + 1").repeated(300), -2, "expression too long"},
        {QStringLiteral("(char *) 0xFFFFFFFF + 1"), -3,
         "Error evaluating operator + : right operand has invalid value 1 (0x1)"},
        {QStringLiteral("((int *) 0xFFFFFFFC)[1]"), -3,
         "Error evaluating operator [] : right operand has invalid value 1 (0x1)"},
        {QStringLiteral("(1 << 31) * 0x80000000 * 2 / -1 / 0"), 8, ""},
        {QStringLiteral("sizeof sizeof sizeof 1"), 4, ""},
        {QStringLiteral("&&1"), -2, "syntax error"},
        {QStringLiteral("1 ? 2 : 3"), -2, "syntax error"},
    };
    for (const Case& c : cases) {
        CExpression expression(c.text);
        EXPECT_EQ(expression.Evaluate(), c.result) << c.text.left(40).toStdString();
        // A success must leave the error text empty, as the rows with a positive result expect.
        EXPECT_EQ(expression.GetErrorText(), QString::fromUtf8(c.error)) << c.text.left(40).toStdString();
    }
}

// Copies share the tree: each sees the result the last evaluation left in it.
TEST(ExpressionEval, CopiesShareTheirResult)
{
    CExpression first(QStringLiteral("2 * 21"));
    ASSERT_EQ(first.Evaluate(), 8);
    // One copy is made by construction and one by assignment to an empty expression, so both ways
    // of copying are covered.
    CExpression second = first;
    CExpression third;
    third = second;
    // Read before this copy has evaluated anything itself; the 42 comes from the evaluation of the
    // first one.
    EXPECT_EQ(third.GetResultSymbol().GetValueAsI64(), 42);
    EXPECT_EQ(third.Evaluate(), 8);
    // Compares addresses, not values: the copies return the very same symbol object, so evaluating
    // one replaces what the others show.
    EXPECT_EQ(&first.GetResultSymbol(), &third.GetResultSymbol());
    // An expression without a text can still be asked for its result and type, and answers with an
    // empty symbol and an empty string.
    EXPECT_EQ(CExpression().GetResultSymbol().IsEmpty(), true);
    EXPECT_TRUE(CExpression().GetTypeText().isEmpty());
}

} // namespace
