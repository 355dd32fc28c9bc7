#pragma once

#include <opencv2/core/types.hpp>

// A round spot to be placed as a window: its id, centre and radius in the
// reference image and two values carried with each of value and radius.
struct CircleSpot {
    int id = 0;
    cv::Point2f center{0.f, 0.f};
    float value = 0.f;         // spots below 10 are not placed
    float secondValue = 0.f;
    float radius = 0.f;
    float secondRadius = 0.f;
};
