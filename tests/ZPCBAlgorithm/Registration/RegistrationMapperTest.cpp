/*
 * Checks how points are mapped between an online and a reference frame through pairs of targets,
 * and how the overlap of two images follows from such a mapping. Most tests derive pairs from a
 * known transform, hand them to a mapper and compare its answers with that transform, usually in
 * both directions. The mapper fits a local affine to the nearest pairs, twelve at most, or applies
 * their mean offset when they are too few, too collinear or yield no model. Pairs have to be added
 * before the first query, since an empty mapper fails an assertion.
 */
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Registration/ValidOverlapRects.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/AffineTestMath.h"
#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using affinetest::affine;
using affinetest::apply;

// A 2 x 3 matrix has no ordinary inverse, so OpenCV inverts the linear part and derives the
// matching translation. This gives the expected matrix for the reverse direction.
cv::Mat inverse(const cv::Mat& m) {
    cv::Mat inv;
    cv::invertAffineTransform(m, inv);
    return inv;
}

// One pair per online point, its reference point given by onlineToRef.
std::vector<PairedTarget> pairsUnder(const cv::Mat& onlineToRef, const std::vector<cv::Point2f>& onlinePts,
                                     int firstIndex = 0) {
    // Indices count up from firstIndex as the list grows: with firstIndex 12, eight points get 12
    // to 19. Tests use them to tell which group a pair came from.
    std::vector<PairedTarget> pairs;
    for (const cv::Point2f& p : onlinePts)
        pairs.emplace_back(firstIndex + static_cast<int>(pairs.size()), p, apply(onlineToRef, p));
    return pairs;
}

// Points run row by row. Five columns and four rows from (100, 100) with step 100 end at (500,
// 400).
std::vector<cv::Point2f> grid(cv::Point2f origin, float step, int cols, int rows) {
    std::vector<cv::Point2f> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) pts.emplace_back(origin.x + c * step, origin.y + r * step);
    return pts;
}

// All pairs go in with one call. The list must not be empty, because adding nothing to an empty
// mapper fails an assertion.
RegistrationMapper mapperWith(const std::vector<PairedTarget>& pairs,
                              const RegistrationMapper::Params& params = RegistrationMapper::Params()) {
    RegistrationMapper mapper(params);
    mapper.addTargets(pairs);
    return mapper;
}

// The tolerance holds for each axis on its own, so the distance between the points may reach about
// 1.41 times as much.
void expectNear(cv::Point2f actual, cv::Point2f expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// 12 exact pairs around (500, 500) under a rotation-scale-shear, and 8 far
// ones under an unrelated transform.
struct NearAndFar {
    // The two groups are far apart in both frames, which the reverse mapping needs as much as the
    // forward one: online (500, 500) goes to (565, 453), while the first far point (2000, 2000)
    // goes to (1900, 600).
    cv::Mat nearMap = affine(1.02, 0.05, 30.0, -0.04, 0.97, -12.0);
    cv::Mat farMap = affine(0.5, 0.0, 900.0, 0.0, 0.5, -400.0);
    std::vector<PairedTarget> pairs;
    NearAndFar() {
        std::vector<cv::Point2f> near;
        for (int m = 0; m < 12; ++m) {
            const double a = m * CV_PI / 6.0;
            // The radius cycles through 60, 70 and 80 at steps of 30 degrees, so the points
            // surround the centre without lying on one circle.
            const float r = 60.f + 10.f * (m % 3);
            near.emplace_back(500.f + r * static_cast<float>(std::cos(a)), 500.f + r * static_cast<float>(std::sin(a)));
        }
        pairs = pairsUnder(nearMap, near);
        // Far pairs are numbered from 12, so an index below 12 identifies a near pair.
        const auto far = pairsUnder(farMap, grid({2000.f, 2000.f}, 50.f, 4, 2), 12);
        pairs.insert(pairs.end(), far.begin(), far.end());
    }
};

}  // namespace

TEST(RegistrationMapper, DefaultParams) {
    const RegistrationMapper::Params params;
    EXPECT_EQ(params.minDistScale, 768.0);
    EXPECT_EQ(params.colinearityThresh, 0.4);
}

// The fallback and affine paths in both directions, with the expected points
// computed by hand from the pairs.
TEST(RegistrationMapper, MappingTable) {
    // For the query (310, 240) this gives x = 341 + 24 + 20 = 385 and y = -15.5 + 228 - 30 =
    // 182.5.
    const cv::Mat skew = affine(1.1, 0.1, 20.0, -0.05, 0.95, -30.0);
    // The offsets of the two pairs are (10, -5) and (6, 3), with mean (8, -1), so (200, 50) goes
    // to (208, 49). The four collinear ones have (1, 2), (3, 2), (2, 5) and (6, 3), with mean (3,
    // 3).
    struct Case {
        const char* name;
        std::vector<PairedTarget> pairs;
        cv::Point2f online;     // query in the online frame
        cv::Point2f ref;        // expected reference point
        // None are expected for one or two pairs and three for the larger sets. The collinear case
        // reports three as well, although its point is mapped by the mean offset.
        size_t debugPairs;      // pairs appended to debugInfo
    } cases[] = {
        {"one pair: its offset",
         {PairedTarget(0, {100.f, 100.f}, {110.f, 95.f})}, {400.f, 300.f}, {410.f, 295.f}, 0},
        {"two pairs: mean offset",
         {PairedTarget(0, {100.f, 100.f}, {110.f, 95.f}), PairedTarget(1, {300.f, 100.f}, {306.f, 103.f})},
         {200.f, 50.f}, {208.f, 49.f}, 0},
        {"collinear pairs: mean offset of the nearest",
         {PairedTarget(0, {100.f, 100.f}, {101.f, 102.f}), PairedTarget(1, {200.f, 100.f}, {203.f, 102.f}),
          PairedTarget(2, {300.f, 100.f}, {302.f, 105.f}), PairedTarget(3, {400.f, 100.f}, {406.f, 103.f})},
         {250.f, 180.f}, {253.f, 183.f}, 3},
        {"twenty pairs under an affine", pairsUnder(skew, grid({100.f, 100.f}, 100.f, 5, 4)), {310.f, 240.f},
         apply(skew, cv::Point2f(310.f, 240.f)), 3},
        {"query on a pair's point", pairsUnder(skew, grid({100.f, 100.f}, 100.f, 5, 4)), {300.f, 200.f},
         apply(skew, cv::Point2f(300.f, 200.f)), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistrationMapper mapper = mapperWith(c.pairs);

        std::vector<PairedTarget> debugInfo(1);  // not cleared by the mapper
        cv::Point2f ref;
        const cv::Mat toRef = mapper.mapOnlineToRef(c.online, ref, debugInfo);
        expectNear(ref, c.ref, 2e-3f);
        EXPECT_EQ(debugInfo.size(), 1 + c.debugPairs);
        // These are assertions because the matrix is applied to a point next, which makes sense
        // only for two rows and three columns of doubles. cv::Size gives the width first.
        ASSERT_EQ(toRef.type(), CV_64F);
        ASSERT_EQ(toRef.size(), cv::Size(3, 2));
        // The returned matrix and the written point must describe the same mapping, also on the
        // fallback path, where the matrix has to carry the mean offset.
        expectNear(apply(toRef, c.online), ref, 1e-3f);

        debugInfo.clear();
        cv::Point2f online;
        // The way back must return to the query. With twelve pairs or fewer both directions
        // average the same set, so the mean offset just changes sign.
        mapper.mapRefToOnline(c.ref, online, debugInfo);
        expectNear(online, c.online, 2e-3f);
        EXPECT_EQ(debugInfo.size(), c.debugPairs);
    }
}

TEST(RegistrationMapper, TwentyPairsReturnTheLocalAffine) {
    const cv::Mat skew = affine(1.1, 0.1, 20.0, -0.05, 0.95, -30.0);
    const RegistrationMapper mapper = mapperWith(pairsUnder(skew, grid({100.f, 100.f}, 100.f, 5, 4)));
    cv::Point2f ref, online;
    // The infinity norm is the largest difference of any single element, translations included.
    // This call also writes ref, which the next line uses as its query, so the two must stay in
    // this order.
    EXPECT_LT(cv::norm(mapper.mapOnlineToRef(cv::Point2f(250.f, 250.f), ref), skew, cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(mapper.mapRefToOnline(ref, online), inverse(skew), cv::NORM_INF), 1e-6);
}

TEST(RegistrationMapper, PairsBeyondTheTwelveNearestAreIgnored) {
    const NearAndFar field;
    const RegistrationMapper mapper = mapperWith(field.pairs);
    std::vector<PairedTarget> debugInfo;
    cv::Point2f ref, online;
    // The query lies within the ring of near pairs and goes to about (569.6, 443.1). A fit that
    // took in the far pairs would mix two unrelated transforms.
    mapper.mapOnlineToRef(cv::Point2f(505.f, 490.f), ref, debugInfo);
    expectNear(ref, apply(field.nearMap, cv::Point2f(505.f, 490.f)), 2e-3f);
    mapper.mapRefToOnline(ref, online, debugInfo);
    expectNear(online, cv::Point2f(505.f, 490.f), 2e-3f);
    // Each direction appends three pairs to the same list, 3 + 3 = 6, so the index check below
    // covers both searches.
    ASSERT_EQ(debugInfo.size(), 6u);
    for (const PairedTarget& pair : debugInfo) EXPECT_LT(pair.index, 12);
}

TEST(RegistrationMapper, FallbackAveragesOnlyTheTwelveNearest) {
    // Twelve collinear pairs offset by (3, 4) near the query, eight far ones by (50, 50).
    std::vector<PairedTarget> pairs;
    for (int m = 0; m < 12; ++m) {
        const cv::Point2f p(100.f + 10.f * m, 100.f);
        pairs.emplace_back(m, p, p + cv::Point2f(3.f, 4.f));
    }
    for (int m = 0; m < 8; ++m) {
        const cv::Point2f p(1000.f + 10.f * m, 100.f);
        pairs.emplace_back(12 + m, p, p + cv::Point2f(50.f, 50.f));
    }
    const RegistrationMapper mapper = mapperWith(pairs);
    cv::Point2f ref;
    mapper.mapOnlineToRef(cv::Point2f(150.f, 120.f), ref);
    // Averaging all twenty pairs would give the offset ((12 * 3 + 8 * 50) / 20, (12 * 4 + 8 * 50)
    // / 20) = (21.8, 22.4) instead of (3, 4), far outside the tolerance.
    expectNear(ref, cv::Point2f(153.f, 124.f), 1e-4f);
}

TEST(RegistrationMapper, ColinearityThreshIsCappedAtOneHalf) {
    // Three pairs of an equilateral triangle (circumradius 100) under a scaling;
    // a query 100 px from its centre gives a best coverage between 0.5 and 0.7.
    const cv::Mat scale = affine(1.2, 0.0, 0.0, 0.0, 1.2, 0.0);
    std::vector<cv::Point2f> corners;
    for (int m = 0; m < 3; ++m) {
        // The corners sit at 90, 210 and 330 degrees, so the first is opposite the query and the
        // other two are equally near to it.
        const double a = CV_PI / 2 + m * 2 * CV_PI / 3;
        corners.emplace_back(500.f + 100.f * static_cast<float>(std::cos(a)),
                             500.f + 100.f * static_cast<float>(std::sin(a)));
    }
    const cv::Point2f query(500.f, 400.f);
    float dist_sum = 0.f;
    for (const cv::Point2f& p : corners) dist_sum += static_cast<float>(cv::norm(p - query));
    // The distances are 200, 100 and 100, on average 133.3, and the coverage below comes to about
    // 0.56.
    const double dist_avg = dist_sum / 3.0;
    const double area = 3.0 * std::sqrt(3.0) / 4.0 * 100.0 * 100.0;
    const double coverage = area / (CV_PI * dist_avg * dist_avg) * 2.42;
    // The test can tell the two thresholds apart only while the coverage lies between them, so it
    // stops here if that premise no longer holds.
    ASSERT_GT(coverage, 0.5);
    ASSERT_LT(coverage, 0.7);

    RegistrationMapper::Params params;
    params.colinearityThresh = 0.7;
    // The capture starts before the mapper is built, so output from construction counts as well.
    // Two queries follow, and the exact comparison demands that the warning appears once in total.
    testing::internal::CaptureStdout();
    const RegistrationMapper mapper = mapperWith(pairsUnder(scale, corners), params);
    cv::Point2f ref;
    mapper.mapOnlineToRef(query, ref);
    mapper.mapOnlineToRef(query, ref);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: params.colinearityThresh >= 0.5\n");
    // The affine path (threshold 0.5), not the mean offset (which 0.7 would give).
    expectNear(ref, apply(scale, query), 1e-2f);
}

// With a negative threshold even two pairs, or collinear ones, go to the affine
// estimation, which finds no model; the mean offset must map the point.
TEST(RegistrationMapper, NoAffineModelFallsBackToTheMeanOffset) {
    RegistrationMapper::Params params;
    params.colinearityThresh = -1.0;
    const std::vector<PairedTarget> two = {PairedTarget(0, {100.f, 100.f}, {110.f, 95.f}),
                                           PairedTarget(1, {300.f, 100.f}, {306.f, 103.f})};
    const std::vector<PairedTarget> collinear = {PairedTarget(0, {100.f, 100.f}, {101.f, 102.f}),
                                                 PairedTarget(1, {200.f, 100.f}, {203.f, 102.f}),
                                                 PairedTarget(2, {300.f, 100.f}, {302.f, 105.f})};
    cv::Point2f ref;
    // Two pairs cannot determine the six values of an affine, so the estimate fails and the mean
    // offset (8, -1) has to take over.
    const cv::Mat m = mapperWith(two, params).mapOnlineToRef(cv::Point2f(200.f, 50.f), ref);
    expectNear(ref, cv::Point2f(208.f, 49.f), 1e-4f);
    // The fallback must also supply a matrix, not pass on the empty one from the failed estimate.
    ASSERT_FALSE(m.empty());

    mapperWith(collinear, params).mapOnlineToRef(cv::Point2f(200.f, 150.f), ref);
    // The three offsets (1, 2), (3, 2) and (2, 5) average to (2, 3).
    expectNear(ref, cv::Point2f(202.f, 153.f), 1e-4f);
}

TEST(RegistrationMapper, MappingWithoutPairsFailsTheAssertion) {
    const RegistrationMapper mapper{RegistrationMapper::Params()};
    // Going through the base exercises the virtual overload without a debug list, while the second
    // check calls the one that takes a list.
    const RegistratorBase& base = mapper;
    cv::Point2f out;
    std::vector<PairedTarget> debugInfo;
    expectZAssert([&] { base.mapOnlineToRef(cv::Point2f(1.f, 1.f), out); }, "targets.size() > 0",
                  "RegistrationMapper::mapOnlineToRef");
    expectZAssert([&] { mapper.mapRefToOnline(cv::Point2f(1.f, 1.f), out, debugInfo); }, "targets.size() > 0",
                  "RegistrationMapper::mapRefToOnline");
}

TEST(RegistrationMapper, AddingNoPairsToAnEmptyMapperFails) {
    RegistrationMapper mapper{RegistrationMapper::Params()};
    // The assertion comes from building the tree, which needs at least one point. An empty list is
    // accepted once the mapper already holds pairs, as the next test shows.
    expectZAssert([&] { mapper.addTargets({}); }, "targets.size() > 0", "RegistrationMapper::buildKDTree");
    EXPECT_TRUE(mapper.getTargets().empty());
}

// Each addTargets appends and rebuilds both trees over all pairs; the old
// point matrices must not be freed while an index still reads them.
TEST(RegistrationMapper, AddTargetsAppendsAndRebuilds) {
    RegistrationMapper mapper{RegistrationMapper::Params()};
    mapper.addTargets({PairedTarget(0, {100.f, 100.f}, {110.f, 110.f})});
    for (int round = 1; round < 30; ++round) {
        // The y value cycles through five steps of 7, which keeps the pairs off a single line.
        const cv::Point2f p(100.f + 40.f * round, 100.f + 7.f * (round % 5));
        // Indices start far above the list positions, so mixing up the two would show: position 29
        // holds index 100029.
        mapper.addTargets({PairedTarget(100000 + round, p, p + cv::Point2f(10.f, 10.f))});
        mapper.addTargets({});  // nothing new: trees rebuilt from the same pairs
    }
    ASSERT_EQ(mapper.getTargets().size(), 30u);
    EXPECT_EQ(mapper.getTargets()[0].index, 0);
    EXPECT_EQ(mapper.getTargets()[29].index, 100029);

    cv::Point2f ref, online;
    std::vector<PairedTarget> debugInfo;
    // The last pair added lies at (1260, 128), 28 px from the query, and the next nearest at
    // (1220, 121) is about 45 px away. Only a tree that includes the latest addition can find it.
    mapper.mapOnlineToRef(cv::Point2f(1260.f, 100.f), ref, debugInfo);
    // All pairs share the offset (10, 10), so the affine and the mean offset agree and the check
    // does not depend on which path is taken.
    expectNear(ref, cv::Point2f(1270.f, 110.f), 1e-3f);
    mapper.mapRefToOnline(cv::Point2f(1270.f, 110.f), online);
    expectNear(online, cv::Point2f(1260.f, 100.f), 1e-3f);
    ASSERT_EQ(debugInfo.size(), 3u);
    // The pair at the query point, found through the rebuilt tree.
    bool found = false;
    for (const PairedTarget& pair : debugInfo) found = found || pair.index == 100029;
    EXPECT_TRUE(found);
}

TEST(RegistrationMapper, EightThreadsGiveTheAnswersOfOne) {
    const NearAndFar field;
    std::vector<PairedTarget> pairs = field.pairs;
    // The 64 extra pairs follow the near transform and spread from 200 to 830 on both axes, so
    // queries select many different neighbour sets. With the field's own 20 there are 84 pairs.
    const auto more = pairsUnder(field.nearMap, grid({200.f, 200.f}, 90.f, 8, 8), 100);
    pairs.insert(pairs.end(), more.begin(), more.end());
    const RegistrationMapper mapper = mapperWith(pairs);

    cv::RNG rng(3);
    const int count = 2000;
    std::vector<cv::Point2f> queries(count);
    // The queries are drawn once, before either loop, so the serial and the parallel run work on
    // identical points.
    for (cv::Point2f& q : queries) q = cv::Point2f(rng.uniform(150.f, 2200.f), rng.uniform(150.f, 2100.f));

    std::vector<cv::Point2f> serialRef(count), serialOnline(count);
    std::vector<size_t> serialDebug(count);
    for (int q = 0; q < count; ++q) {
        std::vector<PairedTarget> debugInfo;
        mapper.mapOnlineToRef(queries[q], serialRef[q], debugInfo);
        mapper.mapRefToOnline(queries[q], serialOnline[q], debugInfo);
        serialDebug[q] = debugInfo.size();
    }

    // The results are sized in advance and each iteration writes only its own element, so the
    // threads need no lock.
    std::vector<cv::Point2f> parallelRef(count), parallelOnline(count);
    std::vector<size_t> parallelDebug(count);
    int failures = 0;
#pragma omp parallel for schedule(static) num_threads(8) reduction(+ : failures)
    for (int q = 0; q < count; ++q) {
        // An exception must not leave an OpenMP parallel region, or the program would terminate.
        // It is counted instead, and the reduction adds up the counts of the threads.
        try {
            // The mapper appends to this list, so each iteration needs its own; a shared one would
            // be a data race.
            std::vector<PairedTarget> debugInfo;
            mapper.mapOnlineToRef(queries[q], parallelRef[q], debugInfo);
            mapper.mapRefToOnline(queries[q], parallelOnline[q], debugInfo);
            parallelDebug[q] = debugInfo.size();
        } catch (...) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
    // No tolerance is allowed: a query's answer must not depend on the thread that computes it or
    // on the queries answered before it.
    EXPECT_EQ(parallelRef, serialRef);
    EXPECT_EQ(parallelOnline, serialOnline);
    EXPECT_EQ(parallelDebug, serialDebug);
}

TEST(ValidOverlapRects, IdentityPairsCoverTheWholeImage) {
    // The four pairs lie inside the image and are not collinear, so the overlap has to come from
    // extrapolating out to the image corners. The small tolerance below allows for rounding in the
    // fit.
    const RegistrationMapper mapper = mapperWith(
        pairsUnder(affine(1, 0, 0, 0, 1, 0), {{50.f, 50.f}, {550.f, 60.f}, {300.f, 420.f}, {560.f, 430.f}}));
    const cv::Rect image(0, 0, 640, 480);
    cv::Rect2f online, ref;
    validOverlapRects(mapper, image, image, online, ref);
    const cv::Rect2f expected(image);
    for (const cv::Rect2f& r : {online, ref}) {
        EXPECT_NEAR(r.x, expected.x, 1e-3);
        EXPECT_NEAR(r.y, expected.y, 1e-3);
        EXPECT_NEAR(r.width, expected.width, 1e-3);
        EXPECT_NEAR(r.height, expected.height, 1e-3);
    }
}

// In the first case the shift by (10, -5) pushes 10 columns out on the right and 5 rows out at the
// top, leaving 90 x 75. In the second, 50 x 40 doubles to 100 x 80, is cut at y = 60, and 60 / 2 =
// 30 online rows remain.
TEST(ValidOverlapRects, HandComputedOverlaps) {
    struct Case {
        const char* name;
        AffineTestRegistrator mapper;
        cv::Rect onlineImage, refImage;
        cv::Rect2f online, ref;
    } cases[] = {
        {"shifted by (10, -5)", AffineTestRegistrator::translation({10.f, -5.f}), {0, 0, 100, 80}, {0, 0, 100, 80},
         {0.f, 5.f, 90.f, 75.f}, {10.f, 0.f, 90.f, 75.f}},
        {"twice as large, reference cut at y 60", AffineTestRegistrator::scaling(2.0), {0, 0, 50, 40},
         {0, 0, 120, 60}, {0.f, 0.f, 50.f, 30.f}, {0.f, 0.f, 100.f, 60.f}},
        {"online rectangle placed off the origin", AffineTestRegistrator(), {20, 10, 100, 80}, {0, 0, 200, 200},
         {20.f, 10.f, 80.f, 70.f}, {0.f, 0.f, 100.f, 80.f}},
        {"online maps outside the reference", AffineTestRegistrator::translation({500.f, 0.f}), {0, 0, 100, 80},
         {0, 0, 100, 80}, {0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with values no case expects, so one left unwritten fails. This matters
        // for the case without overlap, where zeros have to be written.
        cv::Rect2f online(-1.f, -1.f, -1.f, -1.f), ref(-1.f, -1.f, -1.f, -1.f);
        validOverlapRects(c.mapper, c.onlineImage, c.refImage, online, ref);
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(online, c.online);
    }
}

TEST(ValidOverlapRects, RotationKeepsTheInnerRectangle) {
    // A 90-degree turn about the origin: ref = (-y, x) + (80, 0) maps the
    // 100 x 80 online image onto the 80 x 100 reference image exactly.
    const AffineTestRegistrator mapper(affine(0, -1, 80, 1, 0, 0));
    cv::Rect2f online, ref;
    // The turn sends the online corner (0, 0) to (80, 0) and (100, 80) to (0, 100). The top left
    // corner therefore does not stay top left, and the result has to be put in order on both axes,
    // with width and height exchanged.
    validOverlapRects(mapper, {0, 0, 100, 80}, {0, 0, 80, 100}, online, ref);
    EXPECT_EQ(ref, cv::Rect2f(0.f, 0.f, 80.f, 100.f));
    EXPECT_EQ(online, cv::Rect2f(0.f, 0.f, 100.f, 80.f));
}

namespace {

// Five registration targets on a 640 x 640 board, reference -> online, each
// within about 3 px of x' = 0.9995 x + 0.0002 y + 46.24,
// y' = -0.0002 x + 0.9995 y + 47.89. RANSAC's largest consensus over them is
// the nearly collinear {0, 3, 4}, whose exact affine extrapolates far off.
std::vector<PairedTarget> fiveScannedTargets() {
    // Entries at the same position in the two arrays belong together. Targets 0, 3 and 4 have x
    // values of 148, 148 and 128 over a height of 556, so they barely fix the mapping across the
    // board.
    const cv::Point2f ref[] = {{148, 140}, {300, 144}, {428, 160}, {148, 312}, {128, 696}};
    const cv::Point2f online[] = {{193, 186}, {343, 192}, {475.5f, 209.5f}, {193, 362.5f}, {174, 741.5f}};
    std::vector<PairedTarget> pairs;
    // The online point comes before the reference point here, the reverse of the order in which
    // the arrays are declared.
    for (int m = 0; m < 5; ++m) pairs.emplace_back(m, online[m], ref[m]);
    return pairs;
}

// As an example, the reference point (416, 480) belongs at about (462.1, 527.6) online.
cv::Point2f fiveTargetsTruth(cv::Point2f ref) {
    return apply(affine(0.9995, 0.0002, 46.24, -0.0002, 0.9995, 47.89), ref);
}

// The robust affine over the K nearest pairs, as the mapper fits it when it
// takes the affine path and the consensus is sound.
cv::Mat plainRobustAffine(const std::vector<PairedTarget>& pairs, cv::Point2f query, bool fromOnline) {
    // A copy is sorted, so the caller's pairs keep their order. The sort decides more than which
    // pairs remain: RANSAC draws its samples by position, so the order of the points can change
    // the fit.
    std::vector<PairedTarget> sorted = pairs;
    // Distances are measured in the frame of the query, and the same choice later decides which
    // points are the source and which the target.
    auto from = [fromOnline](const PairedTarget& p) { return fromOnline ? p.onlinePt : p.refPt; };
    std::sort(sorted.begin(), sorted.end(), [&](const PairedTarget& a, const PairedTarget& b) {
        return cv::norm(from(a) - query) < cv::norm(from(b) - query);
    });
    // With fewer than twelve pairs all of them are used.
    sorted.resize(std::min<size_t>(12, sorted.size()));
    std::vector<cv::Point2f> src, dst;
    for (const PairedTarget& p : sorted) {
        src.push_back(from(p));
        dst.push_back(fromOnline ? p.refPt : p.onlinePt);
    }
    // The arguments after the method are the inlier distance of 3 px, at most 2000 iterations, a
    // confidence of 0.99 and 10 refinement steps. The result is empty when no model is found, so
    // callers check it first.
    return cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10);
}

}  // namespace

TEST(RegistrationMapper, NearlyCollinearConsensusGivesWayToTheLeastSquaresFit) {
    const std::vector<PairedTarget> pairs = fiveScannedTargets();
    const RegistrationMapper mapper = mapperWith(pairs);
    struct Case {
        const char* name;
        cv::Point2f ref;
    } cases[] = {
        {"board centre right", {416.f, 480.f}},
        {"lower right", {560.f, 600.f}},
        {"upper right", {600.f, 100.f}},
        {"among the targets", {260.f, 260.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Point2f truth = fiveTargetsTruth(c.ref);
        cv::Point2f online, ref;
        mapper.mapRefToOnline(c.ref, online);
        EXPECT_LT(cv::norm(online - truth), 3.0);
        // The way back starts from the true online point, not from the mapped one, so the errors
        // of the two directions do not add up.
        mapper.mapOnlineToRef(truth, ref);
        EXPECT_LT(cv::norm(ref - c.ref), 3.0);
    }

    // The fault this guards against: the plain robust fit puts (416, 480)
    // about 200 px from where every pair says it belongs.
    const cv::Mat plain = plainRobustAffine(pairs, {416.f, 480.f}, false);
    ASSERT_FALSE(plain.empty());
    // The bound of 60 px is well below the actual error but twenty times what the mapper is
    // allowed above. If the plain fit came out good, the cases above would no longer show that the
    // mapper rejects it.
    EXPECT_GT(cv::norm(apply(plain, cv::Point2f(416.f, 480.f)) - fiveTargetsTruth({416.f, 480.f})), 60.0);
}

// Points inside well-spread pair sets, with pair errors up to 2 px, map
// through the plain robust affine of their nearest pairs, as before.
TEST(RegistrationMapper, SpreadPairSetsKeepTheRobustFit) {
    const struct Case {
        const char* name;
        int cols, rows;
        uint64 seed;
    } cases[] = {{"2 x 3 targets", 2, 3, 1}, {"3 x 3 targets", 3, 3, 2}, {"4 x 4 targets", 4, 4, 3},
                 {"5 x 4 targets", 5, 4, 4}, {"6 x 6 targets", 6, 6, 5}};
    const cv::Mat truth = affine(0.998, 0.012, 46.0, -0.011, 1.003, 48.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::RNG rng(c.seed);
        // Dividing by one less than the count puts the outer targets at 40 and 600, so each axis
        // needs at least two. Three columns, for example, are 280 apart.
        const float stepX = 560.f / (c.cols - 1), stepY = 560.f / (c.rows - 1);
        std::vector<PairedTarget> pairs;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                const cv::Point2f ref(40.f + col * stepX + rng.uniform(-15.f, 15.f),
                                      40.f + r * stepY + rng.uniform(-15.f, 15.f));
                // The error is added to the online point only, up to 2 px per axis, so the
                // reference positions stay exact.
                const cv::Point2f error(rng.uniform(-2.f, 2.f), rng.uniform(-2.f, 2.f));
                pairs.emplace_back(static_cast<int>(pairs.size()), apply(truth, ref) + error, ref);
            }
        const RegistrationMapper mapper = mapperWith(pairs);
        for (int q = 0; q < 40; ++q) {
            // The outer targets move by at most 15 px, to 55 and 585, so queries between 90 and
            // 550 stay within the spread of the pairs.
            const cv::Point2f query(rng.uniform(90.f, 550.f), rng.uniform(90.f, 550.f));
            cv::Point2f online, ref;
            const cv::Mat toOnline = mapper.mapRefToOnline(query, online);
            const cv::Mat plainToOnline = plainRobustAffine(pairs, query, false);
            ASSERT_FALSE(plainToOnline.empty());
            // The matrix has to be the robust estimate itself, not merely one close to it; a least
            // squares fit over all neighbours would generally differ by far more than 1e-12.
            EXPECT_LT(cv::norm(toOnline, plainToOnline, cv::NORM_INF), 1e-12) << query;
            const cv::Mat toRef = mapper.mapOnlineToRef(online, ref);
            // The comparison uses the same online point as the mapper's call, so both select and
            // order the same neighbours.
            const cv::Mat plainToRef = plainRobustAffine(pairs, online, true);
            ASSERT_FALSE(plainToRef.empty());
            EXPECT_LT(cv::norm(toRef, plainToRef, cv::NORM_INF), 1e-12) << online;
        }
    }
}
