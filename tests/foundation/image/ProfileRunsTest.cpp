#include "foundation/image/ProfileRuns.h"
#include "foundation/geometry/WeightedCenter.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

PoolVector<float> profile(std::initializer_list<float> v) { return PoolVector<float>(v); }
PoolVector<uchar> bytes(std::initializer_list<uchar> v) { return PoolVector<uchar>(v); }

std::vector<int> flat(const PoolVector<PoolVector<int>>& runs) {
    std::vector<int> out;
    for (const auto& r : runs) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Independent reading of hysteresis: an entry is set when it reaches high, or
// when it reaches low and its stretch of entries reaching low holds one that
// reaches high.
PoolVector<uchar> hysteresisOracle(const PoolVector<float>& v, float high, float low) {
    const size_t n = v.size();
    PoolVector<uchar> out(n, 0);
    size_t i = 0;
    while (i < n) {
        if (!(low <= v[i])) {
            if (high <= v[i]) out[i] = 1;
            ++i;
            continue;
        }
        size_t j = i;
        bool strong = false;
        for (; j < n && low <= v[j]; ++j) {
            if (high <= v[j]) strong = true;
        }
        for (size_t k = i; k < j; ++k) out[k] = strong ? 1 : (high <= v[k] ? 1 : 0);
        i = j;
    }
    return out;
}

}  // namespace

TEST(Hysteresis, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PoolVector<float> values;
        float high, low;
        PoolVector<uchar> mask;
    } cases[] = {
        {profile({0.2f, 0.6f, 1.2f, 0.4f, 0.1f}), 1.0f, 0.5f, bytes({0, 1, 1, 0, 0})},  // worked example
        {profile({}), 1.0f, 0.5f, bytes({})},
        {profile({0.7f}), 1.0f, 0.5f, bytes({0})},            // one value: high threshold only
        {profile({1.0f}), 1.0f, 0.5f, bytes({1})},
        {profile({0.6f, 1.5f}), 1.0f, 0.5f, bytes({1, 1})},   // n = 2, grown from the end
        {profile({1.5f, 0.6f}), 1.0f, 0.5f, bytes({1, 1})},   // n = 2, grown from the start
        {profile({1.5f, 0.4f}), 1.0f, 0.5f, bytes({1, 0})},
        {profile({2.f, 3.f, 4.f}), 1.0f, 0.5f, bytes({1, 1, 1})},  // all high
        {profile({0.6f, 0.7f, 0.8f}), 1.0f, 0.5f, bytes({0, 0, 0})},  // low only, no seed
        {profile({0.6f, 0.7f, 0.6f, 0.9f, 1.1f, 0.2f, 0.8f}), 1.0f, 0.5f, bytes({1, 1, 1, 1, 1, 0, 0})},
        {profile({nan, 1.2f, nan, 0.6f}), 1.0f, 0.5f, bytes({0, 1, 0, 0})},  // NaN never passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.values.size());
        PoolVector<uchar> mask(3, 9);
        hysteresisThreshold(c.values, c.high, c.low, mask);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(Hysteresis, RandomProfilesMatchOracle) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(0.f, 2.f);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 300; ++round) {
        PoolVector<float> v(length(rng));
        for (float& x : v) x = value(rng);
        PoolVector<uchar> mask;
        hysteresisThreshold(v, 1.6f, 0.8f, mask);
        ASSERT_EQ(mask, hysteresisOracle(v, 1.6f, 0.8f)) << "round " << round;
    }
}

TEST(MaskRuns, Table) {
    struct Case {
        PoolVector<uchar> mask;
        std::vector<int> runs;  // begin, end pairs
    } cases[] = {
        {bytes({0, 1, 1, 0, 0, 1}), {0, 3, 4, 5}},  // worked example
        {bytes({1, 1, 1}), {0, 2}},
        {bytes({0, 0, 0}), {}},
        {bytes({}), {}},
        {bytes({1}), {0, 0}},
        {bytes({0}), {}},
        {bytes({0, 1}), {0, 1}},
        {bytes({1, 0, 1}), {0, 1, 1, 2}},           // widened runs overlap
        {bytes({0, 0, 1, 0, 0}), {1, 3}},
        // Entries other than 1 count as set (masks from other producers).
        {bytes({0, 255, 2, 0, 0}), {0, 3}},
        {bytes({2, 0, 0, 7}), {0, 1, 2, 3}},
        {bytes({1, 2, 1}), {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask size " << c.mask.size());
        PoolVector<PoolVector<int>> runs(2, PoolVector<int>{9, 9});
        maskToRuns(c.mask, runs);
        for (const auto& r : runs) EXPECT_EQ(r.size(), 2u);
        EXPECT_EQ(flat(runs), c.runs);
    }
}

TEST(WeightedCenter, ZeroWeightsStopWithCentreUnchanged) {
    const PoolVector<cv::Point2f> pts{{0.f, 0.f}, {3.f, 4.f}, {10.f, 0.f}};
    const PoolVector<float> w{0.f, 0.f, 0.f};
    cv::Point2f c(0.f, 0.f);
    const PoolVector<uchar> sel = weightedCenter(pts, w, c, 5.f);
    EXPECT_EQ(c, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(sel, bytes({1, 1, 0}));  // (3, 4) lies exactly on the radius: inside
}

TEST(WeightedCenter, ConvergesToWeightedMeanOfCluster) {
    // A cluster around (10, 10) with weights 1 and 3 and a far point.
    const PoolVector<cv::Point2f> pts{{9.f, 10.f}, {11.f, 10.f}, {10.f, 12.f}, {40.f, 40.f}};
    const PoolVector<float> w{1.f, 3.f, 2.f, 5.f};
    cv::Point2f c(8.f, 9.f);
    const PoolVector<uchar> sel = weightedCenter(pts, w, c, 4.f);
    // (9 + 33 + 20) / 6 and (10 + 30 + 24) / 6.
    EXPECT_NEAR(c.x, 62.f / 6.f, 1e-5);
    EXPECT_NEAR(c.y, 64.f / 6.f, 1e-5);
    EXPECT_EQ(sel, bytes({1, 1, 1, 0}));
}

TEST(WeightedCenter, AlternatingCentreEndsAfterBoundedPasses) {
    // With a negative weight the centre alternates between 0 and -1 forever:
    // at 0 both points are selected (mean -1), at -1 only the first (mean 0).
    const PoolVector<cv::Point2f> pts{{0.f, 0.f}, {1.f, 0.f}};
    const PoolVector<float> w{2.f, -1.f};
    cv::Point2f c(0.f, 0.f);
    const PoolVector<uchar> sel = weightedCenter(pts, w, c, 1.f);
    ASSERT_TRUE(c == cv::Point2f(0.f, 0.f) || c == cv::Point2f(-1.f, 0.f));
    // The flags are those of the pass that produced the returned centre.
    EXPECT_EQ(sel, c.x == 0.f ? bytes({1, 0}) : bytes({1, 1}));
}

TEST(WeightedCenter, MismatchedWeightsSelectNothing) {
    const PoolVector<cv::Point2f> pts{{0.f, 0.f}, {1.f, 0.f}};
    const PoolVector<float> w{1.f};
    cv::Point2f c(0.5f, 0.f);
    EXPECT_EQ(weightedCenter(pts, w, c, 5.f), bytes({0, 0}));
    EXPECT_EQ(c, cv::Point2f(0.5f, 0.f));
    EXPECT_TRUE(weightedCenter({}, {}, c, 5.f).empty());
}
