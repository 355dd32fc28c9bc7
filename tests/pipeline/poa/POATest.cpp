#include "pipeline/poa/POA.h"

#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Contours = POA::Contours;

std::vector<cv::Point2f> hline(int x0, int x1, float y) {
    std::vector<cv::Point2f> pts;
    for (int x = x0; x <= x1; ++x) pts.emplace_back(static_cast<float>(x), y);
    return pts;
}

// n points of a closed circle (last = first), angle increasing or decreasing.
std::vector<cv::Point2f> closedCircle(cv::Point2f c, float r, int n, bool reverse = false) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i <= n; ++i) {
        const double a = (reverse ? -1.0 : 1.0) * 2.0 * CV_PI * (i % n) / n;
        pts.emplace_back(static_cast<float>(c.x + r * std::cos(a)), static_cast<float>(c.y + r * std::sin(a)));
    }
    return pts;
}

CEL celOf(const std::vector<cv::Point2f>& pts, const std::vector<int>& keys = {}) {
    CEL c;
    for (const cv::Point2f& p : pts) c.points.push_back(CELPoint(p));
    for (int k : keys) c.keys.push_back(CELIndex(k, 0.f));
    c.calcDirections();
    c.calcLength();
    return c;
}

// A window: reference contours with their keys registered as control points
// (keyed by their positions) and online contours.
struct Window {
    Contours ref;
    Contours online;
    CtrlPointMaps maps;

    void addRef(const std::vector<cv::Point2f>& pts, const std::vector<int>& keys) {
        const int id = ref.count;
        ref.add(celOf(pts, keys));
        for (int k : keys) maps.pointMap[keyOf(pts[k])] = CELsIndex(id, CELIndex(k, 0.f));
    }
    void addOnline(const std::vector<cv::Point2f>& pts) { online.add(celOf(pts)); }
    static PointKey keyOf(cv::Point2f p) { return PointKey(p.x, p.y); }
    CELsIndex onlineOf(int refCel, int key) { return maps.refToOnlineMap[CELsIndex(refCel, CELIndex(key, 0.f))]; }
};

const POA kPoa{POA::Params{}};

TEST(POA, DefaultParams) {
    EXPECT_EQ(kPoa.params().searchDistance, 15.0f);
    EXPECT_EQ(kPoa.params().secondValue, 0.5f);
}

// A: three keys, the last looking for a short online piece `off` px away;
// B shares A's online contour; C has its own. Past the search distance A's
// last key finds nothing: A, its online contour and B lose their match.
TEST(POA, UnmatchingSpreadsFromAControlPointOutOfReach) {
    struct Case {
        float off;
        bool found;
    };
    for (const Case c : {Case{14.f, true}, Case{17.f, false}}) {
        SCOPED_TRACE(c.off);
        Window w;
        w.addRef(hline(0, 60, 20), {10, 20, 55});  // A
        w.addRef(hline(0, 20, 23), {5});           // B
        w.addRef(hline(0, 40, 80), {10, 30});      // C
        w.addOnline(hline(0, 30, 22));             // reached by A and B
        w.addOnline(hline(45, 60, 20 + c.off));    // A's last key
        w.addOnline(hline(0, 40, 81));             // C's
        kPoa.matchControlPoints(w.ref, w.online, w.maps);

        EXPECT_EQ(w.onlineOf(0, 55).isValid(), c.found);
        EXPECT_EQ(w.onlineOf(1, 5).cel, 0);
        EXPECT_EQ(w.ref[0].matched, c.found);
        EXPECT_EQ(w.ref[1].matched, c.found);
        EXPECT_TRUE(w.ref[2].matched);
        EXPECT_EQ(w.online[0].matched, c.found);
        EXPECT_EQ(w.online[1].matched, c.found);
        EXPECT_TRUE(w.online[2].matched);
        EXPECT_EQ(w.online[0].keys.size(), 3u);  // A's first two and B's
        EXPECT_EQ(w.maps.refToOnlineMap.size(), 6u);
        EXPECT_EQ(w.maps.onlineToRefMap.size(), c.found ? 6u : 5u);
        // The online positions lie on the online contours, below the keys.
        const CELPoint p = w.online.at(w.onlineOf(2, 30));
        EXPECT_NEAR(p.pos.x, 30.f, 0.01);
        EXPECT_NEAR(p.pos.y, 81.f, 0.01);
    }
}

TEST(POA, CoincidentOnlinePositionsAreNudged) {
    Window w;
    w.addRef(hline(0, 40, 20), {10});
    CEL twin = celOf(hline(0, 40, 20), {10});
    w.ref.add(twin);
    w.maps.pointMap[PointKey(10.f, 20.5f)] = CELsIndex(1, CELIndex(10, 0.f));
    w.addOnline(hline(0, 40, 21));
    kPoa.matchControlPoints(w.ref, w.online, w.maps);

    const CELsIndex first = w.onlineOf(0, 10);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(w.onlineOf(1, 10), first);
    CELsIndex nudged = first;
    nudged.pos.t += 0.01f;
    ASSERT_EQ(w.maps.onlineToRefMap.size(), 2u);
    EXPECT_EQ(w.maps.onlineToRefMap.at(first).cel, 0);
    EXPECT_EQ(w.maps.onlineToRefMap.at(nudged).cel, 1);
    ASSERT_EQ(w.online[0].keys.size(), 2u);
    EXPECT_EQ(w.online[0].keys[0], first.pos);
    EXPECT_EQ(w.online[0].keys[1], nudged.pos);
}

TEST(POA, DisabledReferenceDisablesItsOnlineContour) {
    Window w;
    w.addRef(hline(0, 40, 20), {10});
    w.ref[0].enabled = false;
    w.addOnline(hline(0, 40, 21));
    w.addOnline(hline(0, 40, 60));
    kPoa.matchControlPoints(w.ref, w.online, w.maps);
    EXPECT_FALSE(w.online[0].enabled);
    EXPECT_TRUE(w.online[1].enabled);
    EXPECT_FALSE(w.online[1].matched);  // received no key
}

TEST(POA, SinglePointPadIsWholeContourFromItsControlPoint) {
    const cv::Point2f centre(50, 50);
    const std::vector<cv::Point2f> pad = closedCircle(centre, 20, 60);
    for (bool secondKey : {false, true}) {
        SCOPED_TRACE(secondKey);
        Window w;
        w.addRef(pad, {15});
        if (secondKey) w.addRef(hline(40, 60, 29), {10});  // lands on the same online pad
        w.addOnline(closedCircle(centre, 20.5f, 60));
        kPoa.matchControlPoints(w.ref, w.online, w.maps);

        Contours refOut, onlineOut;
        const bool matched =
            kPoa.buildFeatureCels(refOut, onlineOut, w.ref, w.online, {Window::keyOf(pad[15])}, w.maps);
        EXPECT_EQ(matched, !secondKey);
        ASSERT_EQ(refOut.size(), 1u);
        ASSERT_EQ(onlineOut.size(), 1u);
        EXPECT_EQ(refOut[0].points.front().pos, pad[15]);
        EXPECT_EQ(refOut[0].points.size(), pad.size());
        // The online contour re-based at the control point's online position.
        EXPECT_LT(cv::norm(onlineOut[0].points.front().pos - pad[15]), 1.0);
        EXPECT_GE(onlineOut[0].points.size(), 60u);
    }
}

TEST(POA, PairFeaturesTable) {
    // An open line with keys at 10, 30, 50 and a closed pad with keys at 5, 20, 40.
    const std::vector<cv::Point2f> line = hline(0, 60, 20);
    const std::vector<cv::Point2f> pad = closedCircle(cv::Point2f(100, 100), 20, 60);
    struct Case {
        std::vector<PointKey> points;
        bool matched;
        size_t pieces;
        float onlineLength;  // expected length of the first online piece, 0: not checked
    };
    const auto L = [&](int k) { return Window::keyOf(line[k]); };
    const auto P = [&](int k) { return Window::keyOf(pad[k]); };
    const float padStep = static_cast<float>(cv::norm(pad[1] - pad[0]));
    const std::vector<Case> cases = {
        {{L(10), L(30)}, true, 1, 20.f},                 // neighbouring keys
        {{L(30), L(10)}, false, 1, 0.f},                 // backwards on an open line: empty piece
        {{L(10), L(50)}, false, 1, 40.f},                // not neighbours: cut all the same
        {{L(10), L(30), L(50)}, true, 1, 20.f},          // a last point without partner is ignored
        {{L(10), L(30), L(30), L(50)}, true, 2, 20.f},   // two pairs
        {{P(40), P(5)}, true, 1, 25 * padStep},          // the ends of the key list: across the start
        {{P(5), P(40)}, true, 1, 35 * padStep},
        {{P(5), P(20)}, true, 1, 15 * padStep},
        {{}, true, 0, 0.f},
        {{PointKey(-1, -1), L(30)}, true, 0, 0.f},       // missing point: pair skipped
        {{L(10), P(20)}, false, 1, 0.f},                 // two contours: empty online piece
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        Window w;
        w.addRef(line, {10, 30, 50});
        w.addRef(pad, {5, 20, 40});
        w.addOnline(hline(0, 60, 21));
        w.addOnline(closedCircle(cv::Point2f(100, 100), 20.5f, 60));
        kPoa.matchControlPoints(w.ref, w.online, w.maps);
        ASSERT_TRUE(w.ref[0].matched && w.ref[1].matched);

        Contours refOut, onlineOut;
        EXPECT_EQ(kPoa.buildFeatureCels(refOut, onlineOut, w.ref, w.online, c.points, w.maps), c.matched);
        ASSERT_EQ(refOut.size(), c.pieces);
        ASSERT_EQ(onlineOut.size(), c.pieces);
        if (c.onlineLength > 0.f) {
            CEL piece = onlineOut[0];
            piece.calcLength();
            // the online pad is 2.5 % larger than the reference
            EXPECT_NEAR(piece.length, c.onlineLength * (c.points[0].x >= 80 ? 20.5f / 20.f : 1.f), 1.0);
        }
    }
}

TEST(POA, InvalidOnlinePositionUnmatchesPair) {
    Window w;
    w.addRef(hline(0, 60, 20), {10, 30});
    w.addOnline(hline(0, 12, 21));  // nothing within reach of key 30
    kPoa.matchControlPoints(w.ref, w.online, w.maps);
    Contours refOut, onlineOut;
    EXPECT_FALSE(kPoa.buildFeatureCels(refOut, onlineOut, w.ref, w.online,
                                       {PointKey(10.f, 20.f), PointKey(30.f, 20.f)}, w.maps));
    EXPECT_TRUE(refOut.empty());
}

// Maps whose online side lacks the positions the reference side points to:
// the adjacency search must not step past the map's end.
TEST(POA, AdjacencyWithPositionsMissingFromOnlineMap) {
    Window w;
    w.addRef(hline(0, 60, 20), {10, 30});
    w.addOnline(closedCircle(cv::Point2f(30, 30), 10, 40));
    w.maps.refToOnlineMap[CELsIndex(0, CELIndex(10, 0.f))] = CELsIndex(0, CELIndex(3, 0.f));
    w.maps.refToOnlineMap[CELsIndex(0, CELIndex(30, 0.f))] = CELsIndex(0, CELIndex(20, 0.f));
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        w.maps.onlineToRefMap.clear();
        if (variant == 1) w.maps.onlineToRefMap[CELsIndex(0, CELIndex(3, 0.f))] = CELsIndex(0, CELIndex(10, 0.f));
        if (variant == 2) w.maps.onlineToRefMap[CELsIndex(0, CELIndex(20, 0.f))] = CELsIndex(0, CELIndex(30, 0.f));
        Contours refOut, onlineOut;
        EXPECT_FALSE(kPoa.buildFeatureCels(refOut, onlineOut, w.ref, w.online,
                                           {PointKey(10.f, 20.f), PointKey(30.f, 20.f)}, w.maps));
        EXPECT_EQ(onlineOut.size(), 1u);
    }
}

// Reference and online pad run opposite ways: two close keys map to
// neighbouring online vertices in reverse order, and the stretch from the
// first to the second runs the long way round. The short one is taken.
TEST(POA, ShortPieceTakenTheOtherWayRound) {
    const cv::Point2f centre(50, 50);
    const std::vector<cv::Point2f> pad = closedCircle(centre, 20, 60);
    Window w;
    w.addRef(pad, {10, 11});
    w.addOnline(closedCircle(centre, 20.5f, 60, true));
    kPoa.matchControlPoints(w.ref, w.online, w.maps);
    ASSERT_TRUE(w.online[0].matched);

    Contours refOut, onlineOut;
    EXPECT_TRUE(kPoa.buildFeatureCels(refOut, onlineOut, w.ref, w.online,
                                      {Window::keyOf(pad[10]), Window::keyOf(pad[11])}, w.maps));
    ASSERT_EQ(onlineOut.size(), 1u);
    EXPECT_LT(refOut[0].points.size(), 10u);
    EXPECT_LT(onlineOut[0].points.size(), 10u);
    EXPECT_FALSE(onlineOut[0].points.empty());
}

TEST(POA, FeatureItemsOnePerFeature) {
    Window w;
    w.addRef(hline(0, 60, 20), {10, 30, 50});
    w.addOnline(hline(0, 60, 21));
    kPoa.matchControlPoints(w.ref, w.online, w.maps);
    std::vector<LearnFeature> features(3);
    features[0].ctrlPoints = {PointKey(10.f, 20.f), PointKey(30.f, 20.f)};
    features[1].ctrlPoints = {PointKey(10.f, 20.f), PointKey(50.f, 20.f)};
    features[2].ctrlPoints = {PointKey(7.f, 7.f)};  // unknown: matched, nothing cut
    PoolVector<FeatureItem> items;
    kPoa.buildFeatureItems(features, w.ref, w.online, w.maps, items);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].info, &features[i]);
    EXPECT_TRUE(items[0].matched);
    EXPECT_FALSE(items[1].matched);
    EXPECT_TRUE(items[2].matched);
    EXPECT_EQ(items[0].onlineCels.size(), 1u);
    EXPECT_TRUE(items[2].onlineCels.empty());
}

TEST(POA, FitLineFootTable) {
    struct Case {
        cv::Point2f q, foot;
        float dist;
    };
    const cv::Point2f p0(0, 0), p1(10, 0);
    const Case cases[] = {
        {{4, 3}, {4, 0}, 3.f},    // over the segment
        {{-3, 4}, {0, 0}, 5.f},   // before p0
        {{13, -4}, {10, 0}, 5.f}, // past p1
        {{10, 2}, {10, 0}, 2.f},  // over the end itself
    };
    for (const Case& c : cases) {
        cv::Point2f foot;
        EXPECT_NEAR(kPoa.fitLineFoot(p0, p1, c.q, foot), c.dist, 1e-5);
        EXPECT_NEAR(foot.x, c.foot.x, 1e-5);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-5);
    }
    // A slanted segment: foot on it at the perpendicular.
    cv::Point2f foot;
    EXPECT_NEAR(kPoa.fitLineFoot({0, 0}, {10, 10}, {0, 10}, foot), 5 * std::sqrt(2.f), 1e-4);
    EXPECT_NEAR(foot.x, 5.f, 1e-5);
}

// Over the inside of a horizontal or vertical segment the foot lies on the
// segment itself, whatever the rounding of the segment's length.
TEST(POA, FitLineFootOverAxisParallelSegments) {
    struct Case {
        cv::Point2f p1, q, foot;
        float dist;
    };
    const Case cases[] = {
        {{-42.8025703f, 0}, {-20.5640526f, 46.7276306f}, {-20.5640526f, 0}, 46.7276306f},
        {{-43.3463516f, 0}, {-14.3536339f, -23.9684906f}, {-14.3536339f, 0}, 23.9684906f},
        {{0, -40.4692192f}, {30.4754562f, -35.6736984f}, {0, -35.6736984f}, 30.4754562f},
        {{0, 36.7517471f}, {47.6759109f, 28.6162262f}, {0, 28.6162262f}, 47.6759109f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1 << " " << c.q);
        cv::Point2f foot;
        EXPECT_NEAR(kPoa.fitLineFoot({0, 0}, c.p1, c.q, foot), c.dist, 1e-4);
        EXPECT_NEAR(foot.x, c.foot.x, 1e-4);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-4);
    }
}

}  // namespace
