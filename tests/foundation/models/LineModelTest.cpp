#include "foundation/models/LineModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Unit direction (-b, a) of a fitted line.
cv::Point2d directionOf(const OptionalLine& l) {
    const double n = std::hypot(l.line.a, l.line.b);
    return cv::Point2d(-l.line.b / n, l.line.a / n);
}

bool holds(const std::vector<cv::Point2f>& pts, const cv::Point2f& p) {
    return std::find(pts.begin(), pts.end(), p) != pts.end();
}

// count points from `origin` along the unit direction of `degrees`, step 1.
std::vector<cv::Point2f> pointsAlong(int count, float degrees, cv::Point2f origin = {5.0f, 7.0f}) {
    const double rad = degrees * CV_PI / 180.0;
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < count; ++i) {
        pts.emplace_back(static_cast<float>(origin.x + i * std::cos(rad)), static_cast<float>(origin.y + i * std::sin(rad)));
    }
    return pts;
}

}  // namespace

TEST(LineModelTest, HorizontalEdgeRunsAlongThePointOrder) {
    std::vector<cv::Point2f> pts;
    for (int x = 0; x < 20; ++x) pts.emplace_back(static_cast<float>(x), 3.0f);

    LineModel forward;
    forward.fit(pts, 0.0f);
    ASSERT_TRUE(forward.line.isValid());
    EXPECT_NEAR(directionOf(forward.line).x, 1.0, 1e-6);
    EXPECT_NEAR(directionOf(forward.line).y, 0.0, 1e-6);
    // (5, 5) lies 2 below y = 3: on the right of travel towards +x (y down).
    EXPECT_NEAR(forward.signedDistance({5.0f, 5.0f}), 2.0f, 1e-4);
    EXPECT_NEAR(forward.signedDistance({5.0f, 1.0f}), -2.0f, 1e-4);

    std::reverse(pts.begin(), pts.end());
    LineModel backward;
    backward.fit(pts, 180.0f);
    EXPECT_NEAR(directionOf(backward.line).x, -1.0, 1e-6);
    EXPECT_NEAR(backward.signedDistance({5.0f, 5.0f}), -2.0f, 1e-4);
    EXPECT_EQ(backward.points.size(), 20u);
}

TEST(LineModelTest, FootIsThePerpendicularFoot) {
    LineModel model;
    model.fit(pointsAlong(20, 45.0f, {0.0f, 0.0f}), 45.0f);
    // The foot of (4, 0) on y = x is (2, 2).
    const cv::Point2f foot = model.foot({4.0f, 0.0f});
    EXPECT_NEAR(foot.x, 2.0f, 1e-4);
    EXPECT_NEAR(foot.y, 2.0f, 1e-4);
}

// 14 points use the angle fit in every pass, 15 the least-squares fit: on a
// 30-degree edge given the angle 0 the first stays horizontal.
TEST(LineModelTest, LeastSquaresFromFifteenPoints) {
    LineModel fourteen;
    fourteen.fit(pointsAlong(14, 30.0f), 0.0f);
    EXPECT_NEAR(directionOf(fourteen.line).y, 0.0, 1e-9);

    LineModel fifteen;
    fifteen.fit(pointsAlong(15, 30.0f), 0.0f);
    EXPECT_NEAR(directionOf(fifteen.line).x, std::cos(CV_PI / 6), 1e-5);
    EXPECT_NEAR(directionOf(fifteen.line).y, std::sin(CV_PI / 6), 1e-5);
    // All points on the line: the rejection floor keeps every one.
    EXPECT_EQ(fifteen.points.size(), 15u);
}

// 16 points on a 30-degree edge with distinct offsets: the first rejection
// leaves 14 inliers, so the second pass falls back to the angle fit (0).
TEST(LineModelTest, FallsBackToTheAngleFitWhenRejectionLeavesFewerThanFifteen) {
    std::vector<cv::Point2f> pts = pointsAlong(16, 30.0f);
    const cv::Point2f normal(-0.5f, 0.8660254f);
    for (size_t i = 0; i < pts.size(); ++i) {
        const float offset = 0.01f * static_cast<float>(i);
        pts[i] += normal * (i % 2 ? offset : -offset);
    }

    LineModel model;
    model.points = pts;
    for (const cv::Point2f& p : pts) model.cel.points.push_back(CELPoint(p));
    model.fitOnce(0.0f, false);
    EXPECT_NEAR(directionOf(model.line).y, 0.5, 1e-2);
    EXPECT_EQ(model.points.size(), 14u);
    model.fitOnce(0.0f, false);
    EXPECT_NEAR(directionOf(model.line).y, 0.0, 1e-9);
}

TEST(LineModelTest, OneOrTwoPointsUseTheAngleAndAreNeverRejected) {
    // One point: the horizontal line through it; a zero travel takes -(-b, a).
    LineModel one;
    one.fit({{3.0f, 4.0f}}, 0.0f);
    ASSERT_TRUE(one.line.isValid());
    EXPECT_NEAR(directionOf(one.line).x, 1.0, 1e-9);
    EXPECT_NEAR(one.line.distance(3.0, 4.0), 0.0, 1e-9);
    const cv::Point2f foot = one.foot({7.0f, 9.0f});
    EXPECT_FLOAT_EQ(foot.x, 7.0f);
    EXPECT_FLOAT_EQ(foot.y, 4.0f);

    // Two points across a vertical line (angle 90): the travel is
    // perpendicular, so the tie gives the direction (0, -1) through x = 5.
    LineModel two;
    two.fit({{0.0f, 0.0f}, {10.0f, 0.0f}}, 90.0f);
    EXPECT_NEAR(directionOf(two.line).x, 0.0, 1e-9);
    EXPECT_NEAR(directionOf(two.line).y, -1.0, 1e-9);
    EXPECT_NEAR(two.line.distance(5.0, 123.0), 0.0, 1e-9);
    EXPECT_EQ(two.points.size(), 2u);
}

// 14 points (angle fit, horizontal through the mean y): twelve good points at
// y 0.8 (four) and -0.2 (eight), P at -0.5, an outlier O at 12.
// Pass 1: mean 0.9357; the 80th-percentile distance is 1.1357, so P (1.4357)
// and O go. Pass 2: mean of the twelve 0.1333, threshold 0.6667 (the four
// 0.8 points), and P at 0.6333 comes back; O stays out.
TEST(LineModelTest, RejectedPointReturnsInTheNextPass) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < 12; ++i) pts.emplace_back(static_cast<float>(i), i % 3 == 0 ? 0.8f : -0.2f);
    const cv::Point2f p(12.0f, -0.5f);
    const cv::Point2f o(13.0f, 12.0f);
    pts.push_back(p);
    pts.push_back(o);

    LineModel model;
    model.points = pts;
    for (const cv::Point2f& q : pts) model.cel.points.push_back(CELPoint(q));
    model.fitOnce(0.0f, false);
    EXPECT_NEAR(model.line.distance(0.0, 13.1 / 14), 0.0, 1e-5);
    EXPECT_EQ(model.points.size(), 12u);
    EXPECT_FALSE(holds(model.points, p));
    EXPECT_FALSE(holds(model.points, o));

    model.fitOnce(0.0f, false);
    EXPECT_EQ(model.points.size(), 13u);
    EXPECT_TRUE(holds(model.points, p));
    EXPECT_FALSE(holds(model.points, o));
    // The refill keeps the order of the points given.
    EXPECT_EQ(model.points.back(), p);

    // fit runs the same three passes; the last fits the 13 inliers.
    LineModel fitted;
    fitted.fit(pts, 0.0f);
    EXPECT_EQ(fitted.points.size(), 13u);
    EXPECT_NEAR(fitted.line.distance(0.0, 1.1 / 13), 0.0, 1e-5);
    EXPECT_EQ(fitted.cel.points.size(), 14u);
    EXPECT_EQ(fitted.cel.length, 0.0f);
}

TEST(LineModelTest, LeastSquaresEdgeDropsOutliers) {
    std::vector<cv::Point2f> pts = pointsAlong(40, 30.0f);
    const cv::Point2f normal(-0.5f, 0.8660254f);
    const std::vector<size_t> outliers = {5, 17, 30};
    for (size_t i : outliers) pts[i] += normal * 4.0f;

    LineModel model;
    model.fit(pts, 30.0f);
    EXPECT_NEAR(directionOf(model.line).x, std::cos(CV_PI / 6), 1e-4);
    EXPECT_NEAR(directionOf(model.line).y, std::sin(CV_PI / 6), 1e-4);
    EXPECT_NEAR(model.line.distance(5.0, 7.0), 0.0, 1e-3);
    for (size_t i : outliers) EXPECT_FALSE(holds(model.points, pts[i]));
    // Shifted along (-u.y, u.x): the right of travel along u (y down).
    EXPECT_NEAR(model.signedDistance(pts[5]), 4.0f, 1e-2);
}

// Points within 0.03 of the line survive even when the percentile is tighter.
TEST(LineModelTest, RejectionFloorIsThreeHundredths) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < 14; ++i) pts.emplace_back(static_cast<float>(i), i == 4 || i == 9 ? 0.02f : 0.0f);
    LineModel model;
    model.fit(pts, 0.0f);
    EXPECT_EQ(model.points.size(), 14u);
}

TEST(LineModelTest, RejectOutliersKeepsEverythingBelowThreePoints) {
    LineModel model;
    const OptionalLine horizontal(Line(0.0, 1.0, 0.0));
    CEL cel;
    cel.points.push_back(CELPoint({0.0f, 0.0f}));
    cel.points.push_back(CELPoint({1.0f, 9.0f}));
    std::vector<cv::Point2f> two = {{0.0f, 0.0f}, {1.0f, 9.0f}};
    model.rejectOutliers(horizontal, cel, two, 0.8);
    EXPECT_EQ(two.size(), 2u);

    // A quantile of 1 picks the largest distance instead of reading past it.
    cel.points.push_back(CELPoint({2.0f, 3.0f}));
    std::vector<cv::Point2f> three = {{0.0f, 0.0f}, {1.0f, 9.0f}, {2.0f, 3.0f}};
    model.rejectOutliers(horizontal, cel, three, 1.0);
    EXPECT_EQ(three.size(), 3u);
}

// Without points there is no line to orient: the model stays empty.
TEST(LineModelTest, EmptyPointListGivesAnInvalidLine) {
    LineModel model;
    model.fit({}, 30.0f);
    EXPECT_FALSE(model.line.isValid());
    EXPECT_TRUE(model.points.empty());
    EXPECT_TRUE(model.cel.points.empty());
    const cv::Point2f foot = model.foot({3.0f, 4.0f});
    EXPECT_EQ(foot, cv::Point2f(0.0f, 0.0f));
}
