#include "foundation/contour/CELBase.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <random>

using celtest::polyline;
using celtest::square;
using celtest::straight;

TEST(CELBasePathLength, ForwardAroundAndWithinOneSegment) {
    const CEL line = straight(5);  // (0, 0) .. (4, 0)
    const CEL sq = square();
    struct Case {
        const CEL* c;
        CELIndex from;
        CELIndex to;
        float length;
    } cases[] = {
        {&line, {0, 0.5f}, {3, 0.25f}, 2.75f},
        {&line, {1, 0.2f}, {1, 0.7f}, 0.5f},
        {&line, {2, 0.0f}, {2, 0.0f}, 0.0f},
        {&sq, {3, 0.5f}, {1, 0.0f}, 15.0f},  // through the closing vertex
        {&sq, {2, 0.0f}, {0, 0.0f}, 20.0f},  // vertex 0 is reached as the last vertex
        {&sq, {4, 0.0f}, {2, 0.5f}, 25.0f},
        {&sq, {4, 0.5f}, {1, 0.0f}, 10.0f},  // {n - 1, t} is the last vertex
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(k.c->pathLength(k.from, k.to), k.length, 1e-4) << k.from.index << " " << k.from.t;
    }
}

TEST(CELBasePathLength, BadPositionsEnd) {
    const CEL line = straight(5);
    EXPECT_EQ(line.pathLength({-1, 0.0f}, {2, 0.0f}), -1.0f);
    EXPECT_EQ(line.pathLength({0, 0.0f}, {-1, 0.0f}), -1.0f);
    EXPECT_EQ(line.pathLength({0, 0.0f}, {9, 0.0f}), -1.0f);
    // On an open polyline a `to` before `from` gives the length up to the end.
    EXPECT_NEAR(line.pathLength({3, 0.0f}, {1, 0.0f}), 1.0f, 1e-6);
    EXPECT_EQ(polyline({{1, 1}}).pathLength({0, 0.0f}, {0, 0.0f}), 0.0f);
    EXPECT_EQ(CELBase().pathLength({0, 0.0f}, {0, 0.0f}), -1.0f);
}

TEST(CELBaseWalk, AdvanceAndRetreatOnOpenAndClosedPolylines) {
    const CEL twoTwo = straight(3, 2.0f);  // segments of length 2 and 2
    const CEL unit = straight(4);
    const CEL sq = square();
    enum Way { Ahead, Back };
    struct Case {
        const CEL* c;
        Way way;
        CELIndex p;
        float d;
        CELIndex expected;
    } cases[] = {
        {&twoTwo, Ahead, {0, 0.0f}, 2.5f, {1, 0.25f}},
        {&twoTwo, Ahead, {0, 0.0f}, 2.0f, {0, 1.0f}},  // reaching a vertex exactly
        {&twoTwo, Ahead, {0, 0.25f}, 1.0f, {0, 0.75f}},
        {&twoTwo, Ahead, {0, 0.5f}, 2.0f, {1, 0.5f}},
        {&twoTwo, Ahead, {0, 0.0f}, 9.0f, {2, 0.0f}},  // stops at the end of an open polyline
        {&twoTwo, Ahead, {2, 0.5f}, 1.0f, {2, 0.0f}},  // {n - 1, t} is the last vertex
        {&sq, Ahead, {3, 0.5f}, 10.0f, {0, 0.5f}},      // wraps to the start
        {&sq, Ahead, {4, 0.5f}, 5.0f, {0, 0.5f}},       // {n - 1, t} on a closed polyline is vertex 0
        {&sq, Ahead, {1, 0.0f}, 95.0f, {2, 0.5f}},      // more than two laps
        {&twoTwo, Ahead, {-1, 0.0f}, 1.0f, {-1, -1.0f}},
        {&twoTwo, Ahead, {3, 0.0f}, 1.0f, {-1, -1.0f}},  // past the end
        {&unit, Back, {1, 0.5f}, 0.5f, {1, 0.0f}},
        {&unit, Back, {1, 0.5f}, 0.25f, {1, 0.25f}},
        {&unit, Back, {2, 0.0f}, 1.5f, {0, 0.5f}},
        {&unit, Back, {1, 0.5f}, 9.0f, {0, 0.0f}},  // stops at the start of an open polyline
        {&unit, Back, {3, 0.5f}, 0.5f, {2, 0.5f}},  // {n - 1, t} is the last vertex
        {&sq, Back, {0, 0.5f}, 10.0f, {3, 0.5f}},   // wraps to the end
        {&sq, Back, {4, 0.5f}, 5.0f, {3, 0.5f}},
        {&sq, Back, {2, 0.0f}, 85.0f, {1, 0.5f}},  // more than two laps
        {&unit, Back, {-1, 0.0f}, 1.0f, {-1, -1.0f}},
        {&unit, Back, {7, 0.0f}, 1.0f, {-1, -1.0f}},
    };
    for (const Case& k : cases) {
        const CELIndex r = k.way == Ahead ? k.c->advance(k.p, k.d) : k.c->retreat(k.p, k.d);
        SCOPED_TRACE(testing::Message() << (k.way == Ahead ? "advance " : "retreat ") << k.p.index << " " << k.p.t
                                        << " by " << k.d);
        EXPECT_EQ(r.index, k.expected.index);
        EXPECT_NEAR(r.t, k.expected.t, 1e-4);
    }
    const CEL single = polyline({{1, 1}});
    EXPECT_EQ(single.advance({0, 0.5f}, 3.0f), CELIndex(0, 0.5f));
    EXPECT_EQ(single.retreat({0, 0.5f}, 3.0f), CELIndex(0, 0.5f));
}

TEST(CELBaseAdvance, WalksEndOnDegenerateClosedPolylines) {
    // Closed, every point the same place: total length 0.
    const CEL dot = polyline({{3, 4}, {3, 4}, {3, 4}, {3, 4}});
    for (const CELIndex& p : {CELIndex(0, 0.0f), CELIndex(1, 0.5f), CELIndex(3, 0.0f)}) {
        const CELIndex a = dot.advance(p, 5.0f);
        const CELIndex r = dot.retreat(p, 5.0f);
        ASSERT_TRUE(a.isValid());
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(dot.at(a).pos, cv::Point2f(3, 4));
        EXPECT_EQ(dot.at(r).pos, cv::Point2f(3, 4));
    }
    // A distance so long that subtracting a segment does not change it in float.
    const CEL sq = square();
    const CELIndex far = sq.advance({0, 0.0f}, 1.0e10f);
    ASSERT_TRUE(far.isValid());
    EXPECT_NEAR(celtest::dist(sq.at(far).pos, cv::Point2f(0, 0)), 0.0, 1e-3);
    const CELIndex back = sq.retreat({0, 0.0f}, 1.0e10f);
    ASSERT_TRUE(back.isValid());
    EXPECT_NEAR(celtest::dist(sq.at(back).pos, cv::Point2f(0, 0)), 0.0, 1e-3);
}

// On random polylines a walk of d covers a path of length d, and walking back
// returns to the start.
TEST(CELBaseAdvance, AgreesWithPathLengthOnRandomPolylines) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        const bool closed = trial % 2 == 1;
        const CEL c = celtest::randomWalk(rng, 60, 3.0f, closed);
        const int n = static_cast<int>(c.points.size());
        std::uniform_int_distribution<int> vertex(0, n - 2);
        std::uniform_real_distribution<float> frac(0.0f, 0.999f);
        std::uniform_real_distribution<float> share(0.0f, 0.9f);
        for (int k = 0; k < 20; ++k) {
            const CELIndex p(vertex(rng), frac(rng));
            // Short of a lap, so that q never lands behind p on p's own segment.
            const float room = closed ? c.length - c.maxSegment : c.length - c.pathLength({0, 0.0f}, p);
            const float d = share(rng) * room;
            const CELIndex q = c.advance(p, d);
            ASSERT_TRUE(q.isValid());
            EXPECT_NEAR(c.pathLength(p, q), d, 2e-3 * (1 + d)) << "trial " << trial;
            const CELIndex back = c.retreat(q, d);
            EXPECT_NEAR(celtest::dist(c.at(back).pos, c.at(p).pos), 0.0, 2e-3 * (1 + d)) << "trial " << trial;
        }
    }
}

// Callers compare walked positions with ==, so a walk of 0 must hand the
// position back bit for bit (l * t / l rounds differently for about one
// fraction in eight).
TEST(CELBaseWalk, ZeroDistanceKeepsThePositionExactly) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 20; ++trial) {
        const CEL c = celtest::randomWalk(rng, 30, 2.7f, trial % 2 == 1);
        const int n = static_cast<int>(c.points.size());
        std::uniform_int_distribution<int> vertex(0, n - 2);
        std::uniform_real_distribution<float> frac(0.0f, 1.0f);
        for (int k = 0; k < 50; ++k) {
            const CELIndex p(vertex(rng), frac(rng));
            EXPECT_EQ(c.advance(p, 0.0f), p) << p.index << " " << p.t;
            EXPECT_EQ(c.retreat(p, 0.0f), p) << p.index << " " << p.t;
        }
    }
}
