#include "foundation/image/PolarProfile.h"

#include "tests/foundation/contour/ContourSetOf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using celtest::contoursOf;

const double kPi = 3.14159265358979;

}  // namespace

TEST(PolarProfileTest, SquareCornersGiveSixSamples) {
    const PolarProfile profile(contoursOf({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}));
    ASSERT_TRUE(profile.isValid());
    EXPECT_EQ(profile.centre, cv::Point2f(5.0f, 5.0f));
    EXPECT_NEAR(profile.maxRadius, 7.0710678f, 1e-5);
    ASSERT_EQ(profile.samples.size(), 6u);
    const double angles[6] = {-kPi / 4, kPi / 4, 3 * kPi / 4, 5 * kPi / 4, 7 * kPi / 4, 9 * kPi / 4};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(profile.samples[i].first, angles[i], 1e-5) << i;
        EXPECT_NEAR(profile.samples[i].second, 7.0710678f, 1e-5) << i;
    }
}

TEST(PolarProfileTest, PointAtTheCentreIsSkipped) {
    // Two contours; the centre (5, 5) of the bounding box is itself a point.
    const PolarProfile profile(contoursOf({{{0, 0}, {10, 0}, {5, 5}}, {{10, 10}, {0, 10}}}));
    EXPECT_EQ(profile.samples.size(), 6u);
}

TEST(PolarProfileTest, EmptyOrDegenerateReferenceGivesNoProfile) {
    const PolarProfile empty(contoursOf({}));
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.centre, cv::Point2f(0.0f, 0.0f));
    EXPECT_EQ(empty.maxRadius, 0.0f);
    EXPECT_EQ(empty.predict(cv::Point2f(3.0f, 4.0f)), PolarProfile::Sample(0.0f, 0.0f));
    EXPECT_EQ(empty.predict(3.0f, 4.0f), 0.0f);

    // Every point at the centre: no sample, the radius left at the lowest float.
    const PolarProfile centred(contoursOf({{{3, 3}, {3, 3}}}));
    EXPECT_FALSE(centred.isValid());
    EXPECT_EQ(centred.centre, cv::Point2f(3.0f, 3.0f));
    EXPECT_EQ(centred.maxRadius, -FLT_MAX);
}

// A diamond of radii 10 (on x) and 5 (on y) about (0, 0).
TEST(PolarProfileTest, PredictInterpolatesLinearlyInAngle) {
    const PolarProfile profile(contoursOf({{{10, 0}, {0, 5}, {-10, 0}, {0, -5}}}));
    ASSERT_EQ(profile.centre, cv::Point2f(0.0f, 0.0f));
    EXPECT_EQ(profile.maxRadius, 10.0f);

    struct Case {
        cv::Point2f p;
        double angle;
        double radius;
    };
    const Case cases[] = {
        {{3, 0}, 0.0, 10.0},                // at a sample
        {{0, 2}, kPi / 2, 5.0},             // at a sample
        {{-1, 0}, kPi, 10.0},               // at a sample
        {{1, 1}, kPi / 4, 7.5},             // halfway between 10 and 5
        {{-4, 4}, 3 * kPi / 4, 7.5},        // halfway between 5 and 10
        {{1, 2}, std::atan2(2.0, 1.0), 10.0 - 5.0 * std::atan2(2.0, 1.0) / (kPi / 2)},
        // Just below 2 pi, between the last sample (3 pi / 2) and the wrap copy of 0.
        {{1, -0.001f}, 2 * kPi - std::atan(0.001), 5.0 + 5.0 * (kPi / 2 - std::atan(0.001)) / (kPi / 2)},
    };
    for (const Case& c : cases) {
        const PolarProfile::Sample s = profile.predict(c.p);
        EXPECT_NEAR(s.first, c.angle, 1e-5) << c.p.x << ", " << c.p.y;
        EXPECT_NEAR(s.second, c.radius, 1e-4) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(profile.predict(c.p.x, c.p.y), s.second) << c.p.x << ", " << c.p.y;
    }
}

// A point a hair below the +x axis has an angle that rounds up to 2 pi in
// float. It must still sort below 2 pi, or the front wrap copy lands on 0 and
// a query at angle 0 interpolates across a zero angle gap.
TEST(PolarProfileTest, AngleJustBelowTheAxisStaysBelowTwoPi) {
    const float tiny = -1e-7f;
    ASSERT_EQ(std::atan2(tiny, 10.0f) + 6.2831855f, 6.2831855f);
    const PolarProfile profile(contoursOf({{{-10, 0}, {10, 0}, {0, -10}, {0, 10}, {10, tiny}}}));
    ASSERT_EQ(profile.centre, cv::Point2f(0.0f, 0.0f));
    ASSERT_EQ(profile.samples.size(), 7u);
    for (size_t i = 1; i + 1 < profile.samples.size(); ++i) {
        EXPECT_GE(profile.samples[i].first, 0.0f) << i;
        EXPECT_LT(profile.samples[i].first, 6.2831855f) << i;
    }
    EXPECT_LT(profile.samples.front().first, 0.0f);

    // The four axis points and the one beside +x all lie at radius 10.
    for (const cv::Point2f& p : {cv::Point2f(3, 0), cv::Point2f(3, tiny), cv::Point2f(0, 3), cv::Point2f(1, 1)}) {
        const PolarProfile::Sample s = profile.predict(p);
        EXPECT_GE(s.first, 0.0f) << p.x << ", " << p.y;
        EXPECT_LT(s.first, 6.2831855f) << p.x << ", " << p.y;
        EXPECT_NEAR(s.second, 10.0f, 1e-4) << p.x << ", " << p.y;
    }
}
