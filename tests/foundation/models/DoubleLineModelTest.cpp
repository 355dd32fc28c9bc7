#include "foundation/models/DoubleLineModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

cv::Point2d directionOf(const OptionalLine& l) {
    const double n = std::hypot(l.line.a, l.line.b);
    return cv::Point2d(-l.line.b / n, l.line.a / n);
}

double dot(const cv::Point2d& a, const cv::Point2d& b) { return a.x * b.x + a.y * b.y; }

double distance(const cv::Point2f& a, const cv::Point2f& b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

std::vector<cv::Point2f> row(int count, float y, float x0 = 0.0f, float step = 1.0f) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < count; ++i) pts.emplace_back(x0 + step * i, y);
    return pts;
}

}  // namespace

// 20 points on y = 0 and 20 on y = 10: 40 points take the least-squares fit,
// so the angle handed in (10 degrees) plays no part.
TEST(DoubleLineModelTest, TwoHorizontalEdgesTenApart) {
    DoubleLineModel model;
    model.fit(row(20, 0.0f), row(20, 10.0f), 10.0f);
    ASSERT_TRUE(model.line0.isValid());
    EXPECT_NEAR(model.line0.distance(7.0, 0.0), 0.0, 1e-5);
    EXPECT_NEAR(model.line1.distance(7.0, 10.0), 0.0, 1e-5);
    EXPECT_NEAR(model.centerLine.distance(7.0, 5.0), 0.0, 1e-5);
    EXPECT_NEAR(directionOf(model.line0).x, 1.0, 1e-9);
    EXPECT_NEAR(directionOf(model.line1).x, 1.0, 1e-9);
    EXPECT_NEAR(directionOf(model.centerLine).x, 1.0, 1e-9);
    EXPECT_NEAR(model.width(), 10.0f, 1e-5);
    EXPECT_EQ(model.points0.size(), 20u);
    EXPECT_EQ(model.points1.size(), 20u);
    EXPECT_EQ(model.edge0.points.size(), 20u);
    EXPECT_EQ(model.edge1.points.size(), 20u);

    const cv::Point2f f0 = model.foot0({3.0f, 4.0f});
    const cv::Point2f f1 = model.foot1({3.0f, 4.0f});
    EXPECT_NEAR(f0.x, 3.0f, 1e-5);
    EXPECT_NEAR(f0.y, 0.0f, 1e-5);
    EXPECT_NEAR(f1.y, 10.0f, 1e-5);
    // (3, 4) lies below edge 0 (right of +x travel) and above edge 1.
    EXPECT_NEAR(model.signedDistance0({3.0f, 4.0f}), 4.0f, 1e-5);
    EXPECT_NEAR(model.signedDistance1({3.0f, 4.0f}), -6.0f, 1e-5);
}

// Below 30 points the common direction is the angle handed in.
TEST(DoubleLineModelTest, FewerThanThirtyPointsUseTheAngle) {
    DoubleLineModel model;
    model.fit(row(14, 0.0f), row(15, 10.0f), 10.0f);
    const cv::Point2d dir = directionOf(model.line0);
    EXPECT_NEAR(std::atan2(dir.y, dir.x) * 180.0 / CV_PI, 10.0, 1e-3);
}

// Edge 0 has two points 0.03 off its line among fourteen: the percentile
// distance is below the floor of 0.01, which they still exceed.
TEST(DoubleLineModelTest, RejectionFloorIsOneHundredth) {
    std::vector<cv::Point2f> pts0 = row(14, 0.0f);
    pts0[4].y = 0.03f;
    pts0[9].y = 0.03f;
    DoubleLineModel model;
    model.fit(pts0, row(14, 10.0f), 0.0f);
    EXPECT_EQ(model.points0.size(), 12u);
    EXPECT_EQ(model.points1.size(), 14u);
}

// Edge 1 faces only the middle of edge 0: only points whose perpendicular
// meets the other polyline are paired. Edge 0 at x = 0, 1.5, ..., 43.5;
// edge 1 at x = 20, 21.5, ..., 26: edge 0 gives 21, 22.5, 24, 25.5, edge 1
// all five.
TEST(DoubleLineModelTest, PointsWithoutACrossingAreNotPaired) {
    DoubleLineModel model;
    model.fit(row(30, 0.0f, 0.0f, 1.5f), row(5, 10.0f, 20.0f, 1.5f), 0.0f);
    PoolVector<cv::Point2f> pairs0, pairs1;
    model.pairPoints(pairs0, pairs1);
    ASSERT_EQ(pairs0.size(), 9u);
    ASSERT_EQ(pairs1.size(), 9u);
    const float xs[9] = {20.0f, 21.0f, 21.5f, 22.5f, 23.0f, 24.0f, 24.5f, 25.5f, 26.0f};
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_NEAR(pairs0[k].x, xs[k], 1e-4) << k;
        EXPECT_NEAR(pairs0[k].y, 0.0f, 1e-4) << k;
        EXPECT_NEAR(pairs1[k].x, xs[k], 1e-4) << k;
        EXPECT_NEAR(pairs1[k].y, 10.0f, 1e-4) << k;
    }
}

TEST(DoubleLineModelTest, PairingIsRepeatable) {
    DoubleLineModel model;
    model.fit(row(30, 0.0f, 0.0f, 1.5f), row(30, 10.0f, 0.75f, 1.5f), 0.0f);
    PoolVector<cv::Point2f> pairs0 = {{1.0f, 1.0f}}, pairs1;
    model.pairPoints(pairs0, pairs1);
    const PoolVector<cv::Point2f> first0 = pairs0, first1 = pairs1;
    model.pairPoints(pairs0, pairs1);
    EXPECT_EQ(pairs0, first0);
    EXPECT_EQ(pairs1, first1);
    EXPECT_EQ(pairs0.size(), 58u);
}

// Without points on an edge there are no means and no orientation: every line
// stays invalid and nothing pairs.
TEST(DoubleLineModelTest, EmptyEdgeGivesInvalidLines) {
    for (int emptyEdge = 0; emptyEdge < 2; ++emptyEdge) {
        DoubleLineModel model;
        if (emptyEdge == 0) {
            model.fit({}, row(20, 10.0f), 0.0f);
        } else {
            model.fit(row(20, 0.0f), {}, 0.0f);
        }
        EXPECT_FALSE(model.line0.isValid()) << emptyEdge;
        EXPECT_FALSE(model.line1.isValid()) << emptyEdge;
        EXPECT_FALSE(model.centerLine.isValid()) << emptyEdge;
        EXPECT_EQ(model.edge0.points.size() + model.edge1.points.size(), 20u);
        PoolVector<cv::Point2f> pairs0, pairs1;
        model.pairPoints(pairs0, pairs1);
        EXPECT_TRUE(pairs0.empty());
        EXPECT_TRUE(pairs1.empty());
        EXPECT_EQ(model.foot0({1.0f, 2.0f}), cv::Point2f(0.0f, 0.0f));
        EXPECT_EQ(model.foot1({1.0f, 2.0f}), cv::Point2f(0.0f, 0.0f));
    }
}

namespace {

// A synthetic double edge of width 10 along `degrees`: edge 0 at
// O + 1.5 i u, edge 1 at O + 10 v + 1.5 (i + 0.5) u, with v = (-u.y, u.x)
// on the right of u (y down); either list may be given backwards.
struct EdgeCase {
    float degrees;
    int count;  // per edge; 30 gives the least-squares fit, 10 the angle fit
    bool forward0;
    bool forward1;
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c) {
    return os << c.degrees << " deg, " << c.count << " points, " << (c.forward0 ? "fwd" : "back") << "/"
              << (c.forward1 ? "fwd" : "back");
}

class DoubleEdgeGeometryTest : public ::testing::TestWithParam<EdgeCase> {};

}  // namespace

TEST_P(DoubleEdgeGeometryTest, WidthOrientationAndPairs) {
    const EdgeCase c = GetParam();
    const double rad = c.degrees * CV_PI / 180.0;
    const cv::Point2d u(std::cos(rad), std::sin(rad));
    const cv::Point2d v(-u.y, u.x);
    const cv::Point2d origin(20.0, 30.0);
    auto at = [&](double along, double across) {
        return cv::Point2f(static_cast<float>(origin.x + along * u.x + across * v.x),
                           static_cast<float>(origin.y + along * u.y + across * v.y));
    };
    std::vector<cv::Point2f> pts0, pts1;
    for (int i = 0; i < c.count; ++i) {
        pts0.push_back(at(1.5 * i, 0.0));
        pts1.push_back(at(1.5 * (i + 0.5), 10.0));
    }
    if (!c.forward0) std::reverse(pts0.begin(), pts0.end());
    if (!c.forward1) std::reverse(pts1.begin(), pts1.end());

    DoubleLineModel model;
    model.fit(pts0, pts1, c.degrees);
    // The angle fit snaps 89.9 degrees to the vertical: width 10 / sin + 0.75 cos.
    const double tol = c.count < 15 ? 0.01 : 2e-3;
    EXPECT_NEAR(model.width(), 10.0, tol);
    // The centre line passes midway between the two means.
    EXPECT_NEAR(model.centerLine.distance(at(0.75 * (c.count - 1) + 0.375, 5.0)), 0.0, tol);

    const double sign0 = c.forward0 ? 1.0 : -1.0;
    const double sign1 = c.forward1 ? 1.0 : -1.0;
    EXPECT_GT(sign0 * dot(directionOf(model.line0), u), 0.999);
    EXPECT_GT(sign1 * dot(directionOf(model.line1), u), 0.999);
    // One pixel outside each edge, on the left of u for edge 0 and on the right for edge 1.
    EXPECT_NEAR(model.signedDistance0(at(5.0, -1.0)), -sign0, 0.02);
    EXPECT_NEAR(model.signedDistance1(at(5.0, 11.0)), sign1, 0.02);

    PoolVector<cv::Point2f> pairs0, pairs1;
    model.pairPoints(pairs0, pairs1);
    // Every point pairs but the two ends that overhang the other edge.
    ASSERT_EQ(pairs0.size(), static_cast<size_t>(2 * c.count - 2));
    ASSERT_EQ(pairs1.size(), pairs0.size());
    // Ordered along the centre line: by x where u has an x component, and
    // on the vertical either way along it, but never scrambled.
    std::vector<double> along;
    for (size_t k = 0; k < pairs0.size(); ++k) {
        const cv::Point2f mid = (pairs0[k] + pairs1[k]) * 0.5f;
        along.push_back((mid.x - origin.x) * u.x + (mid.y - origin.y) * u.y);
    }
    const double way = c.degrees < 90.0f || along.back() > along.front() ? 1.0 : -1.0;
    for (size_t k = 0; k < pairs0.size(); ++k) {
        EXPECT_NEAR(distance(pairs0[k], pairs1[k]), 10.0, 0.05) << k;
        EXPECT_NEAR(model.line0.distance(pairs0[k]), 0.0, 0.05) << k;
        EXPECT_NEAR(model.line1.distance(pairs1[k]), 0.0, 0.05) << k;
        // Half a point step apart (the snapped vertical pairs slightly askew).
        if (k > 0) {
            EXPECT_NEAR(way * (along[k] - along[k - 1]), 0.75, c.count < 15 ? 0.03 : 0.01) << k;
        }
    }
}

namespace {

std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> cases;
    for (float degrees : {0.0f, 30.0f, 45.0f, 80.0f, 89.9f, 90.0f}) {
        for (int count : {30, 10}) {
            for (int order = 0; order < 4; ++order) cases.push_back({degrees, count, (order & 1) == 0, (order & 2) == 0});
        }
    }
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Angles, DoubleEdgeGeometryTest, ::testing::ValuesIn(edgeCases()));
