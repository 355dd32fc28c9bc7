/*
 * Checks how OffsetRegistrator predicts where a reference point shows online, and how large an
 * error it reports. It starts in anchor mode, where one known pair and the pixel sizes give the
 * shift. Accepted correspondences switch it to a blend of the nearest pair in each of four cones
 * around the point, and setParams switches it back. The helper predict calls the three forms of
 * the mapping and requires the same point from each, so tests built on it also cover their
 * agreement. Unusable pixel sizes or points must give (-1, -1) with finite transforms.
 */
#include "learning/align/OffsetRegistrator.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The default sizes are equal, so the pixel ratio is 1 and reference distances carry over
// unchanged. Tests of the scaling pass their own sizes.
OffsetRegistrator::Params anchorParams(cv::Point2f ref, cv::Point2f online, float refPixel = 0.02f,
                                       cv::Point2f pixel = cv::Point2f(0.02f, 0.02f)) {
    OffsetRegistrator::Params p;
    p.refPixelSize = refPixel;
    p.pixelSize = pixel;
    p.anchor.ref = ref;
    p.anchor.online = online;
    return p;
}

// The two error sizes come from different overloads: errSize is the floating-point estimate and
// regErrSize the integer one. They follow different rules, so neither is a rounding of the other.
struct Prediction {
    cv::Point2f online;
    cv::Point2f errSize;
    cv::Point regErrSize;
    cv::Mat transform;
};

// The points are compared exactly, without a tolerance. A NaN would fail here, since it does not
// equal itself, so an unusable point must come back as a finite value.
Prediction predict(const OffsetRegistrator& r, cv::Point2f p) {
    Prediction out;
    out.transform = r.mapRefToOnline(p, out.online, out.errSize);
    cv::Point2f again;
    r.mapRefToOnline(p, again, out.regErrSize);
    EXPECT_EQ(again, out.online) << "both forms predict the same point";
    cv::Point2f plain;
    r.mapRefToOnline(p, plain);
    EXPECT_EQ(plain, out.online);
    return out;
}

// Expects a 2 x 3 CV_64F matrix; at<double> would misread any other element type.
cv::Point2f apply(const cv::Mat& m, cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2)),
                       static_cast<float>(m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)));
}

void expectNear(cv::Point2f actual, cv::Point2f expected, float tol = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
}

// A registrator in correspondence mode around p = (0, 0): each pair is given
// by its offset v from p and its online point.
OffsetRegistrator withCorrespondences(const std::vector<cv::Point2f>& refs, const std::vector<cv::Point2f>& onlines) {
    // The anchor is only a starting value here. With p at the origin and a ratio of 1, each pair
    // predicts its online point minus its reference point.
    OffsetRegistrator r(anchorParams({0, 0}, {0, 0}));
    r.setCorrespondences(refs, onlines);
    return r;
}

}  // namespace

TEST(OffsetRegistratorAnchor, AtTheAnchorPredictsTheAnchorWithTheBaseError) {
    // The pixel sizes differ on purpose: at the anchor the distance is zero, so the ratio must
    // have no influence on the point or the error.
    const OffsetRegistrator r(anchorParams({300, 200}, {310, 190}, 0.02f, {0.01f, 0.04f}));
    const Prediction pr = predict(r, {300, 200});
    EXPECT_EQ(pr.online, cv::Point2f(310, 190));
    EXPECT_EQ(pr.errSize, cv::Point2f(1024, 1024));
    EXPECT_EQ(pr.regErrSize, cv::Point(64, 64));
}

TEST(OffsetRegistratorAnchor, EqualPixelSizesShiftByTheAnchorOffset) {
    const OffsetRegistrator r(anchorParams({300, 200}, {310.5f, 187.25f}));
    for (cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(1000, 20), cv::Point2f(-40, 777.5f)}) {
        const Prediction pr = predict(r, p);
        // The shift is the anchor's online point less its reference point: 310.5 - 300 and 187.25
        // - 200.
        expectNear(pr.online, p + cv::Point2f(10.5f, -12.75f));
        expectNear(apply(pr.transform, p), pr.online);
        // Unscaled translation, identity linear part.
        EXPECT_EQ(pr.transform.type(), CV_64F);
        EXPECT_EQ(pr.transform.size(), cv::Size(3, 2));
        EXPECT_DOUBLE_EQ(pr.transform.at<double>(0, 0), 1.0);
        EXPECT_DOUBLE_EQ(pr.transform.at<double>(1, 1), 1.0);
        EXPECT_DOUBLE_EQ(pr.transform.at<double>(0, 1), 0.0);
        EXPECT_DOUBLE_EQ(pr.transform.at<double>(1, 0), 0.0);
    }
}

TEST(OffsetRegistratorAnchor, ScalesDistancesByThePixelSizesAndGrowsTheError) {
    // Reference pixels of 0.02 seen by online pixels of 0.01 (x) and 0.04 (y):
    // reference distances count twice in x and half in y.
    const OffsetRegistrator r(anchorParams({100, 100}, {50, 60}, 0.02f, {0.01f, 0.04f}));
    const Prediction pr = predict(r, {110, 80});
    // The offset from the anchor is (10, -20). The ratios 0.02 / 0.01 and 0.02 / 0.04 make it (20,
    // -10), which gives (70, 50).
    expectNear(pr.online, {50 + 10 * 2.f, 60 - 20 * 0.5f});
    // The distance is taken in reference pixels before scaling, about 22.36, so both axes get the
    // same error, about 1025.12. The integer error stays at 64.
    const float d = std::sqrt(10.f * 10.f + 20.f * 20.f);
    EXPECT_NEAR(pr.errSize.x, 1024 + d * 0.05f, 1e-3);
    EXPECT_NEAR(pr.errSize.y, 1024 + d * 0.05f, 1e-3);
    EXPECT_EQ(pr.regErrSize, cv::Point(64, 64));
    // The translation column stays the plain anchor offset.
    EXPECT_DOUBLE_EQ(pr.transform.at<double>(0, 2), -50.0);
    EXPECT_DOUBLE_EQ(pr.transform.at<double>(1, 2), -40.0);
}

TEST(OffsetRegistratorAnchor, OnlineToRefUndoesThePrediction) {
    const OffsetRegistrator r(anchorParams({100, 100}, {50, 60}, 0.02f, {0.01f, 0.04f}));
    // The offset (23, -55) scales to (46, -27.5), so the online point is (96, 32.5). The way back
    // divides by the same ratios and returns to (123, 45).
    const cv::Point2f p(123, 45);
    cv::Point2f online, back;
    r.mapRefToOnline(p, online);
    const cv::Mat m = r.mapOnlineToRef(online, back);
    expectNear(back, p);
    expectNear(apply(m, online), p);
    cv::Point error;
    r.mapOnlineToRef(online, back, error);
    // The reverse mapping reports its own fixed error, half of the 64 an anchor prediction gives.
    EXPECT_EQ(error, cv::Point(32, 32));
}

TEST(OffsetRegistratorCones, OneCorrespondenceStraightAbove) {
    const OffsetRegistrator r = withCorrespondences({{0, -10}}, {{5, -3}});
    const Prediction pr = predict(r, {0, 0});
    expectNear(pr.online, {5, 7});  // equal pixel sizes: its online point minus v
    // The error is the distance to the pair times 0.05, here 10 * 0.05, with no 1024 base as in
    // anchor mode.
    expectNear(pr.errSize, {0.5f, 0.5f});
    EXPECT_EQ(pr.regErrSize, cv::Point(64, 64));
}

TEST(OffsetRegistratorCones, TwoConesBlendByInverseDistance) {
    // Below at distance 10, right at distance 30.
    const cv::Point2f below(0, 10), right(30, 0);
    const cv::Point2f belowOnline(2, 13), rightOnline(33, -4);
    const OffsetRegistrator r = withCorrespondences({below, right}, {belowOnline, rightOnline});
    const Prediction pr = predict(r, {0, 0});
    const cv::Point2f pBelow = belowOnline - below, pRight = rightOnline - right;  // (2, 3), (3, -4)
    // Each prediction is weighted by the other pair's distance, so the nearer one counts more: (30
    // * 2 + 10 * 3) / 40 = 2.25 and (30 * 3 - 10 * 4) / 40 = 1.25.
    expectNear(pr.online, (30.f * pBelow + 10.f * pRight) / 40.f);
    // The distances are blended with the same weights: (30 * 10 + 10 * 30) / 40 = 15.
    expectNear(pr.errSize, {15 * 0.05f, 15 * 0.05f});
    // Two contributing cones lower the integer error from 64 to 48.
    EXPECT_EQ(pr.regErrSize, cv::Point(48, 48));
    // However the prediction was blended, the transform takes p onto it.
    expectNear(apply(pr.transform, {0, 0}), pr.online);
}

TEST(OffsetRegistratorCones, TiesInOneConeKeepTheEarlierPair) {
    // (3, 4) and (-3, 4) are both "below" at distance 5.
    const OffsetRegistrator r = withCorrespondences({{3, 4}, {-3, 4}}, {{103, 104}, {197, 204}});
    const Prediction pr = predict(r, {0, 0});
    // The first pair predicts (103 - 3, 104 - 4) and the second would give (200, 200). A later
    // pair must be strictly nearer to replace an earlier one.
    expectNear(pr.online, {100, 100});
    EXPECT_EQ(pr.regErrSize, cv::Point(64, 64));
    // Now the second pair is at about 4.47, nearer than 5, and takes the cone: (198 + 2, 204 - 4).
    const OffsetRegistrator nearer = withCorrespondences({{3, 4}, {-2, 4}}, {{103, 104}, {198, 204}});
    expectNear(predict(nearer, {0, 0}).online, {200, 200});
}

TEST(OffsetRegistratorCones, EveryOffsetFallsIntoExactlyOneCone) {
    // A far pair fixed in each cone: a probe shares that cone exactly when
    // the two compete (one cone kept: 64) instead of blending (48).
    const std::vector<cv::Point2f> fixedByCone = {{0, 100}, {0, -100}, {-100, 0}, {100, 0}};
    const char* names[] = {"below", "above", "left", "right"};
    struct Row {
        cv::Point2f v;
        int cone;
    };
    // Image y grows downwards, so a positive y is below. Equal absolute x and y go to below or
    // above, and the zero offset goes to below. Left and right need a strictly larger absolute x,
    // as (6, 5.9) has.
    const Row rows[] = {{{5, 5}, 0},   {{-5, 5}, 0}, {{0, 0}, 0},  {{0, 7}, 0},   {{5, -5}, 1},
                        {{-5, -5}, 1}, {{0, -3}, 1}, {{-5, 0}, 2}, {{-5, 4}, 2},  {{5, 0}, 3},
                        {{5, -4}, 3},  {{6, 5.9f}, 3}};
    for (const Row& row : rows) {
        for (int c = 0; c < 4; ++c) {
            // Reference and online points are equal, so both pairs predict (0, 0) and the point
            // cannot tell the cases apart. Only the integer error shows whether one cone or two
            // took part.
            const OffsetRegistrator r = withCorrespondences({fixedByCone[c], row.v}, {fixedByCone[c], row.v});
            const Prediction pr = predict(r, {0, 0});
            EXPECT_EQ(pr.regErrSize == cv::Point(64, 64), c == row.cone)
                << "v = " << row.v << " against the " << names[c] << " cone";
        }
    }
}

TEST(OffsetRegistratorCones, TransformFollowsTheInverseGlobalFit) {
    // Three pairs related by an exact affine: the returned linear part is
    // that affine's, reference to online.
    const std::vector<cv::Point2f> refs = {{0, 0}, {400, 0}, {0, 300}};
    const cv::Matx23d refToOnline(1.01, -0.02, 12, 0.03, 0.98, -7);
    std::vector<cv::Point2f> onlines;
    for (const cv::Point2f& p : refs) {
        onlines.emplace_back(static_cast<float>(refToOnline(0, 0) * p.x + refToOnline(0, 1) * p.y + refToOnline(0, 2)),
                             static_cast<float>(refToOnline(1, 0) * p.x + refToOnline(1, 1) * p.y + refToOnline(1, 2)));
    }
    OffsetRegistrator r(anchorParams({0, 0}, {0, 0}));
    r.setCorrespondences(refs, onlines);
    const cv::Point2f p(150, 120);
    const Prediction pr = predict(r, p);
    for (int row = 0; row < 2; ++row) {
        // Only the linear part is compared with the affine. The translation is chosen so that the
        // transform takes p to the blended prediction, which need not equal the affine's own image
        // of p.
        for (int col = 0; col < 2; ++col) EXPECT_NEAR(pr.transform.at<double>(row, col), refToOnline(row, col), 1e-4);
    }
    expectNear(apply(pr.transform, p), pr.online);
}

TEST(OffsetRegistratorModes, MismatchedListsChangeNothing) {
    OffsetRegistrator r(anchorParams({10, 10}, {20, 30}));
    // Three reference points against two online points: the call is ignored as a whole, and the
    // registrator stays in anchor mode.
    r.setCorrespondences({{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}});
    const Prediction pr = predict(r, {10, 10});
    EXPECT_EQ(pr.online, cv::Point2f(20, 30));
    EXPECT_EQ(pr.errSize, cv::Point2f(1024, 1024));
    // The list starts with a stale entry to show that getCorrespondences clears its outputs even
    // when there is nothing to return.
    std::vector<cv::Point2f> refs{{9, 9}}, onlines;
    r.getCorrespondences(refs, onlines);
    EXPECT_TRUE(refs.empty());
    EXPECT_TRUE(onlines.empty());

    // In correspondence mode too.
    r.setCorrespondences({{0, -10}}, {{5, -3}});
    // A rejected call in correspondence mode keeps the pair set before it; it neither empties the
    // lists nor returns to the anchor.
    r.setCorrespondences({{0, 0}}, {});
    r.getCorrespondences(refs, onlines);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0], cv::Point2f(0, -10));
    EXPECT_EQ(onlines[0], cv::Point2f(5, -3));
}

TEST(OffsetRegistratorModes, SetParamsReturnsToAnchorModeWithTheNewAnchor) {
    OffsetRegistrator r(anchorParams({10, 10}, {20, 30}));
    r.setCorrespondences({{0, -10}, {50, 0}}, {{5, -3}, {51, 2}});
    // Starting from the current parameters keeps the pixel sizes, so only the anchor changes.
    OffsetRegistrator::Params p = r.getParams();
    p.anchor.ref = cv::Point2f(100, 100);
    p.anchor.online = cv::Point2f(90, 95);
    r.setParams(p);
    const Prediction pr = predict(r, {100, 100});
    EXPECT_EQ(pr.online, cv::Point2f(90, 95));
    // An error of 1024 marks anchor mode; a blend of pairs would report a distance times 0.05.
    EXPECT_EQ(pr.errSize, cv::Point2f(1024, 1024));
    EXPECT_EQ(pr.regErrSize, cv::Point(64, 64));
    std::vector<cv::Point2f> refs, onlines;
    r.getCorrespondences(refs, onlines);
    EXPECT_TRUE(refs.empty());
}

TEST(OffsetRegistratorModes, GetCorrespondencesReturnsThePairsInOrder) {
    OffsetRegistrator r(anchorParams({0, 0}, {0, 0}));
    const std::vector<cv::Point2f> refs = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const std::vector<cv::Point2f> onlines = {{11, 12}, {13, 14}, {15, 16}, {17, 18}};
    r.setCorrespondences(refs, onlines);
    // Nine old elements must be replaced, not appended to: the result has to hold exactly four.
    std::vector<cv::Point2f> outRefs(9), outOnlines;
    r.getCorrespondences(outRefs, outOnlines);
    EXPECT_EQ(outRefs, refs);
    EXPECT_EQ(outOnlines, onlines);
}

// A calibration without pixel size (zeros) or a board without pixel value
// (an infinite reference pixel) must not yield a non-finite prediction that a
// caller later rounds to an integer.
TEST(OffsetRegistratorUnusable, NoFinitePixelRatioGivesTheInvalidPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float refPixel;
        cv::Point2f pixel;
    };
    // The last row differs from the others: a zero reference pixel gives a finite ratio of 0, but
    // it would collapse all distances, so it counts as unusable too.
    const Row rows[] = {{0.02f, {0, 0}}, {0.02f, {0.02f, 0}}, {0.02f, {0, 0.02f}}, {inf, {0.02f, 0.02f}},
                        {nan, {0.02f, 0.02f}}, {0.02f, {nan, 0.02f}}, {0.f, {0.02f, 0.02f}}};
    for (const Row& row : rows) {
        OffsetRegistrator r(anchorParams({10, 10}, {20, 30}, row.refPixel, row.pixel));
        EXPECT_FALSE(r.usable()) << row.refPixel << " " << row.pixel;
        for (int mode = 0; mode < 2; ++mode) {
            // The second pass gives the same object valid pairs, which must not make up for
            // unusable pixel sizes.
            if (mode == 1) r.setCorrespondences({{0, -10}, {40, 0}}, {{5, -3}, {44, 1}});
            const Prediction pr = predict(r, {50, 60});
            EXPECT_EQ(pr.online, cv::Point2f(-1, -1));
            EXPECT_EQ(pr.errSize, cv::Point2f(0, 0));
            EXPECT_EQ(pr.regErrSize, cv::Point(0, 0));
            // The transform must hold finite numbers even without a prediction; checkRange is
            // false for NaN or infinity.
            EXPECT_TRUE(cv::checkRange(pr.transform));
            cv::Point2f ref;
            EXPECT_TRUE(cv::checkRange(r.mapOnlineToRef({5, 5}, ref)));
            EXPECT_EQ(ref, cv::Point2f(-1, -1));
        }
    }
    // The counterpart with ordinary sizes, so that a usable() that is constantly false would fail.
    EXPECT_TRUE(OffsetRegistrator(anchorParams({0, 0}, {0, 0})).usable());
}

// Far or non-finite reference points in correspondence mode: squaring a
// far offset must not lose every cone (a 0 / 0 blend), and a point with no
// finite distance to any pair has no prediction.
TEST(OffsetRegistratorUnusable, FarAndNonFinitePointsInCorrespondenceMode) {
    OffsetRegistrator r(anchorParams({0, 0}, {0, 0}));
    r.setCorrespondences({{0, 0}, {100, 0}}, {{5, 5}, {105, 5}});
    // Both pairs lie in the "left" cone of p; the nearer one, (100, 0), predicts.
    for (float x : {2e19f, 1e30f}) {
        const Prediction pr = predict(r, {x, 0});
        EXPECT_FLOAT_EQ(pr.online.x, 105 + (x - 100)) << x;
        EXPECT_FLOAT_EQ(pr.online.y, 5) << x;
        EXPECT_FLOAT_EQ(pr.errSize.x, (x - 100) * 0.05f) << x;
        EXPECT_EQ(pr.regErrSize, cv::Point(64, 64)) << x;
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These have no finite offset from either pair, unlike the far points above, so they get the
    // same invalid result as unusable pixel sizes.
    for (cv::Point2f p : {cv::Point2f(inf, 0), cv::Point2f(0, -inf), cv::Point2f(nan, 3)}) {
        const Prediction pr = predict(r, p);
        EXPECT_EQ(pr.online, cv::Point2f(-1, -1)) << p;
        EXPECT_EQ(pr.errSize, cv::Point2f(0, 0)) << p;
        EXPECT_EQ(pr.regErrSize, cv::Point(0, 0)) << p;
        EXPECT_TRUE(cv::checkRange(pr.transform)) << p;
    }
}

TEST(OffsetRegistratorThreads, ConcurrentMappingMatchesSerialMapping) {
    // Unequal pixel sizes bring the ratios into the blend, so the comparison covers the scaling as
    // well.
    OffsetRegistrator r(anchorParams({0, 0}, {0, 0}, 0.02f, {0.019f, 0.021f}));
    r.setCorrespondences({{0, 0}, {900, 0}, {0, 700}, {900, 700}, {450, 350}},
                         {{3, 4}, {905, 2}, {-1, 706}, {903, 709}, {452, 355}});
    const int n = 2000;
    std::vector<cv::Point2f> points(n), serial(n), parallel(n);
    // Points on a grid from (0, 0) to (960, 700), covering the pairs and a little beyond on the
    // right. For i = 500 the point is (150, 175).
    for (int i = 0; i < n; ++i) points[i] = cv::Point2f(static_cast<float>(i % 97) * 10, static_cast<float>(i / 97) * 35);
    for (int i = 0; i < n; ++i) r.mapRefToOnline(points[i], serial[i]);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        // The error is local to the iteration and each iteration writes its own element, so the
        // registrator is the only object the threads share.
        cv::Point err;
        r.mapRefToOnline(points[i], parallel[i], err);
    }
    // Exact equality: the result may depend neither on the thread nor on the overload, since the
    // serial loop used the one without an error.
    EXPECT_EQ(serial, parallel);
}
