#include "foundation/contour/CEL.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <cmath>

using celtest::dist;
using celtest::polyline;
using celtest::straight;

namespace {

CELPoint query(float x, float y, float degrees) {
    CELPoint q(cv::Point2f(x, y));
    const double a = degrees * CV_PI / 180.0;
    q.dir = cv::Point2f(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    return q;
}

}  // namespace

TEST(CELNormalize, CarriesKeysAndThinPartsAndKeepsMissingPositions) {
    CEL c = polyline({{0, 0}, {4, 0}});
    c.keys = {CELIndex(0, 0.5f), CELIndex(0, 0.0f)};
    FixedThinInfo info;
    info.begin = CELIndex(0, 0.9f);
    info.end = CELIndex(1, 0.0f);
    info.value = 1.25f;  // middle stays missing
    c.fixedThinInfos = {info};
    c.normalize();

    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_EQ(c.keys[0].index, 1);
    EXPECT_NEAR(c.keys[0].t, 1.0f / 3.0f, 1e-5);
    EXPECT_EQ(c.keys[1], CELIndex(0, 0.0f));
    const FixedThinInfo& moved = c.fixedThinInfos[0];
    EXPECT_EQ(moved.begin.index, 2);
    EXPECT_NEAR(moved.begin.t, 0.6f, 1e-5);
    EXPECT_EQ(moved.middle, CELIndex(-1, 0.0f));
    EXPECT_EQ(moved.end, CELIndex(3, 0.0f));
    EXPECT_EQ(moved.value, 1.25f);
}

TEST(CELNearestAlongNormal, NearestCrossingOrBlend) {
    CEL c = straight(21);  // (0, 0) .. (20, 0)
    c.calcLength();
    struct Case {
        const char* what;
        CELPoint q;
        float maxDist;
        CELIndex expected;
    } cases[] = {
        // Within 1.5 pixels: the plain nearest position, although the crossing is at (6.73, 0).
        {"close", query(5.0f, 1.0f, 60.0f), 10.0f, {5, 0.0f}},
        // Nearest at 3, crossing at 3 / cos 30 = 3.46: w1 = 0.866 > 0.8.
        {"nearly as close", query(5.0f, 3.0f, 30.0f), 10.0f, {6, 0.7320508f}},
        // Nearest at 1.8, crossing at 2.28: w1 = 0.789 but less than 0.5 farther.
        {"less than half a pixel farther", query(5.0f, 1.8f, static_cast<float>(std::acos(1.8 / 2.28) * 180 / CV_PI)),
         10.0f, {6, 0.3993f}},
        // Nearest at 3, crossing at 4.67: 3 tan(25 degrees) along from the nearest position.
        {"blend", query(5.0f, 3.0f, 50.0f), 10.0f, {6, 0.3989245f}},
        // The crossing lies beyond maxDist.
        {"crossing too far", query(5.0f, 3.0f, 50.0f), 4.0f, {5, 0.0f}},
        {"nothing near", query(5.0f, 30.0f, 50.0f), 4.0f, {-1, -1.0f}},
    };
    for (const Case& k : cases) {
        const CELIndex r = c.nearestAlongNormal(k.q, k.maxDist);
        EXPECT_EQ(r.index, k.expected.index) << k.what;
        EXPECT_NEAR(r.t, k.expected.t, 2e-4) << k.what;
    }
    // A query without a tangent has no normal line: the nearest position.
    CELPoint still(cv::Point2f(5.0f, 3.0f));
    EXPECT_EQ(c.nearestAlongNormal(still, 10.0f), CELIndex(5, 0.0f));
}

TEST(CELNearestAlongNormal, BlendsTheShorterWayRoundAClosedContour) {
    CEL c = celtest::fineSquare(10, 25.0f);  // steps of 2.5, length 100
    c.calcLength();
    // Nearest (0, 4.5) on the left side, normal crossing (2, 0) on the bottom
    // side, the closing vertex between them: 6.5 along the contour.
    const CELIndex r = c.nearestAlongNormal(query(2.0f, 4.5f, 0.0f), 10.0f);
    ASSERT_TRUE(r.isValid());
    const double w0 = 3.0 / 2.0, w1 = 2.0 / 4.5;
    EXPECT_NEAR(dist(c.at(r).pos, cv::Point2f(0.0f, static_cast<float>(4.5 - 6.5 * w1 / (w0 + w1)))), 0.0, 1e-3);
}
