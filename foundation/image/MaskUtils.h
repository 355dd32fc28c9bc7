#pragma once

#include <opencv2/core.hpp>

// Whether the 8-bit mask is non-zero at p rounded to the nearest pixel
// (halves away from zero); false for an empty mask or a point outside it.
bool isMaskSet(const cv::Point2f& p, const cv::Mat& mask);

// The gray value at the given percentile (0 to 100, clamped) of the pixels of
// a CV_8UC1 image where the CV_8UC1 mask of the same size is non-zero.
// 0 when the types or sizes do not fit, nothing is selected, or percent is
// not a number.
uchar maskedPercentile(const cv::Mat& image, double percent, const cv::Mat& mask);
