#include "foundation/contour/CELBase.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

using celtest::polyline;
using celtest::square;
using celtest::straight;

namespace {

const char kAtError[] = "CELBase::at something error\n";

// Runs f and returns what it printed on standard output.
template <class F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

void expectPoint(const cv::Point2f& p, float x, float y, float tol = 1e-5f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

TEST(CELBaseAt, ReadsVerticesInterpolatesAndReportsBadPositions) {
    CEL c = straight(4, 2.0f);
    c.points[1].dir = cv::Point2f(0.0f, 1.0f);

    CELPoint p;
    EXPECT_EQ(printed([&] { p = c.at({1, 0.0f}); }), "");
    expectPoint(p.pos, 2, 0);
    expectPoint(p.dir, 0, 1);  // the stored direction

    p = c.at({1, 0.25f});
    expectPoint(p.pos, 2.5f, 0);
    expectPoint(p.dir, 0.25f, 0.75f);  // interpolated, not renormalised

    EXPECT_EQ(printed([&] { p = c.at({3, 0.5f}); }), "");  // past the last vertex: the last point
    expectPoint(p.pos, 6, 0);

    for (const CELIndex& bad : {CELIndex(4, 0.0f), CELIndex(-1, 0.0f), CELIndex(0, std::nanf(""))}) {
        EXPECT_EQ(printed([&] { p = c.at(bad); }), kAtError);
        expectPoint(p.pos, -1, -1);
        expectPoint(p.dir, 0, 0);
    }
}

TEST(CELBaseAt, EmptyPolylineIsNeverRead) {
    const CELBase empty;
    CELPoint p;
    EXPECT_EQ(printed([&] { p = empty.at({0, 0.0f}); }), kAtError);
    expectPoint(p.pos, -1, -1);
    EXPECT_EQ(printed([&] { p = empty.at({0, 0.5f}); }), kAtError);
}

TEST(CELBaseNeighbours, NextAndPreviousOnOpenAndClosed) {
    const CEL closed = square();
    CEL open = square();
    open.points.pop_back();  // the four distinct corners
    struct Case {
        const CEL* c;
        CELIndex p;
        CELIndex next;
        CELIndex previous;
    } cases[] = {
        {&closed, {4, 0.0f}, {1, 0.0f}, {3, 0.0f}}, {&closed, {0, 0.0f}, {1, 0.0f}, {3, 0.0f}},
        {&open, {3, 0.0f}, {-1, 0.0f}, {2, 0.0f}},  {&open, {0, 0.0f}, {1, 0.0f}, {-1, 0.0f}},
        {&closed, {3, 0.4f}, {4, 0.0f}, {3, 0.0f}}, {&open, {1, 0.4f}, {2, 0.0f}, {1, 0.0f}},
        {&open, {-1, 0.0f}, {-1, -1.0f}, {-1, 0.0f}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.c->next(k.p), k.next) << k.p.index << " " << k.p.t;
        EXPECT_EQ(k.c->previous(k.p), k.previous) << k.p.index << " " << k.p.t;
    }
    const CEL single = polyline({{1, 1}});
    EXPECT_EQ(single.next({0, 0.0f}), CELIndex(-1, 0.0f));
    EXPECT_EQ(single.previous({0, 0.0f}), CELIndex(-1, 0.0f));
}

TEST(CELBaseClosed, FirstEqualsLastExactly) {
    CEL open = square();
    open.points.pop_back();
    CEL nearlyClosed = square();
    nearlyClosed.points.back().pos.x = 1e-6f;
    EXPECT_TRUE(square().isClosed());
    EXPECT_FALSE(open.isClosed());
    EXPECT_FALSE(nearlyClosed.isClosed());
    EXPECT_FALSE(polyline({{2, 2}}).isClosed());
    EXPECT_TRUE(polyline({{2, 2}, {2, 2}}).isClosed());
}

TEST(CELBaseLength, SumAndLongestSegment) {
    CEL c = polyline({{0, 0}, {3, 4}, {3, 5}, {3, 5}});
    c.calcLength();
    EXPECT_FLOAT_EQ(c.length, 6.0f);
    EXPECT_FLOAT_EQ(c.maxSegment, 5.0f);
    CEL one = polyline({{1, 1}});
    one.length = 7.0f;
    one.calcLength();
    EXPECT_EQ(one.length, 0.0f);
    EXPECT_EQ(one.maxSegment, 0.0f);
}

TEST(CELBaseDirections, OpenClosedAndDegenerate) {
    CEL line = straight(5, 2.0f);
    for (CELPoint& p : line.points) p.dir = cv::Point2f(0, 0);
    line.calcDirections();
    for (const CELPoint& p : line.points) expectPoint(p.dir, 1, 0);

    CEL sq = square();
    sq.calcDirections();
    // At P0 the neighbours are pulled in to one pixel: (0, 1) before, (1, 0) after.
    expectPoint(sq.points[0].dir, 0.70710678f, -0.70710678f);
    expectPoint(sq.points[4].dir, 0.70710678f, -0.70710678f);
    expectPoint(sq.points[1].dir, 0.70710678f, 0.70710678f);

    // Segments of at most one pixel are used as they are.
    CEL bend = polyline({{0, 0}, {0.5f, 0}, {0.5f, 0.5f}});
    bend.calcDirections();
    expectPoint(bend.points[1].dir, 0.70710678f, 0.70710678f);

    // Two coincident points form a closed polyline, which is left alone.
    CEL twoSame = polyline({{3, 3}, {3, 3}});
    twoSame.calcDirections();
    expectPoint(twoSame.points[0].dir, 0, 0);

    CEL two = polyline({{0, 0}, {0, 4}});
    two.calcDirections();
    expectPoint(two.points[0].dir, 0, 1);
    expectPoint(two.points[1].dir, 0, 1);

    // A zero-length end segment gives the end a zero direction.
    CEL stutter = polyline({{0, 0}, {2, 0}, {2, 0}});
    stutter.calcDirections();
    expectPoint(stutter.points[2].dir, 0, 0);
    expectPoint(stutter.points[0].dir, 1, 0);
}

TEST(CELBaseSmooth, ChordCorrectionAndShortPolylines) {
    CEL six = polyline({{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}});
    const CEL sixBefore = six;
    six.smooth();
    for (size_t i = 0; i < six.points.size(); ++i) EXPECT_EQ(six.points[i].pos, sixBefore.points[i].pos);

    // Only point 3 lies off its chord (0,0)-(6,0); it moves 3/8 of its distance of 1.
    CEL seven = polyline({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}});
    for (CELPoint& p : seven.points) p.dir = cv::Point2f(1, 0);
    seven.smooth();
    const float expectedY[7] = {0, 0, 0, 0.625f, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        expectPoint(seven.points[i].pos, static_cast<float>(i), expectedY[i]);
        expectPoint(seven.points[i].dir, 0, 0);
    }

    // On a closed polyline the closing vertex gets one window and stays shared.
    CEL ring = celtest::fineSquare(3, 9.0f);
    ring.smooth();
    ASSERT_TRUE(ring.isClosed());
    // Corner (0, 0) between (0, 9) and (9, 0): 3/8 of the way to the chord's foot (4.5, 4.5).
    expectPoint(ring.points[0].pos, 1.6875f, 1.6875f, 1e-4f);
}

TEST(CELBaseToNormal, ResamplesAndRemapsKeys) {
    struct KeyCase {
        CELIndex before;
        CELIndex after;
    };
    struct Case {
        CEL c;
        std::vector<cv::Point2f> samples;
        std::vector<KeyCase> keys;
    } cases[] = {
        // Shorter last step of 1.0.
        {polyline({{0, 0}, {4, 0}}),
         {{0, 0}, {1.5f, 0}, {3, 0}, {4, 0}},
         {{{0, 0.5f}, {1, 0.33333f}}, {{0, 0.9f}, {2, 0.6f}}, {{1, 0.0f}, {3, 0.0f}}, {{0, 0.0f}, {0, 0.0f}}}},
        // Rest 0: the sample at 3.0 becomes the input's end.
        {polyline({{0, 0}, {3, 0}}), {{0, 0}, {1.5f, 0}, {3, 0}}, {{{0, 0.99f}, {1, 0.98f}}}},
        // A rest under 0.001 counts as none.
        {polyline({{0, 0}, {3.0005f, 0}}), {{0, 0}, {1.5f, 0}, {3.0005f, 0}}, {}},
        // Inner vertices are not kept; the key at arc 1.5 lands on sample 1.
        {polyline({{0, 0}, {1, 0}, {1, 2}}), {{0, 0}, {1, 0.5f}, {1, 2}}, {{{1, 0.25f}, {1, 0.0f}}}},
        // Missing positions stay missing; {n - 1, t} is the last vertex.
        {polyline({{0, 0}, {4, 0}}),
         {{0, 0}, {1.5f, 0}, {3, 0}, {4, 0}},
         {{{-1, 0.0f}, {-1, 0.0f}}, {{-1, -1.0f}, {-1, -1.0f}}, {{1, 0.5f}, {3, 0.0f}}}},
    };
    for (Case& k : cases) {
        PoolVector<CELIndex> keys;
        for (const KeyCase& kc : k.keys) keys.push_back(kc.before);
        k.c.toNormal(keys);
        ASSERT_EQ(k.c.points.size(), k.samples.size());
        for (size_t i = 0; i < k.samples.size(); ++i) expectPoint(k.c.points[i].pos, k.samples[i].x, k.samples[i].y);
        for (size_t i = 0; i < k.keys.size(); ++i) {
            EXPECT_EQ(keys[i].index, k.keys[i].after.index) << "key " << i;
            EXPECT_NEAR(keys[i].t, k.keys[i].after.t, 1e-4) << "key " << i;
        }
    }
}

TEST(CELBaseToNormal, KeyOffThePolylineIsReportedAndPinned) {
    CEL c = polyline({{0, 0}, {4, 0}});
    PoolVector<CELIndex> keys{CELIndex(5, 0.0f)};
    EXPECT_EQ(printed([&] { c.toNormal(keys); }), "toNormal error 5\n");
    EXPECT_EQ(keys[0], CELIndex(3, 0.0f));

    CEL one = polyline({{1, 1}});
    PoolVector<CELIndex> untouched{CELIndex(0, 0.5f)};
    one.toNormal(untouched);
    EXPECT_EQ(untouched[0], CELIndex(0, 0.5f));
    EXPECT_EQ(one.points.size(), 1u);
}

// Resampling puts sample k at arc length 1.5 k of the input, so a remapped
// key {k, t} must sit at arc 1.5 k + t * step, the arc length its old
// position had on the input (step 1.5, or the shorter last step).
TEST(CELBaseToNormal, RandomKeysKeepTheirArcLength) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 60; ++trial) {
        CEL c = celtest::randomWalk(rng, 30, 4.0f, trial % 2 == 1);
        const int n = static_cast<int>(c.points.size());
        std::uniform_int_distribution<int> vertex(0, n - 2);
        std::uniform_real_distribution<float> frac(0.0f, 1.0f);
        PoolVector<CELIndex> keys;
        for (int k = 0; k < 20; ++k) keys.push_back(CELIndex(vertex(rng), frac(rng)));
        keys.push_back(CELIndex(n - 1, 0.0f));
        std::vector<double> arcs;
        for (const CELIndex& key : keys) {
            double arc = 0.0;
            for (int i = 0; i < key.index; ++i) arc += celtest::dist(c.points[i].pos, c.points[i + 1].pos);
            if (key.index + 1 < n) arc += key.t * celtest::dist(c.points[key.index].pos, c.points[key.index + 1].pos);
            arcs.push_back(arc);
        }
        c.toNormal(keys);
        const int count = static_cast<int>(c.points.size());
        const double total = arcs.back();
        const double lastStep = total - 1.5 * (count - 2);
        for (size_t k = 0; k < keys.size(); ++k) {
            const CELIndex& key = keys[k];
            ASSERT_TRUE(key.index >= 0 && key.index < count) << "trial " << trial << " key " << k;
            ASSERT_TRUE(key.t >= 0.0f && key.t < 1.0f) << "trial " << trial << " key " << k;
            const double step = key.index == count - 2 ? lastStep : 1.5;
            const double arc = key.index == count - 1 ? total : 1.5 * key.index + key.t * step;
            EXPECT_NEAR(arc, arcs[k], 2e-3) << "trial " << trial << " key " << k;
        }
    }
}

TEST(CELBaseSubdivide, EqualStepsKeepVertices) {
    CEL c = polyline({{0, 0}, {3, 0}, {3, 1.5f}, {4.6f, 1.5f}, {4.6f, 1.5f}});
    c.points[0].dir = cv::Point2f(1, 0);
    c.subdivide();
    const std::vector<cv::Point2f> expected = {{0, 0}, {1.5f, 0}, {3, 0}, {3, 1.5f}, {3.8f, 1.5f}, {4.6f, 1.5f},
                                               {4.6f, 1.5f}};
    ASSERT_EQ(c.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) expectPoint(c.points[i].pos, expected[i].x, expected[i].y);
    expectPoint(c.points[0].dir, 1, 0);  // only point 0 keeps its direction
}

// Segments whose step count does not fit an int (or is not a number) keep
// just their end vertex instead of overflowing the count.
TEST(CELBaseSubdivide, HugeAndNonFiniteSegmentsGetNoInnerPoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const cv::Point2f& far : {cv::Point2f(4.0e9f, 0), cv::Point2f(1.0e30f, 0), cv::Point2f(nan, 0)}) {
        CEL c = polyline({{0, 0}, far, {far.x, 3}});
        c.subdivide();
        ASSERT_EQ(c.points.size(), 3u + (std::isfinite(far.x) ? 1u : 0u)) << far.x;
        EXPECT_EQ(c.points[0].pos, cv::Point2f(0, 0));
    }
}

TEST(CELBaseOffset, MovesAlongTheNormal) {
    CEL c = polyline({{5, 5}, {1, 1}});
    c.points[0].dir = cv::Point2f(1, 0);
    c.points[1].dir = cv::Point2f(0, 1);
    c.offset(2.0f);
    expectPoint(c.points[0].pos, 5, 3);
    expectPoint(c.points[1].pos, 3, 1);
}
