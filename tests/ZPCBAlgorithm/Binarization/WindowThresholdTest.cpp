// The window threshold, one synthetic window per branch. Windows are 288 x 288
// (82944 pixels, padding 16); unless a case says otherwise the parameters are
// the defaults: offset o = 20, laminate levels 25 and 90, conductor 150,
// maxLowThresh 80, lamTailCount 50. "blur[g]" is the 3-level average of the
// laminate histogram at gray g.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace binarization_test;

namespace {

struct ThresholdCase {
    std::string name;
    std::function<SyntheticWindow()> window;
    std::function<void(Binarization::Params&)> params;
    double lowThresh;
    int lamUpperGL;
    int stored;  // the 8-bit threshold written into the inner rectangle
};

void defaults(Binarization::Params&) {}

// The online image with pixels in raster order at the recipe's levels, the
// rest kConductorGray, over a reference that is all conductor but the given
// laminate rectangle.
SyntheticWindow darkPixels(const cv::Rect& refLaminate, int count, int gray) {
    SyntheticWindow w;
    w.ref = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    w.ref(refLaminate).setTo(0);
    w.gray = cv::Mat(kSide, kSide, CV_8U);
    paintRaster(w.gray, {{gray, count}}, kConductorGray);
    return w;
}

Recipe concat(Recipe a, const Recipe& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<ThresholdCase>& thresholdCases() {
    static const std::vector<ThresholdCase> cases = {
        // Reference all conductor, 829 online pixels at 50: p = 0.0005 finds
        // level 50, lamUpperGL 50; the histogram peak would be 49 but the
        // window is all conductor inside its padding, so the peak is 25:
        // t = 45, no laminate histogram above it.
        {"AllConductorFallsBackToLaminateLow", [] { return darkPixels(cv::Rect(), 829, 50); }, defaults, 45.0,
         50, 45},
        // 1600 laminate pixels, but all in the padding frame (rows 0..15):
        // still all conductor inside, peak 25. p = 0.0198 passes 50 (0.010),
        // lamUpperGL 110; the 297 pixels of blur[49] are no second peak.
        {"LaminateOnlyInPaddingStillFallsBack",
         [] { return darkPixels(cv::Rect(0, 0, 100, 16), 829, 50); }, defaults, 45.0, 110, 45},
        // The same 1600 laminate pixels inside the inner rectangle (97.6 %
        // conductor there): peak 49 stands, t = 69.
        {"LaminateInsideKeepsHistogramPeak",
         [] { return darkPixels(cv::Rect(16, 16, 100, 16), 829, 50); }, defaults, 69.0, 110, 69},
        // 24 pixels at each level 30..113: the smoothed peak (24) is below 30,
        // so the peak is 25 and t = 45 (it would be 51 from peak 31).
        {"FlatHistogramFallsBackToLaminateLow", [] { return laminateBand(100, 109, levelRun(30, 113, 24), 0); },
         defaults, 45.0, 110, 45},
        // 900 pixels at 60 make the peak 59, well above 25 + 20; 600 dark
        // pixels at 10 below the valley at 25 (smoothed 200 > 100) send it
        // back to 25. The 900 pixels are too few for a second peak: t = 45.
        {"DarkPeakBelowValleyFallsBackToLaminateLow",
         [] { return laminateBand(100, 108, {{10, 600}, {60, 900}}, kConductorGray); }, defaults, 45.0, 110, 45},
        // 240 dark pixels (smoothed 80) leave the peak at 59: t = 79.
        {"FaintDarkPeakKeepsPeak", [] { return laminateBand(100, 108, {{10, 240}, {60, 900}}, kConductorGray); },
         defaults, 79.0, 110, 79},
        // Laminate at 40 and 2000 pixels at 55: valley 44, second peak at 54
        // (near = wide = 2000 > 1000): t = o + 54.
        {"SecondLaminatePeakLiftsThreshold", [] { return laminateBand(60, 200, {{55, 2000}}, 40); }, defaults,
         74.0, 110, 74},
        // 900 pixels at 55: near / 10 = 90 is not above 100.
        {"SmallSecondPeakIsIgnored", [] { return laminateBand(60, 200, {{55, 900}}, 40); }, defaults, 59.0, 110,
         59},
        // 1100 pixels at 55 beside 40 pixels at each of 60..99: near = 1100,
        // wide = 2700, near / wide = 0.41.
        {"SpreadSecondPeakIsIgnored",
         [] { return laminateBand(60, 200, concat({{55, 1100}}, levelRun(60, 99, 40)), 40); }, defaults, 59.0,
         110, 59},
        // A shoulder above the peak at 39: blur[44..49] = 1600, 2400, 2400,
        // 2400, 1850, 1300 (> 800: +6), then 750, 500, 250 (capped sum 1050:
        // +5); valley at 53 with no second peak: t = 59 + 6 + 5.
        {"ShoulderRaisesThresholdStepByStep",
         [] { return laminateBand(40, 200, concat(levelRun(44, 48, 2400), levelRun(49, 51, 750)), 40); },
         defaults, 70.0, 110, 70},
        // 60 pixels at each of 55..75: the tail scan from 59 stops at 75
        // (blur[75] = 40 < 50).
        {"ShortTailIsFollowed", [] { return laminateBand(40, 200, levelRun(55, 75, 60), 40); }, defaults, 75.0,
         110, 75},
        // 60 pixels at each of 55..110: the scan runs to 110, 51 levels, so
        // the threshold is (59 + 80) / 2, stored rounded half to even.
        {"LongTailFallsBackToMeanWithMaxLow", [] { return laminateBand(40, 200, levelRun(55, 110, 60), 40); },
         defaults, 69.5, 110, 70},
        // Laminate at 40 on 101 rows, one row more than the reference's 100:
        // level 40 reaches p, lamUpperGL 40, peak 39. conductorGrayLevel 59
        // is not above o + peak = 59: the threshold is o + lamUpperGL.
        {"ConductorAtOffsetPlusPeakSkipsValleySearch",
         [] {
             SyntheticWindow w = laminateBand(100, 200, {}, 40);
             w.gray.rowRange(100, 201).setTo(40);
             return w;
         },
         [](Binarization::Params& p) { p.conductorGrayLevel = 59; }, 60.0, 40, 60},
        {"ConductorAboveOffsetPlusPeakSearches",
         [] {
             SyntheticWindow w = laminateBand(100, 200, {}, 40);
             w.gray.rowRange(100, 201).setTo(40);
             return w;
         },
         [](Binarization::Params& p) { p.conductorGrayLevel = 60; }, 59.0, 40, 59},
        // The clamp to maxLowThresh: the second peak of the first case at 55
        // would give 74.
        {"ClampedToMaxLowThresh", [] { return laminateBand(60, 200, {{55, 2000}}, 40); },
         [](Binarization::Params& p) { p.maxLowThresh = 70; }, 70.0, 110, 70},
    };
    return cases;
}

class WindowThreshold : public testing::TestWithParam<ThresholdCase> {};

}  // namespace

TEST_P(WindowThreshold, MatchesHandComputation) {
    const ThresholdCase& c = GetParam();
    Binarization::Params params;
    c.params(params);
    testing::internal::CaptureStdout();
    const BinarizationProbe probe(params);
    testing::internal::GetCapturedStdout();

    cv::Mat threshMat;
    const LamInfo lamInfo = windowThreshold(probe, c.window(), threshMat);
    EXPECT_DOUBLE_EQ(lamInfo.lowThresh, c.lowThresh);
    EXPECT_EQ(lamInfo.lamUpperGL, c.lamUpperGL);

    // Only the inner rectangle is written.
    const cv::Rect inner(kPadding, kPadding, 256, 256);
    cv::Mat expected = cv::Mat::zeros(threshMat.size(), CV_8U);
    expected(inner).setTo(c.stored);
    EXPECT_EQ(cv::countNonZero(threshMat != expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Branches, WindowThreshold, testing::ValuesIn(thresholdCases()),
                         [](const testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

// With the default offset and bounds the threshold stays in [25, 80] for any
// window content.
TEST(WindowThresholdBounds, DefaultsKeepThresholdBetweenLaminateLowAndMaxLow) {
    const BinarizationProbe probe{Binarization::Params()};
    cv::RNG rng(21);
    for (int trial = 0; trial < 40; ++trial) {
        SyntheticWindow w;
        w.ref = cv::Mat::zeros(kSide, kSide, CV_8U);
        const int rects = rng.uniform(0, 30);
        for (int i = 0; i < rects; ++i) {
            w.ref(cv::Rect(rng.uniform(0, kSide - 60), rng.uniform(0, kSide - 60), rng.uniform(1, 60),
                           rng.uniform(1, 60)))
                .setTo(255);
        }
        w.gray.create(kSide, kSide, CV_8U);
        const int lo = rng.uniform(0, 256);
        const int hi = rng.uniform(lo, 257);
        rng.fill(w.gray, cv::RNG::UNIFORM, lo, hi);
        cv::Mat threshMat;
        const LamInfo lamInfo = windowThreshold(probe, w, threshMat);
        EXPECT_GE(lamInfo.lowThresh, 25.0) << "trial " << trial;
        EXPECT_LE(lamInfo.lowThresh, 80.0) << "trial " << trial;
    }
}
