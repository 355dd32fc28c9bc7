#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/detectors/LineDetector.h"
#include "pipeline/records/FeatureCodes.h"
#include "pipeline/poa/POA.h"
#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>
#include <omp.h>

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

const std::vector<cv::Point2f> kCorners = {{80, 50}, {0, 50}, {0, 62}, {80, 62}};

// The window of one line feature whose online lower edge has a bump at bumpX.
void buildWindow(OnlineWinInfo& win, LearnWindow& learn, float bump, int bumpX) {
    win.refCels.add(celOf(conductorOutline(-1, 0.f)));
    const int cornerIndex[] = {0, 80, 92, 172};
    for (int i = 0; i < 4; ++i) {
        win.refCels[0].keys.push_back(CELIndex(cornerIndex[i], 0.f));
        win.ctrlMaps.pointMap[PointKey(kCorners[i].x, kCorners[i].y)] = CELsIndex(0, CELIndex(cornerIndex[i], 0.f));
    }
    win.onlineCels.add(celOf(conductorOutline(bumpX, bump)));
    learn.features.resize(1);
    LearnFeature& line = learn.features[0];
    line.type = feature::kLineType;
    line.subtype = feature::kLineSubtype;
    line.nominalWidth = 12.f;
    line.linePoints = kCorners;
    for (const cv::Point2f& p : kCorners) line.ctrlPoints.push_back(PointKey(p.x, p.y));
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
        LearnWindow learn;
        buildWindow(win, learn, c.bump, 40);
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

// Windows run in parallel share the matcher and the detector: the same
// records come out on 1 and on 8 threads.
TEST(WindowDetection, SameRecordsOnOneAndEightThreads) {
    const int windows = 32;
    const POA poa{POA::Params{}};
    const LineDetector detector{DetectorSwitch{}, LineDetector::Params{}};
    const auto run = [&](int threads) {
        std::vector<OnlineWinInfo> wins(windows);
        std::vector<LearnWindow> learns(windows);
        std::vector<std::vector<FeatureDefects>> out(windows);
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int i = 0; i < windows; ++i) {
            buildWindow(wins[i], learns[i], i % 3 == 0 ? 0.f : (i % 2 ? 4.f : -4.f), 10 + 2 * i);
            poa.matchControlPoints(wins[i].refCels, wins[i].onlineCels, wins[i].ctrlMaps);
            poa.buildFeatureItems(learns[i].features, wins[i].refCels, wins[i].onlineCels, wins[i].ctrlMaps,
                                  wins[i].featureItems);
            detector.detectFeatures(wins[i].featureItems, out[i], 1);
        }
        std::vector<std::vector<float>> digest(windows);
        for (int i = 0; i < windows; ++i)
            for (const FeatureDefects& fd : out[i])
                for (const LineDefect& d : fd.lineDefects) {
                    digest[i].insert(digest[i].end(), {static_cast<float>(d.type), d.depth, d.length, d.area});
                    for (const cv::Point2f& p : d.points) digest[i].insert(digest[i].end(), {p.x, p.y});
                }
        return digest;
    };
    const auto one = run(1);
    EXPECT_EQ(run(8), one);
    int withDefect = 0;
    for (const auto& d : one) withDefect += !d.empty();
    EXPECT_EQ(withDefect, windows - (windows + 2) / 3);
}

}  // namespace
