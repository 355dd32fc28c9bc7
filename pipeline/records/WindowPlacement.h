#pragma once

#include "pipeline/records/WindowTransInfo.h"

#include <opencv2/core/types.hpp>

// A window geometry made from a circle record, with the record's id and sizes.
struct WindowPlacement {
    WindowTransInfo trans;
    int sourceId = 0;
    cv::Point2f halfSize{0.f, 0.f};
    float spotValues[2] = {0.f, 0.f};
    float spotRadius[2] = {0.f, 0.f};
};
