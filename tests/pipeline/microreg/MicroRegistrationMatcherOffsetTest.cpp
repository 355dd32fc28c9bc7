/*
 * Exercises the translation estimate of micro registration, first end to end through
 * estimateOffset, then stage by stage. The stages chain by type: groupByDirection puts contour
 * points into direction lists, pairKeyPoints matches reference lists against online contours,
 * directionOffsets condenses a group's pairs to one offset and weight, and solveOffset combines
 * the groups into a translation and a score. Stage offsets run from reference to online, whereas
 * estimateOffset returns the correction, so their signs are opposite. blockKeyPoints, which thins
 * points by block and direction, is tested on its own.
 */
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "tests/pipeline/microreg/MicroRegShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace microtest;

namespace {

struct ShiftCase {
    const char* shape;
    cv::Point2d shift;
};

// Any name other than "rectangle" yields the L shape, so a misspelt name would quietly test the L.
Contours shapeContours(const std::string& shape, const PointMap& map, double step, double phase) {
    if (shape == "rectangle") return setOf({sampled(rectangle(60, 50, 190, 170), true, map, step, phase)});
    return setOf({sampled(lShape(50, 40, 160, 60), true, map, step, phase)});
}

KeyPointOffset group(float weight, cv::Point2f normal, float offset) {
    KeyPointOffset o;
    o.weight = weight;
    o.normal = normal;
    o.offset = offset;
    return o;
}

}  // namespace

// Online contours are the reference outlines moved by a shift and sampled at
// another spacing and phase; the correction is minus the shift.
TEST(MicroRegistrationOffset, RecoversShiftsOfRectanglesAndLShapes) {
    const ShiftCase cases[] = {{"rectangle", {2, -1}},    {"rectangle", {0.4, 0.7}}, {"rectangle", {-3.2, 1.5}},
                               {"lshape", {2, -1}},       {"lshape", {0.4, 0.7}},    {"lshape", {-3.2, 1.5}}};
    const MicroRegistrationMatcher matcher;
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " shifted by " + std::to_string(c.shift.x) + ", " + std::to_string(c.shift.y));
        const Contours ref = shapeContours(c.shape, identity, 1.5, 0.0);
        // Spacing 1.1 and phase 0.37 against 1.5 and 0 keep the two sets of samples from lining
        // up, as they would not in real contours either.
        const Contours online = shapeContours(c.shape, shift(c.shift), 1.1, 0.37);
        cv::Point2f offset(99, 99);
        const float score = matcher.estimateOffset(online, ref, offset, false);
        EXPECT_NEAR(offset.x, -c.shift.x, 0.05);
        EXPECT_NEAR(offset.y, -c.shift.y, 0.05);
        EXPECT_GT(score, 0.95f);
        EXPECT_LE(score, 1.0f);
    }
}

// Straight edges that do not meet: every group measures n . shift exactly,
// and all perpendicular group lines cross at the shift.
TEST(MicroRegistrationOffset, SeparateAxisEdgesGiveTheExactShiftWithFullScore) {
    const MicroRegistrationMatcher matcher;
    const cv::Point2d s(2, -1);
    // The edges run round a box in one sense with gaps at the corners, so their tangents +x, +y,
    // -x and -y fill four groups. With normals (-dir.y, dir.x), the shift (2, -1) measures -1, -2,
    // 1 and 2 on them in that order.
    const auto edges = [](const PointMap& m) {
        return setOf({sampled({{40, 40}, {200, 40}}, false, m), sampled({{220, 60}, {220, 200}}, false, m),
                      sampled({{200, 230}, {40, 230}}, false, m), sampled({{20, 200}, {20, 60}}, false, m)});
    };
    cv::Point2f offset;
    const float score = matcher.estimateOffset(edges(shift(s)), edges(identity), offset, false);
    EXPECT_NEAR(offset.x, -2.0f, 1e-4);
    EXPECT_NEAR(offset.y, 1.0f, 1e-4);
    EXPECT_NEAR(score, 1.0f, 1e-5);
}

// One edge, or the two edges of one conductor line, says nothing along
// itself: only the normal component is corrected, at half the score.
TEST(MicroRegistrationOffset, StraightEdgesCorrectOnlyAcrossThemselves) {
    const MicroRegistrationMatcher matcher;
    const cv::Point2d s(3, 1.2);
    struct Case {
        const char* name;
        std::vector<std::vector<cv::Point2d>> edges;
    };
    // The conductor's second edge runs backwards, so its normal is (0, -1) and it measures -1.2
    // where the first measures 1.2. Both state the same y = 1.2, and the 3 pixels along x stay
    // unseen.
    const Case cases[] = {{"one edge", {{{30, 100}, {220, 100}}}},
                          {"conductor line", {{{30, 100}, {220, 100}}, {{220, 112}, {30, 112}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CEL> ref, online;
        for (const auto& e : c.edges) {
            ref.push_back(sampled(e, false));
            online.push_back(sampled(e, false, shift(s), 1.2, 0.5));
        }
        cv::Point2f offset;
        const float score = matcher.estimateOffset(setOf(online), setOf(ref), offset, false);
        EXPECT_NEAR(offset.x, 0.0f, 1e-4);
        EXPECT_NEAR(offset.y, -1.2f, 0.02);
        EXPECT_NEAR(score, 0.5f, 0.02);
    }
}

TEST(MicroRegistrationOffset, NothingToMeasureGivesZeroOffsetAndScore) {
    const MicroRegistrationMatcher matcher;
    const Contours square = setOf({sampled(rectangle(50, 50, 150, 150), true)});
    const Contours far = setOf({sampled(rectangle(50, 50, 150, 150), true, shift({40, 40}))});
    struct Case {
        const char* name;
        Contours online, ref;
    };
    const Case cases[] = {{"empty reference", square, Contours()},
                          {"empty online", Contours(), square},
                          {"online beyond the search distance", far, square}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset (5, 5) has to be replaced: with nothing paired, the caller must get a zero
        // offset, not the value it passed in.
        cv::Point2f offset(5, 5);
        EXPECT_EQ(matcher.estimateOffset(c.online, c.ref, offset, false), 0.0f);
        EXPECT_EQ(offset, cv::Point2f(0, 0));
    }
}

TEST(MicroRegistrationOffset, DirectionGroupsTakePointsWithinFiveDegrees) {
    const MicroRegistrationMatcher matcher;
    // Groups lie 22.5 degrees apart and reach 5 to each side, which leaves gaps of 12.5 degrees
    // whose points join no group, as 5.1 and 11.25 show. Angles wrap: group 15 points at 15 * 22.5
    // - 90 = 247.5, the same as -112.5.
    struct Case {
        double degrees;  // tangent angle from +x towards +y
        int group;       // -1: none
    };
    // Group k points k * 22.5 degrees clockwise from up, i.e. at k * 22.5 - 90.
    const Case cases[] = {{0, 4}, {4.9, 4}, {5.1, -1}, {11.25, -1}, {22.5, 5}, {-90, 0}, {180, 12}, {-112.5, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        CEL cel;
        CELPoint p(cv::Point2f(10, 10));
        const double a = c.degrees * CV_PI / 180;
        p.dir = cv::Point2f(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
        cel.points.push_back(p);
        const std::vector<KeyPointList> lists = matcher.groupByDirection(setOf({cel}));
        ASSERT_EQ(lists.size(), 16u);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(lists[k].points.size(), k == c.group ? 1u : 0u) << "group " << k;
    }
}

TEST(MicroRegistrationOffset, PairsStopAtTenAndDropRepeatedOnlinePoints) {
    const MicroRegistrationMatcher matcher;
    const Contours ref = setOf({sampled({{20, 100}, {230, 100}}, false)});
    {
        SCOPED_TRACE("long online edge");
        const std::vector<KeyPointPairs> pairs =
            matcher.pairKeyPoints(matcher.groupByDirection(ref), setOf({sampled({{10, 101}, {240, 101}}, false)}));
        // Ten is the cap for a group. Online runs 10 pixels past both reference ends, so end
        // points find a partner too.
        EXPECT_EQ(pairs[4].refPoints.size(), 10u);
        for (float o : pairs[4].offsets) EXPECT_NEAR(o, 1.0f, 1e-4);  // normal (0, 1)
    }
    {
        // An online stub of two points: every sample finds one of its two
        // vertices or a point between them, never two equal ones.
        SCOPED_TRACE("short online stub");
        CEL stub;
        for (float x : {100.f, 101.f}) {
            CELPoint p(cv::Point2f(x, 101));
            p.dir = cv::Point2f(1, 0);
            stub.points.push_back(p);
        }
        const std::vector<KeyPointPairs> pairs = matcher.pairKeyPoints(matcher.groupByDirection(ref), setOf({stub}));
        const KeyPointPairs& p = pairs[4];
        // The three arrays are parallel, entry i of each describing one pair, so dropping a
        // repeated online point has to remove its reference point and offset as well.
        ASSERT_EQ(p.refPoints.size(), p.onlinePoints.size());
        ASSERT_EQ(p.offsets.size(), p.onlinePoints.size());
        // Without this an empty result would pass the loop below, which would then compare
        // nothing.
        ASSERT_GE(p.onlinePoints.size(), 1u);
        for (size_t i = 0; i < p.onlinePoints.size(); ++i) {
            for (size_t j = i + 1; j < p.onlinePoints.size(); ++j) EXPECT_NE(p.onlinePoints[i], p.onlinePoints[j]);
        }
    }
}

TEST(MicroRegistrationOffset, GroupWeightsFollowTheSpread) {
    const MicroRegistrationMatcher matcher;
    // The rows with two or more pairs fit weight = 1 - sd / 5: {0, 0, 6, 6} gives 1 - 3 / 5 = 0.4.
    // A single pair has no spread either but gets 0.1, not 1, and no pairs give 0.
    struct Case {
        std::vector<float> offsets;
        float mean, weight;
    };
    // sd of {1, 3} is 1 -> 0.8; of {0, 0, 6, 6} is 3 -> 0.4; one pair -> 0.1.
    const Case cases[] = {{{}, 0.f, 0.f}, {{2.5f}, 2.5f, 0.1f}, {{1, 3}, 2.f, 0.8f}, {{0, 0, 6, 6}, 3.f, 0.4f},
                          {{-0.5f, -0.5f, -0.5f}, -0.5f, 1.f}};
    for (const Case& c : cases) {
        KeyPointPairs p;
        p.dir = cv::Point2f(0, -1);
        for (float o : c.offsets) {
            p.refPoints.push_back({0, 0});
            p.onlinePoints.push_back({0, 0});
            p.offsets.push_back(o);
        }
        const KeyPointOffset r = matcher.directionOffsets({p})[0];
        EXPECT_EQ(r.normal, cv::Point2f(1, 0));
        EXPECT_NEAR(r.offset, c.mean, 1e-6);
        EXPECT_NEAR(r.weight, c.weight, 1e-6);
    }
}

TEST(MicroRegistrationOffset, SolveUsesTheAgreeingGroups) {
    const MicroRegistrationMatcher matcher;
    const cv::Point2f ex(1, 0), ey(0, 1);
    // Each group states normal . t = offset. Perpendicular groups fix both components and score
    // the best weight, while parallel ones only average: (1.0 * 2 + 0.5 * -1) / 1.5 = 1 along x,
    // with the best weight 1.0 halved to 0.5. The group of weight -6 is left out of the solution
    // yet still halves the score.
    struct Case {
        const char* name;
        std::vector<KeyPointOffset> groups;
        cv::Point2f t;
        float score;
        size_t used;
    };
    const Case cases[] = {
        {"two perpendicular groups", {group(0.9f, ex, 2), group(1.0f, ey, -1)}, {2, -1}, 1.0f, 2},
        // The weak second group joins because the best one is alone above 0.3.
        {"weak second group", {group(0.8f, ex, 2), group(0.1f, ey, 3)}, {2, 3}, 0.8f, 2},
        // Below 0.3 and not among the best two: left out.
        {"third weak group", {group(0.8f, ex, 2), group(0.6f, ey, 3), group(0.2f, ex, 7)}, {2, 3}, 0.8f, 2},
        {"parallel groups only", {group(1.0f, ex, 2), group(0.5f, -ex, 1)}, {(2 - 0.5f) / 1.5f, 0}, 0.5f, 2},
        {"a wild group halves", {group(1.0f, ex, 2), group(1.0f, ey, 1), group(-6.f, ex, 30)}, {2, 1}, 0.5f, 2},
        {"no positive group", {group(0.f, ex, 2), group(-1.f, ey, 1)}, {0, 0}, 0.f, 0},
        {"nothing", {}, {0, 0}, 0.f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // solveOffset changes the list it is given, dropping unused groups and ordering the rest,
        // so it works on a copy of the constant case.
        std::vector<KeyPointOffset> groups = c.groups;
        cv::Point2f t(9, 9);
        const float score = matcher.solveOffset(groups, t);
        EXPECT_NEAR(t.x, c.t.x, 1e-5);
        EXPECT_NEAR(t.y, c.t.y, 1e-5);
        EXPECT_NEAR(score, c.score, 1e-6);
        EXPECT_EQ(groups.size(), c.used);
        // Heaviest group first: the first case goes in as 0.9, 1.0 and must come out swapped.
        for (size_t i = 1; i < groups.size(); ++i) EXPECT_GE(groups[i - 1].weight, groups[i].weight);
    }
}

TEST(MicroRegistrationOffset, BlockKeyPointsTakeTheMiddleOfEachBlockAndBin) {
    const MicroRegistrationMatcher matcher;
    const auto point = [](float x, float y, float dx, float dy) {
        CELPoint p(cv::Point2f(x, y));
        p.dir = cv::Point2f(dx, dy);
        return p;
    };
    // The block index is x * 5 / 256 - 0.5, rounded and clamped to 0..4: 255.9 gives 4.498 and so
    // 4, while 300 gives 5.36 and is clamped from 5. Bins are 15 degrees wide with -180 degrees at
    // 0, so +x is bin (0 + 180) / 15 = 12.
    CEL c;
    // Block 0 (x = 0 rounds to -1, clamped), bin 12 (+x): four points, the third is kept.
    for (float y : {1.f, 2.f, 3.f, 4.f}) c.points.push_back(point(0.f, y, 1, 0));
    // x = 255.9 and x = 300 both fall into block 4 of row 0; bin 6 (0, -1) and bin 18 (0, 1).
    c.points.push_back(point(255.9f, 5, 0, -1));
    c.points.push_back(point(300.f, 5, 0, 1));
    // Block 1 of row 0 (60 * 5 / 256 - 0.5 = 0.67 -> 1); tangents at 180 degrees (bin 24, wrapped to 0)
    // and just past -180 degrees (bin 0).
    c.points.push_back(point(60.f, 5, -1, 0));
    c.points.push_back(point(61.f, 5, -1, -0.01f));
    PoolVector<CELPoint> out;
    matcher.blockKeyPoints(setOf({c}), out);
    // Of n points in one block and bin, the one at index n / 2 stays: index 2 of four, index 1 of
    // two. Output is ordered by block and then bin, not by insertion; block 1 was added last but
    // comes second.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].pos, cv::Point2f(0, 3));       // block 0, bin 12
    EXPECT_EQ(out[1].pos, cv::Point2f(61, 5));      // block 1, bin 0: later of two middles
    EXPECT_EQ(out[2].pos, cv::Point2f(255.9f, 5));  // block 4, bin 6
    EXPECT_EQ(out[3].pos, cv::Point2f(300, 5));     // block 4, bin 18
}
