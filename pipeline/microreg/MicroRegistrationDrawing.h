#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"

#include <opencv2/core.hpp>

#include <vector>

// Local diagnostic canvas of the micro-registration fits: reference contours
// in green, online contours in red, linked point pairs in yellow. Only the
// show flags reach it; the canvas is returned for the caller to drop.
class MicroRegistrationDrawing {
public:
    // A canvas of side window pixels (scaled), point p drawn at (p + shift) * scale.
    static cv::Mat render(const CELs<ClassPageThreadPool>& reference, const CELs<ClassPageThreadPool>& online,
                          const std::vector<cv::Point2f>& refPoints, const std::vector<cv::Point2f>& onlinePoints,
                          int side, float scale, float shift);
};
