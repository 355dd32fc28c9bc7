#pragma once

#include <opencv2/core.hpp>

// Whole-image operations run in three stripes through cv::parallel_for_.
namespace zcv {

// A copy of src; below 20,000,000 pixels a plain clone.
cv::Mat parallelClone(cv::Mat src);
// Each stripe labelled on its own (see parallelConnectedComponentsLabelingBody);
// prints the three stripe counts.
cv::Mat parallelConnectedComponentsLabeling(cv::Mat src);
// src inside a one-pixel zero border; below 20,000,000 pixels one copyMakeBorder.
cv::Mat parallelCopyMakeBorder(cv::Mat src);
// A CV_8U matrix with every byte equal to the low byte of value.
cv::Mat parallelCreateMat(cv::Size size, int value);
cv::Mat parallelTranspose(cv::Mat src);
// The transpose of src inside a one-pixel zero border.
cv::Mat parallelTransposeMakeBorder(cv::Mat src);

}  // namespace zcv
