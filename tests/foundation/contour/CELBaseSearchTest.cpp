/*
 * Tests three searches on a polyline: the nearest place to a query point, the crossings with a
 * line, and the crossing farthest from a reference line. Small contours pin exact results and edge
 * cases, while random walks are compared with slower reference searches. A result is a vertex
 * index and a fraction t towards the next vertex; at() turns it back into a point, so random
 * results are compared by distance. The generators have fixed seeds, so a failing trial can be
 * repeated by its number.
 */
#include "foundation/contour/CELBase.h"
#include "foundation/geometry/LineGeometry.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

using celtest::bruteNearest;
using celtest::dist;
using celtest::NearestOracle;
using celtest::segmentDistance;
using celtest::polyline;
using celtest::square;
using celtest::straight;

namespace {

// The default direction is +x, the same as the tangents that straight() sets.
CELPoint query(float x, float y, float dx = 1.0f, float dy = 0.0f) {
    CELPoint q(cv::Point2f(x, y));
    q.dir = cv::Point2f(dx, dy);
    return q;
}

// Brute-force oracle of the crossings: every segment whose ends lie strictly
// on both sides of the line, crossed where the signed distances interpolate.
std::vector<cv::Point2f> bruteCrossings(const CELBase& c, const Line& l) {
    std::vector<cv::Point2f> out;
    for (size_t i = 0; i + 1 < c.points.size(); ++i) {
        const cv::Point2f& a = c.points[i].pos;
        const cv::Point2f& b = c.points[i + 1].pos;
        // Dividing by the norm turns the line's value at a point into a signed distance, whatever
        // the scale of its coefficients.
        const double fa = (l.a * a.x + l.b * a.y + l.c) / l.norm;
        const double fb = (l.a * b.x + l.b * b.y + l.c) / l.norm;
        if (fa * fb < 0) {
            // The distances have opposite signs, so the divisor cannot be zero. With fa = 1 and fb
            // = -3 the crossing lies at t = 1 / 4.
            const double t = fa / (fa - fb);
            out.push_back(cv::Point2f(static_cast<float>(a.x + t * (b.x - a.x)), static_cast<float>(a.y + t * (b.y - a.y))));
        }
    }
    return out;
}

// Length of the segment a found crossing lies on (the longer of the two
// around a vertex it was snapped to).
double segmentAt(const CELBase& c, const CELIndex& found, const cv::Point2f& expected) {
    const int n = static_cast<int>(c.points.size());
    double longest = 0.0;
    // Segment i joins vertices i and i + 1, so the last one is n - 2. Starting one segment early
    // covers a crossing snapped forward to its end vertex, and the limits keep both ends of the
    // polyline in range.
    for (int i = std::max(0, found.index - 1); i <= std::min(n - 2, found.index); ++i) {
        if (segmentDistance(c.points[i].pos, c.points[i + 1].pos, expected) < 1e-3) {
            longest = std::max(longest, dist(c.points[i].pos, c.points[i + 1].pos));
        }
    }
    return longest;
}

}  // namespace

TEST(CELBaseNearest, RefinesOntoTheFollowingSegment) {
    CEL c = straight(11);
    c.calcLength();
    // The vertices lie at x = 0 to 10. Vertex 5 is the nearest, and the query projects 0.3 into
    // the unit segment after it.
    const CELIndex r = c.nearest(query(5.3f, 1.0f), 3.0f);
    EXPECT_EQ(r.index, 5);
    EXPECT_NEAR(r.t, 0.3f, 1e-5);
}

TEST(CELBaseNearest, FarQueryAndEmptyCacheAndDegenerateContours) {
    CEL c = straight(200, 1.5f);  // no cache yet: the search measures the polyline itself
    EXPECT_EQ(c.nearest(query(-40.0f, 0.0f), 10.0f), CELIndex(-1, -1.0f));
    EXPECT_EQ(c.maxSegment, 0.0f);  // and stores nothing
    // Vertices are 1.5 apart, so x = 150 is exactly vertex 100.
    const CELIndex r = c.nearest(query(150.0f, 2.0f), 10.0f);
    EXPECT_EQ(r, CELIndex(100, 0.0f));

    // One point, and a zero-length contour: the longest segment is 0.
    const CEL dot = polyline({{5, 5}});
    EXPECT_EQ(dot.nearest(query(5.5f, 5.0f), 2.0f), CELIndex(0, 0.0f));
    EXPECT_EQ(dot.nearest(query(500.0f, 5.0f), 2.0f), CELIndex(-1, -1.0f));
    const CEL stuck = polyline({{5, 5}, {5, 5}, {5, 5}});
    // The square of 1e30 does not fit a float, and the contour has no length to step by; the
    // search must still end and find nothing.
    EXPECT_EQ(stuck.nearest(query(1e30f, 5.0f), 2.0f), CELIndex(-1, -1.0f));
    EXPECT_EQ(stuck.nearest(query(5.0f, 6.0f), 2.0f).index, 0);
    EXPECT_EQ(CELBase().nearest(query(0, 0), 5.0f), CELIndex(-1, -1.0f));
}

TEST(CELBaseNearest, TangentTest) {
    CEL c = straight(11);  // tangents (1, 0)
    c.calcLength();
    // The third argument is the largest angle in radians between the tangents. These are at right
    // angles, about 1.57, which is over 0.5.
    EXPECT_EQ(c.nearest(query(5.0f, 1.0f, 0.0f, 1.0f), 3.0f, 0.5f), CELIndex(-1, -1.0f));
    // A limit of zero or less switches the tangent test off, so the same query is now accepted.
    EXPECT_TRUE(c.nearest(query(5.0f, 1.0f, 0.0f, 1.0f), 3.0f, 0.0f).isValid());
    EXPECT_TRUE(c.nearest(query(5.0f, 1.0f, 0.0f, 1.0f), 3.0f, -1.0f).isValid());
    EXPECT_TRUE(c.nearest(query(5.0f, 1.0f, 0.8f, 0.6f), 3.0f, 0.7f).isValid());  // 36.9 degrees < 40.1
}

TEST(CELBaseNearest, SegmentAfterTheClosingVertexIsSegmentZero) {
    CEL sq = square();
    sq.calcLength();
    // Only the last point's tangent passes, so the closing vertex is chosen as vertex 4.
    sq.points[0].dir = cv::Point2f(0, 1);
    sq.points[4].dir = cv::Point2f(1, 0);
    const CELPoint q = query(3.0f, -1.0f);
    const CELIndex r = sq.nearest(q, 5.0f, 0.5f);
    ASSERT_TRUE(r.isValid());
    // No segment starts at vertex 4, but it shares its place with vertex 0. The refinement
    // therefore moves onto the side from (0, 0) to (10, 0), where x = 3 gives t = 0.3.
    EXPECT_EQ(r.index, 0);
    EXPECT_NEAR(r.t, 0.3f, 1e-5);
    EXPECT_NEAR(dist(sq.at(r).pos, cv::Point2f(3, 0)), 0.0, 1e-5);
}

TEST(CELBaseNearest, MatchesBruteForceOnRandomPolylines) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(40.0f, 220.0f);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    for (int trial = 0; trial < 60; ++trial) {
        const CEL c = celtest::randomWalk(rng, 400, trial % 3 == 0 ? 6.0f : 1.5f, trial % 2 == 0);
        // One trial in four limits the angle; the others pass -1, which turns the test off.
        const float maxAngle = trial % 4 == 1 ? 0.6f : -1.0f;
        for (int k = 0; k < 30; ++k) {
            const float a = angle(rng);
            const CELPoint q = query(coord(rng), coord(rng), std::cos(a), std::sin(a));
            const float maxDist = 8.0f;
            const NearestOracle o = bruteNearest(c, q, maxAngle);
            const CELIndex r = c.nearest(q, maxDist, maxAngle);
            if (o.vertexDist <= maxDist) {
                ASSERT_TRUE(r.isValid()) << "trial " << trial;
                // Compares distances and not indices, because two places can be equally near.
                EXPECT_NEAR(dist(c.at(r).pos, q.pos), o.refinedDist, 1e-3) << "trial " << trial;
            } else if (o.vertexDist > maxDist + c.maxSegment) {
                EXPECT_EQ(r, CELIndex(-1, -1.0f)) << "trial " << trial;
            }
        }
    }
}

TEST(CELBaseIntersections, SnapsNearVerticesAndListsVerticesOnTheLineTwice) {
    CEL c = straight(11);
    c.calcLength();
    struct Case {
        double x;
        CELIndex expected;
    } cases[] = {{4.005, {4, 0.0f}}, {4.995, {5, 0.0f}}, {4.5, {4, 0.5f}}};
    // Line(1, 0, -x) is the vertical at x. On unit segments 4.005 and 4.995 lie 0.005 from a
    // vertex and snap to it, whereas 4.5 keeps its fraction.
    for (const Case& k : cases) {
        const PoolVector<CELIndex> r = c.intersections(Line(1.0, 0.0, -k.x));
        ASSERT_EQ(r.size(), 1u) << k.x;
        EXPECT_EQ(r[0].index, k.expected.index) << k.x;
        EXPECT_NEAR(r[0].t, k.expected.t, 1e-4) << k.x;
    }
    const PoolVector<CELIndex> onVertex = c.intersections(Line(1.0, 0.0, -6.0));
    // Vertex 6 ends one segment and starts the next, and each of them reports it.
    ASSERT_EQ(onVertex.size(), 2u);
    EXPECT_EQ(onVertex[0], CELIndex(6, 0.0f));
    EXPECT_EQ(onVertex[1], CELIndex(6, 0.0f));
}

TEST(CELBaseIntersections, InvalidAndDegenerateLinesCrossNothing) {
    CEL c = straight(11);
    c.calcLength();
    EXPECT_TRUE(c.intersections(OptionalLine()).empty());
    // Two equal points, or a zero direction, do not define a line.
    EXPECT_TRUE(c.intersections(lineThroughPoints({2, 2}, {2, 2})).empty());
    EXPECT_TRUE(c.intersections(lineThroughPointDir({2, 2}, {0, 0})).empty());
    EXPECT_TRUE(polyline({{1, 1}}).intersections(Line(1.0, 0.0, -1.0)).empty());
    // A segment lying on the line is reported at its start, never at a made-up place.
    const PoolVector<CELIndex> along = polyline({{0, 0}, {2, 0}, {2, 3}}).intersections(Line(0.0, 1.0, 0.0));
    ASSERT_FALSE(along.empty());
    EXPECT_EQ(along.front(), CELIndex(0, 0.0f));
}

// Unit lines, lines scaled up and down, and the non-unit perpendiculars that
// double-edge pairing uses: all must find every crossing the scan of all
// segments finds, at the same places.
TEST(CELBaseIntersections, MatchBruteForceForUnitAndNonUnitLines) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(60.0f, 200.0f);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    std::uniform_real_distribution<float> tiny(-0.01f, 0.01f);
    int checked = 0;
    for (int trial = 0; trial < 80; ++trial) {
        const CEL c = celtest::randomWalk(rng, 600, 1.5f, trial % 2 == 0, cv::Point2f(130, 130));
        for (int k = 0; k < 12; ++k) {
            const cv::Point2f p(coord(rng), coord(rng));
            const float a = angle(rng);
            const Line unit = lineThroughPointDir(p, cv::Point2f(std::cos(a), std::sin(a))).line;
            // The same line with its coefficients scaled; a search that took the raw value for a
            // distance would go wrong on the last two.
            std::vector<Line> lines = {unit, Line(unit.a * 25.0, unit.b * 25.0, unit.c * 25.0),
                                       Line(unit.a * 0.5, unit.b * 0.5, unit.c * 0.5)};
            // The perpendicular to a near-vertical line is near horizontal with a large norm.
            OptionalLine perp;
            const Line nearVertical(1.0, tiny(rng), -p.x);
            ASSERT_TRUE(perpendicularLine(nearVertical, cv::Point2d(p.x, p.y), perp));
            // The second coefficient is at most 0.01 in size and the norm grows with its inverse,
            // so it is about 100 or more.
            ASSERT_GT(perp.line.norm, 99.0);
            lines.push_back(perp.line);
            for (const Line& l : lines) {
                const std::vector<cv::Point2f> expected = bruteCrossings(c, l);
                const PoolVector<CELIndex> found = c.intersections(l);
                // Fatal, since the loop below pairs the two lists by index. Both run in polyline
                // order.
                ASSERT_EQ(found.size(), expected.size()) << "trial " << trial << " norm " << l.norm;
                for (size_t i = 0; i < found.size(); ++i) {
                    // Snapping moves a crossing by up to 1 % of its segment.
                    EXPECT_NEAR(dist(c.at(found[i]).pos, expected[i]), 0.0, 0.011 * segmentAt(c, found[i], expected[i]) + 0.002)
                        << "trial " << trial << " crossing " << i << " of a line of norm " << l.norm;
                }
                checked += static_cast<int>(found.size());
            }
        }
    }
    // Guards against a test that passes because hardly any line met a contour.
    EXPECT_GT(checked, 1000);
}

TEST(CELBaseFarthestCrossing, FarthestFromTheReference) {
    CEL sq = square();
    sq.calcLength();
    const OptionalLine cut = Line(1.0, 0.0, -5.0);  // x = 5 crosses (5, 0) and (5, 10)
    // The reference is y = 1, so (5, 0) is 1 away and (5, 10) is 9 away: the crossing on side 2
    // wins. With y = 9 below, the distances swap and side 0 wins.
    EXPECT_EQ(sq.farthestCrossing(cut, Line(0.0, 1.0, -1.0)), CELIndex(2, 0.5f));
    EXPECT_EQ(sq.farthestCrossing(cut, Line(0.0, 1.0, -9.0)), CELIndex(0, 0.5f));
    // An invalid reference measures -1 everywhere: the first crossing stays.
    EXPECT_EQ(sq.farthestCrossing(cut, OptionalLine()), CELIndex(0, 0.5f));
    // The line x = 50 misses the square. The result then has t = 0, unlike nearest(), which
    // reports a miss with t = -1.
    EXPECT_EQ(sq.farthestCrossing(Line(1.0, 0.0, -50.0), Line(0.0, 1.0, -1.0)), CELIndex(-1, 0.0f));
}
