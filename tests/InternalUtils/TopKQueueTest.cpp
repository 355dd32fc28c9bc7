/*
 * Checks that the bounded queue keeps the elements its comparator ranks first and hands them back
 * best first. The cases cover overflow, too few elements, ties, capacity zero and a comparison
 * with a full sort. The last test ties the queue to IndexTuple, whose operator< serves as the
 * default ranking.
 */
#include "ZPCBAlgorithm/Registration/IndexTuple.h"
#include "InternalUtils/TopKQueue.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

struct LargerFirst {
    // Looks at the area alone, so pairs with equal areas tie whatever their ids.
    bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const {
        return a.first > b.first;
    }
};

}  // namespace

TEST(TopKQueue, KeepsTheBestKBestFirst) {
    // "Ranks before" = smaller under std::less: the queue keeps the 3 smallest.
    TopKQueue<int> queue(3);
    for (int v : {7, 3, 9, 1, 8, 2, 6}) queue.push(v);
    EXPECT_EQ(queue.toSortedVector(), (std::vector<int>{1, 2, 3}));
    // toSortedVector drains the queue, so a second call would find nothing.
    EXPECT_TRUE(queue.empty());
}

TEST(TopKQueue, FewerElementsThanCapacity) {
    TopKQueue<int, std::greater<int>> queue(5);
    for (int v : {4, 9, 1}) queue.push(v);
    EXPECT_EQ(queue.toSortedVector(), (std::vector<int>{9, 4, 1}));
}

TEST(TopKQueue, TieWithTheWorstKeptIsDropped) {
    // Pairs of (area, id): the later element with the same area as the worst
    // kept one must not replace it.
    TopKQueue<std::pair<int, int>, LargerFirst> queue(2);
    queue.push({10, 0});
    queue.push({5, 1});
    // The queue is already full with areas 10 and 5. This pair does not rank before {5, 1}, so it
    // is dropped, as is the smaller area 4 after it.
    queue.push({5, 2});
    queue.push({4, 3});
    const auto kept = queue.toSortedVector();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], std::make_pair(10, 0));
    EXPECT_EQ(kept[1], std::make_pair(5, 1));
}

TEST(TopKQueue, ZeroCapacityKeepsNothing) {
    TopKQueue<int> queue(0);
    queue.push(1);
    EXPECT_TRUE(queue.toSortedVector().empty());
}

TEST(TopKQueue, MatchesFullSortOnRandomInput) {
    cv::RNG rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> values(50);
        for (int& v : values) v = rng.uniform(0, 1000);
        TopKQueue<int> queue(5);
        for (int v : values) queue.push(v);
        // Ascending order matches std::less, so the first five sorted values are the expected
        // result, repeated values included.
        std::sort(values.begin(), values.end());
        values.resize(5);
        EXPECT_EQ(queue.toSortedVector(), values);
    }
}

TEST(IndexTuple, ScoreAndOrder) {
    IndexTuple better(0, 1, 2, 512.0, 1.0, 0.8);
    IndexTuple worse(0, 1, 3, 512.0, 0.5, 0.8);
    EXPECT_DOUBLE_EQ(better.score(), 0.8 / 512.0);
    // Less means better here, so a queue with the default comparator puts the stronger tuple
    // first.
    EXPECT_TRUE(better < worse);
    EXPECT_FALSE(worse < better);

    TopKQueue<IndexTuple> queue(5);
    // The worse tuple goes in first, so insertion order alone cannot produce the expected front
    // element, the one with k = 2.
    queue.push(worse);
    queue.push(better);
    EXPECT_EQ(queue.toSortedVector().front().k, 2);
}
