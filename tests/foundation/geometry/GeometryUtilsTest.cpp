/*
 * Pins down the results of mask lookup, masked percentiles, rectangle and point-set predicates,
 * segment intersection and version comparison at their edge cases. Most checks run from a table of
 * hand-worked rows, and a scoped trace names the failing row by its input. The random segment test
 * instead takes its reference from the line functions in LineGeometry.h, so a change there can
 * also break it. The tests share no state and may run in any order.
 */
#include "foundation/geometry/GeometryUtils.h"
#include "foundation/geometry/LineGeometry.h"
#include "foundation/image/MaskUtils.h"
#include "foundation/base/VersionCompare.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

TEST(MaskTest, IsMaskSetRoundsAndStaysInside) {
    // The mask has 2 rows and 4 columns with one set pixel in each row. at() takes the row first
    // while a point holds x first, so the uneven shape and the opposite corners expose a swap of
    // the two.
    cv::Mat mask = cv::Mat::zeros(2, 4, CV_8U);
    mask.at<uchar>(0, 3) = 255;
    // A value of 1 must count as set just as 255 does: any non-zero pixel selects.
    mask.at<uchar>(1, 0) = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        cv::Point2f p;
        bool set;
    } cases[] = {
        {{2.5f, 0.4f}, true},      // rounds to column 3, row 0
        {{2.49f, 0.4f}, false},    // column 2
        {{3.2f, -0.4f}, true},     // -0.4 rounds to row 0
        {{3.4999f, 0.f}, true},
        {{3.5f, 0.f}, false},      // rounds to column 4 = cols: outside
        {{-0.4f, 1.f}, true},      // -0.4 rounds to column 0
        {{-0.5f, 1.f}, false},     // away from zero: column -1
        {{0.f, 1.5f}, false},      // row 2 = rows
        {{nan, 0.f}, false},
        {{0.f, nan}, false},
        {{1e20f, 0.f}, false},     // far outside int range
        {{-1e20f, 1.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p);
        EXPECT_EQ(isMaskSet(c.p, mask), c.set);
    }
    // An empty mask has no pixel at all, so even the origin is unset.
    EXPECT_FALSE(isMaskSet({0.f, 0.f}, cv::Mat()));
}

TEST(MaskTest, MaskedPercentileTable) {
    // Sorted, the selected pixels are 10, 20, 30, 40, and the index is percent / 100 * (4 - 1),
    // rounded. For 33.4 that is 1.002, so index 1 and value 20. The unselected 99 and 77 are
    // larger than the selected pixels, so ignoring the mask would show up at 100 percent.
    const cv::Mat image = (cv::Mat_<uchar>(2, 3) << 40, 10, 99, 30, 20, 77);
    const cv::Mat mask = (cv::Mat_<uchar>(2, 3) << 1, 255, 0, 1, 1, 0);  // selects 10, 20, 30, 40
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double percent;
        uchar value;
    } cases[] = {
        {50, 30},   // index 1.5 rounds away from zero to 2
        {49, 20},   // index 1.47
        {0, 10},   {100, 40}, {33.4, 20},
        {-10, 10},  // clamped to 0
        {250, 40},  // clamped to 100
        {1e300, 40},
        {-std::numeric_limits<double>::infinity(), 10},
        {nan, 0},   // not a percentile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "percent " << c.percent);
        EXPECT_EQ(maskedPercentile(image, c.percent, mask), c.value);
    }
}

TEST(MaskTest, MaskedPercentileRefusesMismatches) {
    // Refusal is reported as 0, which is also a legal pixel value. The image therefore holds only
    // 5 to 8, so a 0 here cannot be one of its pixels.
    const cv::Mat image = (cv::Mat_<uchar>(2, 2) << 5, 6, 7, 8);
    EXPECT_EQ(maskedPercentile(image, 50, cv::Mat::zeros(2, 2, CV_8U)), 0);     // nothing selected
    EXPECT_EQ(maskedPercentile(image, 50, cv::Mat::ones(2, 3, CV_8U)), 0);      // size
    EXPECT_EQ(maskedPercentile(image, 50, cv::Mat::ones(2, 2, CV_16U)), 0);     // mask type
    EXPECT_EQ(maskedPercentile(cv::Mat::ones(2, 2, CV_8UC3), 50, cv::Mat::ones(2, 2, CV_8U)), 0);
    EXPECT_EQ(maskedPercentile(image, 50, cv::Mat()), 0);                       // empty mask, full image
    EXPECT_EQ(maskedPercentile(cv::Mat(), 50, cv::Mat()), 0);
    // Counter-check: with a mask of matching size and type the same image does yield its maximum,
    // so the zeros above come from the refusals.
    EXPECT_EQ(maskedPercentile(image, 100, cv::Mat::ones(2, 2, CV_8U)), 8);
}

TEST(RectTest, InsideOverlapAndBounds) {
    const cv::Rect2f outer(0.f, 0.f, 10.f, 10.f);
    // Containment includes the border, so a rectangle lies inside itself.
    EXPECT_TRUE(isRectInside(outer, outer));
    EXPECT_TRUE(isRectInside({2.f, 3.f, 4.f, 5.f}, outer));
    EXPECT_TRUE(isRectInside({0.f, 0.f, 10.005f, 10.f}, outer));   // within 0.01
    EXPECT_FALSE(isRectInside({0.f, 0.f, 10.02f, 10.f}, outer));   // 0.02 beyond on the right
    EXPECT_FALSE(isRectInside({-1.f, 2.f, 3.f, 3.f}, outer));
    EXPECT_FALSE(isRectInside({20.f, 20.f, 3.f, 3.f}, outer));     // disjoint

    // A rectangle 5 wide that starts at 0 covers columns 0 to 4, so this pair shares the single
    // pixel (4, 4).
    EXPECT_TRUE(isOverlap({0, 0, 5, 5}, {4, 4, 5, 5}, 123.f));
    EXPECT_FALSE(isOverlap({0, 0, 5, 5}, {5, 0, 5, 5}, 123.f));    // edge to edge shares no pixel

    // No points give a box of infinite size at -FLT_MAX, not a zero box. A caller with a possibly
    // empty set must test for that before using the width or height.
    const cv::Rect2f none = boundingRect2f(std::vector<cv::Point2f>{});
    EXPECT_EQ(none.x, -FLT_MAX);
    EXPECT_EQ(none.y, -FLT_MAX);
    EXPECT_TRUE(std::isinf(none.width));
    EXPECT_TRUE(std::isinf(none.height));

    // Width and height are maximum minus minimum, not a pixel count, so one point gives a box of
    // size zero.
    const cv::Rect2f one = boundingRect2f(PoolVector<cv::Point2f>{{2.5f, -1.f}});
    EXPECT_EQ(one, cv::Rect2f(2.5f, -1.f, 0.f, 0.f));

    const std::vector<cv::Point2f> pts{{3.f, 1.f}, {-2.f, 4.f}, {1.f, -5.f}, {0.5f, 2.f}};
    // x runs from -2 to 3 and y from -5 to 4, hence the size 5 by 9. The right, top and left edges
    // come from different points.
    const cv::Rect2f expected(-2.f, -5.f, 5.f, 9.f);
    EXPECT_EQ(boundingRect2f(pts), expected);
    EXPECT_EQ(boundingRect2f(PoolVector<cv::Point2f>(pts.begin(), pts.end())), expected);
}

TEST(PointSetTest, NearPairsAndDuplicates) {
    EXPECT_TRUE(isNear({0.f, 0.f}, {3.f, 4.f}, 5.01f));
    EXPECT_FALSE(isNear({0.f, 0.f}, {3.f, 4.f}, 5.f));   // strict

    const std::vector<cv::Point2f> a{{0.f, 0.f}, {10.f, 10.f}};
    const std::vector<cv::Point2f> b{{20.f, 0.f}, {10.f, 12.f}};
    // The closest pair is (10, 10) and (10, 12), exactly 2 apart. A limit of 2.5 accepts it, while
    // a limit of 2 refuses it because the comparison is strict.
    EXPECT_TRUE(hasNearPair(a, b, 2.5f));
    EXPECT_FALSE(hasNearPair(a, b, 2.f));
    // An empty set on either side forms no pair, so even a very large limit gives false.
    EXPECT_FALSE(hasNearPair(a, {}, 100.f));
    EXPECT_FALSE(hasNearPair({}, b, 100.f));

    // The same positions go through the CELPoint overload and must give the same answers at the
    // same limits.
    PoolVector<CELPoint> ca, cb;
    for (const auto& p : a) ca.emplace_back(p);
    for (const auto& p : b) cb.emplace_back(p);
    cb[1].dir = cv::Point2f(50.f, 50.f);  // only positions count
    EXPECT_TRUE(hasNearPair(ca, cb, 2.5f));
    EXPECT_FALSE(hasNearPair(ca, cb, 2.f));
    EXPECT_FALSE(hasNearPair(ca, PoolVector<CELPoint>(), 100.f));

    // The first copy of each point stays and the order is kept. Equality is exact: (1, 1.0001) is
    // a point of its own beside (1, 1).
    std::vector<cv::Point2f> d{{1, 1}, {2, 2}, {1, 1}, {3, 3}, {2, 2}, {1, 1}, {1, 1.0001f}};
    std::vector<cv::Point2f>& same = removeDuplicatePoints(d);
    // The vector is edited in place and returned by reference, so no copy is made.
    EXPECT_EQ(&same, &d);
    EXPECT_EQ(d, (std::vector<cv::Point2f>{{1, 1}, {2, 2}, {3, 3}, {1, 1.0001f}}));
    PoolVector<cv::Point2f> pd{{5, 5}, {5, 5}, {5, 5}};
    removeDuplicatePoints(pd);
    EXPECT_EQ(pd, (PoolVector<cv::Point2f>{{5, 5}}));
}

TEST(SegmentTest, IntersectSegmentsTable) {
    // The out field is compared only when ok is true, so refused rows leave it empty. Worked row:
    // q from (-1, 1) to (3, 3) rises by 1/2 per unit of x, so it meets the y axis at 1 + 0.5 =
    // 1.5.
    struct Case {
        cv::Point2f p1, p2, q1, q2;
        bool ok;
        cv::Point2f out;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},        // crossing
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, {1.5f, 0}},     // collinear overlap: midpoint of its ends
        {{0, 0}, {4, 0}, {1, 0}, {2, 0}, true, {1.5f, 0}},     // one inside the other
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, {}},           // collinear, disjoint
        {{0, 0}, {2, 0}, {2, 0}, {3, 0}, true, {2, 0}},        // collinear, sharing an end
        {{0, 0}, {4, 0}, {2, -1}, {2, 3}, true, {2, 0}},       // T-crossing
        {{0, 0}, {4, 0}, {2, 0}, {2, 3}, true, {2, 0}},        // end of q on p
        {{0, 0}, {4, 0}, {5, -1}, {5, 1}, false, {}},          // crossing beyond p's end
        {{0, 0}, {4, 0}, {0, 1}, {4, 1}, false, {}},           // parallel
        {{0, 0}, {0, 4}, {-1, 1}, {3, 3}, true, {0, 1.5f}},
        // Tiny crossings: snapping zeroes the first pair of products, the
        // crossing still lies at p2 = (0.9, 0).
        {{0.9f, 0.001f}, {0.9f, 0.f}, {0.f, 0.f}, {1.8f, 0.f}, true, {0.9f, 0.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1 << c.p2 << " x " << c.q1 << c.q2);
        cv::Point2f out(-9.f, -9.f);
        // A fatal assertion leaves the whole test, so rows after the first wrong verdict do not
        // run.
        ASSERT_EQ(intersectSegments(c.p1, c.p2, c.q1, c.q2, out), c.ok);
        if (c.ok) {
            EXPECT_NEAR(out.x, c.out.x, 1e-5);
            EXPECT_NEAR(out.y, c.out.y, 1e-5);
        }
    }
}

TEST(SegmentTest, RandomCrossingsMatchLineIntersection) {
    // The fixed seed makes runs repeatable with one standard library. The mapping to floats may
    // differ between libraries, so the test must not rely on exact values or counts.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-50.f, 50.f);
    int crossings = 0;
    for (int i = 0; i < 2000; ++i) {
        const cv::Point2f p1(coord(rng), coord(rng)), p2(coord(rng), coord(rng));
        const cv::Point2f q1(coord(rng), coord(rng)), q2(coord(rng), coord(rng));
        cv::Point2f out;
        const bool ok = intersectSegments(p1, p2, q1, q2, out);
        cv::Point2d x;
        // Parallel lines offer no reference crossing, so such a draw is skipped.
        if (!intersectLines(lineThroughPoints(p1, p2), lineThroughPoints(q1, q2), x)) continue;
        // Parameters of the line crossing along both segments.
        const cv::Point2d dp(p2 - p1), dq(q2 - q1);
        // s is 0 at p1 and 1 at p2; for p from (0, 0) to (10, 0) and a crossing at (4, 0) it is
        // 0.4. Dividing by the larger component avoids a divisor near zero on steep or flat
        // segments.
        const double s = std::abs(dp.x) > std::abs(dp.y) ? (x.x - p1.x) / dp.x : (x.y - p1.y) / dp.y;
        const double t = std::abs(dq.x) > std::abs(dq.y) ? (x.x - q1.x) / dq.x : (x.y - q1.y) / dq.y;
        // Within this margin of an end, float rounding may decide either way, so neither verdict
        // is checked there.
        const double m = 1e-3;
        if (s < -m || s > 1 + m || t < -m || t > 1 + m) {
            EXPECT_FALSE(ok) << i;
        } else if (s > m && s < 1 - m && t > m && t < 1 - m) {
            ASSERT_TRUE(ok) << i;
            ++crossings;
            EXPECT_NEAR(out.x, x.x, 1e-3);
            EXPECT_NEAR(out.y, x.y, 1e-3);
        }
    }
    // Without this count the test would also pass if every draw were skipped or missed.
    EXPECT_GT(crossings, 100);
}

TEST(SegmentTest, PointInClosedBox) {
    EXPECT_TRUE(isPointInBox({1, 1}, {0, 0}, {2, 2}));
    EXPECT_TRUE(isPointInBox({1, 1}, {2, 2}, {0, 0}));   // corners in any order
    EXPECT_TRUE(isPointInBox({0, 2}, {0, 0}, {2, 2}));   // closed
    // This point leaves the box in x alone and the next one in y alone, so both axes need their
    // own test.
    EXPECT_FALSE(isPointInBox({-0.1f, 1}, {0, 0}, {2, 2}));
    EXPECT_FALSE(isPointInBox({1, 2.1f}, {0, 0}, {2, 2}));
}

TEST(VersionTest, CompareVersionTable) {
    // The result describes the text against the numbers: 1 is newer, -1 older, 0 equal in major
    // and minor. "1.5" shows that the build part may be missing, but "7" is older even than 7.0
    // because two numbers are required. Unreadable text gives -1 as well, so -1 does not prove
    // that a version was read.
    struct Case {
        const char* text;
        int major, minor, build;
        int result;
    } cases[] = {
        {"1.4.2", 1, 4, 2, 0},  {"1.3.9", 1, 4, 0, -1}, {"2.0.0", 1, 4, 0, 1},
        {"1.4.0", 1, 4, 9, 0},  // build numbers take no part
        {"1.5", 1, 4, 0, 1},    {"0.9.9", 1, 0, 0, -1}, {" 3.1.0", 3, 1, 0, 0},
        {"V2.19.10", 2, 19, 10, -1},  // not two numbers: older
        {"", 0, 0, 0, -1},      {"7", 7, 0, 0, -1},   {"7-1", 7, 1, 0, -1},
        {"99999999999999999999.1.0", 1, 0, 0, -1},    // out of int range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compareVersion(c.text, c.major, c.minor, c.build), c.result);
    }
}
