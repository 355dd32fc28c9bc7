#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Follows the boundaries of the non-zero pixels of an 8-bit single-channel
// image with a Moore-neighbour walk, in scan order: outer boundaries from
// left edges, inner ones (holes) from right edges. ids receives one
// component number per contour (a hole takes the number of the latest outer
// start). An isolated pixel gives a one-point contour. Any other image type
// gives no contours.
std::vector<std::vector<cv::Point>> traceContours(const cv::Mat& image, std::vector<int>& ids);
