/*
 * Checks circle estimation from 2-D points: the exact circle through three points, a consensus fit
 * over triples that also marks inliers, a least-squares fit, and an affine fit that carries points
 * onto a given circle. Inputs are mostly sampled from a known circle or ellipse, so the expected
 * centre, radius or matrix follows from the arguments. The tests share only helper functions and
 * no mutable state, so they can run in any order.
 */
#include "foundation/models/CircleAffineModel.h"
#include "foundation/models/CircleFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

// Samples n equally spaced angles starting at phase, in radians, without repeating the first point
// at the end; n = 12 gives one every 30 degrees. Equal rx and ry give a circle.
PoolVector<cv::Point2f> onEllipse(cv::Point2f c, float rx, float ry, int n, float phase = 0.f) {
    PoolVector<cv::Point2f> pts;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2.0 * kPi * k / n;
        pts.emplace_back(static_cast<float>(c.x + rx * std::cos(a)), static_cast<float>(c.y + ry * std::sin(a)));
    }
    return pts;
}

void expectCircle(const Circle& got, cv::Point2f c, float r, double tol) {
    EXPECT_NEAR(got.center.x, c.x, tol);
    EXPECT_NEAR(got.center.y, c.y, tol);
    EXPECT_NEAR(got.radius, r, tol);
}

// The comparison is exact because the zero circle is the result for input that defines no circle,
// not a computed estimate.
void expectZero(const Circle& got) {
    EXPECT_EQ(got.center, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(got.radius, 0.f);
}

cv::Point2d mapPoint(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

}  // namespace

TEST(CircleThreePoints, Table) {
    // The right angle at the origin makes the other two points a diameter: centre (1, 1), radius
    // sqrt(8) / 2 = sqrt(2).
    expectCircle(circleFromThreePoints({0, 0}, {2, 0}, {0, 2}), {1, 1}, std::sqrt(2.f), 1e-6);
    expectCircle(circleFromThreePoints({7, 3}, {3, 7}, {-1, 3}), {3, 3}, 4.f, 1e-5);
    expectZero(circleFromThreePoints({0, 0}, {1, 1}, {3, 3}));   // collinear
    expectZero(circleFromThreePoints({1, 2}, {1, 2}, {5, 0}));   // p1 repeated as p2
    expectZero(circleFromThreePoints({1, 2}, {5, 0}, {1, 2}));   // p1 repeated as p3
}

TEST(CircleConsensus, TooFewPointsGiveZeroCircle) {
    // The mask starts with the wrong size and all ones, so the check below shows that even a
    // failed fit resizes it to the two points and clears it.
    PoolVector<uchar> inliers(5, 1);
    expectZero(fitCircleConsensus({{0, 0}, {1, 1}}, 0.1f, inliers));
    EXPECT_EQ(inliers, (PoolVector<uchar>{0, 0}));
}

TEST(CircleConsensus, PointsOnOneCircleAndOutliers) {
    PoolVector<cv::Point2f> pts = onEllipse({5.f, -3.f}, 4.f, 4.f, 12);
    PoolVector<uchar> inliers;
    expectCircle(fitCircleConsensus(pts, 0.01f, inliers), {5.f, -3.f}, 4.f, 1e-4);
    EXPECT_EQ(inliers, PoolVector<uchar>(12, 1));

    // Outliers at the triple positions 1 and 5 spoil two of the four triples only.
    pts[1] = cv::Point2f(30.f, 30.f);
    // This outlier sits on the true centre, 4 inside the outline, while the other lies far
    // outside.
    pts[5] = cv::Point2f(5.f, -3.f);
    expectCircle(fitCircleConsensus(pts, 0.01f, inliers), {5.f, -3.f}, 4.f, 1e-4);
    PoolVector<uchar> expected(12, 1);
    expected[1] = expected[5] = 0;
    EXPECT_EQ(inliers, expected);
}

TEST(CircleConsensus, SevenPointsUseTwoTriplesAndLetTheLastVote) {
    // Triple (0, 2, 4) spans the unit circle at the origin; triple (1, 3, 5)
    // is collinear. Point 6 lies on the unit circle and only votes.
    const PoolVector<cv::Point2f> pts{{1, 0}, {10, 0}, {0, 1}, {11, 0}, {-1, 0}, {12, 0}, {0, -1}};
    PoolVector<uchar> inliers;
    const Circle c = fitCircleConsensus(pts, 0.01f, inliers);
    // Exact equality requires the winning triple's own circle, not one refitted to the four
    // inliers.
    const Circle triple = circleFromThreePoints(pts[0], pts[2], pts[4]);
    EXPECT_EQ(c.center, triple.center);
    EXPECT_EQ(c.radius, triple.radius);
    EXPECT_EQ(inliers, (PoolVector<uchar>{1, 0, 1, 0, 1, 0, 1}));
}

TEST(CircleLeastSquares, ExactAndNoisyPoints) {
    expectZero(fitCircleLeastSquares({{0, 0}, {1, 1}}));
    expectCircle(fitCircleLeastSquares({{7, 5}, {5, 7}, {3, 5}, {5, 3}}), {5.f, 5.f}, 2.f, 1e-4);

    // The fixed seed keeps the noise repeatable. With 200 points the centre's expected error is
    // about 0.05 * sqrt(2 / 200) = 0.005 per axis, well inside the 0.02 tolerance.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.f, 0.05f);
    PoolVector<cv::Point2f> pts = onEllipse({40.f, 25.f}, 10.f, 10.f, 200);
    for (cv::Point2f& p : pts) p += cv::Point2f(noise(rng), noise(rng));
    expectCircle(fitCircleLeastSquares(pts), {40.f, 25.f}, 10.f, 0.02);
}

TEST(CircleAffine, LossCapsFarPoints) {
    const CircleAffineModel identity;
    const Circle unit({0.f, 0.f}, 1.f);
    EXPECT_EQ(circleAffineLoss(identity, {}, unit), 0.f);
    // The squared radial error (1.01 - 1)^2 = 1e-4 is still below the 0.0007 cap.
    EXPECT_NEAR(circleAffineLoss(identity, {{1.01f, 0.f}}, unit), 1e-4, 1e-7);
    EXPECT_FLOAT_EQ(circleAffineLoss(identity, {{2.f, 0.f}}, unit), 0.0007f);
    EXPECT_FLOAT_EQ(circleAffineLoss(identity, {{1000.f, 0.f}}, unit), 0.0007f);
    // Mean over points: (0 + 0.0007) / 2.
    EXPECT_FLOAT_EQ(circleAffineLoss(identity, {{0.f, 1.f}, {50.f, 0.f}}, unit), 0.00035f);
}

TEST(CircleAffine, GradientPointsUphill) {
    // Points of the unit circle shifted by +0.01 in x: moving tx up raises the loss.
    PoolVector<cv::Point2f> pts = onEllipse({0.01f, 0.f}, 1.f, 1.f, 32);
    const Circle unit({0.f, 0.f}, 1.f);
    const CircleAffineModel g = circleAffineGradient(CircleAffineModel(), pts, unit);
    EXPECT_GT(g.tx, 0.f);
    // The points are symmetric about the x axis, so the pulls along y cancel.
    EXPECT_NEAR(g.ty, 0.f, std::abs(g.tx) * 0.1);
    CircleAffineModel model;
    const float before = circleAffineLoss(model, pts, unit);
    model.descend(pts, unit, 20, 0.3f);
    EXPECT_LT(circleAffineLoss(model, pts, unit), before * 0.5f);
    EXPECT_NEAR(model.tx, -0.01f, 0.003f);
}

TEST(CircleAffine, EmptyAndBadRadiusGiveIdentity) {
    EXPECT_EQ(fitCircleAffine({}, cv::Vec3f(10.f, 10.f, 5.f)), cv::Matx23d::eye());
    const PoolVector<cv::Point2f> pts = onEllipse({10.f, 10.f}, 5.f, 5.f, 16);
    EXPECT_EQ(fitCircleAffine(pts, cv::Vec3f(10.f, 10.f, 0.f)), cv::Matx23d::eye());
    EXPECT_EQ(fitCircleAffine(pts, cv::Vec3f(10.f, 10.f, -2.f)), cv::Matx23d::eye());
}

TEST(CircleAffine, PointsOnTheCircleGiveIdentity) {
    const PoolVector<cv::Point2f> pts = onEllipse({30.f, 20.f}, 8.f, 8.f, 48, 0.1f);
    const cv::Matx23d m = fitCircleAffine(pts, cv::Vec3f(30.f, 20.f, 8.f));
    const cv::Matx23d eye = cv::Matx23d::eye();
    // The translation column is in pixels: an error e of the 2x2 part shows
    // there as about e times the centre's coordinates.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) EXPECT_NEAR(m(r, c), eye(r, c), 1e-6) << r << "," << c;
    EXPECT_NEAR(m(0, 2), 0.0, 1e-6 * 30);
    EXPECT_NEAR(m(1, 2), 0.0, 1e-6 * 30);
}

TEST(CircleAffine, EllipseIsCarriedOntoTheCircle) {
    // Half-axes 1.05 r along x and r along y, centred on the circle.
    const cv::Point2f c(50.f, 40.f);
    // Measured in radii, the long axis ends are 0.05 off; squared, 0.0025 exceeds the 0.0007 loss
    // cap tested above.
    const float r = 10.f;
    const PoolVector<cv::Point2f> pts = onEllipse(c, 1.05f * r, r, 64);
    const cv::Matx23d m = fitCircleAffine(pts, cv::Vec3f(c.x, c.y, r));
    EXPECT_NEAR(m(0, 0), 1.0 / 1.05, 1e-3);
    EXPECT_NEAR(m(1, 1), 1.0, 1e-3);
    // A rotation would also leave the outline on the circle, so the off-diagonal terms must be
    // checked separately.
    EXPECT_NEAR(m(0, 1), 0.0, 1e-3);
    EXPECT_NEAR(m(1, 0), 0.0, 1e-3);
    // The translation column is not zero here: keeping x = 50 fixed under a scale of 1 / 1.05
    // needs about 2.38, so the mapped centre is compared instead.
    const cv::Point2d centre = mapPoint(m, cv::Point2d(c));
    EXPECT_NEAR(centre.x, c.x, 0.01);
    EXPECT_NEAR(centre.y, c.y, 0.01);
    // The mapped outline lies on the circle.
    for (const cv::Point2f& p : pts) {
        const cv::Point2d q = mapPoint(m, cv::Point2d(p));
        EXPECT_NEAR(std::hypot(q.x - c.x, q.y - c.y), r, 0.01);
    }
}
