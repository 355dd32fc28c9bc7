#pragma once

#include <opencv2/core/types.hpp>

// One contour point: its position and the unit tangent in the direction of
// travel along the contour. The tangent stays (0, 0) until the contour's
// directions have been computed; points built from a position carry a zero
// tangent, copied points keep theirs.
struct CELPoint {
    cv::Point2f pos;
    cv::Point2f dir;

    CELPoint() : pos(0.f, 0.f), dir(0.f, 0.f) {}
    explicit CELPoint(const cv::Point2f& position) : pos(position), dir(0.f, 0.f) {}
};
