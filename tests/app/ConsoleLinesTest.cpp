/*
 * Checks the two limits of the console lines: the 512 bytes of UTF-8 a record holds, and the fixed
 * number of records in the ring. The ring is shared static state, so the test that fills it resets
 * it first.
 */
#include "app/ConsoleLines.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleLines, RecordTextIsCutAtACharacterBoundaryWithin512Bytes)
{
    // In the last row 509 + 4 = 513 bytes is one too many, so the whole character goes and 509
    // remain.
    struct Case
    {
        QString text;
        int bytes;
    } cases[] = {
        {QString(600, QLatin1Char('a')), 512},
        {QString(512, QLatin1Char('a')), 512},
        {QString(511, QLatin1Char('a')) + QString(2, QChar(0xE9)), 511},   // 2-byte character at the cut
        {QString(510, QLatin1Char('a')) + QString(3, QChar(0x20AC)), 510}, // 3-byte characters
        {QString(170, QChar(0x20AC)) + QStringLiteral("x"), 511},          // 510 bytes of euro signs fit
        {QString(509, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600"), 509}, // 4-byte character
    };
    for (const Case& c : cases) {
        const QByteArray bytes = CConsoleLines::ToRecordText(c.text);
        EXPECT_EQ(bytes.size(), c.bytes);
        // What is kept decodes back to the text's beginning.
        EXPECT_TRUE(c.text.startsWith(QString::fromUtf8(bytes)));
    }
}

TEST(ConsoleLines, EmptyTextIsDroppedAndAFullRingCountsWhatItTurnsAway)
{
    CConsoleLines::Reset();
    CConsoleLines::Print(QString());
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());
    // Prints three lines more than fit. Odd numbers set the flag, which lines[1] shows below.
    for (int i = 0; i < CConsoleLines::kRecordCount + 3; ++i)
        CConsoleLines::Print(QString::number(i), 0xFF00008Bu, i % 2 == 1);
    const QList<CConsoleLines::Line> lines = CConsoleLines::Take(1000);
    ASSERT_EQ(lines.size(), CConsoleLines::kRecordCount);
    // The last line kept is the last that fitted: a full ring refuses new lines and does not
    // overwrite old ones.
    EXPECT_EQ(lines.back().text, QString::number(CConsoleLines::kRecordCount - 1));
    EXPECT_EQ(lines[1].colour, 0xFF00008Bu);
    EXPECT_TRUE(lines[1].flag);
    EXPECT_EQ(CConsoleLines::TakeDropped(), 3u);
    // Reading the count also clears it.
    EXPECT_EQ(CConsoleLines::TakeDropped(), 0u);
    // The freed slots take lines again, past the ring's end.
    CConsoleLines::Print(QStringLiteral("again"));
    EXPECT_EQ(CConsoleLines::Take().value(0).text, QStringLiteral("again"));
}

} // namespace
