#pragma once

#include "learning/results/StageResultParts.h"
#include "learning/results/StationGroup.h"

#include <opencv2/core/types.hpp>

// What stage three learned. `status` is the stage's own final status.
struct StageThreeResult {
    LearnResultHeader header;
    StationGroup up;
    StationGroup down;
    int status = 0;
    cv::Point reservedPoint1{0, 0};
    cv::Point reservedPoint2{0, 0};
    float floatParam = 0.f;
    float extraParam = 0.f;
    cv::Size imageSize{0, 0};  // size of the minified input image
    BoardCornerInfo boardCorner;
    MappedCorner mappedCorner;
};
