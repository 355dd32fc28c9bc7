#include "learning/align/AlignMatcher.h"
#include "foundation/geometry/AffineTransformer.h"

#include "tests/learning/align/AlignTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

using namespace aligntest;

namespace {

// How the online image shows a target.
struct Placement {
    bool shown = true;
    cv::Point displacement{0, 0};
    bool negated = false;
};

Placement hidden() {
    Placement p;
    p.shown = false;
    return p;
}

// A scene of align targets: each target has a reference location and a
// template; the online image shows it at reference + shift (plus its own
// displacement), normal or negated, or not at all.
class AlignScene {
public:
    AlignScene(cv::Size size, cv::Point shift) : image_(noiseScene(size, 101)), shift_(shift) {}

    // Adds a target of the given type; returns its index within its list.
    void add(int type, cv::Point loc, Placement how = Placement(), cv::Size unique = cv::Size(300, 300),
             int side = 40) {
        AlignTarget t;
        t.image = pattern({side, side}, seed_++);
        t.loc = loc;
        t.uniqueSize = unique;
        if (how.shown) paste(image_, how.negated ? 255 - t.image : t.image, loc + shift_ + how.displacement);
        list(type).push_back(t);
    }

    std::vector<AlignTarget>& list(int type) {
        return type == 0 ? set_.type0Targets : type == 1 ? set_.type1Targets : set_.type2Targets;
    }

    void addCorner(const cv::Mat& templ, cv::Point loc, cv::Point onlineLoc) {
        set_.cornerTargets.push_back({templ, loc, 1});
        paste(image_, templ, onlineLoc);
    }

    const AlignTargetSet& targets() const { return set_; }
    const cv::Mat& image() const { return image_; }
    cv::Point shift() const { return shift_; }

    // An anchor-mode registrator that knows the shift, with equal pixel sizes.
    OffsetRegistrator registrator(cv::Point anchorError = cv::Point(0, 0)) const {
        OffsetRegistrator::Params p;
        p.refPixelSize = 0.02f;
        p.pixelSize = cv::Point2f(0.02f, 0.02f);
        p.anchor.ref = cv::Point2f(0, 0);
        p.anchor.online = cv::Point2f(shift_ + anchorError);
        return OffsetRegistrator(p);
    }

private:
    cv::Mat image_;
    cv::Point shift_;
    AlignTargetSet set_;
    uint64_t seed_ = 1000;
};

size_t correspondenceCount(const OffsetRegistrator& r) {
    std::vector<cv::Point2f> refs, onlines;
    r.getCorrespondences(refs, onlines);
    return refs.size();
}

}  // namespace

TEST(AlignMatcherMatch, NoAlignTargetsGiveCodeMinusOneAndLeaveTheRegistrator) {
    AlignScene scene({400, 300}, {5, 5});
    scene.addCorner(pattern({64, 64}, 3), {0, 0}, {0, 0});  // corner targets are not align targets
    OffsetRegistrator reg = scene.registrator();
    reg.setCorrespondences({{1, 2}}, {{3, 4}});
    AlignMatcher::Debug debug(false);
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::NoTargets);
    EXPECT_EQ(result.scoreSum, 0.f);
    EXPECT_EQ(correspondenceCount(reg), 1u);
    EXPECT_TRUE(debug.scores.empty());
}

TEST(AlignMatcherMatch, AllMatchedInTheFirstCycleEndTheCycles) {
    AlignScene scene({900, 700}, {13, -7});
    const cv::Point locs[] = {{100, 100}, {400, 120}, {700, 150}, {150, 450}, {600, 500}};
    for (cv::Point loc : locs) scene.add(1, loc);
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Debug debug(false);
    const size_t before = logLines().size();
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::Matched);
    EXPECT_NEAR(result.scoreSum, 5.f, 0.01f);
    EXPECT_EQ(countLogLines(before, "matchOnce", "Selected: 5 Matched: 5"), 1u);
    // The registrator holds the five found locations.
    std::vector<cv::Point2f> refs, onlines;
    reg.getCorrespondences(refs, onlines);
    ASSERT_EQ(refs.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(refs[i], cv::Point2f(locs[i]));
        EXPECT_EQ(onlines[i], cv::Point2f(locs[i] + scene.shift()));
    }
    EXPECT_EQ(debug.scores.size(), 5u);
}

TEST(AlignMatcherMatch, FirstCycleMatchesAtMostEightAndLaterWindowsShrink) {
    AlignScene scene({1300, 1000}, {13, -7});
    // Eight targets near the anchor at (0, 0), four clearly farther: in
    // anchor mode nearer windows are more unique, so they come first.
    const cv::Point nearLocs[] = {{100, 100}, {350, 100}, {100, 350}, {350, 350},
                                  {600, 100}, {100, 600}, {600, 350}, {350, 600}};
    const cv::Point farLocs[] = {{1000, 600}, {1100, 300}, {600, 800}, {1050, 850}};
    for (cv::Point loc : farLocs) scene.add(1, loc);  // the far ones first in the list
    for (cv::Point loc : nearLocs) scene.add(1, loc);
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher matcher{AlignMatcher::Params()};
    std::vector<TargetRef> refs;
    for (const AlignTarget& t : scene.targets().type1Targets) refs.emplace_back(&t, 1);
    AlignMatcher::Debug debug(false);
    const size_t before = logLines().size();
    const AlignMatcher::Result result = matcher.matchOnce(refs, scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::Matched);
    EXPECT_EQ(countLogLines(before, "matchOnce", "Selected: 12 Matched: 12"), 1u);
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(refs[i].status, TargetMatched) << i;
        EXPECT_EQ(refs[i].expected + refs[i].offset, refs[i].expected + scene.shift()) << i;
        if (i < 4) {
            // Searched in the second cycle, from the correspondences.
            EXPECT_LT(refs[i].searchRect.width, 150) << i;
        } else {
            // Searched in the first: two thirds of the unique size plus the margins.
            EXPECT_EQ(refs[i].searchRect.width, 200 + 16) << i;
        }
    }
}

TEST(AlignMatcherMatch, CodesFollowTheShareOfMatchedTargetsInView) {
    struct Row {
        const char* what;
        int shown;  // of four type-1 targets, how many the image shows
        int code;
        int matched;
    };
    const Row rows[] = {{"one of four", 1, AlignMatcher::TooFewMatched, 1},
                        {"two of four", 2, AlignMatcher::Matched, 2},
                        {"four of four", 4, AlignMatcher::Matched, 4}};
    for (const Row& row : rows) {
        AlignScene scene({900, 700}, {10, 20});
        const cv::Point locs[] = {{100, 100}, {500, 100}, {100, 450}, {500, 450}};
        for (int i = 0; i < 4; ++i) {
            Placement how;
            how.shown = i < row.shown;
            scene.add(1, locs[i], how);
        }
        OffsetRegistrator reg = scene.registrator();
        AlignMatcher::Debug debug(false);
        std::vector<TargetRef> refs;
        for (const AlignTarget& t : scene.targets().type1Targets) refs.emplace_back(&t, 1);
        const size_t before = logLines().size();
        const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).matchOnce(refs, scene.image(), &reg, debug);
        EXPECT_EQ(result.code, row.code) << row.what;
        float sum = 0;
        int matched = 0;
        for (const TargetRef& r : refs) {
            if (r.status != TargetMatched) continue;
            ++matched;
            sum += static_cast<float>(r.score);
        }
        EXPECT_EQ(matched, row.matched) << row.what;
        EXPECT_EQ(result.scoreSum, row.code == AlignMatcher::Matched ? sum : 0.f) << row.what;
        // The missing targets are selected again in the second cycle; the log
        // counts each target once.
        EXPECT_EQ(countLogLines(before, "matchOnce", "Selected: 4 Matched: " + std::to_string(row.matched)), 1u)
            << row.what;
    }
}

TEST(AlignMatcherMatch, NothingInViewAndNothingMatchedGivesCodeTwo) {
    AlignScene scene({600, 400}, {0, 0});
    scene.add(1, {100, 100}, hidden());
    scene.add(2, {300, 200}, hidden());
    // The registrator places every target far outside the image.
    OffsetRegistrator reg = scene.registrator({5000, 5000});
    AlignMatcher::Debug debug(false);
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::OutOfView);
    EXPECT_EQ(result.scoreSum, 0.f);
}

TEST(AlignMatcherMatch, MatchedTargetOutsideTheViewTestStillCounts) {
    // Flush with the right border: matched, yet its bottom-right corner is
    // not inside the image, so no target is in view: code 1.
    AlignScene scene({600, 400}, {0, 0});
    scene.add(1, {560, 200});
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Debug debug(false);
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::Matched);
    EXPECT_NEAR(result.scoreSum, 1.f, 0.01f);
}

TEST(AlignMatcherMatch, InconsistentTargetIsDiscardedAndLeavesTheSum) {
    AlignScene scene({1000, 800}, {10, 20});
    const cv::Point locs[] = {{100, 100}, {500, 100}, {800, 300}, {100, 500}, {600, 550}};
    for (int i = 0; i < 5; ++i) {
        Placement how;
        if (i == 3) how.displacement = cv::Point(60, 0);  // still inside its 200-pixel window
        scene.add(1, locs[i], how);
    }
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Debug debug(false);
    const size_t before = logLines().size();
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::Matched);
    EXPECT_NEAR(result.scoreSum, 4.f, 0.01f);
    EXPECT_EQ(countLogLines(before, "discardTargets", "warning: target index [3] mismatch."), 1u);
    EXPECT_EQ(countLogLines(before, "discardTargets", "warning: target index"), 1u);
    EXPECT_EQ(correspondenceCount(reg), 4u);
}

TEST(AlignMatcherMatch, InvertedPolarityLeavesTypeZeroInNormalPolarity) {
    AlignScene scene({900, 700}, {10, 20});
    Placement negated;
    negated.negated = true;
    scene.add(1, {100, 100}, negated);
    scene.add(2, {600, 100}, negated);
    scene.add(1, {100, 450}, negated);
    scene.add(0, {600, 450});  // pasted normally
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Params params;
    params.invert = true;
    AlignMatcher::Debug debug(false);
    const AlignMatcher::Result inverted = AlignMatcher(params).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(inverted.code, AlignMatcher::Matched);
    EXPECT_NEAR(inverted.scoreSum, 4.f, 0.02f);

    OffsetRegistrator reg2 = scene.registrator();
    const AlignMatcher::Result normal =
        AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg2, debug);
    EXPECT_EQ(normal.code, AlignMatcher::TooFewMatched);
}

TEST(AlignMatcherMatch, ZeroPixelSizeFailsWithoutTouchingTheRegistrator) {
    AlignScene scene({600, 400}, {10, 20});
    scene.add(1, {100, 100});
    scene.add(1, {400, 200});
    OffsetRegistrator::Params p;
    p.refPixelSize = 0.02f;  // the calibration gave no pixel size
    OffsetRegistrator reg(p);
    AlignMatcher::Debug debug(false);
    const size_t before = logLines().size();
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_EQ(result.code, AlignMatcher::TooFewMatched);
    EXPECT_EQ(result.scoreSum, 0.f);
    EXPECT_EQ(correspondenceCount(reg), 0u);
    EXPECT_EQ(countLogLines(before, "match", "error: offset registrator has no usable pixel size"), 1u);
}

TEST(AlignMatcherMatch, FailedMatchReanchorsOnTheCornerTarget) {
    AlignScene scene({1000, 800}, {30, 40});
    for (cv::Point loc : {cv::Point(200, 200), cv::Point(700, 200), cv::Point(200, 600), cv::Point(700, 600)}) {
        scene.add(1, loc);
    }
    // Found at quarter resolution: placed on a multiple of 4, it is found exactly.
    const cv::Mat corner = pattern({96, 96}, 7);
    scene.addCorner(corner, {18, 20}, cv::Point(18, 20) + scene.shift());
    // The anchor is 300 pixels off: every window misses its target.
    OffsetRegistrator reg = scene.registrator({300, 0});

    AlignMatcher::Debug debug(false);
    const AlignMatcher::Result plain = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    EXPECT_LT(plain.code, 1);

    OffsetRegistrator reg2 = scene.registrator({300, 0});
    AlignMatcher::Params params;
    params.anchorTarget = &scene.targets().cornerTargets[0];
    const AlignMatcher::Result anchored = AlignMatcher(params).match(scene.targets(), scene.image(), &reg2, debug);
    EXPECT_EQ(anchored.code, AlignMatcher::Matched);
    EXPECT_NEAR(anchored.scoreSum, 4.f, 0.02f);
    EXPECT_EQ(reg2.getParams().anchor.online, cv::Point2f(scene.shift()));
}

TEST(AlignMatcherMatch, ExceptionInTheMatchingLoopReachesTheCaller) {
    // A colour image cannot be matched against gray templates; OpenCV's
    // error must leave the parallel loop as an exception, not end the process.
    AlignScene scene({600, 400}, {10, 20});
    scene.add(1, {100, 100});
    scene.add(1, {400, 200});
    cv::Mat colour;
    cv::cvtColor(scene.image(), colour, cv::COLOR_GRAY2BGR);
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Debug debug(true);
    EXPECT_THROW(AlignMatcher(AlignMatcher::Params()).match(scene.targets(), colour, &reg, debug), cv::Exception);
}

TEST(AlignMatcherMatch, DebugDrawsMatchedTemplatesAndScoreMaps) {
    AlignScene scene({900, 700}, {10, 20});
    scene.add(1, {100, 100});
    scene.add(1, {500, 150});
    scene.add(0, {300, 450});
    scene.add(2, {650, 450}, hidden());  // never matched
    OffsetRegistrator reg = scene.registrator();
    AlignMatcher::Debug debug(true);
    const AlignMatcher::Result result = AlignMatcher(AlignMatcher::Params()).match(scene.targets(), scene.image(), &reg, debug);
    ASSERT_EQ(result.code, AlignMatcher::Matched);
    ASSERT_EQ(debug.image.size(), scene.image().size());
    ASSERT_EQ(debug.scoreImage.type(), CV_32F);
    ASSERT_EQ(debug.scoreImage.size(), scene.image().size());
    const cv::Mat dimmed = scene.image() * 0.3;
    // The unmatched target's place shows the dimmed image, the matched ones
    // their template at half intensity.
    const cv::Rect unmatched(cv::Point(650, 450) + scene.shift(), cv::Size(40, 40));
    EXPECT_EQ(cv::norm(debug.image(unmatched), dimmed(unmatched), cv::NORM_INF), 0.0);
    const std::vector<AlignTarget>* lists[] = {&scene.targets().type1Targets, &scene.targets().type0Targets};
    for (const std::vector<AlignTarget>* list : lists) {
        for (const AlignTarget& t : *list) {
            const cv::Rect placed(t.loc + scene.shift(), t.image.size());
            const cv::Mat half = t.image * 0.5;
            EXPECT_EQ(cv::norm(debug.image(placed), half, cv::NORM_INF), 0.0) << t.loc;
            // Each score lands at the template centre: the strongest score
            // around a target lies within a few pixels of its centre (the
            // pyramid maps are at a quarter of the resolution).
            const cv::Point centre = placed.tl() + cv::Point(20, 20);
            const cv::Rect around(centre - cv::Point(50, 50), cv::Size(101, 101));
            double peak = 0;
            cv::Point at;
            cv::minMaxLoc(debug.scoreImage(around), nullptr, &peak, nullptr, &at);
            EXPECT_GT(peak, 0.8) << t.loc;
            EXPECT_LE(cv::norm(at + around.tl() - centre), 4.0) << t.loc;
        }
    }
    EXPECT_EQ(debug.scores.size(), 4u);
}

// ---- the cycle parts ------------------------------------------------------

namespace {

AlignTarget plainTarget(cv::Size templ, cv::Point loc, cv::Size unique) {
    AlignTarget t;
    t.image = cv::Mat(templ, CV_8U, cv::Scalar(0));
    t.loc = loc;
    t.uniqueSize = unique;
    return t;
}

// Anchor mode with a constant search half-size e everywhere.
OffsetRegistrator constantError(float e) {
    OffsetRegistrator::Params p;
    p.refPixelSize = 0.02f;
    p.pixelSize = cv::Point2f(0.02f, 0.02f);
    p.baseError = cv::Size2f(e, e);
    p.errorRate = cv::Size2f(0, 0);
    return OffsetRegistrator(p);
}

}  // namespace

TEST(AlignMatcherJudge, ScoreThresholdsAndTheSlackRule) {
    const AlignTarget t = plainTarget({40, 30}, {0, 0}, {100, 100});
    struct Row {
        int type;
        double score;
        int extra;  // window size minus template size, both axes
        int status;
    };
    const Row rows[] = {
        {1, 0.6, 150, TargetMatched},  {1, 0.6, 199, TargetMatched}, {1, 0.6, 200, TargetPending},
        {1, 0.6, 250, TargetPending},  {2, 0.75, 900, TargetMatched}, {1, 0.55, 10, TargetPending},
        {0, 0.65, 10, TargetPending},  {0, 0.71, 900, TargetMatched},
        // Scores compare in double precision with the float threshold 0.7f,
        // which lies just below 0.7.
        {0, 0.7, 10, TargetMatched},
    };
    const AlignMatcher matcher{AlignMatcher::Params()};
    for (const Row& row : rows) {
        TargetRef ref(&t, row.type);
        ref.score = row.score;
        ref.searchRect = cv::Rect(0, 0, 40 + row.extra, 30 + row.extra);
        matcher.judgeTarget(ref);
        EXPECT_EQ(ref.status, row.status) << "type " << row.type << " score " << row.score << " extra " << row.extra;
        EXPECT_EQ(ref.attempts, row.status == TargetMatched ? 0 : 1);
    }
}

TEST(AlignMatcherJudge, ThirdFailureMarksTheTargetFailed) {
    const AlignTarget t = plainTarget({40, 30}, {0, 0}, {100, 100});
    TargetRef ref(&t, 1);
    ref.score = 0.6;
    ref.searchRect = cv::Rect(0, 0, 290, 280);
    const AlignMatcher matcher{AlignMatcher::Params()};
    const int expected[] = {TargetPending, TargetPending, TargetFailed};
    for (int attempt = 0; attempt < 3; ++attempt) {
        matcher.judgeTarget(ref);
        EXPECT_EQ(ref.attempts, attempt + 1);
        EXPECT_EQ(ref.status, expected[attempt]);
    }
}

TEST(AlignMatcherDiscard, OneFitForAllResiduals) {
    // Five matched targets on an exact shift of (10, 20), one 60 pixels off in x.
    std::vector<AlignTarget> targets;
    const cv::Point locs[] = {{0, 0}, {500, 0}, {0, 400}, {500, 400}, {250, 200}};
    for (cv::Point loc : locs) targets.push_back(plainTarget({10, 10}, loc, {100, 100}));
    std::vector<TargetRef> refs;
    for (const AlignTarget& t : targets) refs.emplace_back(&t, 1);
    for (size_t i = 0; i < refs.size(); ++i) {
        refs[i].status = TargetMatched;
        refs[i].offset = cv::Point(10, 20) + (i == 2 ? cv::Point(60, 0) : cv::Point(0, 0));
    }
    refs.emplace_back(&targets[0], 1);  // a pending record takes no part
    refs.back().offset = cv::Point(900, 900);
    const size_t before = logLines().size();
    AlignMatcher(AlignMatcher::Params()).discardTargets(refs);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(refs[i].status, i == 2 ? TargetDiscarded : TargetMatched) << i;
    EXPECT_EQ(refs[5].status, TargetPending);
    EXPECT_EQ(countLogLines(before, "discardTargets", "warning: target index [2] mismatch."), 1u);

    // A residual below maxDeviation stays.
    refs[2].status = TargetMatched;
    refs[2].offset = cv::Point(10, 20 + 49);
    AlignMatcher(AlignMatcher::Params()).discardTargets(refs);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(refs[i].status, TargetMatched) << i;

    // None matched: nothing happens.
    std::vector<TargetRef> pending;
    pending.emplace_back(&targets[0], 1);
    AlignMatcher(AlignMatcher::Params()).discardTargets(pending);
    EXPECT_EQ(pending[0].status, TargetPending);
}

TEST(AlignMatcherDiscard, NearlyCollinearConsensusDiscardsNothing) {
    // Five matched targets, each within about 3 px of one near-identity
    // affine; RANSAC's largest consensus is the nearly collinear {0, 3, 4},
    // whose exact fit throws targets 1 and 2 over 50 px off.
    const cv::Point locs[] = {{148, 140}, {300, 144}, {428, 160}, {148, 312}, {128, 696}};
    const cv::Point offsets[] = {{45, 46}, {43, 48}, {48, 50}, {45, 51}, {46, 46}};
    std::vector<AlignTarget> targets;
    for (cv::Point loc : locs) targets.push_back(plainTarget({10, 10}, loc, {100, 100}));
    std::vector<TargetRef> refs;
    std::vector<cv::Point2f> ref_points, online_points;
    for (size_t i = 0; i < targets.size(); ++i) {
        refs.emplace_back(&targets[i], 1);
        refs[i].status = TargetMatched;
        refs[i].offset = offsets[i];
        ref_points.emplace_back(locs[i]);
        online_points.emplace_back(locs[i] + offsets[i]);
    }
    const cv::Mat plain = cv::estimateAffine2D(ref_points, online_points, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10);
    ASSERT_FALSE(plain.empty());
    const cv::Point2f p2 = AffineTransformer(cv::Matx23d(plain)).transform(ref_points[2]);
    ASSERT_GT(cv::norm(p2 - online_points[2]), 50.0);

    const size_t before = logLines().size();
    AlignMatcher(AlignMatcher::Params()).discardTargets(refs);
    for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(refs[i].status, TargetMatched) << i;
    EXPECT_EQ(countLogLines(before, "discardTargets", "warning: target index"), 0u);
}

TEST(AlignMatcherUpdate, HandsTheMatchedTargetsOverInOrder) {
    std::vector<AlignTarget> targets;
    for (int i = 0; i < 4; ++i) targets.push_back(plainTarget({10, 10}, {100 * i, 50 * i}, {100, 100}));
    std::vector<TargetRef> refs;
    for (const AlignTarget& t : targets) refs.emplace_back(&t, 1);
    refs[0].status = TargetMatched;
    refs[0].offset = cv::Point(3, 4);
    refs[1].status = TargetDiscarded;
    refs[2].status = TargetMatched;
    refs[2].offset = cv::Point(-1, 2);
    OffsetRegistrator reg = constantError(10);
    AlignMatcher(AlignMatcher::Params()).updateRegistrator(refs, &reg);
    std::vector<cv::Point2f> ref_points, online_points;
    reg.getCorrespondences(ref_points, online_points);
    EXPECT_EQ(ref_points, (std::vector<cv::Point2f>{{0, 0}, {200, 100}}));
    EXPECT_EQ(online_points, (std::vector<cv::Point2f>{{3, 4}, {199, 102}}));

    // No matched target: empty lists, anchor mode.
    for (TargetRef& r : refs) r.status = TargetPending;
    AlignMatcher(AlignMatcher::Params()).updateRegistrator(refs, &reg);
    reg.getCorrespondences(ref_points, online_points);
    EXPECT_TRUE(ref_points.empty());
}

TEST(AlignMatcherSelect, WindowsUniquenessAndVisibility) {
    // Constant half-size 10: a 40 x 30 template at (100, 200) gets the window
    // (90, 190, 60, 50), then 8 more on every side.
    const AlignTarget inside = plainTarget({40, 30}, {100, 200}, {180, 75});
    const AlignTarget clamped = plainTarget({40, 30}, {100, 200}, {60, 45});
    const AlignTarget corner = plainTarget({40, 30}, {-20, -15}, {300, 300});
    std::vector<TargetRef> refs = {TargetRef(&inside, 1), TargetRef(&inside, 0), TargetRef(&clamped, 2),
                                   TargetRef(&corner, 1)};
    const OffsetRegistrator reg = constantError(10);
    AlignMatcher(AlignMatcher::Params()).selectTargets(refs, &reg, cv::Rect(0, 0, 1000, 1000));

    EXPECT_EQ(refs[0].searchRect, cv::Rect(82, 182, 76, 66));
    EXPECT_DOUBLE_EQ(refs[0].uniqueness, std::min(160.0 / 60, 55.0 / 50));  // both axes for types 1 and 2
    EXPECT_DOUBLE_EQ(refs[1].uniqueness, 160.0 / 60);                         // x only for type 0
    EXPECT_DOUBLE_EQ(refs[0].visibility, 1.0);
    // At most two thirds of the unique size (40 x 30), about the same centre.
    EXPECT_EQ(refs[2].searchRect, cv::Rect(90 + 10 - 8, 190 + 10 - 8, 40 + 16, 30 + 16));
    EXPECT_DOUBLE_EQ(refs[2].uniqueness, std::min(40.0 / 60, 25.0 / 50));
    // The window (-30, -25, 60, 50) lies 30 x 25 inside the image.
    EXPECT_DOUBLE_EQ(refs[3].visibility, (30.0 * 25.0) / (60.0 * 50.0));
}

TEST(AlignMatcherSelect, ZeroSizeWindowHasNoVisibility) {
    // A unique size below 2 pixels clamps the window to nothing.
    const AlignTarget t = plainTarget({40, 30}, {100, 200}, {1, 1});
    std::vector<TargetRef> refs = {TargetRef(&t, 1)};
    const OffsetRegistrator reg = constantError(10);
    const std::vector<int> selected = AlignMatcher(AlignMatcher::Params()).selectTargets(refs, &reg, cv::Rect(0, 0, 1000, 1000));
    EXPECT_EQ(refs[0].visibility, 0.0);
    EXPECT_FALSE(std::isnan(refs[0].uniqueness));
    EXPECT_EQ(selected, std::vector<int>{0});  // refilled: the best there is
}

// Extents at the ends of the int range: the largest cuts nothing, like any
// extent above the window; a negative one (no reader gives it) clamps the
// window to nothing like a tiny one. Neither may wrap around.
TEST(AlignMatcherSelect, ExtremeUniqueSizesDoNotWrapAround) {
    const int big = std::numeric_limits<int>::max();
    const AlignTarget huge = plainTarget({40, 30}, {100, 200}, {big, big});
    const AlignTarget negative = plainTarget({40, 30}, {100, 200}, {-big - 1, -big - 1});
    const AlignTarget tiny = plainTarget({40, 30}, {100, 200}, {1, 1});
    std::vector<TargetRef> refs = {TargetRef(&huge, 1), TargetRef(&negative, 1), TargetRef(&tiny, 1)};
    const OffsetRegistrator reg = constantError(10);
    AlignMatcher(AlignMatcher::Params()).selectTargets(refs, &reg, cv::Rect(0, 0, 1000, 1000));

    EXPECT_EQ(refs[0].searchRect, cv::Rect(82, 182, 76, 66));
    EXPECT_DOUBLE_EQ(refs[0].uniqueness, (big - 20.0) / 60);
    EXPECT_DOUBLE_EQ(refs[0].visibility, 1.0);
    EXPECT_EQ(refs[1].searchRect, refs[2].searchRect);
    EXPECT_EQ(refs[1].visibility, 0.0);
    EXPECT_LT(refs[1].uniqueness, 0.0);
}

TEST(AlignMatcherSelect, PassesTakeVisibleTypeZeroThenUniqueThenVisible) {
    const cv::Rect image(0, 0, 2000, 2000);
    // Half-size 10 and a 40 x 40 template: windows of 60 x 60; a unique
    // size of 120 gives uniqueness (120 - 20) / 60 >= 1, one of 70 gives 50 / 60.
    const AlignTarget unique = plainTarget({40, 40}, {500, 500}, {120, 120});
    const AlignTarget plain = plainTarget({40, 40}, {500, 500}, {70, 70});
    const AlignTarget hidden = plainTarget({40, 40}, {-200, 500}, {120, 120});
    struct Row {
        const char* what;
        std::vector<std::pair<const AlignTarget*, int>> targets;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"type 0 first, then unique, then the rest visible",
         {{&plain, 1}, {&unique, 2}, {&plain, 0}, {&hidden, 1}, {&plain, 2}, {&unique, 1}},
         {2, 5, 1, 0, 4}},  // equally unique: the lower type first
        {"two unique visible and nothing else: refilled with the top two", {{&unique, 1}, {&unique, 1}}, {0, 1}},
        {"two visible of five: refilled with the top four, hidden ones too",
         {{&hidden, 1}, {&unique, 1}, {&hidden, 2}, {&plain, 1}, {&hidden, 0}},
         {1, 3, 4, 0}},
    };
    for (const Row& row : rows) {
        std::vector<TargetRef> refs;
        for (const auto& t : row.targets) refs.emplace_back(t.first, t.second);
        const OffsetRegistrator reg = constantError(10);
        EXPECT_EQ(AlignMatcher(AlignMatcher::Params()).selectTargets(refs, &reg, image), row.expected) << row.what;
    }
}

TEST(AlignMatcherSelect, OnlyPendingTargetsAreSelected) {
    const AlignTarget t = plainTarget({40, 40}, {500, 500}, {120, 120});
    std::vector<TargetRef> refs;
    for (int status : {TargetPending, TargetFailed, TargetDiscarded, TargetMatched, TargetPending}) {
        refs.emplace_back(&t, 1);
        refs.back().status = status;
    }
    const OffsetRegistrator reg = constantError(10);
    EXPECT_EQ(AlignMatcher(AlignMatcher::Params()).selectTargets(refs, &reg, cv::Rect(0, 0, 2000, 2000)),
              (std::vector<int>{0, 4}));
    EXPECT_EQ(refs[1].searchRect, cv::Rect(0, 0, 0, 0));
}
