/*
 * Checks the zcv affine helpers: inverting a 2x3 matrix, composing two of them, and warping into a
 * window of the destination plane given as a rectangle or as a size. The matrix tests compare with
 * OpenCV or with mapping a point one step at a time. The warp tests run on seeded textures or flat
 * images and compare the window with a crop of the source, with a crop of a whole-image OpenCV
 * warp, or with expected pixels and sizes. Tests that expect a warning, or none, capture standard
 * output around the call.
 */
#include "ZImgProc/ZAffine.h"
#include "tests/support/AffineTestMath.h"
#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using affinetest::affine;
using affinetest::apply;

// Smooth, non-periodic gray pattern so that interpolation differences stay small.
cv::Mat texturedImage(cv::Size size) {
    // The fixed seed gives the same noise on every run, so a failing comparison can be repeated.
    cv::Mat noise(size, CV_8U);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    // Size (0, 0) lets OpenCV derive the kernel from sigma 4. Averaging pulls the noise towards
    // mid gray, so the stretch to 0..255 that follows is needed to get the contrast back; in a
    // nearly flat image a misplaced window would hardly show.
    cv::GaussianBlur(noise, image, cv::Size(0, 0), 4.0);
    cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
    return image;
}

// The windowed warp with bilinear interpolation and a constant border.
void warpWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& m, const cv::Rect2d& rect,
                const cv::Scalar& border = cv::Scalar()) {
    zcv::warpAffine(src, dst, m, rect, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
}

const cv::Mat kIdentity = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);

// Both orders of subtraction are taken, so a difference of either sign gives a result above 0. The
// tests here compare the result with 0, which single-channel images reach only when every pixel is
// equal.
int maxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
    double maxVal = 0;
    cv::minMaxLoc(cv::abs(a - b) + cv::abs(b - a), nullptr, &maxVal);
    return static_cast<int>(maxVal);
}

}  // namespace

TEST(ZAffine, InverseMatchesOpenCV) {
    const cv::Mat m = affine(0.9, -0.2, 13.5, 0.3, 1.1, -7.25);
    cv::Mat expected;
    cv::invertAffineTransform(m, expected);
    const cv::Mat inv = zcv::inverseAffineTransform(m);
    // Type and shape are asserted first because cv::norm needs two matrices of the same type and
    // size. Size counts width before height, so a 2x3 matrix is Size(3, 2).
    ASSERT_EQ(inv.type(), CV_64F);
    ASSERT_EQ(inv.size(), cv::Size(3, 2));
    EXPECT_LT(cv::norm(inv, expected, cv::NORM_INF), 1e-12);
}

TEST(ZAffine, SingularInverseIsZero) {
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists; the expected answer is an
    // all-zero matrix, not an exception.
    const cv::Mat inv = zcv::inverseAffineTransform(affine(1, 2, 3, 2, 4, 6));
    EXPECT_EQ(cv::countNonZero(inv), 0);
}

TEST(ZAffine, MultiplyAppliesFirstThenSecond) {
    const cv::Mat shift = affine(1, 0, 1, 0, 1, 0);
    const cv::Mat twice = affine(2, 0, 0, 0, 2, 0);
    // The origin tells the two orders apart: shifting first gives (0 + 1) * 2 = 2, doubling first
    // would give 0 * 2 + 1 = 1.
    const cv::Mat m = zcv::multiplyAffineTransforms(shift, twice);
    EXPECT_EQ(apply(m, cv::Point2d(0, 0)), cv::Point2d(2, 0));

    // With general matrices, a takes p to (16.675, -2.4) and b takes that on to (15.0625, 6.51).
    // Composing rounds differently from applying in turn, hence the tolerance.
    const cv::Mat a = affine(0.8, 0.1, 3, -0.2, 1.2, 5);
    const cv::Mat b = affine(1.1, -0.3, -4, 0.4, 0.9, 2);
    const cv::Point2d p(17.5, -3.25);
    const cv::Point2d viaBoth = apply(zcv::multiplyAffineTransforms(a, b), p);
    const cv::Point2d stepwise = apply(b, apply(a, p));
    EXPECT_NEAR(viaBoth.x, stepwise.x, 1e-12);
    EXPECT_NEAR(viaBoth.y, stepwise.y, 1e-12);
}

TEST(ZAffine, PreconditionsNameTheirFunction) {
    const cv::Mat good = affine(1, 0, 0, 0, 1, 0);
    cv::Mat m32;
    good.convertTo(m32, CV_32F);
    // Each bad matrix breaks one rule: m32 has the right shape but the wrong type, square the
    // right type but the wrong shape. The expected condition therefore does not depend on which
    // check runs first.
    const cv::Mat square = cv::Mat::eye(3, 3, CV_64F);
    const cv::Mat src(50, 50, CV_8U, cv::Scalar(0));
    cv::Mat dst;
    const std::string inverse = "zcv::inverseAffineTransform";
    const std::string multiply = "zcv::multiplyAffineTransforms";
    const std::string warp = "zcv::warpAffine";

    expectZAssert([&] { zcv::inverseAffineTransform(m32); }, "m.type() == CV_64F", inverse);
    expectZAssert([&] { zcv::inverseAffineTransform(square); }, "m.size() == Size(3, 2)", inverse);
    expectZAssert([&] { zcv::multiplyAffineTransforms(m32, good); }, "m1.type() == CV_64F", multiply);
    expectZAssert([&] { zcv::multiplyAffineTransforms(good, m32); }, "m2.type() == CV_64F", multiply);
    expectZAssert([&] { zcv::multiplyAffineTransforms(square, good); }, "m1.size() == Size(3, 2)", multiply);
    expectZAssert([&] { zcv::multiplyAffineTransforms(good, square); }, "m2.size() == Size(3, 2)", multiply);
    expectZAssert([&] { zcv::warpAffine(src, dst, m32, cv::Rect2d(0, 0, 10, 10), cv::INTER_LINEAR,
                                        cv::BORDER_CONSTANT, cv::Scalar()); },
                  "m.type() == CV_64F", warp);
    expectZAssert([&] { zcv::warpAffine(src, dst, m32, cv::Size(10, 10), cv::INTER_LINEAR,
                                        cv::BORDER_CONSTANT, cv::Scalar()); },
                  "m.type() == CV_64F", warp);
    // The shape is left to the inverse's own check.
    expectZAssert([&] { zcv::warpAffine(src, dst, square, cv::Rect2d(0, 0, 10, 10), cv::INTER_LINEAR,
                                        cv::BORDER_CONSTANT, cv::Scalar()); },
                  "m.size() == Size(3, 2)", inverse);
}

TEST(ZAffineWarp, IdentityCutsTheWindow) {
    const cv::Mat src = texturedImage({100, 100});
    cv::Mat dst;
    warpWindow(src, dst, kIdentity, cv::Rect2d(10, 20, 30, 40));
    ASSERT_EQ(dst.size(), cv::Size(30, 40));
    // A whole-pixel shift leaves bilinear interpolation nothing to blend, so window pixel (0, 0)
    // is exactly source pixel (10, 20) and no tolerance is needed.
    EXPECT_EQ(maxAbsDiff(dst, src(cv::Rect(10, 20, 30, 40))), 0);
}

TEST(ZAffineWarp, SizeFormIsTheRectangleAtTheOrigin) {
    const cv::Mat src = texturedImage({80, 60});
    const cv::Mat m = affine(0.95, 0.1, 3, -0.1, 0.95, 4);
    cv::Mat bySize, byRect;
    zcv::warpAffine(src, bySize, m, cv::Size(40, 30), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    zcv::warpAffine(src, byRect, m, cv::Rect2d(0, 0, 40, 30), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                    cv::Scalar());
    EXPECT_EQ(maxAbsDiff(bySize, byRect), 0);
}

// The window must equal the same crop of a whole-image warp within one gray
// level, also where it runs past the source. Pixels whose source position
// lies in the one-pixel band where interpolation blends with the border are
// left out: there a 1/32-pixel difference in OpenCV's fixed-point coordinates
// moves the value by several levels.
TEST(ZAffineWarp, WindowEqualsCropOfWholeImageWarp) {
    const cv::Mat src = texturedImage({300, 240});
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(150, 120), 7.5, 1.05);
    struct Case {
        const char* name;
        cv::Mat m;
        cv::Rect rect;
    } cases[] = {
        {"rotation inside", rotation, {60, 50, 70, 45}},
        {"rotation across the left edge", rotation, {-20, 30, 60, 40}},
        {"rotation across the bottom right", rotation, {250, 200, 80, 70}},
        {"shear and shift", affine(1.0, 0.2, -12.3, -0.05, 0.9, 7.7), {100, 80, 64, 64}},
        {"magnify", affine(2.0, 0, -50, 0, 2.0, -40), {30, 20, 120, 90}},
    };
    const int flags = cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS;
    // Warping an all-white image with the same matrix shows where each pixel came from: 255 means
    // source only, 0 means border only, and values between mark the blended band.
    const cv::Mat inside(src.size(), CV_8U, cv::Scalar(255));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the far edges of all the cases, the furthest being x = 250 + 80 = 330,
        // so a window loses only its negative part.
        const cv::Size canvas(400, 400);
        cv::Mat whole, coverage;
        cv::warpAffine(src, whole, c.m, canvas, flags, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::warpAffine(inside, coverage, c.m, canvas, flags, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat window;
        zcv::warpAffine(src, window, c.m, cv::Rect2d(c.rect), flags, cv::BORDER_CONSTANT, cv::Scalar(0));
        ASSERT_EQ(window.size(), c.rect.size());

        // The whole-image warp only covers the non-negative quadrant.
        const cv::Rect visible = c.rect & cv::Rect(cv::Point(), canvas);
        // The visible part in the window's own coordinates. For {-20, 30, 60, 40} the canvas keeps
        // x 0..39, which starts at column 20 of the window and is 40 wide.
        const cv::Rect inWindow(visible.tl() - c.rect.tl(), visible.size());
        const cv::Mat solid = (coverage(visible) == 0) | (coverage(visible) == 255);
        cv::Mat diff;
        cv::absdiff(window(inWindow), whole(visible), diff);
        diff.setTo(0, ~solid);
        double maxDiff = 0;
        cv::minMaxLoc(diff, nullptr, &maxDiff);
        EXPECT_LE(maxDiff, 1.0);
        // Guards the masking above: if the band covered much of the window, the zeroed differences
        // would let the test pass without comparing anything.
        EXPECT_GT(cv::countNonZero(solid), visible.area() * 9 / 10);
    }
}

TEST(ZAffineWarp, OutsideBorderGetsTheBorderValue) {
    const cv::Mat src(50, 50, CV_8U, cv::Scalar(100));
    cv::Mat dst;
    warpWindow(src, dst, kIdentity, cv::Rect2d(40, 40, 20, 20), cv::Scalar(7));
    ASSERT_EQ(dst.size(), cv::Size(20, 20));
    // The source ends at 49, so window coordinate 10 is the first one outside. The probes stay
    // away from that edge: 0 and 5 read source 40 and 45, while 15 reads 55. The last probe is
    // outside in x alone.
    EXPECT_EQ(dst.at<uchar>(0, 0), 100);
    EXPECT_EQ(dst.at<uchar>(5, 5), 100);
    EXPECT_EQ(dst.at<uchar>(15, 15), 7);
    EXPECT_EQ(dst.at<uchar>(2, 15), 7);
}

TEST(ZAffineWarp, FarOutsideWarnsAndLeavesDstUntouched) {
    const cv::Mat src = texturedImage({50, 50});
    // Identity: a rectangle ending at x = -4 leaves no column inside the margin.
    cv::Mat dst(3, 3, CV_8U, cv::Scalar(42));
    // Size and contents alone would not reveal a reallocation that was filled alike, so the buffer
    // address is compared too.
    const uchar* data = dst.data;
    testing::internal::CaptureStdout();
    warpWindow(src, dst, kIdentity, cv::Rect2d(-30, 10, 26, 20));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: invalid drect of dst\n");
    EXPECT_EQ(dst.data, data);
    EXPECT_EQ(dst.size(), cv::Size(3, 3));
    EXPECT_EQ(cv::countNonZero(dst != 42), 0);

    cv::Mat empty;
    testing::internal::CaptureStdout();
    // 1e12 does not fit an int, so the rectangle has to be refused before its position is used as
    // a pixel index. An empty destination must stay empty.
    warpWindow(src, empty, kIdentity, cv::Rect2d(1e12, 10, 26, 20));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: invalid drect of dst\n");
    EXPECT_TRUE(empty.empty());
}

TEST(ZAffineWarp, StripAtTheLeftEdgeIsStillWarped) {
    const cv::Mat src = texturedImage({50, 50});
    cv::Mat dst;
    testing::internal::CaptureStdout();
    // Corners at x in [-3.5, -1]: the 4-pixel margin reaches columns 0..0 or more.
    warpWindow(src, dst, kIdentity, cv::Rect2d(-3.5, 10, 2.5, 20));
    // Empty output means the warning was not printed. The expected width is 2 because 2.5 rounds
    // to the even neighbour.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dst.size(), cv::Size(2, 20));
}

TEST(ZAffineWarp, FractionalSizeIsRoundedHalfToEven) {
    const cv::Mat src = texturedImage({100, 100});
    cv::Mat dst;
    // Two halves are needed to pin the rule: 30.5 to 30 rules out rounding halves up, and 31.5 to
    // 32 rules out truncation.
    warpWindow(src, dst, kIdentity, cv::Rect2d(5, 5, 30.5, 31.5));
    EXPECT_EQ(dst.size(), cv::Size(30, 32));
}

TEST(ZAffineWarp, InverseMapFlagReachesOpenCV) {
    // With WARP_INVERSE_MAP the window-local matrix is read as destination to
    // source. For a pure translation by t the window is still found from the
    // forward map, and the result samples the window at dst + (t - origin shift).
    const cv::Mat src = texturedImage({100, 100});
    cv::Mat dst;
    zcv::warpAffine(src, dst, affine(1, 0, 2, 0, 1, 0), cv::Rect2d(40, 40, 10, 10),
                    cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar());
    // Forward map: window starts at x0 = 40 - 2 - 4 = 34, y0 = 36; window-local
    // matrix = translation (34 + 2 - 40, 36 - 40) = (-4, -4) used as dst -> src.
    const cv::Mat window = src(cv::Range(36, 54), cv::Range(34, 56));
    ASSERT_EQ(dst.size(), cv::Size(10, 10));
    // Destination (x, y) reads window (x - 4, y - 4), so rows and columns below 4 fall before the
    // window and are not compared. Pixel (4, 4) reads window (0, 0), which is source (34, 36).
    for (int y = 4; y < 10; ++y)
        for (int x = 4; x < 10; ++x) EXPECT_EQ(dst.at<uchar>(y, x), window.at<uchar>(y - 4, x - 4));
}
