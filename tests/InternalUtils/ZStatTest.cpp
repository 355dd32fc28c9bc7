/*
 * Checks histogram accumulation and percentiles for 8-bit, 16-bit and float images. Small images
 * pin exact bins, the clamping of the share and the treatment of values outside the histogram.
 * Larger ones are compared with bruteForcePercentile, which visits each element, across shapes
 * that may be traversed differently. Failed preconditions go through expectZAssert with the exact
 * condition text and function name.
 */
#include "InternalUtils/ZStat.h"

#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// Direct count of every element: first j with (#values < j + 1) / n >= p.
float bruteForcePercentile(const cv::Mat& image, double p, int histSize) {
    // A NaN share fails the comparison and becomes 0, the same as a negative one.
    p = p > 0.0 ? std::min(1.0, p) : 0.0;
    std::vector<double> bins(histSize, 0.0);
    cv::Mat f;
    image.convertTo(f, CV_64F);
    for (int r = 0; r < f.rows; ++r) {
        for (int c = 0; c < f.cols; ++c) {
            const double v = f.at<double>(r, c);
            // The range test comes before the cast: NaN fails it, and a huge value never reaches a
            // conversion to int that it would not fit.
            if (v >= 0 && v < histSize) bins[static_cast<int>(std::floor(v))] += 1.0;
        }
    }
    double cum = 0.0;
    // The share is taken of all elements, including those outside the histogram, so the running
    // share can end below 1.
    const double n = static_cast<double>(image.total());
    for (int j = 0; j < histSize; ++j) {
        cum += bins[j];
        if (cum / n >= p) return static_cast<float>(j);
    }
    // Reached when too few values were counted to meet the share; the last bin then stands for the
    // answer.
    return static_cast<float>(histSize - 1);
}

cv::Mat randomFloats(int rows, int cols, float high, unsigned seed) {
    cv::Mat m(rows, cols, CV_32F);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(0.0f, high);
    for (auto it = m.begin<float>(); it != m.end<float>(); ++it) *it = dist(gen);
    return m;
}


}  // namespace

TEST(ZStatAccHist, CountsInRangeValuesAndAccumulates) {
    cv::Mat hist = cv::Mat::zeros(10, 1, CV_32F);
    // With ten bins, 10 and 255 fall outside and four bytes count. Two of the words and three of
    // the floats below count too, which gives the total of 9.
    const uint8_t bytes[] = {0, 3, 3, 9, 10, 255};
    ZStat::accHist(hist, bytes, 6);
    const uint16_t words[] = {3, 9, 65535};
    ZStat::accHist(hist, words, 3);
    const float floats[] = {3.7f, 0.2f, 9.999f, 10.0f, -3.5f, 1e30f, -1e30f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    ZStat::accHist(hist, floats, 9);
    EXPECT_EQ(hist.at<float>(0), 2.0f);  // 0 and 0.2
    EXPECT_EQ(hist.at<float>(3), 4.0f);  // 3, 3, 3 and 3.7
    EXPECT_EQ(hist.at<float>(9), 3.0f);  // 9, 9, 9.999
    EXPECT_EQ(cv::sum(hist)[0], 9.0);
}

TEST(ZStatAccHist, RejectsWrongHistogramEvenForZeroCount) {
    // The count is 0, so no value is added; the histogram check must come before any early exit.
    // First the column count is wrong, then the type.
    const uint8_t v = 0;
    expectZAssert([&] { ZStat::accHist(cv::Mat::zeros(256, 2, CV_32F), &v, 0); },
                    "hist.type() == CV_32F && hist.cols == 1", "ZStat::accHist");
    expectZAssert([&] { ZStat::accHist(cv::Mat::zeros(256, 1, CV_64F), &v, 0); },
                    "hist.type() == CV_32F && hist.cols == 1", "ZStat::accHist");
}

TEST(ZStatPercentile, ClampsShare) {
    const cv::Mat image = (cv::Mat_<uint8_t>(1, 4) << 5, 6, 7, 8);
    EXPECT_EQ(ZStat::percentile(image, 0.0, 100), 0.0f);
    EXPECT_EQ(ZStat::percentile(image, -2.0, 100), 0.0f);
    EXPECT_EQ(ZStat::percentile(image, std::nan(""), 100), 0.0f);
    EXPECT_EQ(ZStat::percentile(image, 1.0, 100), 8.0f);
    EXPECT_EQ(ZStat::percentile(image, 7.0, 100), 8.0f);
    // Two of the four values lie in bins up to 6, which meets 0.5 exactly. A share of 0.51 needs a
    // third value and moves on to 7.
    EXPECT_EQ(ZStat::percentile(image, 0.5, 100), 6.0f);
    EXPECT_EQ(ZStat::percentile(image, 0.51, 100), 7.0f);
}

TEST(ZStatPercentile, AllValuesOutOfRangeGiveLastBin) {
    // 500 lies beyond all 100 bins, so nothing is counted and even a share of 0.01 is not met.
    const cv::Mat image(3, 3, CV_16U, cv::Scalar(500));
    EXPECT_EQ(ZStat::percentile(image, 0.01, 100), 99.0f);
    EXPECT_EQ(ZStat::percentile(image, 1.0, 100), 99.0f);
}

TEST(ZStatPercentile, FloatBinEdges) {
    // Values are cut down to whole bins: 3.7 belongs to bin 3, and 9999.5 still belongs to the
    // last bin, 9999.
    EXPECT_EQ(ZStat::percentile((cv::Mat_<float>(1, 1) << 3.7f), 1.0, 10000), 3.0f);
    EXPECT_EQ(ZStat::percentile((cv::Mat_<float>(1, 1) << 9999.5f), 1.0, 10000), 9999.0f);
    // 10000.0 is not counted, so half the elements never reach the share 1.
    EXPECT_EQ(ZStat::percentile((cv::Mat_<float>(1, 2) << 2.0f, 10000.0f), 0.5, 10000), 2.0f);
    EXPECT_EQ(ZStat::percentile((cv::Mat_<float>(1, 2) << 2.0f, 10000.0f), 0.6, 10000), 9999.0f);
}

TEST(ZStatPercentile, ViewShapesMatchDirectCount) {
    // Values reach up to 12000 but the histogram ends at 10000, so about five sixths are counted:
    // the share 0.83 falls close to that edge, and 0.999 and 1.0 give the last bin.
    const cv::Mat column = randomFloats(70000, 1, 12000.0f, 1);
    const cv::Mat row = column.reshape(1, 1);
    const cv::Mat square = randomFloats(300, 300, 12000.0f, 2);
    // 65536 is 256 * 256 and splits into rows of 256 without a rest, while 70000 leaves 112 values
    // over.
    const cv::Mat exact = randomFloats(65536, 1, 12000.0f, 3);
    const cv::Mat big = randomFloats(400, 400, 12000.0f, 4);
    // A 200-column view of a 400-column image, so its rows are not adjacent in memory.
    const cv::Mat roi = big(cv::Rect(7, 3, 200, 390));
    // The tail past the 256-column view of a short column holds the extremes.
    cv::Mat tail = randomFloats(70000, 1, 100.0f, 5);
    // 69888 is 273 * 256, so these 112 rows are exactly the rest after whole rows of 256.
    tail.rowRange(69888, 70000).setTo(9000.0f);
    cv::Mat bytes(1, 70001, CV_8U);
    // The upper bound is exclusive. With 200 bins for these bytes, the values 200 to 255 are not
    // counted.
    cv::randu(bytes, 0, 256);
    cv::Mat words(70001, 1, CV_16U);
    cv::randu(words, 0, 20000);
    const struct {
        const char* name;
        cv::Mat image;
        int histSize;
    } cases[] = {
        {"70000x1", column, 10000}, {"1x70000", row, 10000},    {"300x300", square, 10000},
        {"65536x1", exact, 10000},  {"roi", roi, 10000},         {"tail", tail, 10000},
        {"8U", bytes, 200},         {"16U", words, 10000},
    };
    for (const auto& c : cases) {
        for (const double p : {0.001, 0.1, 0.5, 0.83, 0.999, 1.0}) {
            EXPECT_EQ(ZStat::percentile(c.image, p, c.histSize), bruteForcePercentile(c.image, p, c.histSize))
                << c.name << " p=" << p;
        }
    }
    // The values below 100 make up 69888 / 70000, about 0.9984, so a share of 0.999 is met only if
    // the tail is counted.
    EXPECT_EQ(ZStat::percentile(tail, 0.999, 10000), 9000.0f);
}

TEST(ZStatPercentile, NaNAndHugeValuesAreNotCounted) {
    // A column long enough for the 256-column view: its 112 trailing values
    // go through accHist, which must compare before converting to int.
    cv::Mat column(70000, 1, CV_32F, cv::Scalar(5.0f));
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3e9f};
    // Cycles through the six odd values over the last 112 elements; the other 69888 stay at 5.
    for (int i = 0; i < 112; ++i) column.at<float>(69888 + i) = odd[i % 6];
    EXPECT_EQ(ZStat::percentile(column, 0.5, 10000), 5.0f);
    // The share equals the counted part exactly, so it is just met in bin 5.
    EXPECT_EQ(ZStat::percentile(column, 69888.0 / 70000.0, 10000), 5.0f);
    EXPECT_EQ(ZStat::percentile(column, 1.0, 10000), 9999.0f);  // the odd values never count
    // Bins 0 to 4 are empty, and a share above 0, however small, must pass over them; a share of
    // exactly 0 would give bin 0.
    EXPECT_EQ(ZStat::percentile(column, 1e-9, 10000), 5.0f);
}

TEST(ZStatPercentile, Preconditions) {
    // An empty Mat has type CV_8U and would pass the type check, so emptiness has its own
    // condition.
    expectZAssert([] { ZStat::percentile(cv::Mat(), 0.5, 10); }, "image.empty() == false",
                    "ZStat::percentile");
    expectZAssert([] { ZStat::percentile(cv::Mat(2, 2, CV_64F), 0.5, 10); },
                    "image.type() == CV_8U || image.type() == CV_16U || image.type() == CV_32F",
                    "ZStat::percentile");
    expectZAssert([] { ZStat::percentile(cv::Mat(2, 2, CV_8UC3), 0.5, 10); },
                    "image.type() == CV_8U || image.type() == CV_16U || image.type() == CV_32F",
                    "ZStat::percentile");
}
