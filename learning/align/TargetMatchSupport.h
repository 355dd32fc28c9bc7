#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Small steps shared by the target match primitives.

// Whether targets of this type are matched through the image pyramid
// (types 1 and 2).
inline bool pyramidType(int type) { return type == 1 || type == 2; }

// dst := src resized by factor on both axes (bilinear), the size left to the
// factor. False, with dst untouched, when src is empty or the factor leaves
// no pixel (a template too small for the reduction).
bool resizeBy(const cv::Mat& src, cv::Mat& dst, double factor);

// The bounding boxes of the outer contours of the score map thresholded at
// thresh (cv::threshold type THRESH_BINARY or THRESH_BINARY_INV).
std::vector<cv::Rect> scoreBlobBoxes(const cv::Mat& scoreMap, double thresh, int thresholdType);

// v rounded to the nearest integer, halves away from zero; saturated to a
// range in which window arithmetic cannot overflow (NaN gives 0).
int roundAway(float v);

// A location found in an image reduced by the factor s, back at full resolution.
cv::Point toFullResolution(cv::Point p, double s);
