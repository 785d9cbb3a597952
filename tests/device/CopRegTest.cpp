/*
 * Checks the text form of a coprocessor register id, in both directions, and its use as a Qt
 * metatype. The parser cases start from an id filled with a marker value, which shows which fields
 * FromString wrote, even when it fails.
 */
#include "device/CopReg.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

// No text below yields this value, so an untouched field can be told from one set to 0.
constexpr U32 kPreset = 0xFFFFFFFFu;

struct Case
{
    const char* text;
    int result;
    CCopReg expected;
};

TEST(CopReg, FromString)
{
    // Empty parts are dropped, then the count decides: four parts start at CRn, with CpNum
    // becoming 15 if the first is a bare number, and five start at CpNum. "0x10, 010, 0, 1" shows
    // hex 16 and octal 8.
    const Case cases[] = {
        {"CpNum=15,CRn=1,CRm=0,Op1=0,Op2=0", 0, {15, 1, 0, 0, 0}},
        {"1,0,0,0", 0, {15, 1, 0, 0, 0}},
        {"14,1,0,0,0", 0, {14, 1, 0, 0, 0}},
        {"CRN=0x1, crm=0 ,Op1=0,op2=7", 0, {kPreset, 1, 0, 0, 7}},
        {"cpnum=14,1,0,0,0", 0, {14, 1, 0, 0, 0}},
        {",,1,2,3,4", 0, {15, 1, 2, 3, 4}},
        {"0x10, 010, 0, 1", 0, {15, 16, 8, 0, 1}},
        {"5,0,0,0,crn=7", 0, {5, 7, 0, 0, kPreset}}, // a later part overwrites an earlier one
        {"1,0,0", -1, {kPreset, kPreset, kPreset, kPreset, kPreset}},
        {"1,0,0,0,0,0", -1, {kPreset, kPreset, kPreset, kPreset, kPreset}},
        {"cp=15,1,0,0", -1, {kPreset, kPreset, kPreset, kPreset, kPreset}},
        // Fields parsed before the failure keep their new values.
        {"crn=2,crm=3,x,0", -1, {15, 2, 3, kPreset, kPreset}},
        {"crn=2,crm==3,0,0", -1, {kPreset, 2, kPreset, kPreset, kPreset}},
        {"crn=,1,0,0", -1, {kPreset, kPreset, kPreset, kPreset, kPreset}},
        {"0b1,0,0,0", -1, {15, kPreset, kPreset, kPreset, kPreset}}, // no binary prefix
        {"", -1, {kPreset, kPreset, kPreset, kPreset, kPreset}},
        // A bare number marks each field by its bits.
        {"0", 0, {15, 0, 0, 0, 0}},
        {"0x01000000", 0, {15, 1, 1, 1, 1}},
        {"0x100", 0, {15, 0, 0, 1, 1}},
        {"7", 0, {15, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCopReg id(kPreset, kPreset, kPreset, kPreset, kPreset);
        EXPECT_EQ(id.FromString(QString::fromLatin1(c.text)), c.result);
        // Compared as text, so a mismatch prints named fields.
        EXPECT_EQ(id.ToString(), c.expected.ToString());
    }
}

TEST(CopReg, TextSurvivesARoundTrip)
{
    const QString text = "CpNum=15,CRn=1,CRm=0,Op1=0,Op2=0";
    CCopReg id;
    ASSERT_EQ(id.FromString(text), 0);
    EXPECT_EQ(id.ToString(), text);
    // The largest 32-bit value must print unsigned, not as -1.
    EXPECT_EQ(CCopReg(14, 15, 7, 3, 4294967295u).ToString(), "CpNum=14,CRn=15,CRm=7,Op1=3,Op2=4294967295");
    EXPECT_EQ(CCopReg().ToString(), "CpNum=0,CRn=0,CRm=0,Op1=0,Op2=0");
}

TEST(CopReg, TravelsInQueuedSignals)
{
    qRegisterMetaType<CCopReg>("CCopReg");
    const QVariant v = QVariant::fromValue(CCopReg(15, 1, 2, 3, 4));
    // The lookup by name relies on the registration above.
    EXPECT_EQ(QMetaType::fromName("CCopReg"), QMetaType::fromType<CCopReg>());
    EXPECT_EQ(v.value<CCopReg>(), CCopReg(15, 1, 2, 3, 4));
}

} // namespace
