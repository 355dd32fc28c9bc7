#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include <gtest/gtest.h>

namespace {

cv::Mat histOf(std::initializer_list<std::pair<int, float>> bins) {
    cv::Mat hist = cv::Mat::zeros(256, 1, CV_32F);
    for (const auto& b : bins) hist.at<float>(b.first) += b.second;
    return hist;
}

HistStats medianAndPeak(int median, int peak) {
    HistStats s;
    s.lamMedianGL = median;
    s.lamPeakGL = peak;
    return s;
}

class StretchingHistStats : public testing::Test {
protected:
    Stretching stretching{Stretching::Params()};
};

}  // namespace

TEST_F(StretchingHistStats, MedianTable) {
    const struct {
        const char* name;
        cv::Mat hist;
        int expected;
    } cases[] = {
        {"all zero", cv::Mat::zeros(256, 1, CV_32F), 0},
        {"two equal bins: first reaching half", histOf({{50, 10}, {100, 10}}), 50},
        {"heavier upper bin", histOf({{50, 10}, {100, 11}}), 100},
        // Bin 5 counts one tenth: 10 against 3 at bin 80.
        {"dark bins count a tenth", histOf({{5, 100}, {80, 3}}), 5},
        {"dark bins outweighed", histOf({{5, 100}, {80, 11}}), 80},
        {"all mass in 0..9", histOf({{2, 4}, {7, 4}}), 2},
    };
    for (const auto& c : cases) {
        int median = -1;
        stretching.calcHistMedian(c.hist, median);
        EXPECT_EQ(median, c.expected) << c.name;
    }
}

TEST_F(StretchingHistStats, LamRangeOfEmptyHistogram) {
    HistStats s = medianAndPeak(70, 90);
    stretching.calcLamGLRange(cv::Mat::zeros(256, 1, CV_32F), s, 0.95);
    EXPECT_EQ(s.lamHighGL, 90);
    EXPECT_EQ(s.lamLowGL, 70);
}

TEST_F(StretchingHistStats, LamRangeGrowsTowardHeavierNeighbour) {
    // Mass 20, target 19: from 100 (10) take 99 (4 > 3), then 101 (3 > 1),
    // then 102 (2 > 1): 19. The low tail (5 %) is reached at bin 99.
    HistStats s = medianAndPeak(100, 100);
    stretching.calcLamGLRange(histOf({{98, 1}, {99, 4}, {100, 10}, {101, 3}, {102, 2}}), s, 0.95);
    EXPECT_EQ(s.lamHighGL, 102);
    EXPECT_EQ(s.lamLowGL, 100);
}

TEST_F(StretchingHistStats, LamRangeTiesGrowUpward) {
    // Equal neighbours 3 and 3: the range grows up (target 12.6 reached at
    // 13); with 0.95 (17.1) it then takes 99 (3 > 1), 102 (1 = 1, up again)
    // and 98.
    HistStats s = medianAndPeak(100, 100);
    stretching.calcLamGLRange(histOf({{98, 1}, {99, 3}, {100, 10}, {101, 3}, {102, 1}}), s, 0.7);
    EXPECT_EQ(s.lamHighGL, 101);
    HistStats t = medianAndPeak(100, 100);
    stretching.calcLamGLRange(histOf({{98, 1}, {99, 3}, {100, 10}, {101, 3}, {102, 1}}), t, 0.95);
    EXPECT_EQ(t.lamHighGL, 102);
}

TEST_F(StretchingHistStats, LamLowTailReachedAtOnce) {
    // The first row of the tail window already holds 5 %: max(0, 60 - 30) + 1.
    HistStats s = medianAndPeak(60, 60);
    stretching.calcLamGLRange(histOf({{30, 6}, {60, 100}}), s, 0.5);
    EXPECT_EQ(s.lamLowGL, 31);
    // Capped at the median.
    HistStats t = medianAndPeak(0, 10);
    stretching.calcLamGLRange(histOf({{0, 6}, {10, 100}}), t, 0.5);
    EXPECT_EQ(t.lamLowGL, 0);
}

TEST_F(StretchingHistStats, LamHighLevelNeverPassesTheLastBin) {
    // Laminate mass far below a high median: empty neighbours widen the range
    // on both sides until the mass is reached, which would carry the high end
    // past 255.
    HistStats s = medianAndPeak(250, 250);
    stretching.calcLamGLRange(histOf({{100, 50}, {105, 50}}), s, 0.95);
    EXPECT_EQ(s.lamHighGL, 255);
    EXPECT_LE(s.lamLowGL, 250);
    EXPECT_GE(s.lamLowGL, 0);

    // A mass ratio above 1 can never be met: the range ends at the histogram.
    HistStats t = medianAndPeak(100, 120);
    stretching.calcLamGLRange(histOf({{100, 50}, {120, 50}}), t, 1.5);
    EXPECT_EQ(t.lamHighGL, 255);
}

TEST_F(StretchingHistStats, StatsOfSeparatedPeaks) {
    // Conductor 50 at gray 200 (level 202 after the average), laminate 50 at
    // gray 60 plus a stray 1 at 195 that the cut removes; laminate next to
    // conductor 20 at gray 60.
    cv::Mat con = histOf({{200, 50}});
    cv::Mat lam = histOf({{60, 50}, {195, 1}});
    cv::Mat low = histOf({{60, 20}, {193, 1}});
    const HistStats s = stretching.calcHistStats(con, lam, low);
    EXPECT_EQ(s.conductorGL, 202);
    EXPECT_DOUBLE_EQ(s.conMass, 50.0);
    EXPECT_EQ(s.lamMedianGL, 60);
    EXPECT_EQ(s.lamPeakGL, 60);
    EXPECT_DOUBLE_EQ(s.lamLowMass, 0.0);   // rows [30, 60)
    EXPECT_DOUBLE_EQ(s.lamPeakMass, 50.0); // rows [60, 90)
    EXPECT_EQ(s.lamLowGL, 60);
    EXPECT_EQ(s.lamHighGL, 60);
    // The cut from conductorGL - 10 = 192 is written into the arguments.
    EXPECT_EQ(lam.at<float>(195), 0.0f);
    EXPECT_EQ(low.at<float>(193), 0.0f);
    EXPECT_EQ(cv::countNonZero(lam.rowRange(192, 256)), 0);
    EXPECT_EQ(lam.at<float>(60), 50.0f);
    EXPECT_EQ(con.at<float>(200), 50.0f);
}

TEST_F(StretchingHistStats, LowShareSearchesThePeakTowardConductor) {
    // Laminate 40 at 100, 40 at 20, 10 at 150; median 100, first peak 100.
    // Only 40 of 90 lie in [70, 130): search again in [100, 202) with the
    // weight sqrt(min(j - 100, 202 - j)), which finds 150. The masses keep
    // their first values. The gray range starts at [100, 150] and widens over
    // empty bins to [21, 229] until bin 20 completes 85.5; the low tail
    // (5 %) is reached at bin 100.
    cv::Mat con = histOf({{200, 50}});
    cv::Mat lam = histOf({{100, 40}, {20, 40}, {150, 10}});
    cv::Mat low = histOf({{100, 10}});
    const HistStats s = stretching.calcHistStats(con, lam, low);
    EXPECT_EQ(s.lamMedianGL, 100);
    EXPECT_EQ(s.lamPeakGL, 150);
    EXPECT_DOUBLE_EQ(s.lamLowMass, 0.0);
    EXPECT_DOUBLE_EQ(s.lamPeakMass, 40.0);
    EXPECT_EQ(s.lamHighGL, 229);
    EXPECT_EQ(s.lamLowGL, 100);
}

TEST_F(StretchingHistStats, EmptyReweightingRangeKeepsTheMedian) {
    // Same share test failing, but nothing between 100 and the conductor: the
    // re-weighted maximum is row 0 and the peak falls back to the median.
    cv::Mat con = histOf({{200, 50}});
    cv::Mat lam = histOf({{100, 40}, {20, 40}});
    cv::Mat low = histOf({{100, 10}});
    const HistStats s = stretching.calcHistStats(con, lam, low);
    EXPECT_EQ(s.lamPeakGL, 100);
}

TEST_F(StretchingHistStats, FlattenLowLamPeakSumsThirtyBinsAbovePeak) {
    // Peak 50 from the weighted histogram; twice the mass of 50..79 (the bin
    // at 85 lies beyond); the peak level is raised to the median.
    const cv::Mat lam = histOf({{50, 10}, {51, 5}, {60, 1}, {85, 7}});
    const cv::Mat weighted = histOf({{50, 3}});
    HistStats s;
    s.lamMedianGL = 55;
    stretching.flattenLowLamPeak(lam, weighted, s);
    EXPECT_EQ(s.lamPeakGL, 55);
    EXPECT_DOUBLE_EQ(s.lamPeakMass, 32.0);
    EXPECT_EQ(lam.at<float>(50), 10.0f);  // works on a copy
}
