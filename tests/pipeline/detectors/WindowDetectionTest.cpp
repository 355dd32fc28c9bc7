#include "pipeline/OnlineWinInfo.h"
#include "pipeline/detectors/LineDetector.h"
#include "pipeline/poa/POA.h"
#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A conductor line of width 12 as one closed reference contour (TR, TL, BL,
// BR, back to TR: the conductor on the left of travel), control points at
// its corners; the line feature takes the upper edge from TR to TL and the
// lower from BL to BR.
std::vector<cv::Point2f> conductorOutline(int bumpX, float bump) {
    std::vector<cv::Point2f> pts;
    for (int x = 80; x > 0; --x) pts.emplace_back(static_cast<float>(x), 50.f);
    for (int y = 50; y < 62; ++y) pts.emplace_back(0.f, static_cast<float>(y));
    for (int x = 0; x < 80; ++x) pts.emplace_back(static_cast<float>(x), x == bumpX ? 62.f + bump : 62.f);
    for (int y = 62; y >= 50; --y) pts.emplace_back(80.f, static_cast<float>(y));
    return pts;
}

CEL celOf(const std::vector<cv::Point2f>& pts) {
    CEL c;
    for (const cv::Point2f& p : pts) c.points.push_back(CELPoint(p));
    c.calcDirections();
    c.calcLength();
    return c;
}

// The road of one window through control-point matching and the line
// detector: a bump on the online lower edge is found as one protrusion.
TEST(WindowDetection, LineFeatureThroughControlPointsAndDetector) {
    struct Case {
        float bump;
        std::vector<int> codes;
    };
    for (const Case& c : {Case{4.f, {8}}, Case{-4.f, {9}}, Case{1.f, {}}}) {
        SCOPED_TRACE(c.bump);
        OnlineWinInfo win;
        const std::vector<cv::Point2f> ref = conductorOutline(-1, 0.f);
        win.refCels.add(celOf(ref));
        const std::vector<cv::Point2f> corners = {{80, 50}, {0, 50}, {0, 62}, {80, 62}};
        const int cornerIndex[] = {0, 80, 92, 172};
        for (int i = 0; i < 4; ++i) {
            win.refCels[0].keys.push_back(CELIndex(cornerIndex[i], 0.f));
            win.ctrlMaps.pointMap[PointKey(corners[i].x, corners[i].y)] = CELsIndex(0, CELIndex(cornerIndex[i], 0.f));
        }
        win.onlineCels.add(celOf(conductorOutline(40, c.bump)));

        LearnWindow learn;
        learn.features.resize(1);
        LearnFeature& line = learn.features[0];
        line.type = 120;
        line.subtype = 12;
        line.nominalWidth = 12.f;
        line.linePoints = corners;
        for (const cv::Point2f& p : corners) line.ctrlPoints.push_back(PointKey(p.x, p.y));

        const POA poa{POA::Params{}};
        poa.matchControlPoints(win.refCels, win.onlineCels, win.ctrlMaps);
        poa.buildFeatureItems(learn.features, win.refCels, win.onlineCels, win.ctrlMaps, win.featureItems);
        ASSERT_EQ(win.featureItems.size(), 1u);
        ASSERT_TRUE(win.featureItems[0].matched);
        ASSERT_EQ(win.featureItems[0].onlineCels.size(), 2u);

        const LineDetector detector{DetectorSwitch{}, LineDetector::Params{}};
        std::vector<FeatureDefects> out;
        detector.detectFeatures(win.featureItems, out, 1);
        std::vector<int> codes;
        for (const FeatureDefects& fd : out)
            for (const LineDefect& d : fd.lineDefects) codes.push_back(d.type);
        EXPECT_EQ(codes, c.codes);
        EXPECT_NEAR(win.featureItems[0].work.lineMeasure.width, 12.f, 0.1);
        if (!codes.empty()) {
            EXPECT_NEAR(out[0].lineDefects[0].depth, 4.f, 0.1);
        }
    }
}

}  // namespace
