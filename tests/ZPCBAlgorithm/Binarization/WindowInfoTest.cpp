// Window geometry, its calibration against the unchanged reference, the
// panel overlap and the preconditions.
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"
#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <limits>

using namespace binarization_test;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees another's state. The board
// is 600 pixels wide, so the 288-pixel window at 256 ends at 544 and lies wholly inside it, while
// one at 512 has only 88 pixels left.
class WindowInfo : public testing::Test {
protected:
    Binarization binarization{Binarization::Params()};
    cv::Mat ref = randomBoard(cv::Size(600, 600), 17);
};

}  // namespace

TEST_F(WindowInfo, AlignedWindowHasEveryRectangle) {
    const cv::Mat gray = renderGray(ref, 200, 40, 0, 0);
    AffineTestRegistrator identity;
    // The padding of 16 comes off each side of the window, so the inner rectangle measures 288 - 2
    // * 16 = 256 and starts at 256 + 16 = 272.
    const Binarization::WinInfo info = binarization.getWindowInfo(gray, ref, &identity, cv::Rect(256, 256, 288, 288), 16);
    EXPECT_EQ(info.winRect, cv::Rect(256, 256, 288, 288));
    EXPECT_EQ(info.innerRect, cv::Rect(272, 272, 256, 256));
    // Local rectangles count from the corner of their own window, not of the image: 272 - 256 =
    // 16.
    EXPECT_EQ(info.innerLocalRect, cv::Rect(16, 16, 256, 256));
    EXPECT_EQ(info.matchedRect, cv::Rect(256, 256, 288, 288));
    EXPECT_EQ(info.matchedInnerRect, cv::Rect(272, 272, 256, 256));
    EXPECT_EQ(info.matchedInnerLocalRect, cv::Rect(16, 16, 256, 256));
    EXPECT_EQ(info.refWinRect, cv::Rect(256, 256, 288, 288));
    EXPECT_EQ(info.refInnerLocalRect, cv::Rect(16, 16, 256, 256));
}

// The online content lies displaced by (+3, -2): the reference window moves
// the other way, clipped at the reference's left edge for the first window.
TEST_F(WindowInfo, CalibrationMovesReferenceWindow) {
    // After this shift the online pixel (x, y) shows the reference content of (x - 3, y + 2),
    // hence the expected corner (253, 258) for a window at (256, 256).
    const cv::Mat gray = renderGray(shifted(ref, cv::Point(3, -2)), 200, 40, 5, 3);
    AffineTestRegistrator identity;
    const Binarization::WinInfo mid = binarization.getWindowInfo(gray, ref, &identity, cv::Rect(256, 256, 288, 288), 16);
    EXPECT_EQ(mid.refWinRect, cv::Rect(253, 258, 288, 288));
    EXPECT_EQ(mid.matchedRect, cv::Rect(256, 256, 288, 288));
    EXPECT_EQ(mid.refInnerLocalRect, cv::Rect(16, 16, 256, 256));

    // Calibration puts this window's reference corner at (-3, 2). The three columns left of the
    // reference are cut from both sides of the match: 288 - 3 = 285 columns remain, and the
    // matched online part starts at x = 3.
    const Binarization::WinInfo first = binarization.getWindowInfo(gray, ref, &identity, cv::Rect(0, 0, 288, 288), 16);
    EXPECT_EQ(first.refWinRect, cv::Rect(0, 2, 285, 288));
    EXPECT_EQ(first.matchedRect, cv::Rect(3, 0, 285, 288));
    // The padding is taken from the clipped window, so its width is 285 - 32 = 253.
    EXPECT_EQ(first.refInnerLocalRect, cv::Rect(16, 16, 253, 256));
    // This one is in online image coordinates: the matched part starts at 3, plus 16 of padding
    // gives 19.
    EXPECT_EQ(first.matchedInnerRect, cv::Rect(19, 16, 253, 256));
    EXPECT_EQ(first.matchedInnerLocalRect, cv::Rect(16, 16, 253, 256));
    // The inner rectangle follows from the online window alone, so clipping in the reference
    // leaves it at the full 256 x 256.
    EXPECT_EQ(first.innerRect, cv::Rect(16, 16, 256, 256));
}

// The geometry from the two image rectangles alone: the mapped corner
// (-10.5, 20.4) is placed at (-11, 20), and nothing is calibrated.
TEST_F(WindowInfo, RectangleOverloadRoundsHalfAwayFromZeroWithoutCalibration) {
    // The value -10.5 tells the rounding rules apart: half to even, or adding 0.5 and taking the
    // floor, would both give -10. With -11 the window loses 11 columns, 288 - 11 = 277, and the
    // match starts at online x = 11.
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(-10.5f, 20.4f));
    const Binarization::WinInfo info = binarization.getWindowInfo(cv::Rect(0, 0, 600, 600), cv::Rect(0, 0, 600, 600),
                                                                  &mapper, cv::Rect(0, 0, 288, 288), 16);
    EXPECT_EQ(info.refWinRect, cv::Rect(0, 20, 277, 288));
    EXPECT_EQ(info.matchedRect, cv::Rect(11, 0, 277, 288));
    EXPECT_EQ(info.refInnerLocalRect, cv::Rect(16, 16, 245, 256));
    EXPECT_EQ(info.matchedInnerRect, cv::Rect(27, 16, 245, 256));

    // The positive side of the same rule: 100 + 10.5 = 110.5 goes to 111, where half to even would
    // give 110, and 100 - 20.5 = 79.5 goes to 80.
    AffineTestRegistrator up = AffineTestRegistrator::translation(cv::Point2f(10.5f, -20.5f));
    const Binarization::WinInfo other = binarization.getWindowInfo(
        cv::Rect(0, 0, 600, 600), cv::Rect(0, 0, 600, 600), &up, cv::Rect(100, 100, 288, 288), 16);
    EXPECT_EQ(other.refWinRect, cv::Rect(111, 80, 288, 288));
}

TEST_F(WindowInfo, WindowIsClippedToOnlineImage) {
    AffineTestRegistrator identity;
    // The window reaches past the 600-pixel image, so 600 - 512 = 88 pixels stay on each axis and
    // 88 - 32 = 56 remain inside the padding. The requested size, before clipping, is what the
    // precondition on the window sees.
    const Binarization::WinInfo info = binarization.getWindowInfo(cv::Rect(0, 0, 600, 600), cv::Rect(0, 0, 600, 600),
                                                                  &identity, cv::Rect(512, 512, 288, 288), 16);
    EXPECT_EQ(info.winRect, cv::Rect(512, 512, 88, 88));
    EXPECT_EQ(info.innerRect, cv::Rect(528, 528, 56, 56));
    EXPECT_EQ(info.innerLocalRect, cv::Rect(16, 16, 56, 56));
    EXPECT_EQ(info.matchedRect, cv::Rect(512, 512, 88, 88));
}

// A matched part of 32 pixels (2 x padding) is neither calibrated nor given
// inner rectangles; 33 pixels are.
TEST_F(WindowInfo, NarrowMatchedPartIsNotCalibrated) {
    const cv::Mat gray = renderGray(ref, 200, 40, 0, 0);
    AffineTestRegistrator identity;
    // Cutting the reference at column 288 leaves 288 - 256 = 32 matched columns, which the padding
    // on both sides would use up completely.
    const Binarization::WinInfo narrow =
        binarization.getWindowInfo(gray, ref.colRange(0, 288), &identity, cv::Rect(256, 0, 288, 288), 16);
    EXPECT_EQ(narrow.matchedRect, cv::Rect(256, 0, 32, 288));
    EXPECT_EQ(narrow.refWinRect, cv::Rect(256, 0, 32, 288));
    // An empty rectangle at the origin stands for a window without a usable interior. The online
    // window's own match is still reported above.
    EXPECT_EQ(narrow.refInnerLocalRect, cv::Rect());
    EXPECT_EQ(narrow.matchedInnerRect, cv::Rect());
    EXPECT_EQ(narrow.matchedInnerLocalRect, cv::Rect());

    // One more reference column gives 33 matched ones, so a single inner column is left: 33 - 32 =
    // 1.
    const Binarization::WinInfo wide =
        binarization.getWindowInfo(gray, ref.colRange(0, 289), &identity, cv::Rect(256, 0, 288, 288), 16);
    EXPECT_EQ(wide.matchedRect, cv::Rect(256, 0, 33, 288));
    EXPECT_EQ(wide.refInnerLocalRect, cv::Rect(16, 16, 1, 256));
    EXPECT_EQ(wide.matchedInnerRect, cv::Rect(272, 16, 1, 256));
}

// One conductor square is enough: compared against the unchanged reference
// the exact shift wins, for every shift the search covers.
TEST_F(WindowInfo, CalibrateFindsEveryShiftAgainstUnerodedReference) {
    cv::Mat square = cv::Mat::zeros(120, 120, CV_8U);
    square(cv::Rect(45, 40, 30, 30)).setTo(255);
    // The margin of 12 exceeds the largest shift of 5, so the rectangle moved by any tested shift
    // stays in the 120 x 120 image (7 to 113), and the moved square stays inside the rectangle.
    const cv::Rect rect(12, 12, 96, 96);
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            const cv::Mat gray = renderGray(shifted(square, cv::Point(dx, dy)), 200, 40, 0, 0);
            // The start value lies outside the tested shifts, so a call that left the offset
            // unwritten would fail the comparison.
            cv::Point offset(99, 99);
            binarization.calibrate(gray, rect, square, rect, offset);
            EXPECT_EQ(offset, cv::Point(dx, dy));
        }
    }
}

TEST_F(WindowInfo, PanelOverlapAsTheStretchingFindsIt) {
    // ref = online + (20, -10); see the stretching's panel test for the
    // numbers.
    const cv::Mat online(200, 300, CV_8U, cv::Scalar(0));
    const cv::Mat refImage(400, 400, CV_8U, cv::Scalar(0));
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(20, -10));
    // The function prints both rectangles, and the text is compared too. Reading the captured text
    // also ends the capture, so this comes before the expectations.
    testing::internal::CaptureStdout();
    const PanelInfo info = binarization.getPanelInfo(online, refImage, &mapper);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.refRect, cv::Rect(20, 0, 300, 188));
    // The mapper moves points up by 10, so online rows 0 to 9 land above the reference and the
    // overlap starts at row 10: 200 - 10 = 190 rows.
    EXPECT_EQ(info.onlineRect, cv::Rect(0, 10, 300, 190));
    EXPECT_EQ(out, "online rect = [300 x 190 from (0, 10)]\nref rect = [300 x 188 from (20, 0)]\n");
}

TEST_F(WindowInfo, Preconditions) {
    const cv::Mat image(300, 300, CV_8U, cv::Scalar(0));
    AffineTestRegistrator identity;
    // The comparison is strict: a width of 32 equals twice the padding and is refused, though the
    // height is ample. The next case does the same for the height, through the overload that takes
    // rectangles.
    expectZAssert([&] { binarization.getWindowInfo(image, image, &identity, cv::Rect(0, 0, 32, 288), 16); },
                  "onlineWinRect.height > padding * 2 && onlineWinRect.width > padding * 2",
                  "Binarization::getWindowInfo");
    expectZAssert(
        [&] {
            binarization.getWindowInfo(cv::Rect(0, 0, 300, 300), cv::Rect(0, 0, 300, 300), &identity,
                                       cv::Rect(0, 0, 288, 32), 16);
        },
        "onlineWinRect.height > padding * 2 && onlineWinRect.width > padding * 2", "Binarization::getWindowInfo");
    expectZAssert([&] { binarization.getWindowInfo(image, image, nullptr, cv::Rect(0, 0, 288, 288), 16); },
                  "registrator != nullptr", "Binarization::getWindowInfo");
    expectZAssert([&] { binarization.getPanelInfo(image, image, nullptr); }, "registrator != nullptr",
                  "Binarization::getPanelInfo");
    cv::Point offset;
    // Calibration compares the two areas pixel by pixel, so a reference rectangle two rows taller
    // is refused.
    expectZAssert([&] { binarization.calibrate(image, cv::Rect(0, 0, 40, 40), image, cv::Rect(0, 0, 40, 42), offset); },
                  "onlineRect.size() == refRect.size()", "Binarization::calibrate");
}

namespace {

// A mapper gone astray: every online point maps to one fixed reference
// point, which may be NaN or far beyond any image.
class StrayMapper : public RegistratorBase {
public:
    explicit StrayMapper(cv::Point2f refPt) : refPt_(refPt) {}
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    // The using declarations above keep the base's other overloads visible, which these overrides
    // would otherwise hide by name. The returned identity does not reproduce the stray point; only
    // the output argument carries it.
    cv::Mat mapOnlineToRef(cv::Point2f, cv::Point2f& refPt) const override {
        refPt = refPt_;
        return cv::Mat::eye(2, 3, CV_64F);
    }
    cv::Mat mapRefToOnline(cv::Point2f, cv::Point2f& onlinePt) const override {
        onlinePt = cv::Point2f(0, 0);
        return cv::Mat::eye(2, 3, CV_64F);
    }

private:
    cv::Point2f refPt_;
};

}  // namespace

// A window corner mapped to NaN or to a coordinate no int holds matches
// nothing in the reference: the window is left uncalibrated and is skipped,
// instead of the conversion to pixels being undefined.
TEST_F(WindowInfo, StrayMappedCornerMatchesNothing) {
    const cv::Mat gray = renderGray(ref, 200, 40, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each coordinate goes astray alone and both together. 3e9 is above the largest 32-bit int,
    // 2147483647, and -3e9 is below the smallest, so a plain conversion to int would be undefined
    // for them just as for NaN and the infinities.
    const cv::Point2f corners[] = {{nan, 10}, {10, nan}, {3e9f, 10}, {10, -3e9f}, {-inf, inf}, {1e30f, 1e30f}};
    for (const cv::Point2f& corner : corners) {
        StrayMapper mapper(corner);
        const Binarization::WinInfo info =
            binarization.getWindowInfo(gray, ref, &mapper, cv::Rect(256, 256, 288, 288), 16);
        // The online window does not depend on the mapper, so it keeps its full size even when
        // nothing matches.
        EXPECT_EQ(info.winRect, cv::Rect(256, 256, 288, 288));
        // Only the area is checked here, because the position of an empty match carries no
        // meaning. The inner rectangles below must be exactly the default one.
        EXPECT_EQ(info.refWinRect.area(), 0) << corner;
        EXPECT_EQ(info.matchedRect.area(), 0) << corner;
        EXPECT_EQ(info.refInnerLocalRect, cv::Rect()) << corner;
        EXPECT_EQ(info.matchedInnerRect, cv::Rect()) << corner;

        // The overload without images has to guard its own conversion, so it gets the same
        // corners.
        const Binarization::WinInfo rects = binarization.getWindowInfo(
            cv::Rect(0, 0, 600, 600), cv::Rect(0, 0, 600, 600), &mapper, cv::Rect(0, 0, 288, 288), 16);
        EXPECT_EQ(rects.refWinRect.area(), 0) << corner;
        EXPECT_EQ(rects.matchedRect.area(), 0) << corner;

        // The whole driver: no window is processed, every threshold is 0.
        testing::internal::CaptureStdout();
        // The mapper sends every window corner to the same stray point, so the driver finds no
        // window to work on. It must still return a threshold image, with nothing but zeros.
        const BinarizationResult r = binarization.binarize(gray, ref, &mapper);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cv::countNonZero(r.bluredThreshMat), 0) << corner;
    }
}
