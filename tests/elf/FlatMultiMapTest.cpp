#include "elf/FlatMultiMap.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMultiHash>
#include <QRandomGenerator>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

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

// Batches entered out of their order with ages, as the line tables enter them (by key, the
// newest first), and tails already in order, which skip the sort and the merge: the answers
// equal those of the same entries inserted one by one in age order.
TEST(FlatMultiMapTest, AgedBatchesAnswerAsInsertsInAgeOrder)
{
    QRandomGenerator rng(5);
    CFlatU32s flat;
    QMultiHash<U32, U32> model;
    for (int round = 0; round < 300; round++) {
        const int kind = int(rng.bounded(3u));
        const U32 n = 1 + rng.bounded(40u);
        std::vector<std::pair<U32, U32>> batch; // key, value, in age order
        U32 key = rng.bounded(100u);
        for (U32 i = 0; i < n; i++) {
            key = kind == 2 ? key + rng.bounded(3u) : rng.bounded(100u);
            batch.emplace_back(key, rng.bounded(1000u));
        }
        for (const auto& [k, v] : batch)
            model.insert(k, v);
        if (kind == 0) {
            for (const auto& [k, v] : batch)
                flat.insert(k, v);
        } else {
            // By key, the newest first: the order of the table itself.
            std::vector<U32> order(n);
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(), [&batch](U32 a, U32 b) {
                return batch[a].first != batch[b].first ? batch[a].first < batch[b].first : a > b;
            });
            if (kind == 1) std::shuffle(order.begin(), order.end(), std::mt19937(round));
            for (U32 i : order)
                flat.insert(batch[i].first, batch[i].second, i);
            flat.Skip(n);
        }
        for (U32 k = 0; k < 200; k += 1 + rng.bounded(20u))
            ASSERT_EQ(flat.values(k), model.values(k)) << round << " " << k;
        ASSERT_EQ(flat.size(), model.size());
    }
    QList<U32> keys = model.uniqueKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(flat.uniqueKeys(), keys);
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
            if (found) {
                EXPECT_EQ(*found, model.value(key));
            }
            EXPECT_EQ(flat.value(key), model.value(key));
            ASSERT_EQ(flat.size(), model.size());
        }
    }
}

} // namespace
