#include "elf/FlatMultiMap.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMultiHash>
#include <QRandomGenerator>

namespace {

typedef CFlatMultiMap<U32, U32, std::less<U32>> CFlatU32s;

// Inserts, removals and queries interleaved, so that queries meet entries added since the last
// sort; every answer equals the node-based hash's, whose order of values the line tables keep.
TEST(FlatMultiMapTest, AnswersAsTheHashDoesUnderMixedUse)
{
    QRandomGenerator rng(7);
    CFlatU32s flat;
    QMultiHash<U32, U32> model;
    for (int step = 0; step < 20000; step++) {
        const U32 key = rng.bounded(200u);
        const U32 value = rng.bounded(8u);
        const int op = int(rng.bounded(20u));
        if (op < 12) {
            flat.insert(key, value);
            model.insert(key, value);
        } else if (op == 12) {
            EXPECT_EQ(flat.remove(key), model.remove(key));
        } else if (op == 13 && step % 50 == 0) {
            // Drops one value everywhere, keeping the order of the rest.
            flat.RemoveIf([value](const CFlatU32s::CEntry& e) { return e.value == value; });
            QMultiHash<U32, U32> kept;
            for (U32 k : model.uniqueKeys()) {
                const QList<U32> values = model.values(k);
                for (qsizetype i = values.size() - 1; i >= 0; --i) {
                    if (values[i] != value) kept.insert(k, values[i]);
                }
            }
            model = kept;
        } else {
            ASSERT_EQ(flat.values(key), model.values(key)) << step;
            EXPECT_EQ(flat.value(key), model.value(key));
            EXPECT_EQ(flat.count(key), model.count(key));
            EXPECT_EQ(flat.contains(key), model.contains(key));
            EXPECT_EQ(flat.contains(key, value), model.contains(key, value));
        }
        ASSERT_EQ(flat.size(), model.size());
    }
    QList<U32> keys = model.uniqueKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(flat.uniqueKeys(), keys);
    // A walk over all entries meets the keys in order, each key's values newest first.
    QList<U32> walked;
    for (const auto& e : flat) {
        if (walked.isEmpty() || walked.last() != e.key) {
            walked.append(e.key);
            EXPECT_EQ(flat.Find(e.key).first->value, model.value(e.key));
        }
    }
    EXPECT_EQ(walked, keys);
    flat.clear();
    EXPECT_TRUE(flat.isEmpty());
    EXPECT_TRUE(flat.values(1).isEmpty());
}

TEST(FlatMultiMapTest, MapKeepsTheNewestValueOfAKey)
{
    QRandomGenerator rng(11);
    CFlatMap<U32, U32> flat;
    QHash<U32, U32> model;
    for (int step = 0; step < 5000; step++) {
        const U32 key = rng.bounded(300u);
        if (rng.bounded(3u) != 0) {
            const U32 value = rng.generate();
            flat.insert(key, value);
            model.insert(key, value);
        } else {
            const U32* found = flat.Find(key);
            ASSERT_EQ(found != nullptr, model.contains(key)) << step;
            if (found) EXPECT_EQ(*found, model.value(key));
            EXPECT_EQ(flat.value(key), model.value(key));
            ASSERT_EQ(flat.size(), model.size());
        }
    }
}

} // namespace
