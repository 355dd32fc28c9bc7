#include "foundation/models/CircleLikeModelSolver2.h"

#include "tests/foundation/contour/ContourSetOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Contours = CELs<ClassPageThreadPool>;

using celtest::contoursOf;

cv::Point2f onCircle(cv::Point2f centre, float radius, float degrees) {
    const double rad = degrees * CV_PI / 180.0;
    return cv::Point2f(static_cast<float>(centre.x + radius * std::cos(rad)),
                       static_cast<float>(centre.y + radius * std::sin(rad)));
}

// A closed circle of points every `step` degrees from `first`.
std::vector<cv::Point2f> circle(cv::Point2f centre, float radius, float step, float first = 0.0f) {
    std::vector<cv::Point2f> pts;
    for (float deg = first; deg < 360.0f + first - 1e-3f; deg += step) pts.push_back(onCircle(centre, radius, deg));
    pts.push_back(pts.front());
    return pts;
}

std::vector<cv::Point2f> square() { return {{0, 0}, {10, 0}, {10, 10}, {0, 10}}; }

std::vector<cv::Point2f> shifted(std::vector<cv::Point2f> pts, cv::Point2f by) {
    for (cv::Point2f& p : pts) p += by;
    return pts;
}

void expectIdentity(const cv::Matx23d& m) {
    const cv::Matx23d identity(1, 0, 0, 0, 1, 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.val[i], identity.val[i], 1e-12) << i;
}

}  // namespace

TEST(AffineParamsTest, IdentityByDefaultAndFieldwiseArithmetic) {
    const AffineParams id;
    EXPECT_EQ(id.toMatx(), cv::Matx23d(1, 0, 0, 0, 1, 0));

    AffineParams p;
    p.sx = 1.5f;
    p.sy = 0.5f;
    p.shx = 0.25f;
    p.shy = -0.25f;
    p.tx = 2.0f;
    p.ty = -3.0f;
    EXPECT_EQ(p.toMatx(), cv::Matx23d(1.5, 0.25, 2.0, -0.25, 0.5, -3.0));
    EXPECT_EQ((p * 2.0f).toMatx(), cv::Matx23d(3.0, 0.5, 4.0, -0.5, 1.0, -6.0));
    EXPECT_EQ((p - id).toMatx(), cv::Matx23d(0.5, 0.25, 2.0, -0.25, -0.5, -3.0));
    AffineParams q = p;
    q -= p;
    EXPECT_EQ(q.toMatx(), cv::Matx23d(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(p.toString(), "[1.500000, 0.500000, 2.000000, -3.000000]");
}

TEST(CircleLikeModelSolver2Test, BoundsFromToleranceAndRadius) {
    const CircleLikeModelSolver2::Params r20 = CircleLikeModelSolver2::makeParams(2.0f, 20.0f);
    EXPECT_FLOAT_EQ(r20.maxScale, 1.1f);
    EXPECT_FLOAT_EQ(r20.minScale, 0.9f);
    EXPECT_FLOAT_EQ(r20.maxShear, 0.1f);
    EXPECT_FLOAT_EQ(r20.maxShift, 2.0f);
    EXPECT_EQ(r20.maxIter, 20);
    EXPECT_FLOAT_EQ(r20.rate, 6.0f);
    EXPECT_FLOAT_EQ(r20.rateDecay, 0.33f);
    EXPECT_FLOAT_EQ(r20.minGain, 0.01f);

    const CircleLikeModelSolver2::Params r1 = CircleLikeModelSolver2::makeParams(2.0f, 1.0f);
    EXPECT_FLOAT_EQ(r1.maxScale, 3.0f);
    EXPECT_FLOAT_EQ(r1.minScale, 0.001f);
    EXPECT_FLOAT_EQ(r1.maxShear, 2.0f);

    const CircleLikeModelSolver2::Params tiny = CircleLikeModelSolver2::makeParams(2.0f, 0.0005f);
    EXPECT_FLOAT_EQ(tiny.maxScale, 1.5f);
    EXPECT_FLOAT_EQ(tiny.minScale, 0.5f);
    EXPECT_FLOAT_EQ(tiny.maxShear, 0.5f);
    EXPECT_FLOAT_EQ(tiny.maxShift, 2.0f);
}

TEST(CircleLikeModelSolver2Test, OnlinePointsAreKeptRelativeToTheCentre) {
    const CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({{{1, 2}, {3, 4}}, {{5, 6}}}));
    ASSERT_EQ(solver.points.size(), 3u);
    EXPECT_EQ(solver.points[0], cv::Point2f(-4, -3));
    EXPECT_EQ(solver.points[1], cv::Point2f(-2, -1));
    EXPECT_EQ(solver.points[2], cv::Point2f(0, 1));
    EXPECT_EQ(solver.trans.toMatx(), AffineParams().toMatx());
    EXPECT_FLOAT_EQ(solver.params.maxShift, 2.0f);
    EXPECT_FLOAT_EQ(solver.params.maxShear, 2.0f / 7.0710678f);
}

// The square profile is a circle of radius sqrt(50) about (5, 5). The square
// shifted by (1, 0) has corners at radii sqrt(61) and sqrt(41).
TEST(CircleLikeModelSolver2Test, LossOnTheSquareProfile) {
    const CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({shifted(square(), {1, 0})}));
    const double r = std::sqrt(50.0);
    const double expected = (2 * std::pow(std::sqrt(61.0) - r, 1.125) + 2 * std::pow(r - std::sqrt(41.0), 1.125)) / 4;
    EXPECT_NEAR(solver.lossFunc(AffineParams()), expected, 1e-5);

    // Shifting back by (-1, 0) lays the corners on the profile.
    AffineParams back;
    back.tx = -1.0f;
    EXPECT_NEAR(solver.lossFunc(back), 0.0, 1e-5);
}

TEST(CircleLikeModelSolver2Test, GradientPointsUphill) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({shifted(square(), {1, 0})}));
    float loss = -1.0f;
    const AffineParams grad = solver.gradient(loss);
    EXPECT_EQ(loss, solver.lossFunc(AffineParams()));
    // Shifting the right-shifted square further right raises the loss.
    EXPECT_GT(grad.tx, 0.0f);
}

// Each accepted step lowers the loss strictly, and every field stays in bounds.
TEST(CircleLikeModelSolver2Test, SolveLowersTheLossWithinBounds) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({shifted(square(), {1, 0})}));
    const float before = solver.lossFunc(AffineParams());
    const float loss = solver.solve(true);
    EXPECT_LT(loss, before);
    EXPECT_EQ(loss, solver.lossFunc(solver.trans));
    const CircleLikeModelSolver2::Params& b = solver.params;
    for (float s : {solver.trans.sx, solver.trans.sy}) {
        EXPECT_GE(s, b.minScale);
        EXPECT_LE(s, b.maxScale);
    }
    for (float s : {solver.trans.shx, solver.trans.shy}) EXPECT_LE(std::abs(s), b.maxShear);
    for (float t : {solver.trans.tx, solver.trans.ty}) EXPECT_LE(std::abs(t), b.maxShift);
}

// The online contour is the reference mapped by the inverse of
// x -> c + 1.04 (x - c) + (1, 0), so the model should come out as that map.
TEST(CircleLikeModelSolver2Test, RecoversAKnownSmallAffine) {
    const cv::Point2f c(50.0f, 40.0f);
    const std::vector<cv::Point2f> ref = circle(c, 20.0f, 3.0f);
    std::vector<cv::Point2f> online;
    for (const cv::Point2f& p : ref) online.push_back(c + (p - c - cv::Point2f(1.0f, 0.0f)) * (1.0f / 1.04f));
    CircleLikeModelSolver2 solver(2.0f, contoursOf({ref}), contoursOf({online}));
    const float before = solver.lossFunc(AffineParams());
    const float loss = solver.solve();
    EXPECT_LT(loss, 0.1f * before);

    const cv::Matx23d m = solver.getModel();
    EXPECT_NEAR(m(0, 0), 1.04, 0.005);
    EXPECT_NEAR(m(1, 1), 1.04, 0.005);
    EXPECT_NEAR(m(0, 1), 0.0, 0.005);
    EXPECT_NEAR(m(1, 0), 0.0, 0.005);
    for (const cv::Point2f& p : {ref[0], ref[30], ref[60], ref[90]}) {
        const cv::Point2f q = c + (p - c - cv::Point2f(1.0f, 0.0f)) * (1.0f / 1.04f);
        const double x = m(0, 0) * q.x + m(0, 1) * q.y + m(0, 2);
        const double y = m(1, 0) * q.x + m(1, 1) * q.y + m(1, 2);
        EXPECT_NEAR(x, p.x, 0.15);
        EXPECT_NEAR(y, p.y, 0.15);
    }
}

// Online points equal to the reference points of a closed convex contour lie
// on the profile: no step can lower a loss of 0, so the model stays the identity.
TEST(CircleLikeModelSolver2Test, ZeroLossKeepsTheIdentity) {
    std::vector<cv::Point2f> closedSquare = square();
    closedSquare.push_back(closedSquare.front());
    const std::vector<std::vector<cv::Point2f>> shapes = {closedSquare, circle({30, 30}, 15, 5)};
    for (const std::vector<cv::Point2f>& shape : shapes) {
        CircleLikeModelSolver2 solver(2.0f, contoursOf({shape}), contoursOf({shape}));
        EXPECT_EQ(solver.lossFunc(AffineParams()), 0.0f);
        EXPECT_EQ(solver.solve(), 0.0f);
        EXPECT_EQ(solver.trans.toMatx(), AffineParams().toMatx());
        expectIdentity(solver.getModel());
    }
}

TEST(CircleLikeModelSolver2Test, UpdateKeepsEachFieldWithinItsBounds) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({square()}));
    solver.params = CircleLikeModelSolver2::Params();  // scales [0.5, 1.5], shears 0.5, shifts 2
    struct Case {
        const char* what;
        int field;       // sx, sy, shx, shy, tx, ty
        float grad;      // at rate 4
        float expected;  // the field afterwards, from the identity
    };
    const Case cases[] = {
        {"sx onto the upper bound", 0, -0.125f, 1.5f},  {"sx past it", 0, -0.25f, 1.0f},
        {"sy onto the lower bound", 1, 0.125f, 0.5f},   {"sy past it", 1, 0.25f, 1.0f},
        {"shx onto the bound", 2, -0.125f, 0.5f},       {"shy past the bound", 3, 0.25f, 0.0f},
        {"tx inside", 4, 0.125f, -0.5f},                {"ty onto the bound", 5, 0.5f, -2.0f},
        {"ty past the bound", 5, -0.75f, 0.0f},
    };
    for (const Case& c : cases) {
        solver.trans = AffineParams();
        AffineParams grad = AffineParams() * 0.0f;
        float* fields[6] = {&grad.sx, &grad.sy, &grad.shx, &grad.shy, &grad.tx, &grad.ty};
        *fields[c.field] = c.grad;
        // A second field always moves, inside its bounds, whatever the first does.
        const int other = c.field == 4 ? 5 : 4;
        *fields[other] = 0.25f;
        solver.update(grad, 4.0f);
        const float result[6] = {solver.trans.sx, solver.trans.sy, solver.trans.shx,
                                 solver.trans.shy, solver.trans.tx, solver.trans.ty};
        EXPECT_EQ(result[c.field], c.expected) << c.what;
        EXPECT_EQ(result[other], -1.0f) << c.what;
    }
}

TEST(CircleLikeModelSolver2Test, ModelIsTheAffineAboutTheCentre) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({square()}));
    solver.trans.sx = 1.1f;
    solver.trans.shx = 0.2f;
    solver.trans.shy = -0.1f;
    solver.trans.sy = 0.9f;
    solver.trans.tx = 1.0f;
    solver.trans.ty = 2.0f;
    // c + L (x - c) + t with c = (5, 5): the translation is c - L c + t.
    const cv::Matx23d expected(1.1, 0.2, -0.5, -0.1, 0.9, 3.0);
    const cv::Matx23d m = solver.getModel();
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.val[i], expected.val[i], 1e-6) << i;
}

// Two online contours interleave in angle: the one 10 pixels off the profile
// jumps against its angular neighbours of the other contour and is left out.
// One contour that zigzags by the same amount has only list neighbours as
// angular neighbours and keeps all its points.
TEST(CircleLikeModelSolver2Test, OutliersJumpAgainstAnotherContour) {
    const cv::Point2f c(100.0f, 100.0f);
    const Contours ref = contoursOf({circle(c, 20.0f, 5.0f)});

    std::vector<cv::Point2f> near, far, zigzag;
    for (int k = 0; k < 36; ++k) {
        near.push_back(onCircle(c, 20.0f, 10.0f * k));
        far.push_back(onCircle(c, 30.0f, 10.0f * k + 5.0f));
        zigzag.push_back(near.back());
        zigzag.push_back(far.back());
    }
    const CircleLikeModelSolver2 two(2.0f, ref, contoursOf({near, far}));
    EXPECT_NEAR(two.lossFunc(AffineParams()), 0.0, 1e-4);

    const CircleLikeModelSolver2 one(2.0f, ref, contoursOf({zigzag}));
    EXPECT_NEAR(one.lossFunc(AffineParams()), std::pow(10.0, 1.125) / 2, 1e-3);
}

// With no online points there is nothing to fit: no loss, no message, and
// the model stays the identity.
TEST(CircleLikeModelSolver2Test, NoOnlinePointsGiveZeroLossAndTheIdentity) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({square()}), contoursOf({{}}));
    testing::internal::CaptureStdout();
    const float lossAtIdentity = solver.lossFunc(AffineParams());
    const float loss = solver.solve();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lossAtIdentity, 0.0f);
    EXPECT_EQ(loss, 0.0f);
    EXPECT_EQ(out.find("error:"), std::string::npos);
    expectIdentity(solver.getModel());
}

TEST(CircleLikeModelSolver2Test, NoReferenceGivesZeroLossAndTheIdentity) {
    CircleLikeModelSolver2 solver(2.0f, contoursOf({}), contoursOf({shifted(square(), {1, 0})}));
    EXPECT_FALSE(solver.profile.isValid());
    EXPECT_EQ(solver.params.maxShift, CircleLikeModelSolver2::Params().maxShift);
    EXPECT_EQ(solver.solve(), 0.0f);
    expectIdentity(solver.getModel());
}

TEST(CircleLikeModelSolver2Test, SolvesThroughTheBaseInterface) {
    const cv::Point2f c(50.0f, 40.0f);
    const Contours ref = contoursOf({circle(c, 20.0f, 3.0f)});
    const Contours online = contoursOf({circle(c + cv::Point2f(0.5f, 0.0f), 20.0f, 3.0f)});
    CircleLikeModelSolver2 direct(2.0f, ref, online);
    std::unique_ptr<ModelSolverBase> base(new CircleLikeModelSolver2(2.0f, ref, online));
    EXPECT_EQ(base->solve(false), direct.solve());
    EXPECT_EQ(base->getModel(), direct.getModel());
    // The circle shifted by half a pixel is moved back.
    EXPECT_NEAR(direct.getModel()(0, 2), -0.5, 0.1);
}
