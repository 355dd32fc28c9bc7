#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace stretching_test;

namespace {

double rowsMass(const cv::Mat& hist, int begin, int end) { return cv::sum(hist.rowRange(begin, end))[0]; }

double meanLevel(const cv::Mat& hist) {
    double sum = 0.0, weighted = 0.0;
    for (int i = 0; i < hist.rows; ++i) {
        sum += hist.at<float>(i);
        weighted += i * hist.at<float>(i);
    }
    return weighted / sum;
}

class StretchingPanelStats : public testing::Test {
protected:
    PanelStats run(const cv::Mat& online, const cv::Mat& ref, RegistratorBase& mapper) {
        testing::internal::CaptureStdout();
        PanelStats stats = stretching.calcPanelStats(online, ref, &mapper);
        testing::internal::GetCapturedStdout();
        return stats;
    }

    Stretching stretching{Stretching::Params()};
};

}  // namespace

TEST_F(StretchingPanelStats, TwoLevelPanelAgainstWholeImageMasks) {
    // Conductor core (the reference eroded by the 5 x 5 ellipse) at 200,
    // everything else at 60: every tile calibrates to (0, 0), so the tile
    // masks are the whole-image masks.
    const cv::Mat ref = squaresReference(cv::Size(768, 768), 64, 96);
    const cv::Mat core = erodedReference(ref, cv::Size(5, 5));
    cv::Mat online(ref.size(), CV_8U, cv::Scalar(60));
    online.setTo(200, core);
    cv::Mat grown;
    cv::dilate(ref, grown, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    const double con_count = cv::countNonZero(core);
    const double lam_count = cv::countNonZero(grown == 0);
    ASSERT_EQ(con_count, 64 * 60 * 60);
    ASSERT_EQ(lam_count, 768 * 768 - 64 * (66 * 66 - 4));
    const double con_pct = 100.0 * con_count / (con_count + lam_count);
    const double lam_pct = 100.0 * lam_count / (con_count + lam_count);

    AffineTestRegistrator mapper;
    const PanelStats stats = run(online, ref, mapper);

    ASSERT_EQ(stats.conHist.size(), cv::Size(1, 256));
    ASSERT_EQ(stats.lamHist.size(), cv::Size(1, 256));
    EXPECT_NEAR(stats.conHist.at<float>(200), con_pct, 1e-3);
    EXPECT_NEAR(rowsMass(stats.conHist, 0, 256), con_pct, 1e-3);
    // The 9-bin average spreads the laminate evenly over 56..64.
    for (int i = 56; i <= 64; ++i) EXPECT_NEAR(stats.lamHist.at<float>(i), lam_pct / 9, 1e-3) << i;
    EXPECT_NEAR(rowsMass(stats.lamHist, 0, 256), lam_pct, 1e-3);

    const HistStats& s = stats.histStats;
    EXPECT_EQ(s.conductorGL, 202);
    EXPECT_NEAR(s.conMass, con_pct, 1e-3);
    EXPECT_EQ(s.lamMedianGL, 60);
    EXPECT_EQ(s.lamPeakGL, 64);  // sqrt(gray) favours the top of the flat band
    EXPECT_NEAR(s.lamLowMass, lam_pct * 6 / 9, 1e-3);   // rows [30, 62)
    EXPECT_NEAR(s.lamPeakMass, lam_pct * 3 / 9, 1e-3);  // rows [62, 94)
    EXPECT_EQ(s.lamHighGL, 64);
    // The range grows down to 56; the 5 % tail is reached with bin 56 (lam_pct / 9 > 5).
    ASSERT_GT(lam_pct / 9, 5.0);
    EXPECT_EQ(s.lamLowGL, 57);
}

TEST_F(StretchingPanelStats, NoisyPanelThroughTranslatingMapper) {
    // ref = online + (7, -4); conductor 200, laminate 60, gaussian noise.
    const cv::Mat ref = squaresReference(cv::Size(800, 800), 64, 96);
    cv::Mat levels(ref.size(), CV_8U, cv::Scalar(60));
    levels.setTo(200, ref);
    const cv::Mat clean = shifted(levels, cv::Point(-7, 4));
    cv::Mat noise(ref.size(), CV_16S);
    cv::RNG rng(42);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat online;
    cv::Mat wide;
    clean.convertTo(wide, CV_16S);
    wide += noise;
    wide.convertTo(online, CV_8U);

    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(7, -4));
    const PanelStats stats = run(online, ref, mapper);
    const HistStats& s = stats.histStats;

    // The conductor histogram is the conductor's noise around 200; its level
    // sits on the upper flank, where 96 % of it lies below.
    EXPECT_NEAR(meanLevel(stats.conHist), 200.0, 0.5);
    EXPECT_GE(s.conductorGL, 200);
    EXPECT_LE(s.conductorGL, 212);
    EXPECT_GE(rowsMass(stats.conHist, 0, s.conductorGL + 1) / rowsMass(stats.conHist, 0, 256), 0.95);
    // The returned laminate histogram is cut from conductorGL - 10 upward.
    EXPECT_EQ(cv::countNonZero(stats.lamHist.rowRange(s.conductorGL - 10, 256)), 0);
    EXPECT_NEAR(meanLevel(stats.lamHist), 60.0, 0.5);
    const double total = rowsMass(stats.conHist, 0, 256) + rowsMass(stats.lamHist, 0, 256);
    EXPECT_LE(total, 100.0 + 1e-3);
    EXPECT_GE(total, 98.0);

    EXPECT_NEAR(s.lamMedianGL, 60, 2);
    EXPECT_NEAR(s.lamPeakGL, 62, 4);
    EXPECT_LE(s.lamLowGL, s.lamMedianGL);
    EXPECT_LE(s.lamMedianGL, s.lamPeakGL);
    EXPECT_LE(s.lamPeakGL, s.lamHighGL);
    EXPECT_LE(s.lamHighGL, 255);
    EXPECT_GT(s.conMass, 0.9 * rowsMass(stats.conHist, 0, 256));
}

// 81 tiles of conductor at 200 and laminate at 60 with noise, the content
// off the mapper by (-3, 2) so that every tile calibrates: the tiles are
// measured on several threads and summed in tile order, so one and eight
// threads give the same bits.
TEST_F(StretchingPanelStats, SameStatsOnOneAndEightThreads) {
    const cv::Mat ref = randomReference(cv::Size(2304, 2304), 9000, 3);
    cv::Mat levels(ref.size(), CV_8U, cv::Scalar(60));
    levels.setTo(200, ref);
    const cv::Mat online = withNoise(shifted(levels, cv::Point(-3, 2)), 8.0, 4);
    AffineTestRegistrator mapper;
    PanelStats stats[2];
    for (int k = 0; k < 2; ++k) {
        OmpThreads t(k == 0 ? 1 : 8);
        stats[k] = run(online, ref, mapper);
    }
    EXPECT_NEAR(meanLevel(stats[0].conHist), 200.0, 1.0);
    EXPECT_EQ(cv::countNonZero(stats[0].conHist != stats[1].conHist), 0);
    EXPECT_EQ(cv::countNonZero(stats[0].lamHist != stats[1].lamHist), 0);
    const HistStats& a = stats[0].histStats;
    const HistStats& b = stats[1].histStats;
    EXPECT_EQ(a.conductorGL, b.conductorGL);
    EXPECT_EQ(a.conMass, b.conMass);
    EXPECT_EQ(a.lamMedianGL, b.lamMedianGL);
    EXPECT_EQ(a.lamLowMass, b.lamLowMass);
    EXPECT_EQ(a.lamLowGL, b.lamLowGL);
    EXPECT_EQ(a.lamPeakGL, b.lamPeakGL);
    EXPECT_EQ(a.lamPeakMass, b.lamPeakMass);
    EXPECT_EQ(a.lamHighGL, b.lamHighGL);
}

namespace {

// Identity, but without a local transform at one reference point.
class HoleMapper : public AffineTestRegistrator {
public:
    explicit HoleMapper(cv::Point2f hole) : hole(hole) {}
    using AffineTestRegistrator::mapRefToOnline;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override {
        const cv::Mat m = AffineTestRegistrator::mapRefToOnline(refPt, onlinePt);
        return refPt == hole ? cv::Mat() : m;
    }

private:
    cv::Point2f hole;
};

}  // namespace

// A tile failing on a worker thread reaches the caller as the same
// assertion, not as the end of the process.
TEST_F(StretchingPanelStats, TileFailureOnAThreadReachesTheCaller) {
    const cv::Mat ref = squaresReference(cv::Size(2304, 2304), 64, 96);
    cv::Mat online(ref.size(), CV_8U, cv::Scalar(60));
    online.setTo(200, ref);
    HoleMapper mapper(cv::Point2f(5 * 256 + 128, 6 * 256 + 128));  // centre of tile (5, 6)
    OmpThreads t(8);
    testing::internal::CaptureStdout();
    expectZAssert([&] { stretching.calcPanelStats(online, ref, &mapper); },
                  "m.rows == 2 && m.cols == 3 && m.type() == CV_64F", "Stretching::getWindowInfo");
    testing::internal::GetCapturedStdout();
}

TEST_F(StretchingPanelStats, PanelWithoutCountedPixelsIsRejected) {
    // A 3 x 3 overlap trims to an empty panel: no tile, no mass to scale by.
    const cv::Mat tiny(3, 3, CV_8U, cv::Scalar(100));
    AffineTestRegistrator mapper;
    testing::internal::CaptureStdout();
    expectZAssert([&] { stretching.calcPanelStats(tiny, tiny, &mapper); }, "panel_mass > 0.0",
                  "Stretching::calcPanelStats");
    testing::internal::GetCapturedStdout();

    // A panel outside the online image.
    const cv::Mat online(300, 300, CV_8U, cv::Scalar(100));
    AffineTestRegistrator far = AffineTestRegistrator::translation(cv::Point2f(5000, 5000));
    testing::internal::CaptureStdout();
    expectZAssert([&] { stretching.calcPanelStats(online, online, &far); }, "panel_mass > 0.0",
                  "Stretching::calcPanelStats");
    testing::internal::GetCapturedStdout();
}

TEST_F(StretchingPanelStats, ReferenceMustBeEightBit) {
    const cv::Mat online(300, 300, CV_8U, cv::Scalar(100));
    const cv::Mat ref(300, 300, CV_16U, cv::Scalar(0));
    AffineTestRegistrator mapper;
    expectZAssert([&] { stretching.calcPanelStats(online, ref, &mapper); }, "refImage.type() == CV_8U",
                  "Stretching::calcPanelStats");
}
