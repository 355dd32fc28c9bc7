/*
 * Inverts and chains 2 x 3 affine transforms, and warps an image while reading only the source
 * area that a destination window needs. The warp maps the window's corners back through the
 * inverse, clamps their widened bounding box to the source, and gives that crop to cv::warpAffine
 * with a transform corrected for the origins of both crop and window.
 */
#include "ZImgProc/ZAffine.h"

#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zcv {

using cv::Size;

namespace {

// Margin around the mapped window so that interpolation near its edge still
// sees real source pixels.
const double kSourceMargin = 4.0;

cv::Mat homogeneous(const cv::Mat& m) {
    cv::Mat m_3x3 = cv::Mat::zeros(3, 3, CV_64F);
    // Fills the top two rows in place, which needs m to be 2 x 3 CV_64F; the callers check that
    // first.
    m.copyTo(m_3x3.rowRange(0, 2));
    m_3x3.at<double>(2, 2) = 1.0;
    return m_3x3;
}

int clampToInt(double v, int upper) {
    return static_cast<int>(std::min(static_cast<double>(upper), std::max(0.0, v)));
}

}  // namespace

cv::Mat inverseAffineTransform(const cv::Mat& m) {
    Z_Assert(m.type() == CV_64F);
    Z_Assert(m.size() == Size(3, 2));
    const cv::Mat m_inv = homogeneous(m).inv(cv::DECOMP_LU);
    return m_inv.rowRange(0, 2).clone();
}

cv::Mat multiplyAffineTransforms(const cv::Mat& m1, const cv::Mat& m2) {
    Z_Assert(m1.type() == CV_64F);
    Z_Assert(m2.type() == CV_64F);
    Z_Assert(m1.size() == Size(3, 2));
    Z_Assert(m2.size() == Size(3, 2));
    // Points are column vectors, so the transform applied first stands on the right.
    const cv::Mat m3_3x3 = homogeneous(m2) * homogeneous(m1);
    return m3_3x3.rowRange(0, 2).clone();
}

void warpAffine(cv::Mat src, cv::Mat& dst, cv::Mat m, const cv::Rect2d& dstRect, int flags, int borderMode,
                const cv::Scalar& borderValue) {
    Z_Assert(m.type() == CV_64F);
    const cv::Mat m_inv = inverseAffineTransform(m);

    const double x = dstRect.x, y = dstRect.y, w = dstRect.width, h = dstRect.height;
    // One corner per column. An affine map turns the rectangle into a parallelogram, so the
    // extremes of the four mapped corners bound the whole window.
    const cv::Mat dst_corners = (cv::Mat_<double>(3, 4) << x, x + w, x, x + w,  //
                                 y, y, y + h, y + h,                             //
                                 1.0, 1.0, 1.0, 1.0);
    const cv::Mat src_corners = m_inv * dst_corners;
    double pts_min_x, pts_max_x, pts_min_y, pts_max_y;
    cv::minMaxLoc(src_corners.row(0), &pts_min_x, &pts_max_x);
    cv::minMaxLoc(src_corners.row(1), &pts_min_y, &pts_max_y);

    // Clamped in double first: a far-away rectangle must not overflow the cast.
    const int x0 = clampToInt(std::floor(pts_min_x - kSourceMargin), src.cols);
    // Upper ends are exclusive and may equal the image size: in 100 columns, a maximum of 98.2
    // becomes 102.2, then 103, and is clamped to 100.
    const int x1 = clampToInt(std::ceil(pts_max_x + kSourceMargin), src.cols);
    const int y0 = clampToInt(std::floor(pts_min_y - kSourceMargin), src.rows);
    const int y1 = clampToInt(std::ceil(pts_max_y + kSourceMargin), src.rows);
    // A window wholly to one side clamps both ends to the same border: columns -50 to -20 give 0
    // and 0.
    if (!(x0 < x1 && y0 < y1)) {
        std::printf("warning: invalid drect of dst\n");
        return;
    }

    // Crop coordinates are first moved back to source coordinates, then mapped by m, then made
    // relative to the window. With x0 = 10, an identity m and dstRect.x = 12, crop column 5 goes
    // to 15 and lands in column 3.
    const cv::Mat m_src_transl = (cv::Mat_<double>(2, 3) << 1.0, 0.0, x0, 0.0, 1.0, y0);
    cv::Mat m_dst_transl = m.clone();
    m_dst_transl.at<double>(0, 2) -= dstRect.x;
    m_dst_transl.at<double>(1, 2) -= dstRect.y;
    const cv::Mat m_src2dst = multiplyAffineTransforms(m_src_transl, m_dst_transl);

    // The matrix maps source to destination, so flags must not contain cv::WARP_INVERSE_MAP.
    cv::warpAffine(src(cv::Range(y0, y1), cv::Range(x0, x1)), dst, m_src2dst,
                   cv::Size(cvRound(dstRect.width), cvRound(dstRect.height)), flags, borderMode, borderValue);
}

void warpAffine(cv::Mat src, cv::Mat& dst, cv::Mat m, cv::Size dsize, int flags, int borderMode,
                const cv::Scalar& borderValue) {
    Z_Assert(m.type() == CV_64F);
    warpAffine(src, dst, m, cv::Rect2d(0.0, 0.0, dsize.width, dsize.height), flags, borderMode, borderValue);
}

}  // namespace zcv
