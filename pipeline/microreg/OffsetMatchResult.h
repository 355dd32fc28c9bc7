#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>

// The translation measured for one window in a matching pass.
struct OffsetMatchResult {
    size_t index = 0;                   // position in the window list
    cv::Point2f offset{0.f, 0.f};       // window coordinates
    float score = 0.f;
    float extentRatio = 0.f;  // short side of the reference contours' min-area rectangle / refRect width
};
