// The component refinement. Each window has laminate at 40 on its top rows,
// conductor at 200 below with one laminate pocket in the reference, and
// something in the pocket of the online image. A region that is taken gets
// its mid threshold over the pocket and the conductor pixels next to it (the
// pocket grown by the 3 x 3 cross); everything else in the inner rectangle
// keeps the low threshold.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

using namespace binarization_test;

namespace {

struct PocketWindow {
    SyntheticWindow window;
    cv::Rect pocket;
};

// Laminate at 40 on rows [0, topRows), conductor at 200 elsewhere, a
// reference laminate pocket whose online gray is pocketGray.
PocketWindow pocketWindow(int topRows, const cv::Rect& pocket, int pocketGray) {
    PocketWindow p;
    p.pocket = pocket;
    p.window.ref = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    p.window.ref.rowRange(0, topRows).setTo(0);
    p.window.ref(pocket).setTo(0);
    p.window.gray = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(kConductorGray));
    p.window.gray.rowRange(0, topRows).setTo(40);
    p.window.gray(pocket).setTo(pocketGray);
    return p;
}

// A 100 x 100 pocket at 40 holding a mid-gray spot or line at 90.
PocketWindow largePocketWith(const cv::Rect& mark) {
    PocketWindow p = pocketWindow(60, cv::Rect(90, 120, 100, 100), 40);
    p.window.gray(mark).setTo(90);
    return p;
}

// 64 blocks of 8 x 8 at 90, 3 pixels apart, in a 100 x 100 pocket: each
// block with its band ring is a component of 96 pixels.
PocketWindow pocketWithBlocks() {
    PocketWindow p = pocketWindow(60, cv::Rect(90, 120, 100, 100), 40);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) p.window.gray(cv::Rect(94 + 11 * i, 124 + 11 * j, 8, 8)).setTo(90);
    return p;
}

// The 40 x 40 pocket at 100 with a second, plain laminate pocket whose
// outer conductor ring touches the first one's only diagonally.
PocketWindow diagonalNeighbour() {
    PocketWindow p = pocketWindow(150, cv::Rect(120, 200, 40, 40), 100);
    const cv::Rect second(160, 242, 40, 30);
    p.window.ref(second).setTo(0);
    p.window.gray(second).setTo(40);
    return p;
}

struct RefineCase {
    std::string name;
    std::function<PocketWindow()> window;
    std::function<void(Binarization::Params&)> params;
    int low;  // stored low threshold
    int mid;  // stored mid threshold over the region, or -1 when nothing is taken
};

void defaults(Binarization::Params&) {}

const std::vector<RefineCase>& refineCases() {
    static const std::vector<RefineCase> cases = {
        // A 40 x 40 pocket shown at 100. Its 1444 laminate-histogram pixels
        // are a second peak (t = 119, clamped to 80); the band 70..120 holds
        // the pocket; a = 1296, b = 1592 of a 1760-pixel region: taken. Mean
        // 100, tail to 102: 100 + 2 + 15 = 117.
        {"PocketAtGray100GetsMidThreshold", [] { return pocketWindow(150, cv::Rect(120, 200, 40, 40), 100); },
         defaults, 80, 117},
        // A 30 x 30 pocket at 52 lies below the low threshold 59 but inside
        // the band, which starts half an offset lower (49). Mean 52, tail to
        // 54: 52 + 2 + 15 = 69, averaged with lamUpperGL 110: 89.5.
        {"PocketBelowLowThreshIsInBand", [] { return pocketWindow(150, cv::Rect(120, 200, 30, 30), 52); }, defaults,
         59, 90},
        // maxMidThresh 50 is below the low threshold: 80, then averaged with
        // lamUpperGL 110.
        {"MidThreshNeverBelowLowThresh", [] { return pocketWindow(150, cv::Rect(120, 200, 40, 40), 100); },
         [](Binarization::Params& p) { p.maxMidThresh = 50; }, 80, 95},
        // No pixel in the band 49..99.
        {"NoMidGrayLeavesLowThreshold", [] { return pocketWindow(150, cv::Rect(120, 200, 40, 40), 40); }, defaults,
         59, -1},
        // An 8 x 8 pocket at 80: its band component with the ring is 96 < 100
        // pixels, so it seeds nothing.
        {"SmallComponentSeedsNothing", [] { return pocketWindow(150, cv::Rect(120, 200, 8, 8), 80); }, defaults, 59,
         -1},
        // A 25 x 25 spot at 90 in a 100 x 100 pocket: dense (a = 725) and
        // large (b > 400) although b is a small share of the 10400-pixel
        // region. Mean (625 x 90 + 100 x 40) / 725 = 83.10, tail to 92 (r = 9):
        // 107.10, averaged with lamUpperGL 110: 108.55.
        {"LargeDenseSpotTakesWholeRegion", [] { return largePocketWith(cv::Rect(120, 150, 25, 25)); }, defaults, 59,
         109},
        // A 12 x 12 spot: b <= 18 x 18 < 400 and a small share: not taken.
        {"SmallSpotInLargeRegionIsNotTaken", [] { return largePocketWith(cv::Rect(120, 150, 12, 12)); }, defaults,
         59, -1},
        // Many mid-gray components, all below 100 pixels: no seed.
        {"ComponentsBelow100PixelsSeedNothing", pocketWithBlocks, defaults, 80, -1},
        // The reference regions are 4-connected: the diagonal neighbour is a
        // region of its own and keeps the low threshold.
        {"DiagonalNeighbourRegionIsSeparate", diagonalNeighbour, defaults, 80, 117},
        // A mid-gray strip on the first 3 rows lies in the 4-pixel frame the
        // band leaves out.
        {"MidGrayInWindowFrameIsIgnored",
         [] {
             PocketWindow p = pocketWindow(150, cv::Rect(120, 200, 8, 8), 40);
             p.window.gray.rowRange(0, 3).setTo(90);
             return p;
         },
         defaults, 59, -1},
        // A one-pixel line across the pocket: b = 692 is large, but
        // a / b = 288 / 692 < 0.5.
        {"SparseLineIsNotTaken", [] { return largePocketWith(cv::Rect(90, 170, 100, 1)); }, defaults, 59, -1},
    };
    return cases;
}

class Refinement : public testing::TestWithParam<RefineCase> {};

}  // namespace

TEST_P(Refinement, WritesMidThresholdOnlyOverTakenRegion) {
    const RefineCase& c = GetParam();
    Binarization::Params params;
    c.params(params);
    const BinarizationProbe probe(params);
    const PocketWindow p = c.window();

    LamInfo lamInfo;
    const cv::Mat threshMat = refinedThresholds(probe, p.window, lamInfo);

    const cv::Rect inner(kPadding, kPadding, 256, 256);
    cv::Mat expected = cv::Mat::zeros(threshMat.size(), CV_8U);
    expected(inner).setTo(c.low);
    if (c.mid >= 0) {
        cv::Mat pocket = cv::Mat::zeros(threshMat.size(), CV_8U);
        pocket(p.pocket).setTo(255);
        cv::Mat region;
        cv::dilate(pocket, region, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
        expected.setTo(c.mid, region);
    }
    EXPECT_EQ(cv::countNonZero(threshMat != expected), 0)
        << "low " << lamInfo.lowThresh << ", at the pocket " << static_cast<int>(threshMat.at<uchar>(p.pocket.tl()));
}

INSTANTIATE_TEST_SUITE_P(Regions, Refinement, testing::ValuesIn(refineCases()),
                         [](const testing::TestParamInfo<RefineCase>& info) { return info.param.name; });

// The matched part of a window smaller than the window: the mask is carried
// into window coordinates by the offset between the two.
TEST(RefinementGeometry, MaskFollowsMatchedRectInsideWindow) {
    const PocketWindow p = pocketWindow(150, cv::Rect(120, 200, 40, 40), 100);
    // The online image is the window with a 20-pixel frame of conductor on
    // the left, not covered by the reference.
    cv::Mat gray(kSide, kSide + 20, CV_8U, cv::Scalar(kConductorGray));
    p.window.gray.copyTo(gray(cv::Rect(20, 0, kSide, kSide)));
    const BinarizationProbe probe{Binarization::Params()};
    // ref = online - (20, 0)
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(-20, 0));
    const Binarization::WinInfo info =
        probe.getWindowInfo(cv::Rect(0, 0, gray.cols, gray.rows), cv::Rect(0, 0, kSide, kSide), &mapper,
                            cv::Rect(0, 0, kSide + 20, kSide), kPadding);
    ASSERT_EQ(info.winRect, cv::Rect(0, 0, kSide + 20, kSide));
    ASSERT_EQ(info.matchedRect, cv::Rect(20, 0, kSide, kSide));

    const Binarization::WinData data =
        probe.getWindowData(gray(info.winRect), gray(info.matchedRect), p.window.ref(info.refWinRect));
    cv::Mat threshMat = cv::Mat::zeros(gray.size(), CV_8U);
    const LamInfo lamInfo = probe.calcWindowThreshold(data, info, threshMat);
    probe.refineWindowBinary(data, info, lamInfo, threshMat);
    // The reference pocket at x 120..159 lies at 140..179 in the window; its
    // ring at 139 and 180.
    EXPECT_EQ(threshMat.at<uchar>(220, 138), 80);
    EXPECT_EQ(threshMat.at<uchar>(220, 139), 117);
    EXPECT_EQ(threshMat.at<uchar>(220, 160), 117);
    EXPECT_EQ(threshMat.at<uchar>(220, 180), 117);
    EXPECT_EQ(threshMat.at<uchar>(220, 181), 80);
}

// The tail of the mid-gray peak, on a laminate histogram set by hand over the
// pocket fixture (mean 100): the scan continues while a level holds more
// than lamTailCount, strictly.
TEST(RefinementTail, EndsAtFirstLevelNotAboveTailCount) {
    const PocketWindow p = pocketWindow(150, cv::Rect(120, 200, 40, 40), 100);
    const BinarizationProbe probe{Binarization::Params()};
    const Binarization::WinInfo info = wholeWindowInfo(probe, p.window.gray.size());
    Binarization::WinData data = probe.getWindowData(p.window.gray, p.window.gray, p.window.ref);
    cv::Mat lamHistBlur = cv::Mat::zeros(256, 1, CV_32F);
    lamHistBlur.at<float>(100) = 500;
    lamHistBlur.at<float>(101) = 500;
    lamHistBlur.at<float>(102) = 50;  // equal to lamTailCount: the tail ends here
    lamHistBlur.at<float>(103) = 400;
    data.lamHistBlur = lamHistBlur;
    const cv::Point inPocket(130, 210);

    LamInfo lamInfo;
    lamInfo.lowThresh = 80;
    lamInfo.lamUpperGL = 110;
    cv::Mat threshMat = cv::Mat::zeros(p.window.gray.size(), CV_8U);
    probe.refineWindowBinary(data, info, lamInfo, threshMat);
    EXPECT_EQ(threshMat.at<uchar>(inPocket), 100 + 2 + 15);

    // With the mean at or above lamUpperGL + 10 no peak is looked for: the
    // scan starts one level below the mean, at 99, which holds nothing.
    lamInfo.lamUpperGL = 90;
    threshMat.setTo(0);
    probe.refineWindowBinary(data, info, lamInfo, threshMat);
    EXPECT_EQ(threshMat.at<uchar>(inPocket), 100 - 1 + 15);
}
