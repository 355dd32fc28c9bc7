#include "tests/foundation/memory/PoolTestSupport.h"

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// A record without constructors, built from member arguments.
struct Segment {
    int begin;
    float fraction;
};

// Counts live instances, to see that construct and destroy run in place.
struct Tracked {
    static int live;
    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    ~Tracked() { --live; }
    int value;
};
int Tracked::live = 0;

// Exercises one pool vector through every size class: growth from small
// classes through the medium ones to the heap, copy, move and swap.
void exercisePoolVectors() {
    PoolVector<int> ints;
    for (int i = 0; i < 100000; ++i) ints.push_back(i);  // 400 KB at the end: heap
    PoolVector<int> copy = ints;
    PoolVector<int> moved = std::move(copy);
    PoolVector<int> other(3, 7);
    moved.swap(other);
    ASSERT_EQ(other.size(), 100000u);
    ASSERT_EQ(moved, PoolVector<int>(3, 7));
    long long sum = std::accumulate(other.begin(), other.end(), 0LL);
    EXPECT_EQ(sum, 99999LL * 100000 / 2);

    PoolVector<PoolVector<cv::Point>> contours(50);
    for (size_t k = 0; k < contours.size(); ++k) {
        for (int i = 0; i < static_cast<int>(k) * 20; ++i) contours[k].emplace_back(i, -i);
    }
    for (size_t k = 0; k < contours.size(); ++k) {
        ASSERT_EQ(contours[k].size(), k * 20);
        if (!contours[k].empty()) {
            EXPECT_EQ(contours[k].back(), cv::Point(int(k) * 20 - 1, 1 - int(k) * 20));
        }
    }

    PoolVector<Segment> segments;
    segments.emplace_back(3, 0.25f);
    EXPECT_EQ(segments[0].begin, 3);
    EXPECT_EQ(segments[0].fraction, 0.25f);

    PoolVector<std::pair<int, int>> pairs;
    pairs.emplace_back(1, 2);
    EXPECT_EQ(pairs[0], std::make_pair(1, 2));

    PoolVector<double> zeros(5);  // value-initialised
    for (double z : zeros) EXPECT_EQ(z, 0.0);
}

}  // namespace

TEST(PoolAllocator, IsStatelessAndEqualAcrossElementTypes) {
    PoolAllocator<int> a;
    PoolAllocator<cv::Point2f> b(a);
    PoolAllocator<int> c(b);
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(std::is_empty<PoolAllocator<int>>::value);
    EXPECT_TRUE(std::allocator_traits<PoolAllocator<int>>::is_always_equal::value);
    EXPECT_EQ(a.max_size(), std::numeric_limits<size_t>::max() / sizeof(int));
    EXPECT_EQ(PoolAllocator<cv::Point2d>().max_size(), std::numeric_limits<size_t>::max() / 16);
    using Rebound = std::allocator_traits<PoolAllocator<int>>::rebind_alloc<double>;
    EXPECT_TRUE((std::is_same<Rebound, PoolAllocator<double>>::value));
}

TEST(PoolAllocator, ConstructsAndDestroysInPlace) {
    PoolAllocator<Tracked> alloc;
    Tracked* p = alloc.allocate(2);
    alloc.construct(p, 5);
    alloc.construct(p + 1, p[0]);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(p[1].value, 5);
    alloc.destroy(p);
    alloc.destroy(p + 1);
    EXPECT_EQ(Tracked::live, 0);
    alloc.deallocate(p, 2);
}

TEST(PoolAllocator, PoolVectorsWorkWhileThePoolIsInactive) {
    ASSERT_FALSE(ClassPageThreadPool::isActive());
    exercisePoolVectors();
}

// A null block from the heap is reported the way std::allocator reports it.
TEST(PoolAllocator, RefusedHeapRequestThrowsBadAlloc) {
    volatile size_t huge = std::numeric_limits<size_t>::max() / 4;
    PoolAllocator<char> alloc;
    EXPECT_THROW(alloc.allocate(huge), std::bad_alloc);
}

using PoolAllocatorActive = ActivePoolTest;

TEST_F(PoolAllocatorActive, PoolVectorsWorkWhileThePoolIsActive) { exercisePoolVectors(); }

TEST_F(PoolAllocatorActive, NodeContainersRebindToTheirNodeType) {
    std::map<int, std::string, std::less<int>, PoolAllocator<std::pair<const int, std::string>>> map;
    std::list<int, PoolAllocator<int>> list;
    for (int i = 0; i < 2000; ++i) {
        map.emplace(i, std::to_string(i));
        list.push_front(i);
    }
    EXPECT_EQ(map.at(1234), "1234");
    EXPECT_EQ(list.front(), 1999);
    EXPECT_EQ(list.back(), 0);
}

// A vector returns its block with the count it requested, so the block lands
// in the list of its own class: 5 ints are 20 bytes, class 1 (32 bytes).
TEST_F(PoolAllocatorActive, ReleaseUsesTheAllocationCount) {
    const int* storage = nullptr;
    {
        PoolVector<int> v;
        v.reserve(5);
        storage = v.data();
    }
    EXPECT_EQ(ClassPageThreadPool::allocate(32), storage);
}
