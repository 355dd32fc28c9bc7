/*
 * Checks how a contour set becomes a CEL list: points given in online coordinates come out
 * relative to the corner of the reference window, and ids count positions while the contour's own
 * id moves to sourceId.
 */
#include "pipeline/records/ContourSet.h"

#include "pipeline/records/WindowTransInfo.h"
#include "tests/support/AffineTestRegistrator.h"

#include <gtest/gtest.h>

TEST(ContourSet, ToCELsGivesPositionIdsInTheWindowFrame) {
    WindowTransInfo w;
    // ref = online + (30, 20)
    w.setRefRect(cv::Rect2f(100, 50, 40, 40), AffineTestRegistrator::translation(cv::Point2f(30, 20)));
    ContourSet set;
    set.value = true;
    set.contours.resize(2);
    // Both contours carry id 4, so the ids 0 and 1 expected below can only come from their
    // positions.
    set.contours[0].id = 4;
    set.contours[0].points = {{70, 30}, {71, 32}};
    set.contours[1].id = 4;
    set.contours[1].points = {{80, 40}};
    CELs<ClassPageThreadPool> out;
    // Five entries are there beforehand; the size of 2 afterwards shows that the list is cut to
    // the set.
    out.cels.resize(5);
    set.toCELs(w, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.count, 2);
    EXPECT_TRUE(out.tag);
    EXPECT_EQ(out[0].id, 0);
    EXPECT_EQ(out[1].id, 1);
    EXPECT_EQ(out[0].sourceId, 4);
    EXPECT_EQ(out[1].sourceId, 4);
    // Online (70, 30) is reference (100, 50), the window's corner.
    EXPECT_NEAR(out[0].points[0].pos.x, 0.f, 1e-4f);
    EXPECT_NEAR(out[0].points[0].pos.y, 0.f, 1e-4f);
    EXPECT_NEAR(out[0].points[1].pos.x, 1.f, 1e-4f);
    EXPECT_NEAR(out[0].points[1].pos.y, 2.f, 1e-4f);
    // 80 + 30 = 110 in the reference, less the window's 100.
    EXPECT_NEAR(out[1].points[0].pos.x, 10.f, 1e-4f);
    EXPECT_EQ(out[1].points[0].dir, cv::Point2f(0, 0));
    EXPECT_EQ(out.getCEL(1).points.size(), 1u);
}
