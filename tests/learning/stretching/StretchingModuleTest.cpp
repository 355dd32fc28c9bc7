/*
 * Tests the three stretching modules through their common base: conversion to gray, learning of
 * panel colours and panel statistics. Expected values come from three sources: arithmetic repeated
 * in the test, a whole-image OpenCV call, or a Stretching object built with default parameters.
 * The modules report success as 1 and refusal as -1, and explain themselves in the system log,
 * which several tests read right after the call.
 */
#include "learning/stretching/StretchingModuleC1Gray.h"
#include "learning/stretching/StretchingModuleC3Gray.h"
#include "learning/stretching/StretchingModuleColor.h"

#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/LogLines.h"
#include "tests/support/OmpThreads.h"
#include "tools/board/SyntheticBoard.h"
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

static_assert(std::has_virtual_destructor<StretchingModuleBase>::value,
              "modules are held and released through the base");

namespace {

using Params = StretchingModuleBase::Params;

// Looks at the newest line alone, so it must be called before anything else logs. It compares the
// end of the line and leaves open what stands before the tag.
bool logEndsWith(const std::string& tag, const std::string& message) {
    const auto lines = systemLogLines();
    if (lines.empty()) return false;
    const std::string tail = "[" + tag + "] " + message;
    const std::string& last = lines.back();
    return last.size() >= tail.size() && last.compare(last.size() - tail.size(), tail.size(), tail) == 0;
}

// Every mode other than RED_GREEN and C3_GRAY_BIAS yields the single-channel module, unknown
// numbers included.
std::unique_ptr<StretchingModuleBase> makeModule(int mode, const Params& p = Params()) {
    switch (mode) {
        case RED_GREEN: return std::make_unique<StretchingModuleColor>(p);
        case C3_GRAY_BIAS: return std::make_unique<StretchingModuleC3Gray>(p);
        default: return std::make_unique<StretchingModuleC1Gray>(p);
    }
}

// The largest values are 70, 35 and 213, so no channel wraps around in a byte. Each channel has
// its own slope, which makes swapped weights visible.
cv::Mat bgrRamp() {
    cv::Mat img(4, 8, CV_8UC3);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) img.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x, 20 + 5 * y, 30 * x + y);
    return img;
}

}  // namespace

// Each module refuses an image of the other channel count in every
// operation, with its own line under the operation's tag, and writes nothing.
TEST(StretchingModule, WrongChannelCountIsRefusedByEveryOperation) {
    struct Case {
        int mode;
        int wrongType;
        const char* message;
    };
    const Case cases[] = {
        {RED_GREEN, CV_8UC1, "error: stretching mode RED_GREEN image channels must be 3"},
        {C3_GRAY_BIAS, CV_8UC1, "error: stretching mode C3_GRAY_BIAS image channels must be 3"},
        {C1_GRAY_BIAS, CV_8UC3, "error: stretching mode C1_GRAY_BIAS image channels must be 1"},
    };
    // The outputs start with recognisable values (an empty dst, -7, 0.5, 17), since a refused call
    // must leave them exactly as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto module = makeModule(c.mode);
        const cv::Mat src(6, 6, c.wrongType, cv::Scalar::all(100));
        cv::Mat dst;
        ColorWeight weight(0.5f, 0.25f, 0.25f, 1.f, 1.f);
        int gl = -7;
        EXPECT_EQ(module->convertToGray(src, weight, dst, gl), -1);
        EXPECT_TRUE(logEndsWith("convertToGray", c.message));
        EXPECT_EQ(module->convertToGray(src, dst), -1);
        EXPECT_TRUE(logEndsWith("convertToGray", c.message));
        PanelColorInfo info;
        info.conductorGL = 17;
        // The reference images are empty and the mapper is null, so the channel check has to come
        // before either of them is used.
        EXPECT_EQ(module->learnPanelColor(src, src, cv::Mat(), cv::Mat(), 0.f, nullptr, info), -1);
        EXPECT_TRUE(logEndsWith("learnPanelColor", c.message));
        EXPECT_TRUE(dst.empty());
        EXPECT_EQ(gl, -7);
        EXPECT_EQ(weight.r, 0.5f);
        EXPECT_EQ(info.conductorGL, 17);
    }
}

// The fixed colour conversion: gray = b B + g G + r R + bias, saturated;
// the default weights give the red channel.
TEST(StretchingModule, FixedColourConversionAppliesTheWeights) {
    struct Case {
        WeightQuad w;
    };
    // These weights are sums of powers of two, so g is exact and a value ending in .5 is rounded
    // by saturate_cast alone, not by an earlier float error.
    const Case cases[] = {{{1.f, 0.f, 0.f, 0.f}}, {{0.5f, 0.25f, 0.25f, 10.f}}, {{2.f, 1.f, 0.f, -20.f}}};
    const cv::Mat src = bgrRamp();
    for (int mode : {RED_GREEN, C3_GRAY_BIAS}) {
        for (const Case& c : cases) {
            Params p;
            p.weights = c.w;
            cv::Mat dst;
            ASSERT_EQ(makeModule(mode, p)->convertToGray(src, dst), 1);
            ASSERT_EQ(dst.type(), CV_8UC1);
            for (int y = 0; y < src.rows; ++y) {
                for (int x = 0; x < src.cols; ++x) {
                    const cv::Vec3b v = src.at<cv::Vec3b>(y, x);
                    // OpenCV stores colour pixels as blue, green, red, hence index 0 for b and 2
                    // for r.
                    const double g = c.w.b * v[0] + c.w.g * v[1] + c.w.r * v[2] + c.w.bias;
                    EXPECT_EQ(dst.at<uchar>(y, x), cv::saturate_cast<uchar>(g)) << x << "," << y;
                }
            }
        }
    }
}

// The fixed conversion of a large random image runs band by band on several
// threads: one and eight threads give, pixel for pixel, one whole-image
// cv::transform.
TEST(StretchingModule, FixedColourConversionAsWholeImageOnOneAndEightThreads) {
    // 1201 rows do not divide evenly among eight threads (8 x 150 leaves 1), so a row lost or done
    // twice at a band's edge would show.
    cv::Mat src(1201, 1003, CV_8UC3);
    cv::RNG rng(11);
    // The upper bound is exclusive, so 256 lets the full range 0 to 255 occur.
    rng.fill(src, cv::RNG::UNIFORM, 0, 256);
    Params p;
    p.weights = {0.61f, 0.27f, 0.09f, 3.5f};
    cv::Mat expected;
    // With a 1 x 4 matrix on three channels, cv::transform adds the fourth entry as a constant.
    // The weights are given as b, g, r to match the channel order.
    cv::transform(src, expected, cv::Matx14d(p.weights.b, p.weights.g, p.weights.r, p.weights.bias));
    for (int mode : {RED_GREEN, C3_GRAY_BIAS}) {
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(mode) + " on " + std::to_string(threads));
            OmpThreads t(threads);
            cv::Mat dst;
            ASSERT_EQ(makeModule(mode, p)->convertToGray(src, dst), 1);
            ASSERT_EQ(dst.size(), expected.size());
            ASSERT_EQ(dst.type(), CV_8UC1);
            // The comparison gives 255 at each differing pixel, so a count of zero demands
            // equality without any rounding tolerance.
            EXPECT_EQ(cv::countNonZero(dst != expected), 0);
        }
    }
}

// The single-channel conversion: src * gain + bias, saturated both ways.
TEST(StretchingModule, SingleChannelConversionAppliesGainAndBias) {
    Params p;
    p.gainBias = {2.f, -10.f};
    const cv::Mat src = (cv::Mat_<uchar>(1, 4) << 3, 100, 130, 200);
    cv::Mat dst;
    ASSERT_EQ(makeModule(C1_GRAY_BIAS, p)->convertToGray(src, dst), 1);
    // 2 x 3 - 10 = -4 becomes 0 and 2 x 200 - 10 = 390 becomes 255; the two middle values, 190 and
    // 250, stay within range.
    const cv::Mat expected = (cv::Mat_<uchar>(1, 4) << 0, 190, 250, 255);
    EXPECT_EQ(cv::countNonZero(dst != expected), 0) << dst;
}

// The normalised single-channel conversion normalises the gained image
// (here 2 x src - 10) and leaves the weight alone.
TEST(StretchingModule, NormalisedSingleChannelConversionNormalisesTheGainedImage) {
    cv::Mat src(40, 40, CV_8UC1, cv::Scalar(30));
    // The upper half is bright and the lower half dark: after the gain they are 210 and 50, so
    // nothing saturates before the normalisation.
    src(cv::Rect(0, 0, 40, 20)).setTo(110);
    Params p;
    p.gainBias = {2.f, -10.f};
    cv::Mat dst, expected;
    int gl = 0, expectedGL = 0;
    ColorWeight weight(0.3f, 0.2f, 0.1f, 4.f, 1.f);
    ASSERT_EQ(makeModule(C1_GRAY_BIAS, p)->convertToGray(src, weight, dst, gl), 1);
    Stretching(Stretching::Params()).normGrayImage(src * 2 - 10, expected, expectedGL);
    EXPECT_EQ(gl, expectedGL);
    EXPECT_EQ(cv::countNonZero(dst != expected), 0);
    EXPECT_EQ(weight.r, 0.3f);
    EXPECT_EQ(weight.bias, 4.f);
}

TEST(StretchingModule, RedGreenAdjustmentOfLearnedWeights) {
    struct Case {
        float r, g, b;
        float er, eg, eb;
        bool warns;
    };
    const Case cases[] = {
        {0.2f, 0.1f, 0.5f, 0.8f, 0.12f, 0.4f, false},    // g/r 0.5 clamped to 0.15
        {0.1f, 0.3f, 0.f, 0.08f, 0.24f, 0.f, true},      // red does not dominate
        {0.2f, -0.1f, 0.f, 0.8f, -0.12f, 0.f, false},    // g/r -0.5 clamped to -0.15
        {0.5f, 0.05f, 0.25f, 0.8f, 0.08f, 0.2f, false},  // g/r 0.1 inside the clamp
        {-0.2f, -0.4f, 1.f, -0.16f, -0.32f, 0.8f, true}, // red not positive
    };
    const StretchingModuleColor module{Params()};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g));
        // The count is taken before the call because the last line alone could stem from an
        // earlier case; a silent case must add no line at all.
        const size_t before = systemLogLines().size();
        ColorWeight w(c.r, c.g, c.b, 7.f, 1.f);
        module.adjustWeights(w);
        EXPECT_NEAR(w.r, c.er, 1e-6);
        EXPECT_NEAR(w.g, c.eg, 1e-6);
        EXPECT_NEAR(w.b, c.eb, 1e-6);
        EXPECT_EQ(w.bias, 7.f);
        EXPECT_EQ(w.valid, 1.f);
        EXPECT_EQ(systemLogLines().size(), before + (c.warns ? 1 : 0));
        if (c.warns) {
            EXPECT_TRUE(logEndsWith("learnPanelColor", "warning: red is not the main color"));
        }
    }
}

TEST(StretchingModule, SingleChannelPanelColourIsAFixedConductorLevel) {
    PanelColorInfo info;
    info.lamRgb = cv::Vec3d(1, 2, 3);
    const cv::Mat gray(8, 8, CV_8UC1, cv::Scalar(50));
    ASSERT_EQ(makeModule(C1_GRAY_BIAS)->learnPanelColor(gray, gray, gray, gray, 0.5f, nullptr, info), 1);
    // The image is a uniform 50, so 200 cannot have been measured from it. The laminate colour
    // keeps the value given by the caller.
    EXPECT_EQ(info.conductorGL, 200);
    EXPECT_EQ(info.lamRgb, cv::Vec3d(1, 2, 3));
}

// A critical ratio of exactly 0.1 learns only near the critical areas: with
// none marked there is nothing to learn from and the weights come back
// invalid, while just below 0.1 the whole panel teaches valid weights.
TEST(StretchingModule, CriticalRatioOfOneTenthSelectsTheCriticalAreas) {
    board::BoardOptions o;
    o.seed = 11;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 2;
    o.defects = 0;
    const board::SyntheticBoard b = board::generateBoard(o);
    PCBLearnOfflineDataAccessor accessor(b.learnSet);
    const cv::Mat& ref = accessor.getReferenceImage()->image;
    const cv::Mat noCritical(ref.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat onlineToRef;
    // The board supplies the transform from reference to panel, while the mapper is built for the
    // opposite direction, so it has to be inverted.
    cv::invertAffineTransform(cv::Mat(b.refToOnline), onlineToRef);
    AffineTestRegistrator mapper(onlineToRef);
    cv::Mat red;
    // Channel 2 is red in OpenCV's channel order; the learning gets it as the gray image beside
    // the colour panel.
    cv::extractChannel(b.panel, red, 2);
    StretchingModuleC3Gray module{Params()};
    PanelColorInfo whole, critical;
    ASSERT_EQ(module.learnPanelColor(b.panel, red, ref, noCritical, 0.0999f, &mapper, whole), 1);
    // Returns 1 although nothing was learned: the return value does not report this, so a caller
    // has to look at weight.valid before using the weights.
    ASSERT_EQ(module.learnPanelColor(b.panel, red, ref, noCritical, 0.1f, &mapper, critical), 1);
    EXPECT_EQ(whole.weight.valid, 1.f);
    EXPECT_EQ(critical.weight.valid, 0.f);
}

// The module's own parameters play no part in the panel statistics.
TEST(StretchingModule, PanelStatsAreThoseOfADefaultStretching) {
    cv::Mat ref(64, 64, CV_8UC1, cv::Scalar(0));
    ref(cv::Rect(16, 16, 32, 32)).setTo(255);
    cv::Mat gray(64, 64, CV_8UC1, cv::Scalar(40));
    gray(cv::Rect(16, 16, 32, 32)).setTo(230);
    AffineTestRegistrator mapper;
    Params p;
    // Applied to the image, this gain would turn 40 into 129 and 230 into 255 and so move both
    // histogram peaks; equality with the default object shows that it is not applied.
    p.gainBias = {3.f, 9.f};
    PanelStats stats;
    ASSERT_EQ(makeModule(C1_GRAY_BIAS, p)->calcPanelStats(gray, ref, &mapper, stats), 1);
    const PanelStats expected = Stretching(Stretching::Params()).calcPanelStats(gray, ref, &mapper);
    ASSERT_EQ(stats.conHist.rows, 256);
    EXPECT_EQ(cv::norm(stats.conHist, expected.conHist), 0.0);
    EXPECT_EQ(cv::norm(stats.lamHist, expected.lamHist), 0.0);
    EXPECT_EQ(stats.histStats.conductorGL, expected.histStats.conductorGL);
}
