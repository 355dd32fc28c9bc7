#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>

// One run of contour points that leaves a fitted edge line too far. begin
// and end are the run's bounds widened by one point on each side.
struct LineDefectModel {
    size_t begin = 0;
    size_t end = 0;
    cv::Point2f footBegin{0.f, 0.f};  // foot of point begin on the edge line
    cv::Point2f footEnd{0.f, 0.f};    // foot of point end
    float depth = 0.f;                // largest deviation over [begin, end), at least 0
    float length = 0.f;               // |points[end] - points[begin]|
    float area = 0.f;                 // points begin..end, footEnd, footBegin
};
