#pragma once

#include <opencv2/core.hpp>

// Locates one corner of the bright board in an 8-bit gray image: the point
// where a vertical and a horizontal border of the region brighter than 180
// meet. Works at quarter resolution: two step-edge templates are correlated
// with the binarised image, their score maps, each sampled some way along
// its border away from the corner, are summed, and the sum is walked in
// rings outward from the image corner of the type until a value exceeds the
// threshold.
//
// cornerType: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left. On
// true, corner is in image pixels (a multiple of 4). False for another type,
// an image too small for the templates after the reduction, or no value
// above the threshold; corner is then not to be used.
bool findBoardCorner(const cv::Mat& image, int cornerType, float threshold, cv::Point& corner);

// acc(q) += weight * response(q - offset) wherever both positions exist.
void addShiftedResult(cv::Mat& acc, const cv::Mat& response, cv::Point offset, float weight);
