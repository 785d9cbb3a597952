#include "gui/framework/TextRanker.h"
#include "gui/framework/TableModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The plain reference: the texts case-folded, sorted, and each given the number of distinct
// folded texts before it.
std::vector<int> PlainRanks(const QStringList& texts)
{
    QStringList folded;
    for (const QString& text : texts)
        folded << text.toCaseFolded();
    QStringList distinct = folded;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<int> ranks;
    for (const QString& text : folded)
        ranks.push_back(int(std::lower_bound(distinct.begin(), distinct.end(), text) - distinct.begin()));
    return ranks;
}

// Names with long shared beginnings, repeats and case variants, as C++ function lists have.
QStringList ManyNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const int key = (i * 7919) % (count / 2 + 1);
        QString name = QStringLiteral("std::vector<std::pair<int, Unit%1>>::emplace_back").arg(key);
        if (i % 3 == 0) name = name.toUpper();
        names << name;
    }
    return names;
}

} // namespace

// Ranked at once or in the smallest parts (the time up at every look), the ranks are the plain
// reference's: equal texts, whatever their case, rank alike, around the sort's first runs and
// merges.
TEST(TextRanker, PartsGiveThePlainRanks)
{
    const struct
    {
        const char* what;
        QStringList texts;
    } cases[] = {
        {"none", {}},
        {"one", {QStringLiteral("Main")}},
        {"case variants",
         {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B")}},
        {"empty and prefixes",
         {QStringLiteral("abc"), QString(), QStringLiteral("ab"), QStringLiteral("ABCD"), QString()}},
        {"beyond ASCII",
         {QStringLiteral(u"\u00C4rger"), QStringLiteral(u"\u00E4rger"), QStringLiteral(u"\u03A3igma"),
          QStringLiteral(u"\u03C3igma"), QStringLiteral(u"\U0001D400x"), QStringLiteral("zeta")}},
        {"a first run and one more", ManyNames(17)},
        {"many runs", ManyNames(1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> plain = PlainRanks(c.texts);
        EXPECT_EQ(CTableModel::RankTexts(c.texts), plain);
        CTextRanker ranker;
        ranker.Start(c.texts);
        int parts = 1;
        while (!ranker.Continue([] { return true; }))
            ASSERT_LT(++parts, 100000);
        EXPECT_TRUE(ranker.IsDone());
        EXPECT_EQ(ranker.TakeRanks(), plain);
        if (c.texts.size() > 100) {
            EXPECT_GT(parts, 100);
        }
    }
}

// A new start drops the ranking under way.
TEST(TextRanker, StartDropsTheRankingUnderWay)
{
    CTextRanker ranker;
    ranker.Start(ManyNames(500));
    ASSERT_FALSE(ranker.Continue([] { return true; }));
    const QStringList texts{QStringLiteral("b"), QStringLiteral("a")};
    ranker.Start(texts);
    EXPECT_TRUE(ranker.Continue(nullptr));
    EXPECT_EQ(ranker.TakeRanks(), (std::vector<int>{1, 0}));
}
