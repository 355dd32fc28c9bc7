// Parameter blocks from the data set can put the histogram scans of the
// window threshold and the refinement at the ends of the gray range: every
// scan stays inside 0..255 (read beyond it, a histogram holds no pixels) and
// ends there.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace binarization_test;

namespace {

// The band window with its conductor at 255 instead of kConductorGray.
SyntheticWindow brightBand(int first, int end, const Recipe& recipe, int fill) {
    SyntheticWindow w = laminateBand(first, end, recipe, fill);
    w.gray.setTo(255, w.gray == kConductorGray);
    return w;
}

Binarization::Params highLaminate() {
    Binarization::Params p;
    p.lowThreshOffset = 0;
    p.laminateLowGrayLevel = 200;
    p.laminateHighGrayLevel = 240;
    p.conductorGrayLevel = 255;
    p.maxLowThresh = 255;
    p.maxMidThresh = 255;
    return p;
}

LamInfo quietThreshold(const Binarization::Params& params, const SyntheticWindow& w, cv::Mat& threshMat) {
    testing::internal::CaptureStdout();
    const BinarizationProbe probe(params);
    testing::internal::GetCapturedStdout();
    return windowThreshold(probe, w, threshMat);
}

uchar innerValue(const cv::Mat& threshMat) { return threshMat.at<uchar>(kPadding + 100, kPadding + 100); }

}  // namespace

// Laminate at 252 with o = 0: peak 251, so the valley range above it starts
// at 256 and is empty (no valley, t stays 251); with lamTailCount 0 the tail
// scan runs up to 255 and stops there.
TEST(BoundedScan, EmptyValleyRangeAndTailStopAt255) {
    Binarization::Params p = highLaminate();
    p.lamTailCount = 0;
    cv::Mat threshMat;
    const LamInfo info = quietThreshold(p, brightBand(40, 200, {}, 252), threshMat);
    EXPECT_DOUBLE_EQ(info.lowThresh, 255.0);
    EXPECT_EQ(info.lamUpperGL, 255);
    EXPECT_EQ(innerValue(threshMat), 255);
}

// Laminate at 246 (peak 245) with a shoulder of 3000 pixels at each of
// 249..254: smoothed 3000 at 250..253, 2000 at 254, 1000 at 255 (the valley).
// The shoulder loop counts 250..255 (+6) and stops at 256 instead of reading
// on; lamTailCount keeps the tail scan still.
TEST(BoundedScan, ShoulderLoopStopsAtTopLevel) {
    Binarization::Params p = highLaminate();
    p.lamTailCount = 1e9;
    cv::Mat threshMat;
    const LamInfo info = quietThreshold(p, brightBand(10, 280, levelRun(249, 254, 3000), 246), threshMat);
    EXPECT_DOUBLE_EQ(info.lowThresh, 251.0);
    EXPECT_EQ(info.lamUpperGL, 255);
    EXPECT_EQ(innerValue(threshMat), 251);
}

// laminateLowGrayLevel 0: the valley next to it lies at level 0 and the dark
// range [0, 0) below it is empty, so the peak at 59 stands.
TEST(BoundedScan, EmptyDarkRangeKeepsPeak) {
    Binarization::Params p;
    p.laminateLowGrayLevel = 0;
    cv::Mat threshMat;
    const LamInfo info = quietThreshold(p, laminateBand(60, 200, {}, 60), threshMat);
    EXPECT_DOUBLE_EQ(info.lowThresh, 79.0);
    EXPECT_EQ(info.lamUpperGL, 110);
}

// laminateLowGrayLevel above 255: the fallback peak 300 lies outside the
// histogram and counts no pixels; the threshold is that level, stored
// saturated.
TEST(BoundedScan, LaminateLowAboveRangeReadsNothing) {
    Binarization::Params p;
    p.laminateLowGrayLevel = 300;
    SyntheticWindow w;
    w.ref = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    w.gray = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    cv::Mat threshMat;
    const LamInfo info = quietThreshold(p, w, threshMat);
    EXPECT_DOUBLE_EQ(info.lowThresh, 300.0);
    EXPECT_EQ(info.lamUpperGL, 256);
    EXPECT_EQ(innerValue(threshMat), 255);
}

// A negative lamTailCount makes every level part of a tail: both tail scans
// end at 255 instead of running on. Laminate at 150 (peak 150), lamUpperGL
// 180: the low tail runs from 170 to 200 (30 levels), lowThresh 200. The
// mid-gray pocket (gray 230, band 190..240) is taken; its mean lies above
// lamUpperGL + 10, so its tail starts at 229 and ends at 255:
// midThresh = min(230 + 25 + 15, 255).
TEST(BoundedScan, RefinementTailStopsAtTopLevel) {
    Binarization::Params p = highLaminate();
    p.lamTailCount = -1;
    p.laminateLowGrayLevel = 150;
    p.laminateHighGrayLevel = 160;
    p.lowThreshOffset = 20;
    SyntheticWindow w;
    w.ref = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    w.ref(cv::Rect(0, 0, kSide, 60)).setTo(0);
    w.ref(cv::Rect(100, 120, 40, 40)).setTo(0);
    w.gray = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    w.gray(cv::Rect(0, 0, kSide, 60)).setTo(150);
    w.gray(cv::Rect(100, 120, 40, 40)).setTo(230);
    testing::internal::CaptureStdout();
    const BinarizationProbe probe(p);
    testing::internal::GetCapturedStdout();
    LamInfo info;
    const cv::Mat threshMat = refinedThresholds(probe, w, info);
    EXPECT_DOUBLE_EQ(info.lowThresh, 200.0);
    EXPECT_EQ(info.lamUpperGL, 180);
    EXPECT_EQ(threshMat.at<uchar>(140, 120), 255);  // in the pocket
    EXPECT_EQ(threshMat.at<uchar>(200, 200), 200);  // on conductor
}

// Parameter blocks far outside the intended ranges, through the whole
// driver: each run ends normally with a binary image.
TEST(BoundedScan, ExtremeParameterBlocksBinarizeCleanly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Block {
        std::string name;
        Binarization::Params params;
    };
    std::vector<Block> blocks;
    auto add = [&](const std::string& name, auto tweak) {
        Binarization::Params p;
        tweak(p);
        blocks.push_back({name, p});
    };
    add("high levels, no offset", [](Binarization::Params& p) { p = highLaminate(); });
    add("every level a tail", [](Binarization::Params& p) {
        p = highLaminate();
        p.lamTailCount = -1;
        p.midThreshOffset = 1e6;
    });
    add("zero levels", [](Binarization::Params& p) {
        p.laminateLowGrayLevel = 0;
        p.lowThreshOffset = 0;
        p.lamTailCount = 0;
    });
    add("outside the gray range", [](Binarization::Params& p) {
        p.laminateLowGrayLevel = -50;
        p.laminateHighGrayLevel = 400;
        p.conductorGrayLevel = 1e9;
        p.lowThreshOffset = -30;
        p.maxLowThresh = 1e12;
        p.maxMidThresh = -1e12;
    });
    add("not a number", [nan](Binarization::Params& p) {
        p.lowThreshOffset = nan;
        p.laminateLowGrayLevel = nan;
        p.laminateHighGrayLevel = nan;
        p.conductorGrayLevel = nan;
        p.lamTailCount = nan;
        p.midThreshOffset = nan;
    });
    add("huge values", [](Binarization::Params& p) {
        p.lowThreshOffset = 1e300;
        p.laminateLowGrayLevel = -1e300;
        p.laminateHighGrayLevel = 1e300;
    });
    add("small windows", [](Binarization::Params& p) {
        p.windowSize = 40;
        p.padding = 8;
    });
    add("one window larger than the image", [](Binarization::Params& p) {
        p.windowSize = 5000;
        p.padding = 40;
    });
    add("point erosion", [](Binarization::Params& p) { p.erosionSize = cv::Size(1, 1); });

    const cv::Mat ref = randomBoard(cv::Size(560, 400), 5);
    const cv::Mat images[] = {renderGray(ref, 200, 40, 6, 1), renderGray(ref, 254, 244, 2, 2),
                              renderGray(ref, 20, 4, 4, 3)};
    AffineTestRegistrator identity;
    for (const Block& b : blocks) {
        for (const cv::Mat& gray : images) {
            testing::internal::CaptureStdout();
            const Binarization binarization(b.params);
            BinarizationResult result;
            EXPECT_NO_THROW(result = binarization.binarize(gray, ref, &identity)) << b.name;
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(result.binaryMat.size(), gray.size()) << b.name;
            ASSERT_EQ(result.bluredThreshMat.size(), gray.size()) << b.name;
            const int binary = cv::countNonZero(result.binaryMat == 0) + cv::countNonZero(result.binaryMat == 255);
            EXPECT_EQ(binary, static_cast<int>(gray.total())) << b.name;
        }
    }
}
