#include "pipeline/detectors/PolygonDetector.h"

#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/LearnWindow.h"

#include "tests/pipeline/detectors/ContourFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace contourtest;

namespace {

// A feature with one online and one reference contour.
struct PolygonFeature {
    LearnFeature info;
    FeatureItem item;

    PolygonFeature(const CEL& online, const CEL& reference) {
        info.type = feature::kPadType;
        info.subtype = feature::kSquareSubtype;
        item.info = &info;
        item.matched = true;
        item.onlineCels.add(online);
        item.refCels.add(reference);
    }
    PolygonFeature(const PolygonFeature&) = delete;
    PolygonFeature& operator=(const PolygonFeature&) = delete;
};

// The switch stage two gives the polygon detector.
DetectorSwitch stageSwitch() {
    DetectorSwitch s;
    s.offset = 5.f;
    return s;
}

}  // namespace

TEST(PolygonDetector, AcceptsPolygonTypesWithSubtypeFourOrEight) {
    const PolygonDetector detector(stageSwitch(), PolygonDetector::Params());
    struct Case {
        int type;
        int subtype;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{40, 4, true},
                                           {80, 8, true},
                                           {160, 4, true},
                                           {200, 8, true},
                                           {80, 16, false},
                                           {120, 4, false},
                                           {40, 12, false},
                                           {0, 4, false}}) {
        EXPECT_EQ(detector.accepts(c.type, c.subtype), c.accepted) << c.type << "/" << c.subtype;
    }
}

TEST(PolygonDetector, DisabledSwitchOrMissingContoursDetectNothing) {
    DetectorSwitch off = stageSwitch();
    for (bool& e : off.enable) e = false;
    const CEL edge = edgeWithBump(0, 400, 50, 205, 9, 6.f);
    {
        PolygonFeature f(edge, horizontalEdge(0, 400, 50));
        FeatureDefects defects;
        EXPECT_FALSE(PolygonDetector(off, PolygonDetector::Params()).detect(f.item, defects, 1));
        EXPECT_TRUE(defects.polygonDefects.empty());
        EXPECT_TRUE(f.item.work.measurePoints.measureFirst.empty());
    }
    PolygonFeature noRef(edge, horizontalEdge(0, 400, 50));
    noRef.item.refCels = CELs<ClassPageThreadPool>();
    FeatureDefects defects;
    EXPECT_FALSE(PolygonDetector(stageSwitch(), PolygonDetector::Params()).detect(noRef.item, defects, 1));
    EXPECT_TRUE(noRef.item.work.measurePoints.measureFirst.empty());
}

TEST(PolygonDetector, IdenticalContourMeasuresEveryVertexAndFindsNothing) {
    PolygonFeature f(horizontalEdge(0, 400, 50), horizontalEdge(0, 400, 50));
    FeatureDefects defects;
    EXPECT_FALSE(PolygonDetector(stageSwitch(), PolygonDetector::Params()).detect(f.item, defects, 1));
    EXPECT_TRUE(defects.polygonDefects.empty());
    const MeasurePoints& m = f.item.work.measurePoints;
    ASSERT_EQ(m.measureFirst.size(), 401u);
    ASSERT_EQ(m.measureSecond.size(), 401u);
    EXPECT_EQ(m.measureFirst[7], cv::Point2f(7, 50));
    EXPECT_NEAR(m.measureSecond[7].x, 7.f, 1e-3f);
    EXPECT_TRUE(m.defectFirst.empty());
}

TEST(PolygonDetector, DepthAndLengthDecideTheCode) {
    // A rectangular bump of `count` vertices from x = 205 on a 400-pixel edge
    // (the alignment's samples miss 201..249). The run is widened by two
    // vertices on each side, so the reference stretch is count + 3 long and
    // the area between the stretches is depth x count. Ratio limit 5.
    struct Case {
        float d;     // > 0 protrusion, < 0 nick
        int count;
        int code;    // 0: dropped
    };
    const std::vector<Case> cases = {
        {3.f, 27, 0},    // length 30, ratio 10, not deeper than 4
        {6.f, 37, 18},   // length 40, ratio 6.7, deeper than 4
        {3.f, 9, 17},    // length 12, ratio 4
        {6.f, 9, 17},    // deep but short
        {-5.f, 37, 16},  // long nick deeper than 4 is kept
        {-3.f, 37, 0},   // long shallow nick
        {-3.f, 9, 16},
    };
    const PolygonDetector detector(stageSwitch(), PolygonDetector::Params());
    for (const Case& c : cases) {
        const CEL online = edgeWithBump(0, 400, 50, 205, c.count, c.d);
        PolygonFeature f(online, horizontalEdge(0, 400, 50));
        FeatureDefects defects;
        const bool kept = detector.detect(f.item, defects, 0);
        const std::string name = std::to_string(c.d) + " x " + std::to_string(c.count);
        const MeasurePoints& m = f.item.work.measurePoints;
        if (c.code == 0) {
            EXPECT_FALSE(kept) << name;
            EXPECT_TRUE(defects.polygonDefects.empty()) << name;
            EXPECT_TRUE(m.defectFirst.empty() && m.defectLast.empty()) << name;
            continue;
        }
        EXPECT_TRUE(kept) << name;
        ASSERT_EQ(defects.polygonDefects.size(), 1u) << name;
        const PolygonDefect& d = defects.polygonDefects[0];
        EXPECT_EQ(d.type, c.code) << name;
        EXPECT_EQ(d.mode, 0) << name;
        EXPECT_NEAR(d.depth, std::fabs(c.d), 0.3f) << name;
        EXPECT_NEAR(d.length, c.count + 3.f, 1e-3f) << name;
        EXPECT_NEAR(d.area, std::fabs(c.d) * c.count, 1e-2f) << name;
        // The online stretch as the feature holds it, vertices 203 to count + 206.
        ASSERT_EQ(d.points.size(), static_cast<size_t>(c.count + 4)) << name;
        EXPECT_EQ(d.points.front(), cv::Point2f(203, 50)) << name;
        EXPECT_EQ(d.points[2], cv::Point2f(205, 50 + c.d)) << name;
        EXPECT_EQ(d.points.back(), cv::Point2f(206.f + c.count, 50)) << name;
        ASSERT_FALSE(d.refPoints.empty());
        for (const cv::Point2f& p : d.refPoints) EXPECT_NEAR(p.y, 50.f, 1e-4f) << name;
        ASSERT_EQ(m.defectFirst.size(), 1u) << name;
        EXPECT_EQ(m.defectFirst[0], d.points.front()) << name;
        EXPECT_EQ(m.defectLast[0], d.points.back()) << name;
    }
}

TEST(PolygonDetector, DefectAcrossTheReferenceSeamIsOneShortProtrusion) {
    // Reference closed at polar angle 0, online at pi, the online bump
    // across angle 0: about 8 pixels of arc, 4 deep.
    const cv::Point2f c(100, 100);
    const CEL reference = closedCircle(c, 40.f, 252, 0.0);
    const CEL online = closedCircle(c, 250, CV_PI, [](double a) {
        return std::fabs(angleDiff(a, 0.0)) <= 0.1 ? 44.0 : 40.0;
    });
    PolygonFeature f(online, reference);
    FeatureDefects defects;
    EXPECT_TRUE(PolygonDetector(stageSwitch(), PolygonDetector::Params()).detect(f.item, defects, 1));
    ASSERT_EQ(defects.polygonDefects.size(), 1u);
    const PolygonDefect& d = defects.polygonDefects[0];
    EXPECT_EQ(d.type, 17);
    EXPECT_GT(d.length, 8.f);
    EXPECT_LT(d.length, 16.f);
    for (const cv::Point2f& p : d.refPoints) EXPECT_GT(p.x, 135.f);  // near polar angle 0 only
}

TEST(PolygonDetector, ThresholdsAreTheSmallerOfTheirTwoCaps) {
    // A short bump of 4 (9 vertices, ratio 3): found when the smaller cap of
    // its side is 3, missed when it is 5.
    struct Case {
        float nick, largeNick, prot, largeProt;
        float d;
        int code;  // 0: nothing
    };
    const std::vector<Case> cases = {
        {5.f, 3.f, 2.f, 4.f, -4.f, 16}, {3.f, 5.f, 2.f, 4.f, -4.f, 16}, {5.f, 6.f, 2.f, 4.f, -4.f, 0},
        {2.f, 4.f, 5.f, 3.f, 4.f, 17},  {2.f, 4.f, 3.f, 5.f, 4.f, 17},  {2.f, 4.f, 5.f, 6.f, 4.f, 0},
    };
    for (const Case& c : cases) {
        PolygonDetector::Params p;
        p.nick[0] = c.nick;
        p.largeNick[0] = c.largeNick;
        p.prot[0] = c.prot;
        p.largeProt[0] = c.largeProt;
        const std::string name = std::to_string(c.d) + " caps " + std::to_string(c.nick) + "/" +
                                 std::to_string(c.largeNick) + " " + std::to_string(c.prot) + "/" +
                                 std::to_string(c.largeProt);
        PolygonFeature f(edgeWithBump(0, 400, 50, 205, 9, c.d), horizontalEdge(0, 400, 50));
        FeatureDefects defects;
        const bool kept = PolygonDetector(stageSwitch(), p).detect(f.item, defects, 1);
        EXPECT_EQ(kept, c.code != 0) << name;
        std::vector<int> codes;
        for (const PolygonDefect& d : defects.polygonDefects) codes.push_back(d.type);
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << name;
    }
}

namespace {

// A closed square pad traced with its outside on the right (up its right
// side, left along the top), one vertex per pixel; the top edge carries a
// half-ellipse protrusion `length` long and `depth` high about its middle.
CEL squareWithBump(cv::Point2f c, float half, float length, float depth) {
    std::vector<cv::Point2f> pts;
    const auto side = [&pts](cv::Point2f from, cv::Point2f to) {
        const int n = static_cast<int>(std::lround(cv::norm(to - from)));
        for (int i = 0; i < n; ++i) pts.push_back(from + (to - from) * (static_cast<float>(i) / n));
    };
    const cv::Point2f tr(c.x + half, c.y - half), tl(c.x - half, c.y - half);
    const cv::Point2f bl(c.x - half, c.y + half), br(c.x + half, c.y + half);
    side({c.x + half, c.y}, tr);
    side(tr, tl);
    side(tl, bl);
    side(bl, br);
    side(br, {c.x + half, c.y});
    for (cv::Point2f& p : pts) {
        const float u = (p.x - c.x) / (length / 2);
        if (std::fabs(p.y - tr.y) < 1e-3f && std::fabs(u) < 1.f) p.y -= depth * std::sqrt(1.f - u * u);
    }
    pts.push_back(pts.front());
    return makeCel(pts);
}

}  // namespace

TEST(PolygonDetector, LongProtrusionOnALargeClosedPad) {
    // A 40 x 6 protrusion on the top edge of a closed square: the comparison
    // aligns the pad with the circle-like affine, which leaves the bump alone
    // when it covers a small part of its edge, and the detector reports one
    // long protrusion (ratio about 40 / 6 > 5, deeper than 4) there.
    struct Case {
        float half;  // half side of the square
        float shift; // online offset in x and y
    };
    const std::vector<Case> cases = {{80.f, 0.f}, {80.f, 1.5f}, {100.f, -1.f}};
    for (const Case& c : cases) {
        const std::string name = "half side " + std::to_string(c.half) + " shift " + std::to_string(c.shift);
        const cv::Point2f centre(150, 150);
        const CEL reference = squareWithBump(centre, c.half, 40.f, 0.f);
        const CEL online = squareWithBump(centre + cv::Point2f(c.shift, c.shift), c.half, 40.f, 6.f);
        PolygonFeature f(online, reference);
        FeatureDefects defects;
        EXPECT_TRUE(PolygonDetector(stageSwitch(), PolygonDetector::Params()).detect(f.item, defects, 1)) << name;
        ASSERT_EQ(defects.polygonDefects.size(), 1u) << name;
        const PolygonDefect& d = defects.polygonDefects[0];
        EXPECT_EQ(d.type, 18) << name;
        EXPECT_NEAR(d.depth, 6.f, 1.f) << name;
        EXPECT_GT(d.length, 36.f) << name;
        EXPECT_LT(d.length, 48.f) << name;
        for (const cv::Point2f& p : d.refPoints) {
            EXPECT_NEAR(p.y, centre.y - c.half, 0.5f) << name;
            EXPECT_LT(std::fabs(p.x - centre.x), 24.f) << name;
        }
    }
}
