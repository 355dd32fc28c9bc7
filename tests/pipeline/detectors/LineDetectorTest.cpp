#include "pipeline/detectors/LineDetector.h"

#include "tests/pipeline/detectors/DetectorFixtures.h"
#include "platform/offlinedata/LearnWindow.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dettest::celOf;

// A feature with its online contours; the item points at the owned record.
struct LineFeature {
    LearnFeature info;
    FeatureItem item;

    LineFeature(const std::vector<std::vector<cv::Point2f>>& edges, const std::vector<cv::Point2f>& linePoints,
                float nominalWidth) {
        info.type = feature::kLineType;
        info.subtype = feature::kLineSubtype;
        info.linePoints = linePoints;
        info.nominalWidth = nominalWidth;
        item.info = &info;
        item.matched = true;
        for (const auto& e : edges) item.onlineCels.add(celOf(e));
    }
    LineFeature(const LineFeature&) = delete;

    std::vector<int> detect(const LineDetector& det, int mode = 1) {
        defects = FeatureDefects();
        kept = det.detect(item, defects, mode);
        std::vector<int> codes;
        for (const LineDefect& d : defects.lineDefects) codes.push_back(d.type);
        return codes;
    }
    FeatureDefects defects;
    bool kept = false;
};

const LineDetector kDefault{DetectorSwitch{}, LineDetector::Params{}};

// A single edge along y = 50, travelling +x, so a point below it (larger y)
// lies outside the conductor. `shifts` move single points in y.
std::vector<cv::Point2f> edgeWith(const std::vector<std::pair<int, float>>& shifts) {
    std::vector<cv::Point2f> pts;
    for (int x = 0; x <= 80; ++x) pts.emplace_back(static_cast<float>(x), 50.f);
    for (const auto& s : shifts) pts[s.first].y += s.second;
    return pts;
}
const std::vector<cv::Point2f> kEdgeLine = {{0, 50}, {80, 50}};

TEST(LineDetector, AcceptsOnlyLines) {
    EXPECT_TRUE(kDefault.accepts(120, 12));
    EXPECT_FALSE(kDefault.accepts(120, 4));
    EXPECT_FALSE(kDefault.accepts(40, 12));
    EXPECT_FALSE(kDefault.accepts(160, 16));
}

TEST(LineDetector, SingleEdgeBumpAndNotchTable) {
    struct Case {
        float shift;
        float offset;
        std::vector<int> codes;
    };
    // nominal width 12: threshold min(12 x 0.33, 3) = 3; an offset of 2 comes
    // off twice on one edge: min(8 x 0.33, 3) = 2.64.
    const Case cases[] = {
        {4.f, 0.f, {8}}, {-4.f, 0.f, {9}}, {2.f, 0.f, {}}, {-2.f, 0.f, {}},
        {2.8f, 0.f, {}}, {2.8f, 2.f, {8}}, {-2.8f, 2.f, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " offset " << c.offset);
        DetectorSwitch sw;
        sw.offset = c.offset;
        const LineDetector det(sw, LineDetector::Params{});
        LineFeature f({edgeWith({{40, c.shift}})}, kEdgeLine, 12.f);
        EXPECT_EQ(f.detect(det), c.codes);
        EXPECT_EQ(f.kept, !c.codes.empty());
        const LineMeasure& lm = f.item.work.lineMeasure;
        ASSERT_EQ(lm.edge0.size(), 2u);
        EXPECT_NEAR(lm.edge0[0].x, 0.f, 0.05);
        EXPECT_NEAR(lm.edge0[1].y, 50.f, 0.05);
        EXPECT_EQ(lm.width, 0.f);
        if (c.codes.empty()) continue;
        if (f.defects.lineDefects.empty()) {
            ADD_FAILURE() << "no line defect";
            continue;
        }

        // The one-point bump widened by one point each side: points 39 and 40
        // (the widened end is not listed), feet of 39 and 41 on the line.
        const LineDefect& d = f.defects.lineDefects[0];
        ASSERT_EQ(d.points.size(), 2u);
        EXPECT_EQ(d.points[0], cv::Point2f(39, 50));
        EXPECT_EQ(d.points[1], cv::Point2f(40, 50 + c.shift));
        ASSERT_EQ(d.refPoints.size(), 2u);
        EXPECT_NEAR(d.refPoints[0].x, 39.f, 0.05);
        EXPECT_NEAR(d.refPoints[1].x, 41.f, 0.05);
        EXPECT_NEAR(d.depth, std::abs(c.shift), 0.05);
        EXPECT_NEAR(d.length, 2.f, 1e-5);
        EXPECT_NEAR(d.area, std::abs(c.shift), 0.1);  // triangle of base 2
        EXPECT_EQ(d.refWidth, 12.f - 2 * c.offset);
        EXPECT_EQ(d.lineWidth, 0.f);
        EXPECT_EQ(d.mode, 1);
        EXPECT_EQ(std::vector<cv::Point2f>(lm.defectPoints.begin(), lm.defectPoints.end()), d.points);
    }
}

TEST(LineDetector, LaterDefectPointsComeFirst) {
    LineFeature f({edgeWith({{20, 4.f}, {60, -4.f}})}, kEdgeLine, 12.f);
    EXPECT_EQ(f.detect(kDefault, 3), (std::vector<int>{8, 9}));
    const auto& dp = f.item.work.lineMeasure.defectPoints;
    ASSERT_EQ(dp.size(), 4u);
    EXPECT_EQ(dp[0], cv::Point2f(59, 50));  // the nick, output last
    EXPECT_EQ(dp[2], cv::Point2f(19, 50));
    ASSERT_EQ(f.defects.lineDefects.size(), 2u);
    EXPECT_EQ(f.defects.lineDefects[1].mode, 3);
}

// A horizontal conductor between y = 50 and y = 50 + w, x from 0 to 80; the
// upper edge runs -x and the lower +x, so outside is on the right of both.
// Rotated by `degrees` about its middle.
struct Conductor {
    std::vector<cv::Point2f> edge0, edge1, linePoints;
};
Conductor conductor(float w, float degrees = 0.f, int points = 81) {
    Conductor c;
    const float span = static_cast<float>(points - 1);
    for (int i = 0; i < points; ++i) c.edge0.emplace_back(span - i, 50.f);
    for (int i = 0; i < points; ++i) c.edge1.emplace_back(static_cast<float>(i), 50.f + w);
    c.linePoints = {{span, 50.f}, {0.f, 50.f}, {0.f, 50.f + w}, {span, 50.f + w}};
    const double a = degrees * CV_PI / 180.0;
    const cv::Point2f mid(span / 2, 50.f + w / 2);
    for (auto* list : {&c.edge0, &c.edge1, &c.linePoints}) {
        for (cv::Point2f& p : *list) {
            const cv::Point2f v = p - mid;
            p = mid + cv::Point2f(static_cast<float>(v.x * std::cos(a) - v.y * std::sin(a)),
                                  static_cast<float>(v.x * std::sin(a) + v.y * std::cos(a)));
        }
    }
    return c;
}

// Reference width 12 with the default rows: wider than 12 + 3.96 = 15.96
// or narrower than 12 - max(3.96, 3) = 8.04 is a size defect; near a
// diagonal up to one pixel over the maximum is tolerated.
TEST(LineDetector, WidthTable) {
    struct Case {
        float w;
        float degrees;
        int mode;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {12.f, 0.f, 1, {}},     {17.f, 0.f, 1, {6}},      {7.5f, 0.f, 1, {7}},      {8.5f, 0.f, 1, {}},
        {17.46f, 0.f, 1, {6}},  {16.86f, 0.f, 1, {6}},    {16.86f, 45.f, 1, {}},    {17.46f, 45.f, 1, {6}},
        {16.86f, 135.f, 1, {}}, {16.86f, 60.f, 1, {}},    {16.86f, 70.f, 1, {6}},   {17.f, 0.f, 2, {}},
        {7.5f, 0.f, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << " at " << c.degrees << " mode " << c.mode);
        const Conductor k = conductor(c.w, c.degrees);
        LineFeature f({k.edge0, k.edge1}, k.linePoints, 12.f);
        EXPECT_EQ(f.detect(kDefault, c.mode), c.codes);
        const LineMeasure& lm = f.item.work.lineMeasure;
        EXPECT_NEAR(lm.width, c.w, 0.02);
        EXPECT_NEAR(std::fmod(lm.angle + 360.f, 360.f), std::fmod(c.degrees + 360.f, 360.f), 0.1);
        EXPECT_EQ(lm.edge0.size(), 2u);
        EXPECT_EQ(lm.edge1.size(), 2u);
        if (c.codes.empty()) continue;
        if (f.defects.lineDefects.empty()) {
            ADD_FAILURE() << "no line defect";
            continue;
        }
        const LineDefect& d = f.defects.lineDefects[0];
        EXPECT_EQ(d.points.size(), 162u);  // edge 0's points, then edge 1's
        if (d.points.size() == 162u) {
            EXPECT_EQ(d.points[0], k.edge0[0]);
            EXPECT_EQ(d.points[81], k.edge1[0]);
        }
        EXPECT_TRUE(d.refPoints.empty());
        EXPECT_EQ(d.refWidth, 12.f);
        EXPECT_NEAR(d.lineWidth, c.w, 0.02);
        EXPECT_EQ(d.depth, 0.f);
        EXPECT_TRUE(f.item.work.lineMeasure.defectPoints.empty());
    }
}

// The width limits come from the size rows at the reference width 12:
// maximum 12 + 12 x max ratio, minimum 12 - max(12 x min ratio, minShrink).
TEST(LineDetector, WidthLimitsFromTheTables) {
    struct Case {
        std::vector<SizeRangeRow3> minRows, maxRows;
        float minShrink;
        float w;
        std::vector<int> codes;
    };
    const std::vector<SizeRangeRow3> wide = {{0, 10, 0.01f}, {10, 20, 0.5f}};  // 0.5 at 12
    const std::vector<SizeRangeRow3> tight = {{10, 20, 0.1f}, {20, 30, 0.9f}};  // 0.1 at 12
    const Case cases[] = {
        {{}, wide, 3.f, 17.f, {}},     // maximum 18
        {{}, wide, 3.f, 18.5f, {6}},
        {{}, tight, 3.f, 13.5f, {6}},  // maximum 13.2
        {wide, {}, 3.f, 6.5f, {}},     // minimum 6
        {wide, {}, 3.f, 5.5f, {7}},
        {tight, {}, 5.f, 7.5f, {}},    // minimum 12 - max(1.2, 5) = 7
        {tight, {}, 5.f, 6.5f, {7}},
        {tight, {}, 1.f, 10.5f, {7}},  // minimum 12 - max(1.2, 1) = 10.8
        {tight, {}, 1.f, 11.f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << " minShrink " << c.minShrink);
        LineDetector::Params p;
        p.min_size_group = c.minRows;
        p.max_size_group = c.maxRows;
        p.minShrink = c.minShrink;
        const Conductor k = conductor(c.w);
        LineFeature f({k.edge0, k.edge1}, k.linePoints, 12.f);
        EXPECT_EQ(f.detect(LineDetector(DetectorSwitch{}, p)), c.codes);
    }
}

TEST(LineDetector, DoubleEdgeOffsetComesOffOnce) {
    // nominal 14, offset 2: reference width 12, so 17 is too wide; taken
    // twice (10) even 14 would be.
    DetectorSwitch sw;
    sw.offset = 2.f;
    const LineDetector det(sw, LineDetector::Params{});
    for (const auto& c : {std::make_pair(17.f, std::vector<int>{6}), std::make_pair(14.f, std::vector<int>{})}) {
        const Conductor k = conductor(c.first);
        LineFeature f({k.edge0, k.edge1}, k.linePoints, 14.f);
        EXPECT_EQ(f.detect(det), c.second) << c.first;
    }
}

// Deviations of the conductor's edges at x = 38..42 (edge 0 runs -x: its
// index of x is 80 - x); positive dy moves a point down.
TEST(LineDetector, DoubleEdgeNickAndProtrusionTable) {
    struct Case {
        const char* what;
        float dy0, dy1;  // displacement of edge 0 and edge 1 over the stretch
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"edge 0 out", -4.f, 0.f, {8}},
        {"edge 1 out", 0.f, 4.f, {8}},
        {"edge 0 in", 4.f, 0.f, {9}},
        {"edge 1 in", 0.f, -4.f, {9}},
        {"sideways shift", -4.f, -4.f, {8, 9}},     // out on edge 0, in on edge 1, nothing both-sided
        {"both out a little", -1.7f, 1.7f, {8, 8}},  // neither alone, together over the threshold
        {"both in a little", 1.7f, -1.7f, {9, 9}},
        {"both out too little", -1.2f, 1.2f, {}},
        {"one out a little", -1.7f, 0.f, {}},
        {"one out, the other barely", -2.8f, 0.5f, {}},  // edge 1 gives less than a third
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conductor k = conductor(12.f);
        for (int x = 38; x <= 42; ++x) {
            k.edge0[80 - x].y += c.dy0;
            k.edge1[x].y += c.dy1;
        }
        LineFeature f({k.edge0, k.edge1}, k.linePoints, 12.f);
        EXPECT_EQ(f.detect(kDefault), c.codes);
        for (const LineDefect& d : f.defects.lineDefects) {
            const float expected = std::abs(c.dy0) + std::abs(c.dy1) > 4.f ? 4.f : std::abs(c.dy0) + std::abs(c.dy1);
            EXPECT_NEAR(d.depth, expected, 0.1);
            EXPECT_NEAR(d.lineWidth, 12.f, 0.1);
            for (const cv::Point2f& p : d.points) {
                EXPECT_GE(p.x, 36.f);
                EXPECT_LE(p.x, 44.f);
            }
        }
    }
}

TEST(LineDetector, LongLineIsCheckedInOverlappingGroups) {
    const Conductor k = conductor(17.f, 0.f, 250);
    LineFeature f({k.edge0, k.edge1}, k.linePoints, 12.f);
    // 3 groups of len 84; each too wide.
    ASSERT_EQ(f.detect(kDefault), (std::vector<int>{6, 6, 6}));
    ASSERT_EQ(f.defects.lineDefects.size(), 3u);
    const auto& g0 = f.defects.lineDefects[0].points;
    ASSERT_EQ(g0.size(), 86u + 84u);  // edge 0 indices 0..85, edge 1 indices 166..249 in their order
    EXPECT_EQ(g0[0], k.edge0[0]);
    EXPECT_EQ(g0[85], k.edge0[85]);
    EXPECT_EQ(g0[86], k.edge1[166]);
    EXPECT_EQ(g0[169], k.edge1[249]);
    const auto& g1 = f.defects.lineDefects[1].points;
    ASSERT_EQ(g1.size(), 88u + 88u);
    EXPECT_EQ(g1[0], k.edge0[82]);
    EXPECT_EQ(g1[88], k.edge1[82]);
    EXPECT_EQ(f.item.work.lineMeasure.edge0.size(), 6u);
}

TEST(LineDetector, TooShortEdgeGroupIsLoggedAndSkipped) {
    const size_t before = systemLogLines().size();
    LineFeature f({{{10, 50}, {9, 50}, {8, 50}}, {{0, 67}}}, {{10, 50}, {0, 50}, {0, 67}, {10, 67}}, 12.f);
    EXPECT_TRUE(f.detect(kDefault).empty());
    EXPECT_FALSE(f.kept);
    const auto lines = systemLogLines();
    size_t found = 0;
    for (size_t i = before; i < lines.size(); ++i)
        found += lines[i].find("doubleEdgeLineDetect") != std::string::npos &&
                 lines[i].find("Error: points_0.size: 3 < 2 || points_1.size: 1 < 2") != std::string::npos;
    EXPECT_GE(found, 1u);
}

// Features the detector cannot read are skipped: a wrong number of online
// contours or of line points, no points at all, or a switched-off detector.
TEST(LineDetector, UnreadableFeaturesAreSkipped) {
    const Conductor wide = conductor(17.f);
    const std::vector<cv::Point2f> bumped = edgeWith({{40, 4.f}});
    struct Case {
        const char* what;
        std::vector<std::vector<cv::Point2f>> edges;
        std::vector<cv::Point2f> linePoints;
    };
    const Case cases[] = {
        {"no contour", {}, wide.linePoints},
        {"three contours", {wide.edge0, wide.edge1, wide.edge0}, wide.linePoints},
        {"double edge, two line points", {wide.edge0, wide.edge1}, {wide.linePoints[0], wide.linePoints[1]}},
        {"single edge, one line point", {bumped}, {kEdgeLine[0]}},
        {"single edge, no line points", {bumped}, {}},
        {"double edge, empty edge 0", {{}, wide.edge1}, wide.linePoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFeature f(c.edges, c.linePoints, 12.f);
        EXPECT_TRUE(f.detect(kDefault).empty());
        EXPECT_FALSE(f.kept);
    }
    DetectorSwitch off;
    for (bool& e : off.enable) e = false;
    LineFeature f({bumped}, kEdgeLine, 12.f);
    EXPECT_TRUE(f.detect(LineDetector(off, LineDetector::Params{})).empty());
    EXPECT_FALSE(f.kept);
    EXPECT_TRUE(f.item.work.lineMeasure.edge0.empty());
}

TEST(LineDetector, ItemWithoutItsRecordIsSkipped) {
    LineFeature f({edgeWith({{40, 4.f}})}, kEdgeLine, 12.f);
    f.item.info = nullptr;
    FeatureDefects defects;
    EXPECT_FALSE(kDefault.detect(f.item, defects, 1));
    EXPECT_TRUE(defects.lineDefects.empty());
    EXPECT_TRUE(f.item.work.lineMeasure.edge0.empty());
}

TEST(LineDetector, TablesChooseThresholdsByReferenceWidth) {
    LineDetector::Params p;
    p.prot_group = {{0, 10, 1.0f, 0.1f, 0, 0}, {10, 20, 2.0f, 0.1f, 0, 0}};  // 12 x 0.1 = 1.2
    p.nick_group = {{10, 20, 8.0f, 0.9f, 0, 0}};                           // min(10.8, 8) = 8
    const LineDetector det(DetectorSwitch{}, p);
    LineFeature f({edgeWith({{20, 1.5f}, {60, -4.f}})}, kEdgeLine, 12.f);
    EXPECT_EQ(f.detect(det), (std::vector<int>{8}));
}

TEST(LineDetector, RunsThroughTheFrameworkLoop) {
    LineFeature line({edgeWith({{40, 4.f}})}, kEdgeLine, 12.f);
    LearnFeature pad;
    pad.type = feature::kPadType;
    pad.subtype = feature::kCircleSubtype;
    PoolVector<FeatureItem> items(3);
    items[0] = line.item;
    items[1].info = &pad;
    items[1].matched = true;
    items[2] = line.item;
    items[2].matched = false;
    std::vector<FeatureDefects> out;
    kDefault.detectFeatures(items, out, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, 120);
    EXPECT_EQ(out[0].subtype, 12);
    EXPECT_EQ(out[0].lineDefects.size(), 1u);
}

}  // namespace
