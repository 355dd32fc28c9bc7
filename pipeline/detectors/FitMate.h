#pragma once

#include <opencv2/core/types.hpp>

// One sample of the circle fit: a contour point with the unit normal of the
// chord around it and the centre it proposes for the current radius.
struct FitMate {
    cv::Point2f point{0.f, 0.f};
    cv::Point2f normal{0.f, 0.f};     // (dir.y, -dir.x) of the chord direction
    cv::Point2f candidate{0.f, 0.f};  // point + radius * normal
    float weight = 1.0f;
    bool used = false;  // within the inlier radius of the last refinement
};
