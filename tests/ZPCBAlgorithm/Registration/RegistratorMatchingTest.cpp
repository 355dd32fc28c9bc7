#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"
#include "tools/board/SyntheticTargetBoard.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Nine targets on a 3 x 3 grid, each displaced by a slightly different
// sub-pixel shift, searched within 12 pixels of a rounded guess.
struct GridBoard {
    SyntheticTargetBoard board{cv::Size(600, 500)};
    GridBoard() {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                board.addTarget(cv::Point(160 + 380 * c, 140 + 300 * r),
                                cv::Point2f(6.3f + 0.35f * c, -3.7f + 0.3f * r));
    }
    std::vector<TargetInitValue> initValues() const { return board.initValues({6.f, -4.f}, {12, 12}); }
};

void expectPairsOnTheirTargets(const SyntheticTargetBoard& board, const std::vector<PairedTarget>& pairs,
                               float tolerance) {
    for (size_t p = 0; p < pairs.size(); ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        EXPECT_EQ(pairs[p].index, static_cast<int>(p));
        const cv::Point2f offset = pairs[p].onlinePt - pairs[p].refPt;
        EXPECT_NEAR(offset.x, board.shift(p).x, tolerance);
        EXPECT_NEAR(offset.y, board.shift(p).y, tolerance);
    }
}

}  // namespace

TEST(RegistratorParams, Defaults) {
    const Registrator::Params p;
    EXPECT_EQ(p.scale, 2.0f);
    EXPECT_EQ(p.minMicroThresh, 40.0);
    EXPECT_EQ(p.truncThresh, 120.0);
    EXPECT_EQ(p.coarseDownscale, 2);
    EXPECT_EQ(p.peakMargin, 0.02);
    EXPECT_EQ(p.minScore, 0.5);
    EXPECT_EQ(p.refPixelSize, 0.0162);
    EXPECT_EQ(p.onlinePixelSize, 0.0162);
    EXPECT_EQ(p.offsetDistWeight, 0.03);
    EXPECT_EQ(p.offsetThresh, 15.0);
    EXPECT_EQ(p.erodeSize, cv::Size(3, 3));
    EXPECT_EQ(p.minDistScale, 512.0);
}

// Targets drawn at reference resolution at known sub-pixel positions, then
// downsampled with noise: every pair lands within half an online pixel.
TEST(RegistratorMatching, PairsLandOnTheDrawnTargets) {
    struct Case {
        const char* name;
        double noise;
        cv::Size erodeSize;
        int coarseDownscale;
    } cases[] = {
        {"defaults", 4.0, {3, 3}, 2},
        {"strong noise", 10.0, {3, 3}, 2},
        {"no erosion with erodeSize (0, 3)", 4.0, {0, 3}, 2},
        {"no erosion with erodeSize (INT_MAX, 0)", 4.0, {INT_MAX, 0}, 2},
        {"coarse search at online resolution", 4.0, {3, 3}, 1},
    };
    const GridBoard grid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registrator::Params params;
        params.erodeSize = c.erodeSize;
        params.coarseDownscale = c.coarseDownscale;
        Registrator registrator(params);
        Registrator::DebugInfo debug;
        registrator.registerTargets(grid.board.render(c.noise), grid.board.targets(), grid.initValues(), debug);
        const std::vector<PairedTarget> pairs = registrator.getPairedTargets();
        ASSERT_EQ(pairs.size(), 9u);
        expectPairsOnTheirTargets(grid.board, pairs, 0.5f);
    }
}

// An erosion kernel larger than the templates (here up to the int range,
// which no allocation could hold) matches no target and raises nothing.
TEST(RegistratorMatching, ErosionLargerThanTheTemplatesMatchesNothing) {
    const GridBoard grid;
    const cv::Mat image = grid.board.render(4.0);
    for (const cv::Size erodeSize : {cv::Size(INT_MAX, INT_MAX), cv::Size(INT_MAX, 3), cv::Size(3, INT_MAX)}) {
        SCOPED_TRACE(std::to_string(erodeSize.width) + " x " + std::to_string(erodeSize.height));
        Registrator::Params params;
        params.erodeSize = erodeSize;
        Registrator registrator(params);
        Registrator::DebugInfo debug;
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(registrator.registerTargets(image, grid.board.targets(), grid.initValues(), debug));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Registration Error: all targets are mismatched\n");
        EXPECT_TRUE(registrator.getPairedTargets().empty());
    }
}

// The targets match on several threads and are kept in target order: one
// and eight threads pair the same targets at the same points. One guess lies
// too far off to be found, so the order has a gap to keep.
TEST(RegistratorMatching, SamePairsOnOneAndEightThreads) {
    SyntheticTargetBoard board{cv::Size(1000, 700)};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            board.addTarget(cv::Point(160 + 380 * c, 140 + 300 * r), cv::Point2f(6.1f + 0.2f * c, -3.9f + 0.25f * r));
    std::vector<TargetInitValue> init = board.initValues({6.f, -4.f}, {12, 12});
    init[7].onlineLoc += cv::Point(60, 0);
    const cv::Mat image = board.render(4.0);
    std::vector<PairedTarget> pairs[2];
    for (int k = 0; k < 2; ++k) {
        OmpThreads t(k == 0 ? 1 : 8);
        Registrator registrator{Registrator::Params()};
        Registrator::DebugInfo debug;
        registrator.registerTargets(image, board.targets(), init, debug);
        pairs[k] = registrator.getPairedTargets();
    }
    ASSERT_EQ(pairs[0].size(), 19u);
    ASSERT_EQ(pairs[1].size(), pairs[0].size());
    for (size_t p = 0; p < pairs[0].size(); ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        EXPECT_EQ(pairs[0][p].index, pairs[1][p].index);
        EXPECT_EQ(pairs[0][p].onlinePt, pairs[1][p].onlinePt);
        EXPECT_EQ(pairs[0][p].refPt, pairs[1][p].refPt);
    }
    // Target 7 is lost: pair 7 is target 8, two columns on from pair 6.
    const float column = pairs[0][6].refPt.x - pairs[0][5].refPt.x;
    EXPECT_NEAR(pairs[0][7].refPt.x - pairs[0][6].refPt.x, 2 * column, 1.0f);
}

namespace {

// One target drawn exactly at an online top-left (no sub-pixel shift) on a
// small board, searched from that position with the given half-size.
struct SingleTarget {
    SyntheticTargetBoard board;
    std::vector<TargetInitValue> initValues;
    SingleTarget(cv::Size onlineSize, cv::Point onlineLoc, cv::Point error, int side = 64,
                 cv::Point2f drawnShift = cv::Point2f(0.f, 0.f))
        : board(onlineSize, 2, 5) {
        board.addTarget(onlineLoc * 2, drawnShift, side);
        initValues.emplace_back(onlineLoc, error);
    }
};

size_t pairsFound(const cv::Mat& image, const SingleTarget& t, const Registrator::Params& params = {}) {
    Registrator registrator(params);
    testing::internal::CaptureStdout();
    registrator.matchRefTargetsToOnlineImage(image, t.board.targets(), t.initValues);
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t pairs = registrator.getPairedTargets().size();
    EXPECT_EQ(out.empty(), pairs > 0) << out;
    if (pairs == 0) {
        EXPECT_EQ(out, "Registration Error: all targets are mismatched\n");
    }
    return pairs;
}

}  // namespace

// The whole search window (every top-left within |error| of the expected
// position) must lie inside the image; each axis uses its own half-size.
TEST(RegistratorMatching, SearchWindowMustFitInsideTheImage) {
    const cv::Size image(200, 160);
    struct Case {
        const char* name;
        cv::Point loc;
        size_t pairs;
    } cases[] = {
        {"window touches the left edge", {10, 60}, 1},
        {"one pixel past the left edge", {9, 60}, 0},
        {"window touches the top edge", {80, 5}, 1},
        {"one pixel past the top edge", {80, 4}, 0},
        {"window touches the right edge", {200 - 32 - 10, 60}, 1},
        {"one pixel past the right edge", {200 - 32 - 9, 60}, 0},
        {"window touches the bottom edge", {80, 160 - 32 - 5}, 1},
        {"one pixel past the bottom edge", {80, 160 - 32 - 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The half-size (-10, 5): its absolute values, 10 in x and 5 in y.
        const SingleTarget t(image, c.loc, {-10, 5});
        EXPECT_EQ(pairsFound(t.board.render(), t), c.pairs);
    }
}

// Expected positions far outside the image (a base mapping that went wrong
// rounds to the ends of int's range) are skipped like any window that does
// not fit, without the window arithmetic overflowing.
TEST(RegistratorMatching, FarAwayExpectedPositionsAreSkipped) {
    const cv::Point far[] = {{INT_MIN, INT_MIN}, {INT_MAX, 60}, {80, INT_MAX - 40}, {INT_MIN + 5, INT_MAX}};
    for (const cv::Point& loc : far) {
        SCOPED_TRACE(std::to_string(loc.x) + ", " + std::to_string(loc.y));
        SingleTarget t({200, 160}, {80, 60}, {32, 32});
        const cv::Mat image = t.board.render();
        t.initValues[0] = TargetInitValue(loc, {INT_MIN, 32});
        EXPECT_EQ(pairsFound(image, t), 0u);
    }
}

// A scale that makes the online template larger than the image (a learn
// set's tiny reference-to-online ratio) skips the target before the
// template is resized: at 1e-6 the resized template alone would need
// petabytes.
TEST(RegistratorMatching, TemplateLargerThanTheImageIsSkipped) {
    struct Case {
        const char* name;
        float scale;
        size_t pairs;
    } cases[] = {
        {"template a million times enlarged", 1e-6f, 0},
        {"template thirty times enlarged", 1.f / 30.f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleTarget t({200, 160}, {80, 60}, {4, 4});
        Registrator::Params params;
        params.scale = c.scale;
        EXPECT_EQ(pairsFound(t.board.render(), t, params), c.pairs);
    }
}

TEST(RegistratorMatching, TwoEqualPeaksFarApartAreAmbiguous) {
    // A second copy of the pattern 36 online pixels (18 coarse pixels) below
    // the first, both inside the search window.
    SingleTarget t({200, 200}, {80, 40}, {4, 40});
    EXPECT_EQ(pairsFound(t.board.render(), t), 1u);
    t.board.addCopy(0, cv::Point2f(80.f, 76.f));
    EXPECT_EQ(pairsFound(t.board.render(), t), 0u);
}

TEST(RegistratorMatching, MinimumScoreIsInclusive) {
    const SingleTarget t({200, 200}, {80, 80}, {8, 8});
    const cv::Mat image = t.board.render(12.0);
    Registrator::Params params;
    params.minScore = 0.0;
    Registrator probe(params);
    probe.matchRefTargetsToOnlineImage(image, t.board.targets(), t.initValues);
    ASSERT_EQ(probe.getMatchedTargets().size(), 1u);
    const double best = probe.getMatchedTargets()[0].score;

    params.minScore = best;
    EXPECT_EQ(pairsFound(image, t, params), 1u);
    params.minScore = std::nextafter(best, 1.0);
    EXPECT_EQ(pairsFound(image, t, params), 0u);
}

// A tiny image clips the fine window on both sides, and an odd template size
// at the border rounds the patch past the image edge: both stay inside.
TEST(RegistratorMatching, WindowsAndPatchesAreClippedToTheImage) {
    struct Case {
        const char* name;
        cv::Size image;
        cv::Point loc;
        cv::Point error;
        int side;
        cv::Point2f drawnShift;
    } cases[] = {
        {"image barely larger than the search window", {38, 38}, {3, 3}, {3, 3}, 64, {0.f, 0.f}},
        // 65 / 2 rounds to a 33-pixel patch, drawn 32.5 pixels from the edge.
        {"odd template flush with the bottom right", {120, 110}, {85, 75}, {2, 2}, 65, {2.5f, 2.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SingleTarget t(c.image, c.loc, c.error, c.side, c.drawnShift);
        const cv::Mat image = t.board.render();
        Registrator registrator{Registrator::Params()};
        Registrator::DebugInfo debug;
        ASSERT_NO_THROW(registrator.registerTargets(image, t.board.targets(), t.initValues, debug));
        ASSERT_EQ(registrator.getMatchedTargets().size(), 1u);
        const MatchedTarget& m = registrator.getMatchedTargets()[0];
        EXPECT_LE(m.onlinePatch.cols, (c.side + 1) / 2);
        EXPECT_GT(m.onlinePatch.cols, 0);
        const cv::Point2f truth = t.board.onlineTopLeft(0) + cv::Point2f(c.side / 4.0f, c.side / 4.0f);
        EXPECT_NEAR(m.onlineCenter.x, truth.x, 1.0);
        EXPECT_NEAR(m.onlineCenter.y, truth.y, 1.0);
    }
}

TEST(RegistratorMatching, InputsAreLeftAloneAndDebugDrawingGoesToTheDebugImages) {
    const GridBoard grid;
    const cv::Mat image = grid.board.render();
    const cv::Mat before = image.clone();
    std::vector<cv::Mat> templatesBefore;
    for (const RefTarget& t : grid.board.targets()) templatesBefore.push_back(t.templateImage.clone());
    Registrator registrator{Registrator::Params()};
    Registrator::DebugInfo debug;
    registrator.registerTargets(image, grid.board.targets(), grid.initValues(), debug);
    ASSERT_EQ(registrator.getMatchedTargets().size(), 9u);

    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
    for (size_t t = 0; t < templatesBefore.size(); ++t)
        EXPECT_EQ(cv::norm(grid.board.targets()[t].templateImage, templatesBefore[t], cv::NORM_INF), 0.0);
    ASSERT_EQ(debug.image.type(), CV_8UC3);
    ASSERT_EQ(debug.image.size(), image.size());
    ASSERT_EQ(debug.scoreImage.type(), CV_32F);
    ASSERT_EQ(debug.scoreImage.size(), image.size());

    for (const MatchedTarget& m : registrator.getMatchedTargets()) {
        // The box's top-left corner is drawn red, the box's inside is not.
        const cv::Point tl = cv::Point(cvRound(m.onlineCenter.x), cvRound(m.onlineCenter.y)) -
                             cv::Point(m.onlinePatch.cols / 2, m.onlinePatch.rows / 2);
        EXPECT_EQ(debug.image.at<cv::Vec3b>(tl + cv::Point(12, 0)), cv::Vec3b(0, 0, 255));
        EXPECT_NE(debug.image.at<cv::Vec3b>(tl + cv::Point(12, 16)), cv::Vec3b(0, 0, 255));
        // The score peak sits at the target's centre.
        const cv::Rect around(cv::Point(cvRound(m.onlineCenter.x) - 3, cvRound(m.onlineCenter.y) - 3), cv::Size(7, 7));
        double peak = 0;
        cv::minMaxLoc(debug.scoreImage(around), nullptr, &peak);
        EXPECT_NEAR(peak, m.score, 0.1);
    }
}

TEST(RegistratorMatching, TargetListPreconditions) {
    const GridBoard grid;
    const cv::Mat image = grid.board.render();
    Registrator registrator{Registrator::Params()};
    const std::string function = "Registrator::matchRefTargetsToOnlineImage";
    expectZAssert([&] { registrator.matchRefTargetsToOnlineImage(image, {}, {}); }, "refTargets.size() > 0",
                  function);
    std::vector<TargetInitValue> shorter = grid.initValues();
    shorter.pop_back();
    expectZAssert([&] { registrator.matchRefTargetsToOnlineImage(image, grid.board.targets(), shorter); },
                  "refTargets.size() == targetInitValues.size()", function);
    EXPECT_TRUE(registrator.getPairedTargets().empty());
}

namespace {

// Seven targets within 500 online pixels; target 3 is drawn 40 pixels away
// from where its neighbours' offsets put it.
struct DisplacedBoard {
    SyntheticTargetBoard board{cv::Size(700, 600), 2, 9};
    std::vector<TargetInitValue> initValues;
    explicit DisplacedBoard(int targets = 7, int displaced = 3, cv::Point2f displacement = {40.f, 0.f}) {
        const cv::Point2f shift(5.2f, 3.4f);
        for (int t = 0; t < targets; ++t) {
            const double a = t * 2 * CV_PI / targets;
            const cv::Point refLoc(600 + cvRound(380 * std::cos(a)), 520 + cvRound(380 * std::sin(a)));
            board.addTarget(refLoc, t == displaced ? shift + displacement : shift);
        }
        initValues = board.initValues(shift, {48, 48});
    }
};

}  // namespace

TEST(RegistratorOffsetFilter, OnlyTheDisplacedTargetIsDropped) {
    const DisplacedBoard displaced;
    Registrator registrator{Registrator::Params()};
    testing::internal::CaptureStdout();
    registrator.matchRefTargetsToOnlineImage(displaced.board.render(), displaced.board.targets(),
                                             displaced.initValues);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Registration info: Target[3] was filtered by params.offsetThresh (offset = ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;

    const std::vector<PairedTarget> pairs = registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 6u);
    for (size_t p = 0; p < pairs.size(); ++p) {
        EXPECT_EQ(pairs[p].index, static_cast<int>(p));
        const size_t t = p < 3 ? p : p + 1;  // target 3 is missing, the numbering is not
        const RefTarget& target = displaced.board.targets()[t];
        EXPECT_EQ(pairs[p].refPt, (cv::Point2f(target.refLoc) + cv::Point2f(32.f, 32.f)) / 2.f);
        EXPECT_FALSE(registrator.getMatchedTargets()[p].filtered);
    }
}

TEST(RegistratorOffsetFilter, TwoCandidatesAreFilteredTogether) {
    // 30 pixels apart in offset, about 200 apart in position: 30 - 0.03 * 200 > 15.
    SyntheticTargetBoard board({500, 300}, 2, 4);
    board.addTarget({100, 200}, {0.f, 0.f});
    board.addTarget({500, 200}, {30.f, 0.f});
    std::vector<TargetInitValue> init = board.initValues({0.f, 0.f}, {40, 8});
    Registrator registrator{Registrator::Params()};
    testing::internal::CaptureStdout();
    registrator.matchRefTargetsToOnlineImage(board.render(), board.targets(), init);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Target[0] was filtered"), std::string::npos) << out;
    EXPECT_NE(out.find("Target[1] was filtered"), std::string::npos) << out;
    EXPECT_TRUE(registrator.getPairedTargets().empty());

    // 10 pixels apart: both kept.
    SyntheticTargetBoard close({500, 300}, 2, 4);
    close.addTarget({100, 200}, {0.f, 0.f});
    close.addTarget({500, 200}, {10.f, 0.f});
    Registrator kept{Registrator::Params()};
    kept.matchRefTargetsToOnlineImage(close.render(), close.targets(), init);
    EXPECT_EQ(kept.getPairedTargets().size(), 2u);
}

TEST(RegistratorOffsetFilter, SingleCandidateIsNeverFiltered) {
    const SingleTarget t({200, 200}, {60, 60}, {10, 10});
    Registrator registrator{Registrator::Params()};
    testing::internal::CaptureStdout();
    registrator.matchRefTargetsToOnlineImage(t.board.render(), t.board.targets(), t.initValues);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<PairedTarget> pairs = registrator.getPairedTargets();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].index, 0);
}

TEST(RegistratorOffsetFilter, NegativeDistanceWeightIsRaisedToZero) {
    // With weight -1 taken as is, every neighbour distance would add to the
    // disagreement and drop all targets.
    const GridBoard grid;
    Registrator::Params params;
    params.offsetDistWeight = -1.0;
    Registrator registrator(params);
    registrator.matchRefTargetsToOnlineImage(grid.board.render(), grid.board.targets(), grid.initValues());
    EXPECT_EQ(registrator.getPairedTargets().size(), 9u);
}

TEST(RegistratorInitValues, PredictedThroughTheBase) {
    // ref = online + (-10.4, 3.3), so online = ref + (10.4, -3.3).
    const AffineTestRegistrator base = AffineTestRegistrator::translation({-10.4f, 3.3f});
    RefTarget target;
    target.refLoc = cv::Point(101, 51);  // (50.5, 25.5) at the online scale
    const Registrator registrator{Registrator::Params()};
    const TargetInitValue value = registrator.getTargetInitValue(target, base);
    EXPECT_EQ(value.onlineLoc, cv::Point(61, 22));
    EXPECT_EQ(value.onlineLocError, cv::Point(32, 32));
    EXPECT_EQ(registrator.getTargetInitValues({target, target}, base).size(), 2u);
}

// The complementary registration: targets searched within 32 pixels of the
// positions a first registration predicts.
TEST(RegistratorInitValues, RegisterFromAnotherRegistrator) {
    const GridBoard grid;
    const cv::Mat image = grid.board.render();
    Registrator first{Registrator::Params()};
    Registrator::DebugInfo debug;
    first.registerTargets(image, grid.board.targets(), grid.initValues(), debug);

    SyntheticTargetBoard more(cv::Size(600, 500), 2, 21);
    for (int t = 0; t < 4; ++t) more.addTarget(cv::Point(320 + 380 * (t % 2), 300 + 300 * (t / 2)), {6.6f, -3.4f});
    Registrator second{Registrator::Params()};
    Registrator::DebugInfo secondDebug;
    second.registerTargetsFromBase(more.render(), more.targets(), first, secondDebug);
    const std::vector<PairedTarget> pairs = second.getPairedTargets();
    ASSERT_EQ(pairs.size(), 4u);
    expectPairsOnTheirTargets(more, pairs, 0.5f);
    EXPECT_FALSE(secondDebug.image.empty());

    Registrator withoutDebug{Registrator::Params()};
    withoutDebug.registerTargetsFromBase(more.render(), more.targets(), AffineTestRegistrator::translation({-6.6f, 3.4f}));
    EXPECT_EQ(withoutDebug.getPairedTargets().size(), 4u);
}
