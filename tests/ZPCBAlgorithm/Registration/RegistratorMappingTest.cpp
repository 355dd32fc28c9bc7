/*
 * Checks how a registrator turns its matched pairs into affine mappings between online and
 * reference coordinates. A fixture renders a synthetic board with a known shift and registers it
 * once; the tests then only query the registrator through const access. Expected transforms are
 * solved independently from the same pairs, so errors in matching do not blur the comparison.
 * Other cases cover refusals for too few or collinear targets, concurrent queries, and cutting a
 * reference rectangle out of the online image.
 */
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "tests/support/AffineTestMath.h"
#include "tests/support/ExpectZAssert.h"
#include "tools/board/SyntheticTargetBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using affinetest::affine;
using affinetest::apply;

// The exact affine through three pairs (OpenCV's own solver as the oracle).
cv::Mat affineThrough(const std::vector<PairedTarget>& pairs, int a, int b, int c, bool onlineToRef) {
    // All three points must come from the same pairs in the same order on both sides; which pair
    // comes first does not change the resulting affine.
    const cv::Point2f online[] = {pairs[a].onlinePt, pairs[b].onlinePt, pairs[c].onlinePt};
    const cv::Point2f ref[] = {pairs[a].refPt, pairs[b].refPt, pairs[c].refPt};
    return onlineToRef ? cv::getAffineTransform(online, ref) : cv::getAffineTransform(ref, online);
}

// A registrator over targets drawn at the given reference positions, all
// displaced by the same sub-pixel shift.
struct RegisteredBoard {
    SyntheticTargetBoard board;
    Registrator registrator{Registrator::Params()};
    cv::Mat image;
    // The search below starts from the rounded guess (6, -4), 0.3 pixels off on each axis, so
    // matching has to recover the fraction itself.
    cv::Point2f shift{6.3f, -3.7f};

    RegisteredBoard(cv::Size onlineSize, const std::vector<cv::Point>& refLocs, double noise = 4.0)
        : board(onlineSize, 2, 31) {
        for (const cv::Point& loc : refLocs) board.addTarget(loc, shift);
        image = board.render(noise);
        // Matching prints messages about lost or filtered targets, which are swallowed here.
        // Google Test allows one stdout capture at a time, so a board must not be built while a
        // test is capturing.
        testing::internal::CaptureStdout();
        registrator.matchRefTargetsToOnlineImage(image, board.targets(), board.initValues({6.f, -4.f}, {12, 12}));
        testing::internal::GetCapturedStdout();
    }
};

// Positions run row by row in reference pixels: 4 columns with step 400 from 150 give x = 150,
// 550, 950, 1350, which is 200 apart online at scale 2.
std::vector<cv::Point> gridLocs(int cols, int rows, int step, cv::Point origin) {
    std::vector<cv::Point> locs;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) locs.push_back(origin + cv::Point(c * step, r * step));
    return locs;
}

}  // namespace

// With three matched targets every mapping uses the affine through them.
TEST(RegistratorMapping, ThreeTargetsGiveTheirExactAffine) {
    const RegisteredBoard b({600, 500}, {{150, 150}, {950, 200}, {500, 800}});
    const std::vector<PairedTarget> pairs = b.registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 3u);
    const cv::Mat toRef = affineThrough(pairs, 0, 1, 2, true);
    const cv::Mat toOnline = affineThrough(pairs, 0, 1, 2, false);

    // The first query lies inside the triangle of matched centres and the other two outside it, so
    // extrapolation is covered too.
    for (const cv::Point2f& q : {cv::Point2f(300.f, 250.f), cv::Point2f(20.f, 480.f), cv::Point2f(590.f, 10.f)}) {
        SCOPED_TRACE(testing::Message() << q);
        cv::Point2f ref, online;
        const cv::Mat m = b.registrator.mapOnlineToRef(q, ref);
        EXPECT_LT(cv::norm(m, toRef, cv::NORM_INF), 1e-4);
        EXPECT_NEAR(ref.x, apply(toRef, q).x, 1e-3);
        EXPECT_NEAR(ref.y, apply(toRef, q).y, 1e-3);
        const cv::Mat back = b.registrator.mapRefToOnline(ref, online);
        EXPECT_LT(cv::norm(back, toOnline, cv::NORM_INF), 1e-4);
        // Looser than the one-way checks because the point has been rounded to float and passed
        // through two separately solved transforms.
        EXPECT_NEAR(online.x, q.x, 1e-2);
        EXPECT_NEAR(online.y, q.y, 1e-2);
    }
    // A matched online centre maps onto its reference centre / scale.
    for (const PairedTarget& pair : pairs) {
        cv::Point2f ref;
        b.registrator.mapOnlineToRef(pair.onlinePt, ref);
        EXPECT_NEAR(ref.x, pair.refPt.x, 1e-3);
        EXPECT_NEAR(ref.y, pair.refPt.y, 1e-3);
    }
}

// Pairs store reference centres divided by the scale. Passing 2.0 makes the reference side of a
// mapping full pixels: a 64-pixel target at 150 has its centre at 182, stored as 91, and 91 * 2 =
// 182. Online coordinates are unaffected.
TEST(RegistratorMapping, ReferenceScaleTwoWorksInReferencePixels) {
    const RegisteredBoard b({600, 500}, {{150, 150}, {950, 200}, {500, 800}});
    const std::vector<PairedTarget> pairs = b.registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 3u);
    for (const PairedTarget& pair : pairs) {
        cv::Point2f refPixels, online;
        b.registrator.mapOnlineToRef(pair.onlinePt, refPixels, 2.0);
        EXPECT_NEAR(refPixels.x, pair.refPt.x * 2.f, 2e-3);
        EXPECT_NEAR(refPixels.y, pair.refPt.y * 2.f, 2e-3);
        b.registrator.mapRefToOnline(pair.refPt * 2.f, online, 2.0);
        EXPECT_NEAR(online.x, pair.onlinePt.x, 2e-3);
        EXPECT_NEAR(online.y, pair.onlinePt.y, 2e-3);
    }
    EXPECT_EQ(b.registrator.getScale(), 2.0);
}

// Sixteen targets: the transform is the affine through three of the twelve
// targets nearest to the query, never one involving a farther target.
TEST(RegistratorMapping, ThirteenOrMoreTargetsUseThreeOfTheTwelveNearest) {
    const RegisteredBoard b({900, 900}, gridLocs(4, 4, 400, {150, 150}));
    const std::vector<PairedTarget> pairs = b.registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 16u);
    // Close to the top-left target, and placed so that the cut after twelve is clear: the twelfth
    // target is about 580 pixels away and the thirteenth about 596, far more than the matching
    // error could swap.
    const cv::Point2f query(120.f, 140.f);
    std::vector<int> order(pairs.size());
    for (size_t p = 0; p < order.size(); ++p) order[p] = static_cast<int>(p);
    std::sort(order.begin(), order.end(), [&](int a, int c) {
        return cv::norm(pairs[a].onlinePt - query) < cv::norm(pairs[c].onlinePt - query);
    });

    cv::Point2f ref;
    const cv::Mat m = b.registrator.mapOnlineToRef(query, ref);
    // The test does not fix which triple is chosen, so up to 220 combinations of the twelve are
    // tried until one reproduces the returned matrix.
    bool throughNearTriple = false;
    for (int i = 0; i < 12 && !throughNearTriple; ++i)
        for (int j = i + 1; j < 12 && !throughNearTriple; ++j)
            for (int k = j + 1; k < 12 && !throughNearTriple; ++k)
                throughNearTriple = cv::norm(m, affineThrough(pairs, order[i], order[j], order[k], true),
                                             cv::NORM_INF) < 1e-4;
    EXPECT_TRUE(throughNearTriple);
}

TEST(RegistratorMapping, FewerThanThreeTargetsCannotMap) {
    // Both mapping directions are expected to stop at this same check. Its upper bound of 12
    // agrees with the limit on nearest targets tested above.
    const std::string expression = "src.size() >= 3 && src.size() <= 12";
    const std::string function = "Registrator::eliminateOutliers";
    const RegisteredBoard two({600, 500}, {{150, 150}, {950, 200}});
    ASSERT_EQ(two.registrator.getPairedTargets().size(), 2u);
    const RegistratorBase& base = two.registrator;
    cv::Point2f out;
    cv::Point error;
    expectZAssert([&] { base.mapOnlineToRef(cv::Point2f(10.f, 10.f), out); }, expression, function);
    expectZAssert([&] { base.mapRefToOnline(cv::Point2f(10.f, 10.f), out, error); }, expression, function);

    // No target matched at all: no trees, the same refusal.
    const Registrator empty{Registrator::Params()};
    expectZAssert([&] { empty.mapRefToOnline(cv::Point2f(10.f, 10.f), out); }, expression, function);
    // The type of the third argument selects the overload: a double is the reference scale, a
    // cv::Point receives the search error.
    expectZAssert([&] { empty.mapOnlineToRef(cv::Point2f(10.f, 10.f), out, 1.0); }, expression, function);
}

TEST(RegistratorMapping, CollinearTargetsCannotMap) {
    // Same sub-pixel phase and no noise: the matched centres lie on one line.
    const RegisteredBoard b({600, 500}, {{100, 300}, {500, 300}, {900, 300}}, 0.0);
    const std::vector<PairedTarget> pairs = b.registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 3u);
    // Exact equality is needed here. A tiny difference in y would make the system solvable, with
    // huge coefficients, and the expected refusal might not come.
    ASSERT_EQ(pairs[0].onlinePt.y, pairs[1].onlinePt.y);
    ASSERT_EQ(pairs[0].onlinePt.y, pairs[2].onlinePt.y);
    cv::Point2f out;
    // Three targets satisfy the count check, so the refusal comes later, from the matrix: points
    // on one line do not determine an affine. The reference centres are collinear as well, so the
    // reverse direction fails alike.
    expectZAssert([&] { b.registrator.mapOnlineToRef(cv::Point2f(300.f, 300.f), out); },
                  "!Matrix.empty() && cv::checkRange(Matrix)", "Registrator::mapThroughTriangle");
    expectZAssert([&] { b.registrator.mapRefToOnline(cv::Point2f(300.f, 300.f), out); },
                  "!Matrix.empty() && cv::checkRange(Matrix)", "Registrator::mapThroughTriangle");
}

TEST(RegistratorMapping, EightThreadsGiveTheAnswersOfOne) {
    const RegisteredBoard b({900, 900}, gridLocs(4, 4, 400, {150, 150}));
    ASSERT_EQ(b.registrator.getPairedTargets().size(), 16u);
    const int count = 400;
    std::vector<cv::Point2f> queries(count), serial(count), parallel(count);
    // The fixed seed keeps the queries the same from run to run.
    cv::RNG rng(5);
    for (cv::Point2f& q : queries) q = cv::Point2f(rng.uniform(0.f, 900.f), rng.uniform(0.f, 900.f));
    for (int q = 0; q < count; ++q) b.registrator.mapRefToOnline(queries[q], serial[q]);
    // Google Test assertions are kept out of the parallel loop; failures are summed per thread and
    // checked once afterwards.
    int failures = 0;
#pragma omp parallel for schedule(static) num_threads(8) reduction(+ : failures)
    for (int q = 0; q < count; ++q) {
        // An exception must not leave an OpenMP parallel region, or the program terminates, so it
        // is caught within its own iteration. Each iteration writes only its own element of the
        // results, which needs no lock.
        try {
            b.registrator.mapRefToOnline(queries[q], parallel[q]);
        } catch (...) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
    // Compared exactly, without a tolerance: a query's answer may not depend on which thread runs
    // it or on what was asked before.
    EXPECT_EQ(parallel, serial);
}

// The window warped into the reference frame matches the online image moved
// back by the board's true shift.
TEST(RegistratorMapping, AffineOnlineWindowCutsTheReferenceRectangle) {
    const RegisteredBoard b({600, 500}, {{150, 150}, {950, 200}, {500, 800}, {1000, 850}});
    ASSERT_EQ(b.registrator.getPairedTargets().size(), 4u);
    const cv::Rect2f refRect(200.f, 150.f, 120.f, 90.f);
    // At scale 1.0 the rectangle is in the same units as the stored reference centres, so 120 x 90
    // units give 120 x 90 pixels.
    const cv::Mat window = b.registrator.getAffineOnlineWindow(refRect, 1.0);
    ASSERT_EQ(window.size(), cv::Size(120, 90));
    ASSERT_EQ(window.type(), CV_8U);

    // online = ref + shift, sampled at the rectangle's pixels.
    const cv::Mat truthMap = (cv::Mat_<double>(2, 3) << 1, 0, -(refRect.x + b.shift.x), 0, 1, -(refRect.y + b.shift.y));
    cv::Mat truth;
    cv::warpAffine(b.image, truth, truthMap, window.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat diff;
    cv::absdiff(window, truth, diff);
    // A mean difference is allowed because the window follows the matched centres, which can be a
    // fraction of a pixel off the true shift.
    EXPECT_LT(cv::mean(diff)[0], 4.0);

    // A zero width makes the area 0 although the height is positive, so the rectangle is refused.
    expectZAssert([&] { b.registrator.getAffineOnlineWindow(cv::Rect2f(10.f, 10.f, 0.f, 5.f), 1.0); },
                  "refRect.area() > 0", "Registrator::getAffineOnlineWindow");
}
