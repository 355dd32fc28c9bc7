#pragma once

#include <opencv2/core/types.hpp>

// What one direction group says about the shift t of the online contours:
// normal . t = offset, trusted by `weight` (1 for exact agreement, falling
// with the spread of the group's measures).
struct KeyPointOffset {
    float weight = 0.f;
    cv::Point2f normal{0.f, 0.f};
    float offset = 0.f;
};
