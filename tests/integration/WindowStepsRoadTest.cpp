#include "tests/integration/StageTwoRoad.h"

#include "platform/offlinedata/OfflineDataBlocks.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "pipeline/windows/Contourization.h"
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The window steps of stage two on the generated board, fed by the flow's
// registration, binary image and smoothed threshold map. Expected places come from
// the generator's truth affine, never from the steps' own output.

namespace {

struct WindowRun {
    std::vector<LearnWindow> learnWindows;
    std::vector<OnlineWinInfo> windows;
    cv::Mat threshMap;  // the flow's map, smoothed over the threshold records
    cv::Mat binary;     // the flow's: gray >= threshMap
    std::vector<ContourSet> contours;
    std::vector<char> contourized;
};

const WindowRun& windowRun() {
    static const WindowRun run = [] {
        const StageTwoRoad& r = stageTwoRoad();
        WindowRun w;
        PCBLearnOfflineDataAccessor accessor(r.ref);
        const BoardBlock& board = *accessor.getBoardInfo();
        w.learnWindows = board.windows;

        OnlineWinInfoGenerator::Params gp;
        gp.padding = r.binParams.padding;
        gp.margin = Contourization::Params().margin;
        OnlineWinInfoGenerator(gp).generate(w.learnWindows, *r.mapper, r.onlineValidRect, r.refValidRect, 0.0f,
                                            w.windows);

        w.threshMap = r.threshMap;
        w.binary = r.binaryImage;

        const Contourization contourization{Contourization::Params()};
        w.contours.resize(w.windows.size());
        w.contourized.assign(w.windows.size(), 0);
        for (size_t k = 0; k < w.windows.size(); ++k) {
            if (!w.windows[k].trans.valid) continue;
            w.contourized[k] = contourization.contourize(w.windows[k].trans, r.grayImage, w.binary, w.threshMap,
                                                         r.criticalImage, w.contours[k]);
        }
        return w;
    }();
    return run;
}

cv::Point2f truthOnline(const StageTwoRoad& r, cv::Point2f ref) { return cv::Point2f(applyAffine(r.board.refToOnline, ref)); }

double segmentDistance(cv::Point2f p, cv::Point2f a, cv::Point2f b) {
    const cv::Point2f ab = b - a;
    const double len2 = ab.dot(ab);
    const double t = len2 > 0 ? std::min(1.0, std::max(0.0, (p - a).dot(ab) / len2)) : 0.0;
    return cv::norm(cv::Point2d(p) - (cv::Point2d(a) + t * cv::Point2d(ab)));
}

// The window's reference contours carried into the online image by the truth.
std::vector<std::vector<cv::Point2f>> truthContours(const StageTwoRoad& r, const OnlineWinInfo& info) {
    std::vector<std::vector<cv::Point2f>> out;
    for (const CEL& c : info.refCels) {
        std::vector<cv::Point2f> pts;
        for (const CELPoint& p : c.points) pts.push_back(truthOnline(r, p.pos + info.trans.refRect.tl()));
        out.push_back(pts);
    }
    return out;
}

double distanceToContours(cv::Point2f p, const std::vector<std::vector<cv::Point2f>>& contours) {
    double best = 1e9;
    for (const auto& c : contours) {
        for (size_t i = 0; i + 1 < c.size(); ++i) best = std::min(best, segmentDistance(p, c[i], c[i + 1]));
    }
    return best;
}

}  // namespace

TEST(WindowStepsRoad, EveryWindowInsideTheBoardIsPlacedAndValid) {
    const StageTwoRoad& r = stageTwoRoad();
    const WindowRun& w = windowRun();
    ASSERT_EQ(w.windows.size(), w.learnWindows.size());
    const float inset = r.binParams.padding + Contourization::Params().margin;
    const cv::Rect2f usable(inset, inset, r.grayImage.cols - 2 * inset, r.grayImage.rows - 2 * inset);
    int inside = 0;
    for (size_t k = 0; k < w.windows.size(); ++k) {
        const WindowTransInfo& t = w.windows[k].trans;
        EXPECT_EQ(t.id, static_cast<int>(k));
        const cv::Rect2f& rect = w.learnWindows[k].rect;
        // The truth places every corner within the mapper's 3 px of its own.
        const cv::Point2f corners[] = {rect.tl(), {rect.x + rect.width, rect.y}, rect.br(),
                                       {rect.x, rect.y + rect.height}};
        bool truthInside = true;
        for (int i = 0; i < 4; ++i) {
            const cv::Point2f truth = truthOnline(r, corners[i]);
            EXPECT_LE(cv::norm(t.corners[i] - truth), 3.0) << "window " << k << " corner " << i;
            truthInside = truthInside && truth.x > usable.x + 3 && truth.y > usable.y + 3 &&
                          truth.x < usable.x + usable.width - 3 && truth.y < usable.y + usable.height - 3;
        }
        if (!truthInside) continue;
        ++inside;
        EXPECT_TRUE(t.valid) << "window " << k;
        EXPECT_EQ(w.windows[k].refCels.size(), w.learnWindows[k].cels.cels.size()) << "window " << k;
        EXPECT_EQ(w.windows[k].ctrlMaps.pointMap.size(), w.learnWindows[k].ctrlPoints.size()) << "window " << k;
    }
    EXPECT_EQ(inside, static_cast<int>(w.windows.size()));
}

// The online edge is where the gray level crosses the threshold map, and
// the flow's binarization puts that low, at about 63 between laminate 40
// and copper 235: under the generator's 0.7 px blur that is 0.8 px out
// into the laminate, outwards on outer boundaries and into the clearance on
// holes (the panel's copper edges lie on the outlines). So each contour
// keeps one offset of its own (measured 0.7 to 1.2 px; the binary image's
// pixel grid adds up to half a pixel to the 0.8), and around it it follows
// the reference contours within 0.5 px, but at corners, which the prepared
// reference contours round by up to a pixel: so four points in five. Online conductor that the window's
// learn record does not draw (farther than 5 px from its contours) is left
// out.
TEST(WindowStepsRoad, OnlineContoursFollowTheReferenceContoursCarriedByTheTruth) {
    const StageTwoRoad& r = stageTwoRoad();
    const WindowRun& w = windowRun();
    int windows = 0;
    for (size_t k = 0; k < w.windows.size(); ++k) {
        if (!w.windows[k].trans.valid) continue;
        ASSERT_TRUE(w.contourized[k]) << "window " << k;
        ++windows;
        const auto truth = truthContours(r, w.windows[k]);
        size_t all = 0;
        size_t near = 0;
        size_t close = 0;
        for (const ContourItem& item : w.contours[k].contours) {
            std::vector<double> d;
            for (const cv::Point2f& p : item.points) {
                const cv::Point2f ref = w.windows[k].trans.onlineToRef.transform(p);
                if (!w.learnWindows[k].rect.contains(ref)) continue;
                ++all;
                const double e = distanceToContours(p, truth);
                if (e < 5.0) d.push_back(e);
            }
            near += d.size();
            if (d.size() < 20) continue;
            std::vector<double> sorted = d;
            std::sort(sorted.begin(), sorted.end());
            const double median = sorted[sorted.size() / 2];
            EXPECT_LT(median, 1.4) << "window " << k;
            for (double e : d) close += std::fabs(e - median) <= 0.5 ? 1 : 0;
        }
        ASSERT_GT(near, 300u) << "window " << k;
        EXPECT_GE(near, all * 9 / 10) << "window " << k;
        EXPECT_GE(close, near * 4 / 5) << "window " << k;
    }
    EXPECT_EQ(windows, static_cast<int>(w.windows.size()));
}

TEST(WindowStepsRoad, GenerationAndContoursDoNotDependOnTheThreadCount) {
    const StageTwoRoad& r = stageTwoRoad();
    const WindowRun& w = windowRun();
    OnlineWinInfoGenerator::Params gp;
    gp.padding = r.binParams.padding;
    gp.margin = Contourization::Params().margin;
    for (int threads : {1, 8}) {
        const OmpThreads guard(threads);
        std::vector<OnlineWinInfo> again;
        OnlineWinInfoGenerator(gp).generate(w.learnWindows, *r.mapper, r.onlineValidRect, r.refValidRect, 0.0f, again);
        ASSERT_EQ(again.size(), w.windows.size());
        const Contourization contourization{Contourization::Params()};
        std::vector<ContourSet> sets(again.size());
        const int n = static_cast<int>(again.size());
#pragma omp parallel for schedule(static)
        for (int k = 0; k < n; ++k) {
            contourization.contourize(again[k].trans, r.grayImage, w.binary, w.threshMap, r.criticalImage, sets[k]);
        }
        for (size_t k = 0; k < again.size(); ++k) {
            EXPECT_EQ(std::memcmp(&again[k].trans, &w.windows[k].trans, sizeof(WindowTransInfo)), 0) << k;
            ASSERT_EQ(again[k].refCels.size(), w.windows[k].refCels.size()) << k;
            for (size_t c = 0; c < again[k].refCels.size(); ++c) {
                const CEL& a = again[k].refCels[c];
                const CEL& b = w.windows[k].refCels[c];
                ASSERT_EQ(a.points.size(), b.points.size()) << k;
                for (size_t i = 0; i < a.points.size(); ++i) EXPECT_EQ(a.points[i].pos, b.points[i].pos) << k;
                EXPECT_EQ(std::vector<CELIndex>(a.keys.begin(), a.keys.end()),
                          std::vector<CELIndex>(b.keys.begin(), b.keys.end())) << k;
            }
            EXPECT_EQ(again[k].ctrlMaps.pointMap, w.windows[k].ctrlMaps.pointMap) << k;
            ASSERT_EQ(sets[k].contours.size(), w.contours[k].contours.size()) << k;
            for (size_t c = 0; c < sets[k].contours.size(); ++c) {
                EXPECT_EQ(sets[k].contours[c].id, w.contours[k].contours[c].id) << k;
                EXPECT_TRUE(std::equal(sets[k].contours[c].points.begin(), sets[k].contours[c].points.end(),
                                       w.contours[k].contours[c].points.begin(),
                                       w.contours[k].contours[c].points.end())) << k;
            }
        }
    }
}
