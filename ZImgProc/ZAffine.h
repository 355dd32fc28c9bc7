#pragma once

#include <opencv2/core.hpp>

namespace zcv {

// Inverse of a 2x3 CV_64F affine transform (computed on its 3x3 homogeneous
// form; a singular transform yields what LU inversion gives, all zeros).
cv::Mat inverseAffineTransform(const cv::Mat& m);

// The 2x3 CV_64F transform that applies m1 first and then m2.
cv::Mat multiplyAffineTransforms(const cv::Mat& m1, const cv::Mat& m2);

// Warps only the part of src that the destination rectangle needs. m maps
// source coordinates to the destination plane in which dstRect is given; dst
// receives the window, of dstRect's size rounded. flags, borderMode and
// borderValue reach cv::warpAffine unchanged. When no source pixel lies near
// the window a warning is printed and dst is left untouched.
void warpAffine(cv::Mat src, cv::Mat& dst, cv::Mat m, const cv::Rect2d& dstRect, int flags, int borderMode,
                const cv::Scalar& borderValue);

// The same with dstRect = (0, 0, dsize.width, dsize.height).
void warpAffine(cv::Mat src, cv::Mat& dst, cv::Mat m, cv::Size dsize, int flags, int borderMode,
                const cv::Scalar& borderValue);

}  // namespace zcv
