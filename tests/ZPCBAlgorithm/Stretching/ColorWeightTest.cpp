#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace stretching_test;

namespace {

const cv::Vec3b kConBgr(30, 150, 200);  // R 200, G 150
const cv::Vec3b kLamBgr(30, 90, 60);    // R 60, G 90

Stretching withMode(int mode) {
    Stretching::Params p;
    p.mode = mode;
    return Stretching(p);
}

// Red/green histogram with the given counts at bins (red, green).
cv::Mat rgHist(std::initializer_list<std::pair<cv::Point, float>> bins) {
    cv::Mat hist = cv::Mat::zeros(256, 256, CV_32F);
    for (const auto& b : bins) hist.at<float>(b.first.y, b.first.x) = b.second;
    return hist;
}

// (x = green, y = red)
cv::Point bin(int red, int green) { return cv::Point(green, red); }

// A panel of conductor squares; the gray image is the eroded reference, on
// which every tile calibrates to (0, 0), so the masks cover exactly one colour.
struct Panel {
    Panel(cv::Size size, const cv::Vec3b& con, const cv::Vec3b& lam)
        : ref(squaresReference(size, 64, 96)),
          gray(erodedReference(ref, cv::Size(5, 5))),
          color(paintColors(ref, con, lam)) {}
    Panel(cv::Mat ref, cv::Mat gray, cv::Mat color) : ref(ref), gray(gray), color(color) {}

    cv::Mat ref;
    cv::Mat gray;
    cv::Mat color;
};

struct Learned {
    PanelColorInfo info;
    std::string out;
};

Learned learn(const Stretching& stretching, const Panel& panel, RegistratorBase& mapper,
              const cv::Mat* critical = nullptr) {
    Learned l;
    testing::internal::CaptureStdout();
    l.info = critical ? stretching.learnColorWeight(panel.color, panel.gray, panel.ref, *critical, &mapper)
                      : stretching.learnColorWeight(panel.color, panel.gray, panel.ref, &mapper);
    l.out = testing::internal::GetCapturedStdout();
    return l;
}

// Means of equal pixels, up to the rounding of the running sums.
void expectColour(const cv::Vec3d& actual, const cv::Vec3d& expected) {
    EXPECT_LT(cv::norm(actual - expected), 1e-6) << actual << " against " << expected;
}

void expectFallback(const PanelColorInfo& info) {
    EXPECT_EQ(info.weight.r, 1.0f);
    EXPECT_EQ(info.weight.g, 0.0f);
    EXPECT_EQ(info.weight.b, 0.0f);
    EXPECT_EQ(info.weight.bias, 0.0f);
    EXPECT_EQ(info.weight.valid, 0.0f);
}

class StretchingColorWeight : public testing::Test {
protected:
    static void SetUpTestSuite() { panel = new Panel(cv::Size(768, 768), kConBgr, kLamBgr); }
    static void TearDownTestSuite() {
        delete panel;
        panel = nullptr;
    }

    static Panel* panel;
    AffineTestRegistrator identity;
};

Panel* StretchingColorWeight::panel = nullptr;

}  // namespace

TEST(StretchingColorWeightMath, HueWeightOfTwoColours) {
    // 150 g + 200 r = 240 and 90 g + 60 r = 40: g = -0.7111, r = 1.7333.
    const Stretching stretching = withMode(0);
    testing::internal::CaptureStdout();
    const cv::Mat w = stretching.learnHueWeight(rgHist({{bin(200, 150), 5000}}), rgHist({{bin(60, 90), 5000}}));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(w.size(), cv::Size(1, 2));
    // Single-precision least squares over 10000 rows: about 1e-3 off.
    EXPECT_NEAR(w.at<float>(0), -32.0 / 45.0, 1e-3);
    EXPECT_NEAR(w.at<float>(1), 26.0 / 15.0, 2e-3);
}

TEST(StretchingColorWeightMath, GrayBiasOfTwoColours) {
    // Direction (140, 60) / |(140, 60)|; the projections 242.92 and 90.60 go
    // to 240 and 40: r = 200 * 140 / 23200, g = 200 * 60 / 23200,
    // bias = 40 - 200 * (60 * 140 + 90 * 60) / 23200.
    const Stretching stretching = withMode(1);
    testing::internal::CaptureStdout();
    const cv::Mat w = stretching.learnGrayBias(cv::Vec3d(200, 150, 30), cv::Vec3d(60, 90, 30),
                                               rgHist({{bin(200, 150), 5000}}), rgHist({{bin(60, 90), 5000}}));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(w.size(), cv::Size(1, 4));
    EXPECT_NEAR(w.at<float>(0), 200.0 * 140 / 23200, 1e-3);  // 1.2069
    EXPECT_NEAR(w.at<float>(1), 200.0 * 60 / 23200, 1e-3);   // 0.5172
    EXPECT_EQ(w.at<float>(2), 0.0f);
    EXPECT_NEAR(w.at<float>(3), 40.0 - 200.0 * 13800 / 23200, 1e-2);  // -78.97
    // The gain 1.3131 along the unit direction (0.9191, 0.3939), which takes
    // the two colours to their targets.
    const double r = w.at<float>(0), g = w.at<float>(1), bias = w.at<float>(3);
    EXPECT_NEAR(std::hypot(r, g), 1.3131, 1e-3);
    EXPECT_NEAR(r / std::hypot(r, g), 0.9191, 1e-4);
    EXPECT_NEAR(g / std::hypot(r, g), 0.3939, 1e-4);
    EXPECT_NEAR(200 * r + 150 * g + bias, 240.0, 0.25);  // single precision, as above
    EXPECT_NEAR(60 * r + 90 * g + bias, 40.0, 0.25);
}

TEST(StretchingColorWeightMath, GrayBiasNeedsDistinctColours) {
    const Stretching stretching = withMode(1);
    const cv::Mat h = rgHist({{bin(100, 100), 10}});
    expectZAssert([&] { stretching.learnGrayBias(cv::Vec3d(100, 100, 0), cv::Vec3d(100, 100, 50), h, h); },
                  "length > 0", "Stretching::learnGrayBias");
}

TEST(StretchingColorWeightMath, CropRatioTable) {
    const Stretching stretching = withMode(0);
    const struct {
        double ratio;
        double expected;
    } cases[] = {
        {0.01, 0.21},
        {0.005, 0.2},
        {0.0, 0.2},
        {0.06, 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},  // no laminate pixel: 0 / 0
    };
    for (const auto& c : cases) EXPECT_NEAR(stretching.calcCropRatio(c.ratio), c.expected, 1e-12) << c.ratio;
}

TEST(StretchingColorWeightMath, CropKeepsLaminateNearestConductor) {
    // Laminate in five bins stepping (-20 red, -10 green) away from the
    // conductor peak; the farthest holds the most.
    const Stretching stretching = withMode(0);
    const cv::Mat con = rgHist({{bin(200, 150), 100}});
    const cv::Mat lam = rgHist({{bin(180, 140), 10},
                                {bin(160, 130), 10},
                                {bin(140, 120), 10},
                                {bin(120, 110), 10},
                                {bin(100, 100), 50}});
    testing::internal::CaptureStdout();
    const cv::Mat near_crop = stretching.cropLamHist(con, lam, 0.2);
    const std::string near_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const cv::Mat full_crop = stretching.cropLamHist(con, lam, 1.0);
    const std::string full_out = testing::internal::GetCapturedStdout();

    // 0.2 of 90 is reached with the second bin: the crop reaches from it to the peak.
    EXPECT_EQ(near_out, "proj_foot = [130, 160]\n");
    EXPECT_EQ(cv::sum(near_crop)[0], 20.0);
    EXPECT_EQ(near_crop.at<float>(180, 140), 10.0f);
    EXPECT_EQ(near_crop.at<float>(160, 130), 10.0f);
    // 1.0 needs the last bin.
    EXPECT_EQ(full_out, "proj_foot = [100, 100]\n");
    EXPECT_EQ(cv::sum(full_crop)[0], 90.0);
    // The inputs are not written.
    EXPECT_EQ(cv::sum(lam)[0], 90.0);
    EXPECT_EQ(cv::sum(con)[0], 100.0);
}

TEST(StretchingColorWeightMath, CropAlongAnAxisIsEmpty) {
    // Same green: the crop rectangle has no width.
    const Stretching stretching = withMode(0);
    testing::internal::CaptureStdout();
    const cv::Mat crop =
        stretching.cropLamHist(rgHist({{bin(200, 100), 100}}), rgHist({{bin(60, 100), 100}}), 1.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cv::countNonZero(crop), 0);
}

TEST(StretchingColorWeightMath, CropOfEmptyHistogramsFails) {
    const Stretching stretching = withMode(0);
    const cv::Mat empty = cv::Mat::zeros(256, 256, CV_32F);
    expectZAssert([&] { stretching.cropLamHist(empty, empty, 1.0); }, "norm(dir) > 0.0",
                  "Stretching::cropLamHist");
}

TEST_F(StretchingColorWeight, HueWeightsOfTwoColourPanel) {
    const Learned l = learn(withMode(0), *panel, identity);
    EXPECT_EQ(l.info.conductorGL, 202);  // red 200 after the 5-bin average
    expectColour(l.info.conRgb, cv::Vec3d(200, 150, 30));
    expectColour(l.info.lamRgb, cv::Vec3d(60, 90, 30));
    // Red 1.7333 dominates green -0.7111: both divided by |red|.
    EXPECT_NEAR(l.info.weight.r, 1.0f, 1e-4);
    EXPECT_NEAR(l.info.weight.g, -0.4103f, 1e-3);
    EXPECT_EQ(l.info.weight.b, 0.0f);
    EXPECT_EQ(l.info.weight.bias, 0.0f);
    EXPECT_EQ(l.info.weight.valid, 1.0f);
    EXPECT_NE(l.out.find("contour ratio = "), std::string::npos);
    EXPECT_EQ(l.out.find("crop_ratio"), std::string::npos);
}

TEST_F(StretchingColorWeight, GrayBiasOfTwoColourPanel) {
    const Learned l = learn(withMode(1), *panel, identity);
    EXPECT_NEAR(l.info.weight.r, 1.2069f, 1e-3);
    EXPECT_NEAR(l.info.weight.g, 0.5172f, 1e-3);
    EXPECT_EQ(l.info.weight.b, 0.0f);
    EXPECT_NEAR(l.info.weight.bias, -78.97f, 1e-2);
    EXPECT_EQ(l.info.weight.valid, 1.0f);
}

TEST_F(StretchingColorWeight, UndefinedModeKeepsDefaultWeights) {
    const Learned l = learn(withMode(2), *panel, identity);
    EXPECT_NE(l.out.find("Streching warning: undefined color mode\n"), std::string::npos);
    EXPECT_EQ(l.info.weight.r, 0.0f);
    EXPECT_EQ(l.info.weight.g, 0.0f);
    EXPECT_EQ(l.info.weight.b, 0.0f);
    EXPECT_EQ(l.info.weight.bias, 0.0f);
    EXPECT_EQ(l.info.weight.valid, 1.0f);
}

TEST_F(StretchingColorWeight, CriticalAreasEverywhereLearnTheSameWeights) {
    const cv::Mat critical(panel->ref.size(), CV_8U, cv::Scalar(255));
    const Learned l = learn(withMode(0), *panel, identity, &critical);
    EXPECT_NEAR(l.info.weight.r, 1.0f, 1e-4);
    EXPECT_NEAR(l.info.weight.g, -0.4103f, 1e-3);
    EXPECT_EQ(l.info.weight.valid, 1.0f);
    EXPECT_NE(l.out.find("crop_ratio = "), std::string::npos);
}

TEST_F(StretchingColorWeight, CriticalAreasAwayFromLaminateGiveFullCrop) {
    // Critical areas deep inside the conductor squares: no laminate pixel and
    // no contour pixel under the grown critical mask, a ratio of 0 / 0, which
    // the clamp turns into 1. Without laminate the weights fall back.
    cv::Mat critical = cv::Mat::zeros(panel->ref.size(), CV_8U);
    critical.setTo(255, erodedReference(panel->ref, cv::Size(21, 21)));
    const Learned l = learn(withMode(0), *panel, identity, &critical);
    EXPECT_NE(l.out.find("crop_ratio = 1.000000\n"), std::string::npos) << l.out;
    expectFallback(l.info);
    expectColour(l.info.conRgb, cv::Vec3d(200, 150, 30));  // mean colours under the plain masks
    expectColour(l.info.lamRgb, cv::Vec3d(60, 90, 30));
}

TEST(StretchingColorWeightPanels, SmallPanelFallsBackButReportsColours) {
    const Panel small(cv::Size(256, 256), kConBgr, kLamBgr);
    AffineTestRegistrator identity;
    const Learned l = learn(withMode(0), small, identity);
    expectFallback(l.info);
    EXPECT_EQ(l.info.conductorGL, 202);
    expectColour(l.info.conRgb, cv::Vec3d(200, 150, 30));
    expectColour(l.info.lamRgb, cv::Vec3d(60, 90, 30));
}

TEST(StretchingColorWeightPanels, EmptyPanelFallsBackWithoutAssertion) {
    // The panel lies outside the online image: nothing to learn from, and the
    // learning flow expects weights, not an exception.
    const Panel p(cv::Size(300, 300), kConBgr, kLamBgr);
    AffineTestRegistrator far = AffineTestRegistrator::translation(cv::Point2f(5000, 5000));
    Learned l;
    ASSERT_NO_THROW(l = learn(withMode(0), p, far));
    expectFallback(l.info);
    EXPECT_EQ(l.info.conductorGL, 0);
    expectColour(l.info.conRgb, cv::Vec3d(0, 0, 0));
    expectColour(l.info.lamRgb, cv::Vec3d(0, 0, 0));
}

TEST(StretchingColorWeightPanels, PanelWithoutConductorFallsBackBeforeTheCrop) {
    Panel p(cv::Size(768, 768), kConBgr, kLamBgr);
    p.ref.setTo(0);
    p.color.setTo(cv::Scalar(kLamBgr[0], kLamBgr[1], kLamBgr[2]));
    AffineTestRegistrator identity;
    Learned l;
    ASSERT_NO_THROW(l = learn(withMode(0), p, identity));
    expectFallback(l.info);
    expectColour(l.info.conRgb, cv::Vec3d(0, 0, 0));
    expectColour(l.info.lamRgb, cv::Vec3d(60, 90, 30));
}

TEST(StretchingColorWeightPanels, EmptyCropFallsBack) {
    // Conductor and laminate share their green level: the crop has no width,
    // so nothing is left to fit (it used to turn into NaN sample counts).
    const Panel p(cv::Size(768, 768), cv::Vec3b(30, 100, 200), cv::Vec3b(30, 100, 60));
    AffineTestRegistrator identity;
    for (int mode : {0, 1}) {
        Learned l;
        ASSERT_NO_THROW(l = learn(withMode(mode), p, identity)) << mode;
        expectFallback(l.info);
        expectColour(l.info.conRgb, cv::Vec3d(200, 100, 30));
    }
}

TEST(StretchingColorWeightPanels, ImageTypesAreChecked) {
    const Stretching stretching = withMode(0);
    AffineTestRegistrator identity;
    const cv::Mat gray(300, 300, CV_8U, cv::Scalar(0));
    const cv::Mat color(300, 300, CV_8UC3, cv::Scalar::all(0));
    expectZAssert([&] { stretching.learnColorWeight(gray, gray, gray, &identity); },
                  "colorImage.type() == CV_8UC3", "Stretching::learnColorWeight");
    expectZAssert([&] { stretching.learnColorWeight(color, gray, color, &identity); },
                  "refImage.type() == CV_8U", "Stretching::learnColorWeight");
    expectZAssert([&] { stretching.learnColorWeight(color, gray, gray, color, &identity); },
                  "criticalImage->type() == CV_8U && criticalImage->size() == refImage.size()",
                  "Stretching::learnColorWeight");
}

namespace {

// A noisy panel of random conductor rectangles, some 81 tiles, whose content
// lies off the mapper by (2, -1): every tile calibrates, and the sums over
// the tiles are ones of many different floats.
Panel noisyPanel() {
    const cv::Mat ref = randomReference(cv::Size(2304, 2304), 9000, 7);
    const cv::Point off(2, -1);
    return Panel(ref, withNoise(shifted(erodedReference(ref, cv::Size(5, 5)), off), 6.0, 8),
                 withNoise(shifted(paintColors(ref, kConBgr, kLamBgr), off), 12.0, 9));
}

void expectSameColours(const Learned& a, const Learned& b) {
    EXPECT_EQ(a.info.conductorGL, b.info.conductorGL);
    EXPECT_EQ(a.info.conRgb, b.info.conRgb);
    EXPECT_EQ(a.info.lamRgb, b.info.lamRgb);
    EXPECT_EQ(a.info.weight.r, b.info.weight.r);
    EXPECT_EQ(a.info.weight.g, b.info.weight.g);
    EXPECT_EQ(a.info.weight.b, b.info.weight.b);
    EXPECT_EQ(a.info.weight.bias, b.info.weight.bias);
    EXPECT_EQ(a.info.weight.valid, b.info.weight.valid);
    EXPECT_EQ(a.out, b.out);
}

}  // namespace

// The tiles are measured on several threads and summed in tile order: one
// and eight threads learn the same bits, with and without critical areas,
// in both modes.
TEST(StretchingColorWeightPanels, SameWeightsOnOneAndEightThreads) {
    const Panel panel = noisyPanel();
    const cv::Mat critical = randomReference(panel.ref.size(), 3000, 10);
    AffineTestRegistrator identity;
    for (int mode : {0, 1}) {
        for (const cv::Mat* c : {static_cast<const cv::Mat*>(nullptr), &critical}) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + (c ? ", critical" : ""));
            Learned l[2];
            for (int k = 0; k < 2; ++k) {
                OmpThreads t(k == 0 ? 1 : 8);
                l[k] = learn(withMode(mode), panel, identity, c);
            }
            EXPECT_EQ(l[0].info.weight.valid, 1.0f);
            EXPECT_NEAR(l[0].info.conRgb[0], 200.0, 1.0);
            expectSameColours(l[0], l[1]);
        }
    }
}
