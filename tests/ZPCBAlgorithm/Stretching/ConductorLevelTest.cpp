#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"
#include "tests/support/DataSetCompare.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

cv::Mat histOf(std::initializer_list<std::pair<int, float>> bins) {
    cv::Mat hist = cv::Mat::zeros(256, 1, CV_32F);
    for (const auto& b : bins) hist.at<float>(b.first) = b.second;
    return hist;
}

// Half the pixels at a, half at b.
cv::Mat twoLevelImage(uchar a, uchar b) {
    cv::Mat gray(20, 20, CV_8U, cv::Scalar(a));
    gray.rowRange(0, 10).setTo(b);
    return gray;
}

}  // namespace

TEST(StretchingConductorLevel, TwoLevelsGiveBrightestAveragedBin) {
    // The 5-bin average spreads 120 over 118..122; sqrt(gray) picks 122.
    const Stretching stretching{Stretching::Params()};
    testing::internal::CaptureStdout();
    int gl = 0;
    const float gain = stretching.calcGain(twoLevelImage(40, 120), gl);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl, 122);
    EXPECT_FLOAT_EQ(gain, 240.0f / 122.0f);
    // All mass lies at or below the peak: no re-weighting pass.
    EXPECT_EQ(out.find("Info:"), std::string::npos);

    int gl_hist = 0;
    stretching.calcConductorGL(histOf({{40, 200.0f}, {120, 200.0f}}), gl_hist);
    EXPECT_EQ(gl_hist, 122);
}

TEST(StretchingConductorLevel, NormGrayImageScalesToTarget) {
    const Stretching stretching{Stretching::Params()};
    cv::Mat dst;
    int gl = 0;
    stretching.normGrayImage(twoLevelImage(40, 120), dst, gl);
    EXPECT_EQ(gl, 122);
    ASSERT_EQ(dst.type(), CV_8U);
    EXPECT_EQ(dst.at<uchar>(15, 0), 79);   // 40 * 240 / 122 = 78.7
    EXPECT_EQ(dst.at<uchar>(0, 0), 236);   // 120 * 240 / 122 = 236.1
}

TEST(StretchingConductorLevel, TooMuchMassAboveThePeakSearchesHigher) {
    // 100 at gray 100 outweighs 10 at gray 200 even with sqrt(gray), but
    // leaves only 100 / 110 = 91 % at or below the first peak (102 after the
    // average); above it the weight sqrt(j - 102) picks 202.
    const Stretching stretching{Stretching::Params()};
    testing::internal::CaptureStdout();
    int gl = 0;
    stretching.calcConductorGL(histOf({{100, 100.0f}, {200, 10.0f}}), gl);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl, 202);
    EXPECT_EQ(out, "Info: Stretching::calcConductorGL -- Conductor GL = 202, Coverage = 1.000000\n");
}

TEST(StretchingConductorLevel, EmptyHistogramFailsThePeakCheck) {
    const Stretching stretching{Stretching::Params()};
    int gl = 0;
    testing::internal::CaptureStdout();
    expectZAssert([&] { stretching.calcConductorGL(cv::Mat::zeros(256, 1, CV_32F), gl); }, "max_loc.y > 0",
                  "Stretching::calcHighestPeakOfPanelHist");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stretching error: invalid Stretching::Params::initRGB");

    // An empty image has an empty histogram too.
    testing::internal::CaptureStdout();
    expectZAssert([&] { stretching.calcConductorGL(cv::Mat(0, 0, CV_8U), gl); }, "max_loc.y > 0",
                  "Stretching::calcHighestPeakOfPanelHist");
    testing::internal::GetCapturedStdout();
}

TEST(StretchingConductorLevel, BlackImageSpreadsIntoTheFirstBins) {
    // The reflecting 5-bin average puts a fifth of bin 0 into bins 1 and 2,
    // so a black image is no empty histogram: its level is 2.
    const Stretching stretching{Stretching::Params()};
    cv::Mat dst;
    int gl = 0;
    stretching.normGrayImage(cv::Mat::zeros(8, 8, CV_8U), dst, gl);
    EXPECT_EQ(gl, 2);
    EXPECT_EQ(cv::countNonZero(dst), 0);
}

TEST(StretchingConductorLevel, NormGrayImageRejectsOtherTypes) {
    const Stretching stretching{Stretching::Params()};
    cv::Mat dst(3, 3, CV_8U, cv::Scalar(7));
    int gl = -1;
    expectZAssert([&] { stretching.normGrayImage(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(100)), dst, gl); },
                  "srcGray.type() == CV_8U", "Stretching::normGrayImage");
    // Nothing written.
    EXPECT_EQ(gl, -1);
    EXPECT_EQ(dst.at<uchar>(0, 0), 7);
}

TEST(StretchingConductorLevel, NormColorImageScalesWeightAndImage) {
    // Gray = R + 10: 118 almost everywhere (conductor level 120, gain 2), 1 %
    // at R 200 which saturates after the gain.
    cv::Mat color(100, 100, CV_8UC3, cv::Scalar(50, 90, 108));
    color.row(0).setTo(cv::Scalar(50, 90, 200));
    const Stretching stretching{Stretching::Params()};
    ColorWeight weight(1.0f, 0.0f, 0.0f, 10.0f, 0.5f);
    cv::Mat dst;
    int gl = 0;
    stretching.normColorImage(color, weight, dst, gl);
    EXPECT_EQ(gl, 120);
    EXPECT_FLOAT_EQ(weight.r, 2.0f);
    EXPECT_FLOAT_EQ(weight.g, 0.0f);
    EXPECT_FLOAT_EQ(weight.b, 0.0f);
    EXPECT_FLOAT_EQ(weight.bias, 10.0f);
    EXPECT_FLOAT_EQ(weight.valid, 0.5f);
    ASSERT_EQ(dst.type(), CV_8U);
    EXPECT_EQ(dst.at<uchar>(50, 50), 236);
    EXPECT_EQ(dst.at<uchar>(0, 0), 255);

    // The overload without an image scales the weight the same way.
    ColorWeight weight2(1.0f, 0.0f, 0.0f, 10.0f, 0.5f);
    int gl2 = 0;
    stretching.normColorImage(color, weight2, gl2);
    EXPECT_EQ(gl2, 120);
    EXPECT_FLOAT_EQ(weight2.r, 2.0f);
}

TEST(StretchingConductorLevel, NormColorImageWeighsChannelsInBgrOrder) {
    // Only the blue weight is set: blue 118 must come out as 236, whatever red
    // and green hold.
    const cv::Mat color(40, 40, CV_8UC3, cv::Scalar(118, 10, 30));
    const Stretching stretching{Stretching::Params()};
    ColorWeight weight(0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    cv::Mat dst;
    int gl = 0;
    stretching.normColorImage(color, weight, dst, gl);
    EXPECT_EQ(gl, 120);
    EXPECT_FLOAT_EQ(weight.b, 2.0f);
    EXPECT_EQ(dst.at<uchar>(5, 5), 236);

    expectZAssert([&] { stretching.normColorImage(cv::Mat(4, 4, CV_8UC4), weight, dst, gl); },
                  "color.type() == CV_8UC3", "Stretching::normColorImage");
}

TEST(StretchingConductorLevel, ColorFormReadsRedInsidePanel) {
    // Red 200 inside the panel rectangle, 100 outside; green and blue bright.
    cv::Mat bgr(60, 60, CV_8UC3, cv::Scalar(250, 250, 100));
    const cv::Rect panel(10, 10, 30, 30);
    bgr(panel).setTo(cv::Scalar(250, 250, 200));
    PanelInfo info;
    info.onlineRect = panel;
    const Stretching stretching{Stretching::Params()};
    int gl = 0;
    stretching.calcConductorGL(bgr, info, gl);
    EXPECT_EQ(gl, 202);
}

namespace {

}  // namespace

// The conversions run band by band on several threads: on one and on eight
// threads they give, pixel for pixel, what one whole-image cv::transform and
// convertTo give, and the same level and weights.
TEST(StretchingConductorLevel, NormImagesAsWholeImageConversionsOnOneAndEightThreads) {
    const cv::Mat color = stretching_test::uniformNoise(cv::Size(1029, 1111), CV_8UC3, 5);
    const Stretching stretching{Stretching::Params()};
    const ColorWeight start(0.61f, 0.27f, 0.09f, 3.5f, 1.0f);

    const cv::Mat bgrb = (cv::Mat_<double>(1, 4) << start.b, start.g, start.r, start.bias);
    cv::Mat plainGray;
    cv::transform(color, plainGray, bgrb);
    int plainGL = 0;
    const float gain = stretching.calcGain(plainGray, plainGL);
    cv::Mat plainNorm;
    plainGray.convertTo(plainNorm, CV_8U, gain);

    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        OmpThreads t(threads);
        ColorWeight weight = start;
        cv::Mat dst;
        int gl = 0;
        stretching.normColorImage(color, weight, dst, gl);
        EXPECT_EQ(gl, plainGL);
        EXPECT_EQ(weight.r, start.r * gain);
        EXPECT_EQ(weight.g, start.g * gain);
        EXPECT_EQ(weight.b, start.b * gain);
        EXPECT_TRUE(sameImage(dst, plainNorm));

        cv::Mat norm;
        gl = 0;
        stretching.normGrayImage(plainGray, norm, gl);
        EXPECT_EQ(gl, plainGL);
        EXPECT_TRUE(sameImage(norm, plainNorm));
        // In place, as the learning flow converts its gray image.
        cv::Mat inPlace = plainGray.clone();
        stretching.normGrayImage(inPlace, inPlace, gl);
        EXPECT_TRUE(sameImage(inPlace, plainNorm));
    }
}
