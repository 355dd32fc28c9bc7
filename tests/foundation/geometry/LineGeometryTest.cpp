/*
 * Fixes the behaviour of lines stored as a x + b y + c = 0 with a cached norm, and of the optional
 * wrapper that marks whether a line exists. Builders make such lines from points, directions or
 * fits, and the intersection, angle and distance functions consume them. Along a line the
 * direction is (-b, a), so the sign of the coefficients matters and is checked with them. Failed
 * calls are mostly tested with preset outputs, which must come back unchanged. Several tests chain
 * functions, for instance a perpendicular followed by an intersection.
 */
#include "foundation/geometry/LineGeometry.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Residual of a point against a line, normalised.
double residual(const Line& l, double x, double y) { return std::abs(l.a * x + l.b * y + l.c) / l.norm; }

}  // namespace

TEST(Line, ConstructionKeepsCoefficientsAndCachesNorm) {
    // A default line has a zero normal and so describes no line at all; its norm of 0 makes that
    // visible.
    const Line zero;
    EXPECT_EQ(zero.a, 0.0);
    EXPECT_EQ(zero.b, 0.0);
    EXPECT_EQ(zero.c, 0.0);
    EXPECT_EQ(zero.norm, 0.0);
    // Coefficients are kept as given, not scaled to a unit normal. The norm is sqrt(9 + 16) = 5,
    // so the origin lies |-10| / 5 = 2 away, and (2, 1) lies on the line since 6 + 4 - 10 = 0.
    const Line l(3.0, 4.0, -10.0);
    EXPECT_EQ(l.a, 3.0);
    EXPECT_EQ(l.b, 4.0);
    EXPECT_EQ(l.c, -10.0);
    EXPECT_EQ(l.norm, 5.0);
    EXPECT_DOUBLE_EQ(l.distance(0.0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(l.distance(2.0, 1.0), 0.0);
}

TEST(Line, SolveTable) {
    // Mode says which coordinate v is: 0 for x, 1 for y. On x + y - 7 = 0 with x = 3 this leaves y
    // = 4. When the unknown has coefficient 0 it is free: it comes back as 0, provided that v
    // itself fits the line within 1e-5, and v is returned as given.
    struct Case {
        Line line;
        double v;
        int mode;
        bool ok;
        double x, y;  // expected when ok
    } cases[] = {
        {Line(1, 1, -7), 3.0, 0, true, 3.0, 4.0},              // x given
        {Line(1, 1, -7), 3.0, 1, true, 4.0, 3.0},              // y given
        {Line(0, 1, -5), 5.0, 1, true, 0.0, 5.0},              // horizontal, y on the line
        {Line(0, 1, -5), 5.000001, 1, true, 0.0, 5.000001},    // within 1e-5 of the line
        {Line(0, 1, -5), 5.1, 1, false, 0, 0},                 // horizontal, y off the line
        {Line(1, 0, -3), 3.0, 0, true, 3.0, 0.0},              // vertical, x on the line
        {Line(1, 0, -3), 2.0, 0, false, 0, 0},                 // vertical, x off the line
        {Line(1, 1, -7), 3.0, 2, false, 0, 0},                 // mode 2 refused
        {Line(1, 1, -7), 3.0, 3, false, 0, 0},                 // unknown modes fail too
        {Line(1, 1, -7), 3.0, -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line (" << c.line.a << ", " << c.line.b << ", " << c.line.c
                                        << ") v " << c.v << " mode " << c.mode);
        // The value -99 is no result of the table, so finding it again after a refusal proves that
        // solve wrote to neither output.
        double x = -99.0, y = -99.0;
        ASSERT_EQ(c.line.solve(x, y, c.v, c.mode), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        } else {
            EXPECT_EQ(x, -99.0);
            EXPECT_EQ(y, -99.0);
        }
        // The optional wrapper forwards without looking at its flag.
        OptionalLine invalid;
        // Writing the member directly fills in the coefficients without marking the object valid,
        // as building it from a Line would.
        invalid.line = c.line;
        double x2 = -99.0, y2 = -99.0;
        // Success here depends on the line alone, so a caller who cares about validity must ask
        // isValid() first.
        EXPECT_EQ(invalid.solve(x2, y2, c.v, c.mode), c.ok);
    }
}

TEST(OptionalLine, FlagGetAndDistance) {
    const OptionalLine none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.line.norm, 0.0);
    // Preset coefficients show that a failed get() leaves the caller's line as it was.
    Line out(7, 7, 7);
    EXPECT_FALSE(none.get(out));
    EXPECT_EQ(out.a, 7.0);
    // A real distance is never negative, so -1 marks the missing line. A plain "distance < limit"
    // test would accept it, so check validity or the sign first.
    EXPECT_EQ(none.distance(1.0, 2.0), -1.0);
    EXPECT_EQ(none.distance(cv::Point2f(1.f, 2.f)), -1.0);

    const OptionalLine some(Line(0, 1, -5));
    EXPECT_TRUE(some.isValid());
    ASSERT_TRUE(some.get(out));
    EXPECT_EQ(out.c, -5.0);
    // The line is y = 5, so x plays no part and the distance is |2 - 5| = 3.
    EXPECT_DOUBLE_EQ(some.distance(cv::Point2f(3.f, 2.f)), 3.0);
}

TEST(PointNorm, LengthAndNonNumbers) {
    EXPECT_EQ(pointNorm(cv::Point2f(3.f, 4.f)), 5.f);
    EXPECT_EQ(pointNorm(cv::Point2f(-3.f, -4.f)), 5.f);
    EXPECT_EQ(pointNorm(cv::Point2f(0.f, 0.f)), 0.f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN component gives 0 instead of spreading NaN. A result of 0 therefore means either a
    // zero vector or a non-number.
    EXPECT_EQ(pointNorm(cv::Point2f(nan, 1.f)), 0.f);
}

TEST(LineBuilders, DirectionsAndPoints) {
    // lineThroughPoints runs along q - p and holds both points.
    const cv::Point2f p(1.f, 2.f), q(4.f, 6.f);
    const OptionalLine pq = lineThroughPoints(p, q);
    ASSERT_TRUE(pq.isValid());
    // q - p is (3, 4) and the direction reads as (-b, a), so b = -3 and a = 4. The length 5 stays
    // in the coefficients.
    EXPECT_DOUBLE_EQ(-pq.line.b, 3.0);
    EXPECT_DOUBLE_EQ(pq.line.a, 4.0);
    EXPECT_NEAR(pq.distance(p), 0.0, 1e-9);
    EXPECT_NEAR(pq.distance(q), 0.0, 1e-9);

    // lineThroughPointDir has unit norm and runs along the direction.
    const OptionalLine pd = lineThroughPointDir(p, cv::Point2f(3.f, 4.f));
    ASSERT_TRUE(pd.isValid());
    EXPECT_NEAR(pd.line.norm, 1.0, 1e-7);
    // The direction (3, 4) is divided by its length 5, which gives (0.6, 0.8). The point q is p +
    // (3, 4), so it must lie on this line too.
    EXPECT_NEAR(-pd.line.b, 0.6, 1e-7);
    EXPECT_NEAR(pd.line.a, 0.8, 1e-7);
    EXPECT_NEAR(pd.distance(q), 0.0, 1e-6);

    // lineFromIntPoints runs along p - q.
    const OptionalLine ip = lineFromIntPoints(cv::Point(5, 1), cv::Point(2, 1));
    ASSERT_TRUE(ip.isValid());
    // Here p - q = (3, 0), the opposite sense to lineThroughPoints. Swapping one builder for the
    // other flips the normal, and with it the sign of a signed distance.
    EXPECT_DOUBLE_EQ(-ip.line.b, 3.0);
    EXPECT_DOUBLE_EQ(ip.line.a, 0.0);
    EXPECT_NEAR(ip.distance(2.0, 1.0), 0.0, 1e-12);
    EXPECT_NEAR(ip.distance(5.0, 1.0), 0.0, 1e-12);

    // lineFromVec4d: normal (vy, -vx) through (x0, y0).
    const Line v = lineFromVec4d(cv::Vec4d(0.6, 0.8, 1.0, 2.0));
    // The vector holds the direction first and then the point, the same order that cv::fitLine
    // returns.
    EXPECT_DOUBLE_EQ(v.a, 0.8);
    EXPECT_DOUBLE_EQ(v.b, -0.6);
    // Three units along the direction from (1, 2) lead to (2.8, 4.4). With c = 0.4 the equation
    // gives 0.8 * 2.8 - 0.6 * 4.4 + 0.4 = 0.
    EXPECT_NEAR(residual(v, 1.0 + 3 * 0.6, 2.0 + 3 * 0.8), 0.0, 1e-12);
}

TEST(LineBuilders, FitLine2DNeedsTwoPoints) {
    // Fewer than two points fix no direction, so the result is an invalid line.
    EXPECT_FALSE(fitLine2D(std::vector<cv::Point2f>{}, cv::DIST_L2, 0, 0.01, 0.01).isValid());
    EXPECT_FALSE(fitLine2D(std::vector<cv::Point2f>{{1.f, 1.f}}, cv::DIST_L2, 0, 0.01, 0.01).isValid());

    const std::vector<cv::Point2f> two{{1.f, 1.f}, {4.f, 5.f}};
    const OptionalLine l2 = fitLine2D(two, cv::DIST_L2, 0, 0.01, 0.01);
    ASSERT_TRUE(l2.isValid());
    // Two points determine the line exactly; the tolerance covers rounding only.
    EXPECT_NEAR(l2.distance(two[0]), 0.0, 1e-5);
    EXPECT_NEAR(l2.distance(two[1]), 0.0, 1e-5);

    // Points on y = 2x + 1 from a cv::Mat; compare the direction with cv::fitLine's own.
    cv::Mat pts(5, 1, CV_32FC2);
    for (int i = 0; i < 5; ++i) pts.at<cv::Point2f>(i) = cv::Point2f(float(i), 2.f * i + 1.f);
    const OptionalLine lm = fitLine2D(pts, cv::DIST_L2, 0, 0.01, 0.01);
    ASSERT_TRUE(lm.isValid());
    // cv::fitLine returns (vx, vy, x0, y0), so the expected normal is (vy, -vx). The signs are
    // compared as well, which means a reversed direction fails even though it describes the same
    // set of points.
    cv::Vec4f ref;
    cv::fitLine(pts, ref, cv::DIST_L2, 0, 0.01, 0.01);
    EXPECT_NEAR(lm.line.a, ref[1], 1e-6);
    EXPECT_NEAR(lm.line.b, -ref[0], 1e-6);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(lm.distance(pts.at<cv::Point2f>(i)), 0.0, 1e-4);
}

TEST(LineBuilders, PerpendicularLine) {
    OptionalLine out;
    // The line is y = 5, so its perpendicular through (3, 4) is x = 3, stored as (1, 0, -3).
    ASSERT_TRUE(perpendicularLine(Line(0, 1, -5), cv::Point2d(3, 4), out));
    EXPECT_EQ(out.line.a, 1.0);
    EXPECT_EQ(out.line.b, 0.0);
    EXPECT_EQ(out.line.c, -3.0);
    // A vertical line has b = 0, so the ratio -a/b of the general case cannot be formed. The
    // result must be y = 4 with exact coefficients.
    ASSERT_TRUE(perpendicularLine(Line(1, 0, -7), cv::Point2d(3, 4), out));
    EXPECT_EQ(out.line.a, 0.0);
    EXPECT_EQ(out.line.b, 1.0);
    EXPECT_EQ(out.line.c, -4.0);

    // General case: the normal (1, -a/b) and its recomputed norm.
    ASSERT_TRUE(perpendicularLine(Line(1, 2, 0), cv::Point2d(1, 1), out));
    // For the normal (1, 2) the ratio is -1/2, and the dot product 1 * 1 + 2 * -0.5 is 0. Passing
    // through (1, 1) then requires c = -0.5.
    EXPECT_EQ(out.line.a, 1.0);
    EXPECT_EQ(out.line.b, -0.5);
    EXPECT_DOUBLE_EQ(out.line.norm, std::sqrt(1.25));
    EXPECT_NEAR(out.distance(1.0, 1.0), 0.0, 1e-12);
    EXPECT_TRUE(isPerpendicular(Line(1, 2, 0), out, 1e-9));

    // The foot of the perpendicular from (5, 0) onto y = x is (2.5, 2.5).
    ASSERT_TRUE(perpendicularLine(Line(1, -1, 0), cv::Point2d(5, 0), out));
    cv::Point2d foot;
    // The perpendicular has the normal (1, 1) and c = -5. So x + y = 5 meets y = x where 2x = 5.
    ASSERT_TRUE(intersectLines(Line(1, -1, 0), out, foot));
    EXPECT_NEAR(foot.x, 2.5, 1e-12);
    EXPECT_NEAR(foot.y, 2.5, 1e-12);

    // An invalid input line must leave the output alone, so it starts with recognisable
    // coefficients.
    OptionalLine untouched(Line(9, 9, 9));
    EXPECT_FALSE(perpendicularLine(OptionalLine(), cv::Point2d(3, 4), untouched));
    EXPECT_EQ(untouched.line.a, 9.0);
}

TEST(LineFit, FitLineAtAngleTable) {
    // Mean point (3, 5).
    const std::vector<cv::Point2f> pts{{1.f, 2.f}, {3.f, 4.f}, {5.f, 9.f}};
    // In these rows an angle less than one degree from a multiple of 45 snaps to an exact normal:
    // 270.9 is 0.9 from 270 and gives (1, 0), while 1.0 is already general. For 30 degrees a is
    // about -0.577, and holding the mean point needs c = 0.577 * 3 - 5, about -3.27.
    struct Case {
        float angle;
        bool general;  // general case: a = -tan(angle), b = 1
        double a, b;   // expected normal otherwise
    } cases[] = {
        {0.99f, false, 0, 1},  {1.0f, true, 0, 0},     {-0.5f, false, 0, 1}, {45.f, false, 1, -1},
        {225.5f, false, 1, -1}, {90.f, false, 1, 0},   {270.9f, false, 1, 0}, {135.f, false, 1, 1},
        {315.f, false, 1, 1},  {179.2f, false, 0, 1}, {359.5f, false, 0, 1}, {400.f, true, 0, 0},
        {30.f, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        const OptionalLine l = fitLineAtAngle(pts, c.angle);
        ASSERT_TRUE(l.isValid());
        if (c.general) {
            EXPECT_NEAR(l.line.a, -std::tan(c.angle * kPi / 180.0), 1e-5);
            EXPECT_EQ(l.line.b, 1.0);
        } else {
            // Snapped normals are compared exactly, since a tangent would leave rounding residue
            // and has no finite value at 90 degrees.
            EXPECT_EQ(l.line.a, c.a);
            EXPECT_EQ(l.line.b, c.b);
        }
        // Only the offset is fitted: the line holds the mean point.
        EXPECT_NEAR(residual(l.line, 3.0, 5.0), 0.0, 1e-5);
    }
    // No points have no mean to pass through, so no line results.
    EXPECT_FALSE(fitLineAtAngle({}, 0.f).isValid());
}

TEST(LineIntersection, OneCasePerBranch) {
    // Horizontal and vertical rows come in both orders, because the special line may be either
    // argument. In the last row (4, 3) satisfies both equations: 8 - 9 + 1 = 0 and -20 + 3 + 17 =
    // 0.
    struct Case {
        Line l1, l2;
        double x, y;
    } cases[] = {
        {Line(0, 1, -5), Line(1, 1, -7), 2, 5},   // line 1 horizontal
        {Line(1, 1, -7), Line(0, 1, -5), 2, 5},   // line 2 horizontal
        {Line(1, 0, -3), Line(1, 1, -7), 3, 4},   // line 1 vertical
        {Line(1, 1, -7), Line(1, 0, -3), 3, 4},   // line 2 vertical
        {Line(1, -1, 0), Line(1, 1, -4), 2, 2},   // general
        {Line(2, -3, 1), Line(-5, 1, 17), 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line (" << c.l1.a << ", " << c.l1.b << ", " << c.l1.c << ")");
        cv::Point2d pd;
        ASSERT_TRUE(intersectLines(c.l1, c.l2, pd));
        EXPECT_NEAR(pd.x, c.x, 1e-12);
        EXPECT_NEAR(pd.y, c.y, 1e-12);
        cv::Point2f pf;
        ASSERT_TRUE(intersectLines(c.l1, c.l2, pf));
        // The float overload must equal the double result after narrowing, bit for bit, so both
        // have to share one computation in double.
        EXPECT_EQ(pf.x, static_cast<float>(pd.x));
        EXPECT_EQ(pf.y, static_cast<float>(pd.y));
    }
}

TEST(LineIntersection, ParallelAndInvalidLeaveCornerUntouched) {
    // A plain Line converts to a valid OptionalLine, so both kinds can stand in one table. The
    // determinant a1 * b2 - a2 * b1 is 0 in the first row and 5e-6 in the second.
    const OptionalLine cases[][2] = {
        {Line(0, 1, -5), Line(0, 2, 3)},             // parallel
        {Line(1, 1, 0), Line(1, 1 + 5e-6, -3)},      // det below 1e-5
        {OptionalLine(), Line(1, 1, -7)},            // invalid first
        {Line(1, 1, -7), OptionalLine()},            // invalid second
    };
    for (const auto& c : cases) {
        // The preset corner must survive each refusal, so callers may keep a fallback value in the
        // output.
        cv::Point2d pd(-7, -7);
        EXPECT_FALSE(intersectLines(c[0], c[1], pd));
        EXPECT_EQ(pd, cv::Point2d(-7, -7));
        cv::Point2f pf(-7.f, -7.f);
        EXPECT_FALSE(intersectLines(c[0], c[1], pf));
        EXPECT_EQ(pf, cv::Point2f(-7.f, -7.f));
    }
}

// Two nearly horizontal (or nearly vertical) lines that are not parallel
// within 1e-5: a scaled-up line makes the determinant large enough. The
// crossing must be the true one, not a division by the other line's zero
// coefficient. Expected values solved by hand.
TEST(LineIntersection, TwoNearlyHorizontalOrVerticalLines) {
    // The parallel test uses the raw determinant, not one scaled by the norms. Here it is 1e-6 *
    // 20 = 2e-5 in size, just above 1e-5; with the second line unscaled it would be 1e-6 and the
    // pair would count as parallel.
    struct Case {
        Line l1, l2;
        double x, y;
    } cases[] = {
        // 1e-6 x + y = 0 and y = 1 (scaled by 20): x = -1e6.
        {Line(1e-6, 1, 0), Line(0, 20, -20), -1e6, 1},
        {Line(0, 20, -20), Line(1e-6, 1, 0), -1e6, 1},
        // x + 1e-6 y = 0 and x = 1 (scaled by 20): y = -1e6.
        {Line(1, 1e-6, 0), Line(20, 0, -20), 1, -1e6},
        {Line(20, 0, -20), Line(1, 1e-6, 0), 1, -1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line (" << c.l1.a << ", " << c.l1.b << ", " << c.l1.c << ")");
        cv::Point2d p;
        ASSERT_TRUE(intersectLines(c.l1, c.l2, p));
        // The tolerance grows with the expected value: about 1 at -1e6, but only 2e-6 at 1. One
        // fixed small bound would demand too many digits of the large coordinate.
        EXPECT_NEAR(p.x, c.x, 1e-6 * (1 + std::abs(c.x)));
        EXPECT_NEAR(p.y, c.y, 1e-6 * (1 + std::abs(c.y)));
    }
}

TEST(LineIntersection, RandomLinesMeetOnBoth) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coef(-10.0, 10.0);
    for (int i = 0; i < 500; ++i) {
        const Line l1(coef(rng), coef(rng), coef(rng));
        const Line l2(coef(rng), coef(rng), coef(rng));
        const double det = l1.a * l2.b - l2.a * l1.b;
        cv::Point2d p;
        if (std::abs(det) < 0.1) continue;  // keep the check well conditioned
        // A determinant of at least 0.1 is far above the parallel limit of 1e-5, so a refusal here
        // is an error.
        ASSERT_TRUE(intersectLines(l1, l2, p));
        // Cramer's rule as an independent oracle.
        const double x = (l1.b * l2.c - l2.b * l1.c) / det;
        // For the lines (1, -1, 0) and (1, 1, -4) the determinant is 2, so y = (1 * 0 - 1 * -4) /
        // 2 = 2.
        const double y = (l2.a * l1.c - l1.a * l2.c) / det;
        EXPECT_NEAR(p.x, x, 1e-6 * (1 + std::abs(x)));
        EXPECT_NEAR(p.y, y, 1e-6 * (1 + std::abs(y)));
    }
}

TEST(LineTests, ParallelPerpendicularCollinear) {
    // Only the normals count and c is ignored: 1 * 4 - 2 * 2 = 0. Changing 4 to 4.1 leaves 0.1,
    // far above the tolerance.
    EXPECT_TRUE(isParallel(Line(1, 2, 3), Line(2, 4, -1), 1e-9));
    EXPECT_FALSE(isParallel(Line(1, 2, 3), Line(2, 4.1, -1), 1e-9));
    // Two default lines have zero normals, whose cross product is 0 and would pass as parallel.
    // Validity therefore has to be tested first, and the same holds for the perpendicular check
    // below.
    EXPECT_FALSE(isParallel(OptionalLine(), OptionalLine(), 1e-9));
    EXPECT_TRUE(isPerpendicular(Line(1, 2, 3), Line(-2, 1, 0), 1e-9));
    // The dot product is 1 * 2 + 2 * 1 = 4; in the accepted pair above it is -2 + 2 = 0.
    EXPECT_FALSE(isPerpendicular(Line(1, 2, 3), Line(2, 1, 0), 1e-9));
    EXPECT_FALSE(isPerpendicular(Line(1, 0, 0), OptionalLine(), 1e-9));

    // The tolerance is inclusive, so even 0 accepts points that are exactly in line.
    EXPECT_TRUE(isCollinear({0.f, 0.f}, {1.f, 1.f}, {3.f, 3.f}, 0.f));
    EXPECT_TRUE(isCollinear({0.f, 0.f}, {1.f, 0.f}, {2.f, 0.5f}, 0.5f));   // cross 0.5, inclusive
    EXPECT_FALSE(isCollinear({0.f, 0.f}, {1.f, 0.f}, {2.f, 0.5f}, 0.49f));
}

TEST(LineDistances, SignedAndBetweenParallels) {
    // The sign tells the side: negative here because the origin lies against the direction of the
    // normal (0, 1).
    EXPECT_EQ(signedDistance(cv::Point2f(0.f, 0.f), Line(0, 1, -5)), -5.f);
    // The value is divided by the norm: (2 * 8 - 10) / 2 = 3.
    EXPECT_EQ(signedDistance(cv::Point2f(0.f, 8.f), Line(0, 2, -10)), 3.f);
    // Offsets compare only after dividing by the norm and turning both normals the same way. Here
    // -y + 2 = 0 becomes y - 2 = 0, which gives |-5 + 2| = 3.
    EXPECT_EQ(lineDistance(Line(0, 1, -5), Line(0, -1, 2)), 3.f);   // normals opposite
    EXPECT_EQ(lineDistance(Line(0, 1, -5), Line(0, 2, -4)), 3.f);   // same way, other scale
    EXPECT_NEAR(lineDistance(Line(1, 1, 0), Line(-1, -1, 2)), std::sqrt(2.0), 1e-6);
}

TEST(PointSegmentDistance, FootTable) {
    // The foot is clamped to the segment, but with a small slack: at 10.0005 it stays where it is,
    // so a returned foot can lie slightly past an end, while at 10.002 it moves back to b. A
    // segment of zero length has no direction, so its own point is the foot, and (3, 4) away from
    // it is 5.
    struct Case {
        cv::Point2f a, b, p;
        cv::Point2f foot;
        float dist;
    } cases[] = {
        {{0, 0}, {10, 0}, {4, 3}, {4, 0}, 3.f},                       // foot inside
        {{0, 0}, {10, 0}, {13, 4}, {10, 0}, 5.f},                     // beyond b
        {{0, 0}, {10, 0}, {-3, -4}, {0, 0}, 5.f},                     // beyond a
        {{0, 0}, {10, 0}, {10.0005f, 2}, {10.0005f, 0}, 2.f},         // within the slack
        {{0, 0}, {10, 0}, {10.002f, 2}, {10, 0}, std::sqrt(4.f + 0.002f * 0.002f)},  // past the slack
        {{0, 0}, {4, 4}, {0, 4}, {2, 2}, 2.f * std::sqrt(2.f)},       // diagonal
        {{0, 10}, {0, 0}, {-2, 5}, {0, 5}, 2.f},                      // vertical, reversed
        {{1, 1}, {1, 1}, {4, 5}, {1, 1}, 5.f},                        // degenerate segment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p);
        // This preset is not the foot of any row, so each row, the zero-length one included, must
        // write the output.
        cv::Point2f foot(-1.f, -1.f);
        const float d = pointSegmentDistance(c.a, c.b, c.p, foot);
        EXPECT_NEAR(d, c.dist, 1e-5);
        EXPECT_NEAR(foot.x, c.foot.x, 1e-5);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-5);
    }
}

TEST(SegmentLine, IntersectSegmentLineTable) {
    // The line is y = 2, which makes an end's signed distance simply its y minus 2.
    const OptionalLine yIs2 = Line(0, 1, -2);
    // From (0, 0) to (4, 4) the ends lie 2 below and 2 above, so the crossing is halfway. Ends at
    // 1 and 3 above share a side and do not cross. Touching with one end counts, whichever end it
    // is, and a segment lying on the line has no single crossing, so its midpoint stands in.
    struct Case {
        cv::Point2f a, b;
        bool ok;
        cv::Point2f out;
    } cases[] = {
        {{1, 0}, {1, 4}, true, {1, 2}},       // crossing
        {{0, 0}, {4, 4}, true, {2, 2}},
        {{0, 3}, {4, 5}, false, {0, 0}},      // both above
        {{3, 2}, {5, 7}, true, {3, 2}},       // a on the line
        {{5, 7}, {3, 2}, true, {3, 2}},       // b on the line
        {{0, 2}, {6, 2}, true, {3, 2}},       // lying on the line: midpoint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        cv::Point2f out(-9.f, -9.f);
        ASSERT_EQ(intersectSegmentLine(yIs2, c.a, c.b, out), c.ok);
        // The output is compared only on success; this test sets no rule for its value after a
        // refusal.
        if (c.ok) {
            EXPECT_NEAR(out.x, c.out.x, 1e-5);
            EXPECT_NEAR(out.y, c.out.y, 1e-5);
        }
    }
}
