// The driver: the window grid, skipped windows, the smoothing, the
// comparison, and a whole synthetic panel end to end.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <stdexcept>
#include <string>

using namespace binarization_test;

namespace {

BinarizationResult quietBinarize(const Binarization& b, const cv::Mat& gray, const cv::Mat& ref,
                                 RegistratorBase* mapper) {
    testing::internal::CaptureStdout();
    BinarizationResult result = b.binarize(gray, ref, mapper);
    testing::internal::GetCapturedStdout();
    return result;
}

// 8-pixel checkerboard of conductor: unique alignment within the search.
cv::Mat checkerboard(cv::Size size) {
    cv::Mat ref(size, CV_8U);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) ref.at<uchar>(y, x) = ((x / 8 + y / 8) % 2) ? 255 : 0;
    return ref;
}

cv::Mat frameMask(cv::Size size, int padding) {
    cv::Mat frame(size, CV_8U, cv::Scalar(255));
    frame(cv::Rect(padding, padding, size.width - 2 * padding, size.height - 2 * padding)).setTo(0);
    return frame;
}

struct TilingCase {
    std::string name;
    cv::Size online;
    cv::Size ref;
    cv::Point2f onlineToRef;
    std::vector<int> xs;  // window columns, left to right
    std::vector<int> ys;  // window rows, top to bottom
};

class Tiling : public testing::TestWithParam<TilingCase> {};

}  // namespace

// Windows (288 x 288, step 256) run row by row from the grid position at or
// before the panel's corner to 20 pixels past its far edges, or the image edge.
TEST_P(Tiling, WindowGridCoversPanelAndMargin) {
    const TilingCase& c = GetParam();
    const cv::Mat gray(c.online, CV_8U, cv::Scalar(50));
    const cv::Mat ref(c.ref, CV_8U, cv::Scalar(0));
    RecordingRegistrator mapper(AffineTestRegistrator::translation(c.onlineToRef));
    // The recorder keeps state, so it is asked from one thread; there the
    // windows are placed in grid order.
    {
        OmpThreads one(1);
        quietBinarize(Binarization(Binarization::Params()), gray, ref, &mapper);
    }

    // The panel overlap maps the four image corners first; then one query
    // per window at its top-left corner.
    std::vector<cv::Point2f> expected;
    for (int y : c.ys)
        for (int x : c.xs) expected.emplace_back(static_cast<float>(x), static_cast<float>(y));
    ASSERT_GE(mapper.onlineQueries.size(), 4u);
    const std::vector<cv::Point2f> windows(mapper.onlineQueries.begin() + 4, mapper.onlineQueries.end());
    EXPECT_EQ(windows, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, Tiling,
    testing::Values(
        // ref = online - (300, 0): the panel is x 300..999, its first window
        // column at 256 (inner rectangle from 272).
        TilingCase{"PanelFromX300", {1000, 600}, {700, 600}, {-300, 0}, {256, 512, 768}, {0, 256, 512}},
        // The panel ends 10 pixels before the right edge (x < 1014 of 1024):
        // the margin stops at the edge, so no window starts at 1024.
        TilingCase{"PanelEndingBeforeEdge", {1024, 600}, {1013, 600}, {0, 0}, {0, 256, 512, 768}, {0, 256, 512}},
        // No overlap at all: onlineRect is (0, 0, 0, 0) and the margin still
        // gives the one window at (0, 0).
        TilingCase{"EmptyPanelOverlap", {600, 600}, {100, 100}, {5000, 5000}, {0}, {0}}),
    [](const testing::TestParamInfo<TilingCase>& info) { return info.param.name; });

// A window whose matched part is 32 pixels wide (2 x padding) is skipped and
// leaves its thresholds at 0; at 33 pixels it is processed.
TEST(Binarize, NarrowMatchedWindowsAreSkipped) {
    const cv::Mat ref = checkerboard(cv::Size(300, 300));
    for (int overlap : {32, 33}) {
        // ref = online - (300 - overlap, 0): the reference covers the last
        // overlap columns of the online image.
        const int dx = 300 - overlap;
        cv::Mat gray(300, 300, CV_8U, cv::Scalar(40));
        renderGray(ref, 200, 40, 0, 0).colRange(0, overlap).copyTo(gray.colRange(dx, 300));
        AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(static_cast<float>(-dx), 0));
        const BinarizationResult r = quietBinarize(Binarization(Binarization::Params()), gray, ref, &mapper);
        if (overlap == 32) {
            EXPECT_EQ(cv::countNonZero(r.bluredThreshMat), 0);
        } else {
            EXPECT_GT(cv::countNonZero(r.bluredThreshMat), 0);
        }
    }
}

// The thresholds of windows never processed, the smoothed map and the binary
// image start at 0: far from a small panel the smoothed threshold is 0, and
// the padding frame of both images is 0.
TEST(Binarize, UnwrittenThresholdsAndFrameAreZero) {
    const cv::Mat ref = randomBoard(cv::Size(300, 300), 3);
    cv::Mat gray(600, 800, CV_8U, cv::Scalar(40));
    renderGray(ref, 200, 40, 4, 9).copyTo(gray(cv::Rect(0, 0, 300, 300)));
    AffineTestRegistrator identity;
    const Binarization b{Binarization::Params()};
    const BinarizationResult r = quietBinarize(b, gray, ref, &identity);

    // Windows reach x, y < 544; the smoothing spreads them by less than 40 px.
    EXPECT_EQ(cv::countNonZero(r.bluredThreshMat.colRange(600, 800)), 0);
    EXPECT_EQ(cv::countNonZero(r.bluredThreshMat.rowRange(600 - 16, 600)), 0);
    EXPECT_GT(cv::countNonZero(r.bluredThreshMat(cv::Rect(16, 16, 200, 200))), 200 * 200 - 10);
    // Far away every pixel brighter than 0 is above its threshold.
    EXPECT_EQ(cv::countNonZero(r.binaryMat(cv::Rect(600, 16, 184, 568))), 184 * 568);

    const cv::Mat frame = frameMask(gray.size(), 16);
    EXPECT_EQ(cv::countNonZero(r.bluredThreshMat & frame), 0);
    EXPECT_EQ(cv::countNonZero(r.binaryMat & frame), 0);

    // Nothing depends on the memory the images happen to get.
    const BinarizationResult again = quietBinarize(b, gray, ref, &identity);
    EXPECT_EQ(cv::countNonZero(again.bluredThreshMat != r.bluredThreshMat), 0);
    EXPECT_EQ(cv::countNonZero(again.binaryMat != r.binaryMat), 0);
}

// A flat panel at 60 over all-laminate reference thresholds at exactly 60
// (offset 1 above the peak 59; no tail, the mid threshold capped at 60): a
// gray value equal to its threshold is not above it.
TEST(Binarize, EqualToThresholdIsNotForeground) {
    Binarization::Params p;
    p.lowThreshOffset = 1;
    p.lamTailCount = 1e9;
    p.maxMidThresh = 60;
    cv::Mat gray(600, 600, CV_8U, cv::Scalar(60));
    const cv::Point brighter[] = {{100, 100}, {300, 400}, {500, 250}};
    for (const cv::Point& q : brighter) gray.at<uchar>(q) = 61;
    // A larger reference keeps every shifted window whole.
    const cv::Mat ref = cv::Mat::zeros(620, 620, CV_8U);
    AffineTestRegistrator identity;
    const BinarizationResult r = quietBinarize(Binarization(p), gray, ref, &identity);

    const cv::Rect roi(16, 16, 568, 568);
    EXPECT_EQ(cv::countNonZero(r.bluredThreshMat(roi) != 60), 0);
    EXPECT_EQ(cv::countNonZero(r.binaryMat), 3);
    for (const cv::Point& q : brighter) EXPECT_EQ(r.binaryMat.at<uchar>(q), 255);
}

TEST(Binarize, Preconditions) {
    const cv::Mat gray(300, 300, CV_8U, cv::Scalar(0));
    const cv::Mat color(300, 300, CV_8UC3, cv::Scalar::all(0));
    AffineTestRegistrator identity;
    const Binarization b{Binarization::Params()};
    expectZAssert([&] { b.binarize(color, gray, &identity); }, "grayImage.type() == CV_8U", "Binarization::binarize");
    expectZAssert([&] { b.binarize(gray, color, &identity); }, "refImage.type() == CV_8U", "Binarization::binarize");

    // A window size of 0 would divide by zero and never advance the grid.
    Binarization::Params zero;
    zero.windowSize = 0;
    expectZAssert([&] { Binarization(zero).binarize(gray, gray, &identity); }, "params.windowSize > 0",
                  "Binarization::binarize");
    Binarization::Params negative;
    negative.padding = -1;
    expectZAssert([&] { Binarization(negative).binarize(gray, gray, &identity); }, "params.padding >= 0",
                  "Binarization::binarize");

    // Paddings from a damaged data set: a window side beyond int is refused;
    // one that fits leaves no interior to smooth. Neither overflows.
    Binarization::Params huge;
    huge.padding = (INT_MAX - huge.windowSize) / 2 + 1;
    expectZAssert([&] { Binarization(huge).binarize(gray, gray, &identity); },
                  "params.padding <= (INT_MAX - params.windowSize) / 2", "Binarization::binarize");
    huge.padding = 1000000000;
    testing::internal::CaptureStdout();
    expectZAssert([&] { Binarization(huge).binarize(gray, gray, &identity); },
                  "params.padding >= 0 && roi.width >= scale && roi.height >= scale",
                  "Binarization::smoothThreshMat");
    testing::internal::GetCapturedStdout();
}

// 64 x 64 with padding 16 and scale 4: the 32 x 32 interior goes to 8 x 8,
// is blurred 5 x 5 and comes back; the frame is neither read nor written.
TEST(SmoothThreshMat, SmoothsInteriorOnly) {
    const Binarization b{Binarization::Params()};
    cv::Mat thresh(64, 64, CV_8U, cv::Scalar(255));
    thresh(cv::Rect(16, 16, 32, 32)).setTo(100);
    cv::Mat smoothed;
    b.smoothThreshMat(thresh, smoothed, 4);
    ASSERT_EQ(smoothed.size(), cv::Size(64, 64));
    ASSERT_EQ(smoothed.type(), CV_8U);
    EXPECT_EQ(cv::countNonZero(smoothed(cv::Rect(16, 16, 32, 32)) != 100), 0);
    EXPECT_EQ(cv::countNonZero(smoothed & frameMask(smoothed.size(), 16)), 0);

    // A ramp inside: the same as OpenCV's resize, box blur and resize.
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) thresh.at<uchar>(y, x) = static_cast<uchar>(40 + 4 * (x - 16) + (y - 16));
    b.smoothThreshMat(thresh, smoothed, 4);
    cv::Mat small, blurred, back;
    cv::resize(thresh(cv::Rect(16, 16, 32, 32)), small, cv::Size(8, 8), 0, 0, cv::INTER_LINEAR);
    cv::blur(small, blurred, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::resize(blurred, back, cv::Size(32, 32), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::countNonZero(smoothed(cv::Rect(16, 16, 32, 32)) != back), 0);
    // Smoothing keeps the ramp's order along x and flattens it.
    EXPECT_LT(smoothed.at<uchar>(30, 16), smoothed.at<uchar>(30, 47));
    EXPECT_GT(smoothed.at<uchar>(30, 16), thresh.at<uchar>(30, 16));
}

TEST(SmoothThreshMat, Preconditions) {
    const Binarization b{Binarization::Params()};
    const cv::Mat thresh(64, 64, CV_8U, cv::Scalar(0));
    cv::Mat smoothed;
    expectZAssert([&] { b.smoothThreshMat(thresh, smoothed, 0); }, "scale > 0", "Binarization::smoothThreshMat");
    // 40 - 2 x 16 = 8 pixels cannot shrink by 16.
    expectZAssert([&] { b.smoothThreshMat(cv::Mat(40, 40, CV_8U, cv::Scalar(0)), smoothed, 16); },
                  "params.padding >= 0 && roi.width >= scale && roi.height >= scale",
                  "Binarization::smoothThreshMat");
    expectZAssert([&] { b.smoothThreshMat(cv::Mat(64, 64, CV_16U, cv::Scalar(0)), smoothed, 4); },
                  "threshMat.type() == CV_8U", "Binarization::smoothThreshMat");
    // Paddings whose double does not fit an int leave no interior.
    for (int padding : {INT_MAX, INT_MIN, INT_MAX / 2 + 1}) {
        Binarization::Params p;
        p.padding = padding;
        expectZAssert([&] { Binarization(p).smoothThreshMat(thresh, smoothed, 4); },
                      "params.padding >= 0 && roi.width >= scale && roi.height >= scale",
                      "Binarization::smoothThreshMat");
    }
}

// A synthetic panel whose online content lies shifted by (+3, -2), with an
// identity mapper: every window's calibration finds the shift, and the binary
// image is the shifted reference.
TEST(BinarizeEndToEnd, ShiftedPanelMatchesShiftedReference) {
    const cv::Mat ref = randomBoard(cv::Size(1000, 800), 41);
    const cv::Mat shiftedRef = shifted(ref, cv::Point(3, -2));
    const cv::Mat gray = renderGray(shiftedRef, 200, 40, 6, 42);
    AffineTestRegistrator identity;
    const Binarization b{Binarization::Params()};

    const cv::Rect image(0, 0, 1000, 800);
    int windows = 0;
    for (int y = 0; y < 800; y += 256) {
        for (int x = 0; x < 1000; x += 256) {
            const Binarization::WinInfo placed = b.getWindowInfo(image, image, &identity, cv::Rect(x, y, 288, 288), 16);
            if (placed.matchedRect.width <= 32 || placed.matchedRect.height <= 32) continue;
            cv::Point offset;
            b.calibrate(gray, placed.matchedRect, ref, placed.refWinRect, offset);
            EXPECT_EQ(offset, cv::Point(3, -2)) << "window at " << x << ", " << y;
            const Binarization::WinInfo calibrated = b.getWindowInfo(gray, ref, &identity, cv::Rect(x, y, 288, 288), 16);
            EXPECT_EQ(calibrated.matchedRect.tl() - calibrated.refWinRect.tl(), cv::Point(3, -2));
            ++windows;
        }
    }
    EXPECT_EQ(windows, 12);  // the row at y = 768 is 32 pixels high

    const BinarizationResult r = quietBinarize(b, gray, ref, &identity);
    const cv::Rect roi(16, 16, 1000 - 32, 800 - 32);
    const int differing = cv::countNonZero(r.binaryMat(roi) != shiftedRef(roi));
    EXPECT_LT(differing, 0.005 * roi.area()) << differing << " of " << roi.area();
    // The binary image is the comparison against the smoothed threshold.
    cv::Mat above;
    cv::compare(gray(roi), r.bluredThreshMat(roi), above, cv::CMP_GT);
    EXPECT_EQ(cv::countNonZero(above != r.binaryMat(roi)), 0);
}

// The windows binarize in parallel; each owns its inner rectangle, so the
// maps are the same on one thread and on eight.
TEST(BinarizeEndToEnd, SameMapsOnOneAndEightThreads) {
    const cv::Mat ref = randomBoard(cv::Size(1500, 1100), 43);
    const cv::Mat gray = renderGray(shifted(ref, cv::Point(2, 1)), 210, 45, 8, 44);
    AffineTestRegistrator identity;
    const Binarization b{Binarization::Params()};
    BinarizationResult one, eight;
    {
        const OmpThreads guard(1);
        one = quietBinarize(b, gray, ref, &identity);
    }
    {
        const OmpThreads guard(8);
        eight = quietBinarize(b, gray, ref, &identity);
    }
    ASSERT_GT(cv::countNonZero(one.bluredThreshMat), 0);
    EXPECT_EQ(cv::countNonZero(one.bluredThreshMat != eight.bluredThreshMat), 0);
    EXPECT_EQ(cv::countNonZero(one.binaryMat != eight.binaryMat), 0);
}

namespace {

// Identity, but failing for one online point.
class FailingPointMapper : public AffineTestRegistrator {
public:
    explicit FailingPointMapper(cv::Point2f at) : at(at) {}
    using AffineTestRegistrator::mapOnlineToRef;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override {
        if (onlinePt == at) throw std::runtime_error("no mapping here");
        return AffineTestRegistrator::mapOnlineToRef(onlinePt, refPt);
    }

private:
    cv::Point2f at;
};

}  // namespace

// The windows are placed on several threads; a placement failing on one of
// them reaches the caller as it is, not as the end of the process.
TEST(BinarizeEndToEnd, PlacementFailureOnAThreadReachesTheCaller) {
    const cv::Mat ref = randomBoard(cv::Size(1500, 1100), 43);
    const cv::Mat gray = renderGray(ref, 210, 45, 8, 44);
    FailingPointMapper mapper(cv::Point2f(3 * 256, 2 * 256));  // the top-left corner of one window
    const Binarization b{Binarization::Params()};
    OmpThreads eight(8);
    testing::internal::CaptureStdout();
    try {
        b.binarize(gray, ref, &mapper);
        ADD_FAILURE() << "the placement failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no mapping here");
    }
    testing::internal::GetCapturedStdout();
}
