/*
 * Checks the fits that map online contours back onto their reference: a full affine, the shears
 * used for thin sets, and the circle-like fit. Contour tests push known outlines through a known
 * map and require the result to undo it, so the estimate calls take the online set first and
 * return the online-to-reference transform. Gradient and descent tests skip contours and feed line
 * constraints straight to the matcher's static functions, with a plain double-precision
 * recomputation as the yardstick. Where nothing can be fitted, the tests demand the identity or an
 * unchanged model exactly, without a tolerance.
 */
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "tests/pipeline/microreg/MicroRegShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace microtest;

namespace {

const cv::Point2d kCentre(128, 128);

// Largest distance, over a grid of the window, between p and result(truth(p)).
double worstResidual(const cv::Matx23d& result, const cv::Matx23d& truth) {
    double worst = 0;
    for (double y = 0; y <= 256; y += 32) {
        for (double x = 0; x <= 256; x += 32) {
            // Zero when result is the inverse of truth. The 81 grid points include the window
            // corners, where small errors in the linear part grow largest.
            worst = std::max(worst, cv::norm(apply(result, apply(truth, {x, y})) - cv::Point2d(x, y)));
        }
    }
    return worst;
}

// Constraints with points in the unit square, unit normals and offsets within 0.02. They need not
// agree on a common transform, so residuals stay non-zero and the gradients have something to
// measure.
PoolVector<LineConstraint> randomConstraints(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f), o(-0.02f, 0.02f), a(0.f, 6.2831853f);
    PoolVector<LineConstraint> out;
    for (int i = 0; i < n; ++i) {
        const float t = a(rng);
        // Draw order is angle, point x, point y, offset; braces evaluate left to right, so a given
        // seed keeps yielding the same constraints.
        out.push_back({{u(rng), u(rng)}, {std::cos(t), std::sin(t)}, o(rng)});
    }
    return out;
}

// The objective written out independently of the matcher. kind must fit the model's size: 0 reads
// six coefficients, 1 (x-shear) and 2 (y-shear) read three. targets must not be empty, since the
// sum is divided by their count.
template <class Model>
double meanSquare(const PoolVector<LineConstraint>& targets, const Model& m, int kind) {
    double sum = 0;
    for (const LineConstraint& c : targets) {
        double dx, dy;
        const double x = c.point.x, y = c.point.y;
        if (kind == 0) {
            // The 2x2 part sits row by row in slots 0 to 3 and the translation in 4 and 5. The
            // point itself is subtracted because residuals measure displacement, so the identity
            // gives dx = dy = 0.
            dx = m[0] * x + m[1] * y + m[4] - x;
            dy = m[2] * x + m[3] * y + m[5] - y;
        } else if (kind == 1) {
            // Both shears keep the x translation in slot 1 and the y translation in slot 2; slot 0
            // multiplies y here and x in the other kind.
            dx = m[0] * y + m[1];
            dy = m[2];
        } else {
            dx = m[1];
            dy = m[0] * x + m[2];
        }
        // Only movement along the normal counts; sliding along the line costs nothing.
        const double r = c.normal.x * dx + c.normal.y * dy - c.offset;
        sum += r * r;
    }
    return sum / targets.size();
}

// Central differences of the mean squared residual, in double.
template <class Model>
Model numericGradient(const PoolVector<LineConstraint>& targets, const Model& m, int kind) {
    Model g;
    // Residuals are linear in the coefficients, so their mean square is quadratic and a central
    // difference has no truncation error at any step size. Only rounding remains, which the double
    // copies keep small.
    const double h = 1e-3;
    for (int i = 0; i < Model::channels; ++i) {
        cv::Vec<double, Model::channels> up, down;
        for (int k = 0; k < Model::channels; ++k) up[k] = down[k] = m[k];
        up[i] += h;
        down[i] -= h;
        g[i] = static_cast<float>((meanSquare(targets, up, kind) - meanSquare(targets, down, kind)) / (2 * h));
    }
    return g;
}

}  // namespace

TEST(MicroRegistrationAffine, EqualContoursGiveExactlyTheIdentity) {
    const MicroRegistrationMatcher matcher;
    const Contours ref = layoutContours();
    const cv::Matx23d g = matcher.estimateAffine(ref, ref, 32.f, false);
    EXPECT_EQ(g, cv::Matx23d(1, 0, 0, 0, 1, 0));
    // A strip too.
    const Contours strip = setOf({sampled({{100, 20}, {100, 230}}, false), sampled({{110, 230}, {110, 20}}, false)});
    // The two edges are 10 pixels apart, well under the minimum side of 32, so this goes through a
    // shear model instead of the full affine.
    EXPECT_EQ(matcher.estimateAffine(strip, strip, 32.f, false), cv::Matx23d(1, 0, 0, 0, 1, 0));
}

TEST(MicroRegistrationAffine, NoPartnerGivesTheIdentity) {
    const MicroRegistrationMatcher matcher;
    const Contours ref = layoutContours();
    const Contours far = layoutContours(shift({12, 0}));  // beyond the 10-pixel partner search
    EXPECT_EQ(matcher.estimateAffine(far, ref, 32.f, false), cv::Matx23d(1, 0, 0, 0, 1, 0));
    EXPECT_EQ(matcher.estimateAffine(Contours(), ref, 32.f, false), cv::Matx23d(1, 0, 0, 0, 1, 0));
    EXPECT_EQ(matcher.estimateAffine(ref, Contours(), 32.f, false), cv::Matx23d(1, 0, 0, 0, 1, 0));
}

// The online contours are the reference edges mapped through a known affine;
// the result must undo it over the whole window.
TEST(MicroRegistrationAffine, RecoversKnownAffines) {
    const MicroRegistrationMatcher matcher;
    struct Case {
        const char* name;
        cv::Matx23d truth;
    };
    const Case cases[] = {
        {"rotation, scale and shift", similarity(0.5, 1.003, {1.5, -0.8}, kCentre)},
        {"shift (3, 0)", cv::Matx23d(1, 0, 3, 0, 1, 0)},
        {"shear and shift", cv::Matx23d(1.0, 0.004, -0.6, -0.003, 0.998, 1.1)},
    };
    const Contours ref = segmentContours();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Online samples lie at arc lengths 0.4, 1.5, 2.6 and so on, against 0, 1.5, 3.0 on the
        // reference. Most have no matching vertex, so the fit must work from lines rather than
        // point pairs.
        const Contours online = segmentContours(affine(c.truth), 1.1, 0.4);
        const cv::Matx23d g = matcher.estimateAffine(online, ref, 32.f, false);
        // For scale: the 0.5 degree rotation alone moves a window corner, 181 pixels from the
        // centre, by about 1.6 pixels.
        EXPECT_LT(worstResidual(g, c.truth), 0.1);
    }
}

// Key points along a thin strip fix only one shear and the translation.
TEST(MicroRegistrationAffine, StripsGiveTheShearModels) {
    const MicroRegistrationMatcher matcher;
    struct Case {
        const char* name;
        std::vector<std::vector<cv::Point2d>> edges;
        cv::Point2d shiftBy;
        bool tall;
    };
    // Each conductor is shifted only across its length, the direction its edges can reveal. The
    // blob is as wide as it is high and is expected to take the y-shear.
    const Case cases[] = {
        {"vertical conductor", {{{100, 20}, {100, 230}}, {{110, 230}, {110, 20}}}, {1.5, 0}, true},
        {"horizontal conductor", {{{20, 120}, {230, 120}}, {{230, 132}, {20, 132}}}, {0, -1.2}, false},
        {"single point-like blob", {{{120, 120}, {124, 120}, {124, 124}, {120, 124}, {120, 120}}}, {0.5, 0.5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CEL> ref, online;
        for (const auto& e : c.edges) {
            ref.push_back(sampled(e, false));
            online.push_back(sampled(e, false, shift(c.shiftBy), 1.3, 0.2));
        }
        const cv::Matx23d g = matcher.estimateAffine(setOf(online), setOf(ref), 32.f, false);
        EXPECT_NEAR(g(0, 0), 1.0, 1e-12);
        EXPECT_NEAR(g(1, 1), 1.0, 1e-12);
        if (c.tall) {
            EXPECT_NEAR(g(1, 0), 0.0, 1e-12);  // x-shear: the second row is untouched
            // Shear and translation can trade off against each other, so the row is evaluated at
            // 125, the middle of the 20 to 230 edges, instead of checking either alone. The
            // vertical conductor must give -1.5 there.
            EXPECT_NEAR(g(0, 2) + g(0, 1) * 125, -c.shiftBy.x, 0.05);
        } else {
            EXPECT_NEAR(g(0, 1), 0.0, 1e-12);  // y-shear
            EXPECT_NEAR(g(1, 2) + g(1, 0) * 125, -c.shiftBy.y, 0.2);
        }
    }
}

// A minimum side equal to minSide is still a strip.
TEST(MicroRegistrationAffine, MinSideBoundaryPicksTheShearModel) {
    const MicroRegistrationMatcher matcher;
    // Two vertical edges whose key points span exactly 40 pixels across.
    const Contours ref = setOf({sampled({{100, 20}, {100, 230}}, false), sampled({{140, 230}, {140, 20}}, false)});
    const Contours online = setOf({sampled({{100, 20}, {100, 230}}, false, shift({0.7, 0.3}), 1.3, 0.2),
                                   sampled({{140, 230}, {140, 20}}, false, shift({0.7, 0.3}), 1.3, 0.2)});
    const cv::Matx23d strip = matcher.estimateAffine(online, ref, 40.f, false);
    EXPECT_NEAR(strip(1, 0), 0.0, 1e-12);
    EXPECT_NEAR(strip(0, 0), 1.0, 1e-12);
    // One pixel less and the same contours exceed the limit, which frees all six coefficients. A
    // shear keeps the diagonal at 1, so any departure from 1, however small, shows that the full
    // model ran.
    const cv::Matx23d full = matcher.estimateAffine(online, ref, 39.f, false);
    EXPECT_NE(full(0, 0), 1.0);
}

TEST(MicroRegistrationAffine, GradientsAreExact) {
    const PoolVector<LineConstraint> targets = randomConstraints(50, 7);
    // Both models lie off the identity, so the linear coefficients contribute to the residuals
    // too. The one shear model serves both directions.
    const MicroRegistrationMatcher::AffineModel a(1.01f, -0.02f, 0.015f, 0.99f, 0.01f, -0.005f);
    const MicroRegistrationMatcher::ShearModel s(0.02f, -0.01f, 0.008f);
    const auto ga = MicroRegistrationMatcher::gradientAffine(targets, a);
    const auto na = numericGradient(targets, a, 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(ga[i], na[i], 1e-4) << "affine " << i;
    const auto gx = MicroRegistrationMatcher::gradientShearX(targets, s);
    const auto nx = numericGradient(targets, s, 1);
    const auto gy = MicroRegistrationMatcher::gradientShearY(targets, s);
    const auto ny = numericGradient(targets, s, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gx[i], nx[i], 1e-4) << "x-shear " << i;
        EXPECT_NEAR(gy[i], ny[i], 1e-4) << "y-shear " << i;
    }
}

// The gradient is a mean: over copies of one constraint it is exactly that
// constraint's own term (here 2r = 1.75 on the x translation), whatever the count.
TEST(MicroRegistrationAffine, GradientOfEqualConstraintsIsTheirCommonTerm) {
    // With the point at the origin and the normal along x, r = 0 - (-0.875) = 0.875. The linear
    // terms vanish with the point and the y translation with the normal, leaving 2r = 1.75 in a
    // single slot.
    const LineConstraint c{{0.f, 0.f}, {1.f, 0.f}, -0.875f};
    // 1.75 times each count is exact in float, so dividing the sum by the count returns exactly
    // 1.75. Scaling by a rounded 1/3 or 1/11 could miss it, and the comparisons allow no
    // tolerance.
    for (int n : {1, 3, 7, 11}) {
        SCOPED_TRACE(n);
        const PoolVector<LineConstraint> targets(n, c);
        const auto a = MicroRegistrationMatcher::gradientAffine(targets, {1.f, 0.f, 0.f, 1.f, 0.f, 0.f});
        EXPECT_EQ(a, MicroRegistrationMatcher::AffineModel(0.f, 0.f, 0.f, 0.f, 1.75f, 0.f));
        const auto x = MicroRegistrationMatcher::gradientShearX(targets, {0.f, 0.f, 0.f});
        EXPECT_EQ(x, MicroRegistrationMatcher::ShearModel(0.f, 1.75f, 0.f));
        const auto y = MicroRegistrationMatcher::gradientShearY(targets, {0.f, 0.f, 0.f});
        EXPECT_EQ(y, MicroRegistrationMatcher::ShearModel(0.f, 1.75f, 0.f));
    }
}

TEST(MicroRegistrationAffine, DescentWithoutConstraintsChangesNothing) {
    const PoolVector<LineConstraint> none;
    // Starting away from the identity means that a reset would fail as surely as a NaN from
    // averaging over zero constraints.
    MicroRegistrationMatcher::AffineModel a(1.f, 0.f, 0.f, 1.f, 0.5f, 0.f);
    MicroRegistrationMatcher::descendAffine(none, a, 100, 0.3f);
    EXPECT_EQ(a, MicroRegistrationMatcher::AffineModel(1.f, 0.f, 0.f, 1.f, 0.5f, 0.f));
    MicroRegistrationMatcher::ShearModel s(0.1f, 0.f, 0.f);
    MicroRegistrationMatcher::descendShearX(none, s, 100, 0.3f);
    MicroRegistrationMatcher::descendShearY(none, s, 100, 0.3f);
    EXPECT_EQ(s, MicroRegistrationMatcher::ShearModel(0.1f, 0.f, 0.f));
}

TEST(MicroRegistrationCircle, IsCircleLikeTable) {
    const MicroRegistrationMatcher matcher;
    CEL backwards = circle({100, 100}, 20);
    // Points are 3 degrees apart, so the path now steps +6, -3, +6 degrees around the centre. Only
    // positions are swapped; the stored directions remain those of the intact circle.
    std::swap(backwards.points[10].pos, backwards.points[11].pos);
    CEL reversed = circle({100, 100}, 20);
    std::reverse(reversed.points.begin(), reversed.points.end());
    // Reversing carries each point's old direction along, now pointing against the travel, so
    // directions must be computed again.
    reversed.calcDirections();
    CEL single;
    single.points.push_back(CELPoint(cv::Point2f(3, 4)));
    struct Case {
        const char* name;
        Contours contours;
        bool expected;
    };
    const Case cases[] = {
        {"circle", setOf({circle({100, 100}, 20)}), true},
        {"circle traced the other way", setOf({reversed}), true},
        {"one point traced backwards", setOf({backwards}), false},
        {"straight line", setOf({sampled({{20, 50}, {200, 50}}, false)}), false},
        {"single point", setOf({single}), false},
        {"nothing", Contours(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matcher.isCircleLike(c.contours), c.expected);
    }
}

// The circle-like fit lays a shifted pad back onto its reference profile.
TEST(MicroRegistrationCircle, CircleLikeAffineMovesAShiftedPadBack) {
    const MicroRegistrationMatcher matcher;
    const Contours ref = setOf({circle({100, 100}, 25)});
    const Contours online = setOf({circle({100, 100}, 25, shift({1.0, -0.6}), 150, 0.1)});
    const cv::Matx23d g = matcher.estimateCircleLikeAffine(online, ref, false);
    // The check follows the pad's centre rather than the coefficients, because a rotation about
    // its own centre leaves a circle unchanged and the contour cannot pin it down.
    const cv::Point2d centre = apply(g, {101.0, 99.4});
    EXPECT_LT(cv::norm(centre - cv::Point2d(100, 100)), 0.3);
}

// The diagnostic drawings only look: results with and without them agree.
TEST(MicroRegistrationShow, DrawingsLeaveTheResultsAlone) {
    const MicroRegistrationMatcher matcher;
    const Contours ref = layoutContours();
    const Contours online = layoutContours(affine(similarity(0.3, 1.0, {1.0, 0.5}, kCentre)), 1.1, 0.4);
    cv::Point2f quiet, shown;
    // Each call writes its own output point, so the order in which the two arguments are evaluated
    // does not matter.
    EXPECT_EQ(matcher.estimateOffset(online, ref, quiet, false), matcher.estimateOffset(online, ref, shown, true));
    EXPECT_EQ(quiet, shown);
    EXPECT_EQ(matcher.estimateAffine(online, ref, 32.f, false), matcher.estimateAffine(online, ref, 32.f, true));
    const Contours pad = setOf({circle({100, 100}, 25)});
    const Contours padOnline = setOf({circle({100, 100}, 25, shift({1.0, -0.6}), 150, 0.1)});
    EXPECT_EQ(matcher.estimateCircleLikeAffine(padOnline, pad, false), matcher.estimateCircleLikeAffine(padOnline, pad, true));
}
