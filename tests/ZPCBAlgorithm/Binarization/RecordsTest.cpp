// The parameter block and its byte layout, the constructor's messages, the
// records, the histogram percentile and scans, and the window data.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"
#include "ZPCBAlgorithm/Binarization/HistScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using namespace binarization_test;

namespace {

// Copies through memcpy rather than a cast pointer, so neither alignment nor aliasing matters.
// Nothing checks the bounds: offset + sizeof(T) must stay within the buffer, as 76 + 4 = 80 does
// for the last field.
template <class T>
T readAt(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// Builds a 256 x 1 float column. Levels past the end of counts stay zero, but counts must not hold
// more than 256 entries, because the loop writes one bin for each.
cv::Mat histOf(const std::vector<float>& counts) {
    cv::Mat hist = cv::Mat::zeros(256, 1, CV_32F);
    for (size_t i = 0; i < counts.size(); ++i) hist.at<float>(static_cast<int>(i)) = counts[i];
    return hist;
}

// The text printed while a Binarization is constructed, or an empty string if it prints nothing.
// The object is built between the two capture calls so that its output is caught and does not
// reach the test log.
std::string constructionOutput(const Binarization::Params& params) {
    testing::internal::CaptureStdout();
    const Binarization binarization(params);
    (void)binarization;
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(BinarizationParams, DefaultsAndRawLayout) {
    const Binarization::Params p;
    unsigned char bytes[sizeof(Binarization::Params)];
    std::memcpy(bytes, &p, sizeof(bytes));
    // Eight doubles and four 32-bit integers give 8 x 8 + 4 x 4 = 80, which leaves no room for
    // padding. ASSERT ends the test here on another size, before the fixed offsets below could
    // read past the buffer.
    ASSERT_EQ(sizeof(bytes), 80u);
    // Little-endian fields at fixed offsets, nothing in between.
    EXPECT_EQ(readAt<double>(bytes, 0), 20.0);
    EXPECT_EQ(readAt<double>(bytes, 8), 15.0);
    EXPECT_EQ(readAt<double>(bytes, 16), 80.0);
    EXPECT_EQ(readAt<double>(bytes, 24), 120.0);
    EXPECT_EQ(readAt<double>(bytes, 32), 25.0);
    EXPECT_EQ(readAt<double>(bytes, 40), 90.0);
    EXPECT_EQ(readAt<double>(bytes, 48), 150.0);
    EXPECT_EQ(readAt<double>(bytes, 56), 50.0);
    EXPECT_EQ(readAt<int32_t>(bytes, 64), 256);
    EXPECT_EQ(readAt<int32_t>(bytes, 68), 16);
    // Width and height of the erosion size are both 5 here, so these two lines cannot tell their
    // order; the round trip with 3 x 7 does.
    EXPECT_EQ(readAt<int32_t>(bytes, 72), 5);
    EXPECT_EQ(readAt<int32_t>(bytes, 76), 5);
    EXPECT_EQ(bytes[64], 0x00);
    EXPECT_EQ(bytes[65], 0x01);  // 256, low byte first
}

// Writes a block out as bytes and reads it into a second one. The values 1.5 and -7.25 are exact
// in binary, so plain equality holds.
TEST(BinarizationParams, RawBytesRoundTrip) {
    Binarization::Params p;
    p.lowThreshOffset = 1.5;
    p.lamTailCount = -7.25;
    p.windowSize = 128;
    p.padding = 9;
    p.erosionSize = cv::Size(3, 7);
    unsigned char bytes[80];
    std::memcpy(bytes, &p, 80);
    Binarization::Params q;
    std::memcpy(&q, bytes, 80);
    EXPECT_EQ(q.lowThreshOffset, 1.5);
    EXPECT_EQ(q.lamTailCount, -7.25);
    EXPECT_EQ(q.windowSize, 128);
    EXPECT_EQ(q.padding, 9);
    EXPECT_EQ(q.erosionSize, cv::Size(3, 7));
    // The height is the last field: 7 at offset 76 puts the width 3 before it.
    EXPECT_EQ(readAt<int32_t>(bytes, 76), 7);
}

// The two order checks are independent, and equality is on the whole output, so wording, line ends
// and the sequence of messages all count. The default levels 80, 90 and 150 are in order and print
// nothing.
TEST(BinarizationParams, ConstructorReportsLevelsOutOfOrder) {
    EXPECT_EQ(constructionOutput(Binarization::Params()), "");

    Binarization::Params high;
    high.laminateHighGrayLevel = 160;  // above conductorGrayLevel 150
    EXPECT_EQ(constructionOutput(high),
              "error: params.conductorGrayLevel < params.laminateHighGrayLevel in Binarization\n");

    Binarization::Params low;
    low.laminateLowGrayLevel = 95;  // above laminateHighGrayLevel 90
    EXPECT_EQ(constructionOutput(low),
              "error: params.laminateHighGrayLevel < params.laminateLowGrayLevel in Binarization\n");

    Binarization::Params both;
    both.laminateLowGrayLevel = 200;
    // 150 < 160 and 160 < 200 break both rules at once; the conductor message comes first.
    both.laminateHighGrayLevel = 160;
    EXPECT_EQ(constructionOutput(both),
              "error: params.conductorGrayLevel < params.laminateHighGrayLevel in Binarization\n"
              "error: params.laminateHighGrayLevel < params.laminateLowGrayLevel in Binarization\n");
}

TEST(BinarizationParams, OutOfOrderLevelsAreUsedAsGiven) {
    // laminateHighGrayLevel 160 above conductorGrayLevel 150: the percentile
    // cap is 180, so a window whose laminate reaches p only at 170 keeps it
    // as lamUpperGL (the default 90 would cap it at 110).
    Binarization::Params p;
    p.laminateHighGrayLevel = 160;
    // These levels make the constructor print its order message, which is captured here to keep it
    // out of the test output.
    testing::internal::CaptureStdout();
    const BinarizationProbe probe(p);
    testing::internal::GetCapturedStdout();
    SyntheticWindow w = laminateBand(100, 200, {}, 170);
    w.gray.rowRange(100, 201).setTo(170);
    cv::Mat threshMat;
    EXPECT_EQ(windowThreshold(probe, w, threshMat).lamUpperGL, 170);
}

TEST(BinarizationRecords, Defaults) {
    const LamInfo lam;
    EXPECT_EQ(lam.lowThresh, 0.0);
    EXPECT_EQ(lam.lamUpperGL, 0);

    const BinarizationResult result;
    EXPECT_TRUE(result.binaryMat.empty());
    EXPECT_TRUE(result.bluredThreshMat.empty());

    const Binarization::WinInfo info;
    for (const cv::Rect& r : {info.winRect, info.innerRect, info.innerLocalRect, info.matchedRect,
                              info.matchedInnerRect, info.matchedInnerLocalRect, info.refWinRect,
                              info.refInnerLocalRect}) {
        EXPECT_EQ(r, cv::Rect());
    }
}

// cv::Mat is a counted reference to its pixels, so copying a result copies headers only, and a
// write through one copy would show in the other.
TEST(BinarizationRecords, ResultCopiesShareAndMovesRelease) {
    BinarizationResult a;
    a.binaryMat = cv::Mat(4, 4, CV_8U, cv::Scalar(255));
    a.bluredThreshMat = cv::Mat(4, 4, CV_8U, cv::Scalar(60));
    const BinarizationResult copy = a;
    EXPECT_EQ(copy.binaryMat.data, a.binaryMat.data);
    EXPECT_EQ(copy.bluredThreshMat.data, a.bluredThreshMat.data);

    BinarizationResult kept;
    kept = std::move(a);
    EXPECT_EQ(kept.binaryMat.data, copy.binaryMat.data);
    EXPECT_TRUE(a.binaryMat.empty());  // NOLINT: moved-from state is defined for cv::Mat
    // Assigning an empty result drops this reference to the pixels. The copy is then the last
    // owner, which is why its data can still be read below.
    kept = BinarizationResult();
    EXPECT_TRUE(kept.binaryMat.empty());
    EXPECT_TRUE(kept.bluredThreshMat.empty());
    EXPECT_EQ(copy.binaryMat.at<uchar>(0, 0), 255);  // the copy still holds the data
}

TEST(HistPercentile, CumulativeShareOfSuppliedPixelCount) {
    const BinarizationProbe probe{Binarization::Params()};
    // 10 pixels at 3, 30 at 7, 60 at 200: 100 pixels.
    std::vector<float> counts(256, 0.0f);
    counts[3] = 10;
    counts[7] = 30;
    counts[200] = 60;
    const cv::Mat hist = histOf(counts);
    const cv::Size hundred(10, 10);
    struct Row {
        double p;
        float expected;
    };
    // A level is returned once the running count reaches the share: 0.1 needs 10 pixels and level
    // 3 has them, while a hair more needs level 7. Zero, negative and NaN shares give level 0, and
    // 7.0 acts like 1.0.
    const Row rows[] = {{0.0, 0.0f},  {-1.0, 0.0f}, {std::numeric_limits<double>::quiet_NaN(), 0.0f},
                        {0.05, 3.0f}, {0.1, 3.0f},  {0.1000001, 7.0f},
                        {0.4, 7.0f},  {0.41, 200.0f}, {1.0, 200.0f},
                        {7.0, 200.0f}};
    for (const Row& r : rows) EXPECT_EQ(probe.calcHistPercentile(hist, hundred, r.p, 256), r.expected) << r.p;

    // The share is of the given size, not of the histogram's mass: with 200
    // pixels the counts reach only one half.
    EXPECT_EQ(probe.calcHistPercentile(hist, cv::Size(20, 10), 0.5, 256), 200.0f);
    // 0.51 of 200 asks for 102 pixels but the histogram holds 100, so the scan runs out and gives
    // the last level, histSize - 1. The call below ends likewise at 99, with 40 of 90 pixels
    // found.
    EXPECT_EQ(probe.calcHistPercentile(hist, cv::Size(20, 10), 0.51, 256), 255.0f);
    // Only the first histSize bins count.
    EXPECT_EQ(probe.calcHistPercentile(hist, hundred, 0.9, 100), 99.0f);
}

// Ranges are half-open and are clipped to the 256 bins first. A range with nothing left after that
// gives -1, which callers must not use as a level.
TEST(HistScan, FirstExtremesClippedBinsAndLevels) {
    using namespace zcv::binarization;
    std::vector<float> counts(256, 0.0f);
    counts[10] = 5;
    counts[12] = 5;
    counts[20] = 2;
    counts[255] = 9;
    const cv::Mat hist = histOf(counts);

    EXPECT_EQ(firstMaxLoc(hist, 0, 256), 255);
    EXPECT_EQ(firstMaxLoc(hist, 0, 255), 10);  // ties keep the lowest level
    // Covers levels 11 to 19; the end, 20, is left out.
    EXPECT_EQ(firstMaxLoc(hist, 11, 20), 12);
    EXPECT_EQ(firstMaxLoc(hist, 250, 400), 255);  // clipped to 255
    EXPECT_EQ(firstMaxLoc(hist, -30, 5), 0);      // clipped to 0, all equal
    EXPECT_EQ(firstMaxLoc(hist, 256, 270), -1);
    EXPECT_EQ(firstMaxLoc(hist, 7, 7), -1);
    EXPECT_EQ(firstMaxLoc(hist, -9, -1), -1);
    // Levels 10 to 12 hold 5, 0 and 5, so the minimum is the gap at 11.
    EXPECT_EQ(firstMinLoc(hist, 10, 13), 11);
    EXPECT_EQ(firstMinLoc(hist, 10, 11), 10);
    EXPECT_EQ(firstMinLoc(hist, 300, 310), -1);

    EXPECT_EQ(histBin(hist, 255), 9.0f);
    EXPECT_EQ(histBin(hist, 256), 0.0f);
    EXPECT_EQ(histBin(hist, -1), 0.0f);
    EXPECT_EQ(histBin(hist, 12), 5.0f);

    // Fractions are cut towards zero, not rounded down. NaN becomes 0 and large magnitudes are
    // limited to 2^20 either way, since converting a double that does not fit an int is undefined
    // in C++.
    EXPECT_EQ(truncLevel(25.9), 25);
    EXPECT_EQ(truncLevel(-2.7), -2);
    EXPECT_EQ(truncLevel(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncLevel(1e300), 1 << 20);
    EXPECT_EQ(truncLevel(-std::numeric_limits<double>::infinity()), -(1 << 20));
}

TEST(WindowData, MasksAndHistograms) {
    const BinarizationProbe probe{Binarization::Params()};
    cv::Mat ref = cv::Mat::zeros(40, 40, CV_8U);
    ref(cv::Rect(10, 10, 20, 20)).setTo(255);
    cv::Mat gray(40, 40, CV_8U, cv::Scalar(30));
    gray.setTo(200, ref);
    // Differs from the matched window in size and gray value, so the checks below show which image
    // each field and histogram comes from.
    const cv::Mat win(50, 50, CV_8U, cv::Scalar(1));
    const Binarization::WinData d = probe.getWindowData(win, gray, ref);
    // Equal data pointers mean the window data refers to the caller's pixels instead of copying
    // them.
    EXPECT_EQ(d.win.data, win.data);
    EXPECT_EQ(d.matchedWin.data, gray.data);
    EXPECT_EQ(d.refWin.data, ref.data);
    // The 3 x 3 ellipse is a cross; the 5 x 5 one reaches two pixels along
    // the axes and one diagonally.
    EXPECT_EQ(cv::countNonZero(d.refDilated3), 22 * 22 - 4);
    EXPECT_EQ(cv::countNonZero(d.refEroded3), 18 * 18);
    // The default 5 x 5 erosion size takes two pixels off each side of the 20-pixel square.
    EXPECT_EQ(cv::countNonZero(d.refEroded), 16 * 16);
    // Only the top and bottom rows stay 20 wide, the other 22 are 24 wide: 22 x 24 + 2 x 20 = 568.
    EXPECT_EQ(cv::countNonZero(d.refDilated5), 24 * 24 - 8);
    // Histograms: all 1600 pixels; laminate outside the dilated conductor.
    EXPECT_EQ(d.hist.at<float>(30), 1600 - 400);
    EXPECT_EQ(d.hist.at<float>(200), 400);
    // Dilating the conductor also removes the laminate pixels that touch it: 1600 - 480 = 1120
    // remain.
    EXPECT_EQ(d.lamHist.at<float>(30), 1600 - (22 * 22 - 4));
    EXPECT_EQ(d.lamHist.at<float>(200), 0);
    // The 1200 pixels at level 30 spread over three levels, 400 each at 29, 30 and 31.
    EXPECT_NEAR(d.histBlur.at<float>(29), 400, 1e-3);
    EXPECT_NEAR(d.histBlur.at<float>(31), 400, 1e-3);
    EXPECT_NEAR(d.histBlur.at<float>(32), 0, 1e-3);
    EXPECT_NEAR(d.lamHistBlur.at<float>(30), (1600 - 480) / 3.0, 1e-3);

    // The 3-level average replicates the end bins.
    cv::Mat black = cv::Mat::zeros(40, 40, CV_8U);
    const Binarization::WinData e = probe.getWindowData(black, black, cv::Mat::zeros(40, 40, CV_8U));
    // Bin 0 is averaged with a copy of itself and the empty bin 1: (1600 + 1600 + 0) / 3. Bin 1
    // sees the full bin only once.
    EXPECT_NEAR(e.histBlur.at<float>(0), 1600 * 2 / 3.0, 1e-2);
    EXPECT_NEAR(e.histBlur.at<float>(1), 1600 / 3.0, 1e-2);
    EXPECT_EQ(e.lamHist.at<float>(0), 1600);  // no conductor: every pixel is laminate
}
