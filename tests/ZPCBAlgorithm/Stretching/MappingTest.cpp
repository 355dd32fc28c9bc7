/*
 * Checks how Stretching places a panel and its tiles between the reference and the online image,
 * and which masks and contour counts it derives from a window. The tile and calibration tests move
 * an eroded reference by a known shift to make the online image, let an affine mapper predict the
 * placement, and compare where the tile ends up. Blank images serve where only the rectangle
 * arithmetic matters. Rectangles are compared exactly, so a change in rounding, clipping or
 * trimming shows up here.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <string>

using namespace stretching_test;

namespace {

// GoogleTest constructs a new fixture for each test, and with it a new Stretching with default
// parameters, so the tests do not depend on their order.
class StretchingMapping : public testing::Test {
protected:
    Stretching stretching{Stretching::Params()};
};

}  // namespace

TEST_F(StretchingMapping, IdentityPanelIsWholeImageTrimmedToFour) {
    // The constructor takes rows before columns: the image is 402 wide and 301 high. Only the
    // reference rectangle is cut to multiples of four (402 to 400, 301 to 300).
    const cv::Mat online(301, 402, CV_8U, cv::Scalar(0));
    const cv::Mat ref(301, 402, CV_8U, cv::Scalar(0));
    AffineTestRegistrator mapper;
    testing::internal::CaptureStdout();
    const PanelInfo info = stretching.getPanelInfo(online, ref, &mapper);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.refRect, cv::Rect(0, 0, 400, 300));
    EXPECT_EQ(info.onlineRect, cv::Rect(0, 0, 402, 301));
    // getPanelInfo prints both rectangles and the text is compared down to the last line break, so
    // a changed wording or order fails here.
    EXPECT_EQ(out, "online rect = [402 x 301 from (0, 0)]\nref rect = [400 x 300 from (0, 0)]\n");
}

TEST_F(StretchingMapping, TranslatedPanelIsClippedOnBothSides) {
    // ref = online + (20, -10). Online corners land on x 20..320, y -10..190;
    // their integer bounds (20, -10, 301, 201) clipped to the reference give
    // (20, 0, 301, 191), trimmed to (20, 0, 300, 188). The untrimmed corners
    // map back to x 0..301, y 10..201, clipped to the 300 x 200 image.
    const cv::Mat online(200, 300, CV_8U, cv::Scalar(0));
    const cv::Mat ref(400, 400, CV_8U, cv::Scalar(0));
    const AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(20, -10));
    testing::internal::CaptureStdout();
    const PanelInfo info = stretching.getPanelInfo(online, ref, const_cast<AffineTestRegistrator*>(&mapper));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.refRect, cv::Rect(20, 0, 300, 188));
    EXPECT_EQ(info.onlineRect, cv::Rect(0, 10, 300, 190));
}

TEST_F(StretchingMapping, NullMapperIsRejected) {
    const cv::Mat image(10, 10, CV_8U, cv::Scalar(0));
    // The condition and function name are matched as text, so renaming the parameter or rewording
    // the check means changing these strings too.
    expectZAssert([&] { stretching.getPanelInfo(image, image, nullptr); }, "mapper != nullptr",
                  "Stretching::getPanelInfo");
    expectZAssert([&] { stretching.getWindowInfo(image, image, nullptr, cv::Rect(0, 0, 4, 4)); },
                  "mapper != nullptr", "Stretching::getWindowInfo");
}

TEST_F(StretchingMapping, TileCornerIsRoundedHalfAwayFromZero) {
    // The tile's top-left corner (0, 0) maps to (-10.5, 20.4) and is placed at
    // (-11, 20). The online image holds the eroded reference moved by the same
    // integer shift, so the calibration keeps the placement.
    const cv::Mat ref = randomReference(cv::Size(300, 300), 120, 7);
    const cv::Mat online = shifted(erodedReference(ref, cv::Size(5, 5)), cv::Point(-11, 20));
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(10.5f, -20.4f));
    const Stretching::WinInfo info = stretching.getWindowInfo(online, ref, &mapper, cv::Rect(0, 0, 256, 256));
    EXPECT_EQ(info.refWinRect, cv::Rect(0, 0, 256, 256));
    // Online the tile covers x -11..245 and y 20..276. Clipping takes 11 columns from the left,
    // leaving 245, and the reference rectangle drops the same 11 so that both keep one size.
    // refWinRect still holds the whole tile.
    EXPECT_EQ(info.onlineRect, cv::Rect(0, 20, 245, 256));
    EXPECT_EQ(info.refRect, cv::Rect(11, 0, 245, 256));
}

TEST_F(StretchingMapping, TileIsMovedByItsCalibration) {
    const cv::Mat ref = randomReference(cv::Size(300, 300), 120, 11);
    const cv::Mat online = shifted(erodedReference(ref, cv::Size(5, 5)), cv::Point(3, -2));
    AffineTestRegistrator mapper;
    // The mapper is the identity, so the shift (3, -2) can come only from the calibration.
    // Starting at row 20 leaves room for it: the moved tile spans x 3..259 and y 18..274, so
    // nothing is clipped. The correction goes to the online side alone.
    const Stretching::WinInfo info = stretching.getWindowInfo(online, ref, &mapper, cv::Rect(0, 20, 256, 256));
    EXPECT_EQ(info.onlineRect, cv::Rect(3, 18, 256, 256));
    EXPECT_EQ(info.refRect, cv::Rect(0, 20, 256, 256));
    EXPECT_EQ(info.refWinRect, cv::Rect(0, 20, 256, 256));
}

TEST_F(StretchingMapping, LowTileIsNotCalibrated) {
    // Only 16 rows of the tile lie inside the reference: the placement stays
    // where the mapper puts it although the content is shifted by 3.
    const cv::Mat ref = randomReference(cv::Size(300, 300), 200, 13);
    const cv::Mat online = shifted(erodedReference(ref, cv::Size(5, 5)), cv::Point(3, 0));
    AffineTestRegistrator mapper;
    // The reference ends at row 300, which leaves 300 - 284 = 16 rows. The second tile starts one
    // row higher, so the two cases pin the limit from both sides.
    const Stretching::WinInfo low = stretching.getWindowInfo(online, ref, &mapper, cv::Rect(0, 284, 256, 256));
    EXPECT_EQ(low.refWinRect, cv::Rect(0, 284, 256, 16));
    EXPECT_EQ(low.onlineRect, cv::Rect(0, 284, 256, 16));
    EXPECT_EQ(low.refRect, cv::Rect(0, 284, 256, 16));
    // 17 rows are calibrated.
    const Stretching::WinInfo high = stretching.getWindowInfo(online, ref, &mapper, cv::Rect(0, 283, 256, 256));
    EXPECT_EQ(high.onlineRect, cv::Rect(3, 283, 256, 17));
    EXPECT_EQ(high.refRect, cv::Rect(0, 283, 256, 17));
}

TEST_F(StretchingMapping, TileOutsideTheOnlineImageIsEmpty) {
    const cv::Mat online(100, 100, CV_8U, cv::Scalar(0));
    const cv::Mat ref(600, 600, CV_8U, cv::Scalar(0));
    AffineTestRegistrator mapper;
    // The tile fits the 600 x 600 reference but starts past the 100 x 100 online image. Only the
    // areas of the two empty rectangles are compared, which leaves their position open.
    const Stretching::WinInfo info = stretching.getWindowInfo(online, ref, &mapper, cv::Rect(256, 256, 256, 256));
    EXPECT_EQ(info.refWinRect, cv::Rect(256, 256, 256, 256));
    EXPECT_EQ(info.onlineRect.area(), 0);
    EXPECT_EQ(info.refRect.area(), 0);
}

TEST_F(StretchingMapping, CalibrateFindsEveryShiftUpToFive) {
    const cv::Mat ref = randomReference(cv::Size(140, 140), 60, 3);
    const cv::Mat eroded = erodedReference(ref, cv::Size(5, 5));
    // The rectangle spans 20..116 of 140 pixels, so content moved by 5 in either direction still
    // lies inside the image.
    const cv::Rect rect(20, 20, 96, 96);
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            const cv::Mat online = shifted(eroded, cv::Point(dx, dy));
            // The start value is outside the tested range, so a call that left offset unwritten
            // would fail. The sign runs from reference to online: content moved right by 3 gives x
            // = 3.
            cv::Point offset(99, 99);
            stretching.calibrate(online, rect, ref, rect, offset);
            EXPECT_EQ(offset, cv::Point(dx, dy));
        }
    }
}

TEST_F(StretchingMapping, CalibrateOfEqualWindowsIsZeroAndOddSizesAreEvened) {
    const cv::Mat ref = randomReference(cv::Size(140, 140), 60, 5);
    const cv::Mat online = erodedReference(ref, cv::Size(5, 5));
    cv::Point offset(7, 7);
    // 97 and 83 are odd but the same in both rectangles, so the size check passes. The start value
    // (7, 7) proves that the zero is really written.
    stretching.calibrate(online, cv::Rect(10, 10, 97, 83), ref, cv::Rect(10, 10, 97, 83), offset);
    EXPECT_EQ(offset, cv::Point(0, 0));
}

TEST_F(StretchingMapping, CalibrateRejectsUnequalRectangles) {
    const cv::Mat image(100, 100, CV_8U, cv::Scalar(0));
    cv::Point offset;
    expectZAssert([&] { stretching.calibrate(image, cv::Rect(0, 0, 40, 40), image, cv::Rect(0, 0, 40, 42), offset); },
                  "onlineRect.size() == refRect.size()", "Stretching::calibrate");
}

TEST_F(StretchingMapping, WindowDataMasks) {
    cv::Mat ref_win = cv::Mat::zeros(40, 40, CV_8U);
    ref_win(cv::Rect(10, 10, 20, 20)).setTo(255);
    const cv::Mat online_win(40, 40, CV_8U, cv::Scalar(9));
    const Stretching::WinData data = stretching.getWindowData(ref_win, ref_win, online_win);
    // Equal data pointers mean the windows share the caller's pixels instead of copying them, so a
    // later write to one shows in the other.
    EXPECT_EQ(data.refWin.data, ref_win.data);
    EXPECT_EQ(data.maskSrc.data, ref_win.data);
    EXPECT_EQ(data.onlineWin.data, online_win.data);
    // The 3 x 3 ellipse is a cross: 22 x 22 without its corners, and 18 x 18.
    EXPECT_EQ(cv::countNonZero(data.dilatedRef), 22 * 22 - 4);
    EXPECT_EQ(cv::countNonZero(data.erodedRef), 18 * 18);
    // The 5 x 5 ellipse reaches two pixels along both axes.
    EXPECT_EQ(cv::countNonZero(data.conductorMask), 16 * 16);

    // The window border neither shrinks nor grows the conductor.
    const cv::Mat full(30, 30, CV_8U, cv::Scalar(255));
    // Conductor touching all four borders must keep its 30 x 30 = 900 pixels. An erosion that took
    // the outside for laminate would leave only 28 x 28 with the 3 x 3 shape.
    const Stretching::WinData full_data = stretching.getWindowData(full, full, online_win);
    EXPECT_EQ(cv::countNonZero(full_data.conductorMask), 900);
    EXPECT_EQ(cv::countNonZero(full_data.erodedRef), 900);
    const Stretching::WinData empty_data =
        stretching.getWindowData(cv::Mat::zeros(30, 30, CV_8U), cv::Mat::zeros(30, 30, CV_8U), online_win);
    EXPECT_EQ(cv::countNonZero(empty_data.dilatedRef), 0);
}

TEST_F(StretchingMapping, ContourCountIsTheRingOutsideConductor) {
    // An empty mask counts the whole window. Without conductor the dilation adds nothing, so the
    // count is exactly zero.
    const ContInfo none = stretching.calcContourInfo(cv::Mat::zeros(40, 40, CV_8U), cv::Mat());
    EXPECT_EQ(none.contourCount, 0.0);
    EXPECT_EQ(none.spare, -1.0);

    cv::Mat ref_win = cv::Mat::zeros(40, 40, CV_8U);
    ref_win(cv::Rect(15, 15, 10, 10)).setTo(255);
    // The cross-shaped dilation adds one pixel on each side: 4 x 10.
    EXPECT_DOUBLE_EQ(stretching.calcContourInfo(ref_win, cv::Mat()).contourCount, 40.0);
    // Under the left half: the left column (10) and half of the top and bottom rows (5 + 5).
    cv::Mat mask = cv::Mat::zeros(40, 40, CV_8U);
    // The mask holds 1 instead of 255, and the expected result is still a plain pixel count.
    mask.colRange(0, 20).setTo(1);
    const ContInfo half = stretching.calcContourInfo(ref_win, mask);
    EXPECT_NEAR(half.contourCount, 20.0, 1e-9);
    EXPECT_EQ(half.spare, -1.0);
}
