// The static word search of the find dialog: from the word after a position, plain and
// case-sensitive, wrapping once to the start of the text.
#include "gui/source/FindReplaceDialog.h"

#include <gtest/gtest.h>

namespace {

TEST(FindInText, NextOccurrenceAfterTheCurrentWordWrappingOnce)
{
    const QString text = QStringLiteral("int count;\n"
                                        "count = Count + 1;\n"
                                        "  return count;\n");
    const struct
    {
        const char* what;
        QPoint from;
        const char* word;
        int length;
        QPoint found;
    } cases[] = {
        {"the word at the position is skipped", {4, 0}, "count", 5, {0, 1}},
        {"from inside a word", {2, 1}, "count", 5, {9, 2}},
        {"case-sensitive", {0, 1}, "Count", 5, {8, 1}},
        {"inside the last one wraps to the first after the first word", {10, 2}, "count", 5, {4, 0}},
        {"a line past the end searches from the start", {0, 40}, "return", 6, {2, 2}},
        {"an operator as plain text", {0, 0}, "+ 1", 3, {14, 1}},
        {"no occurrence", {3, 1}, "counter", 0, {3, 1}},
        {"an empty word", {3, 1}, "", 0, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPoint position = c.from;
        EXPECT_EQ(CFindReplaceDialog::FindInText(text, position, QString::fromLatin1(c.word)), c.length);
        EXPECT_EQ(position, c.found);
    }
}

} // namespace
