#pragma once

#include "learning/flow/LearnParams.h"
#include "pipeline/records/OnlineWinInfo.h"

#include <opencv2/core.hpp>

#include <vector>

// The learn parameters of the running stage and stage two's working data.
struct LearnContext {
    struct Spare {
        std::vector<int> values;
        cv::Mat image;
    };

    LearnParams params;
    cv::Mat grayImage;     // each stage's gray image of the minified input
    cv::Mat workImage;     // stays empty
    cv::Mat binaryImage;   // stage two: 255 where grayImage >= thresholdMap
    cv::Mat thresholdMap;  // stage two: per-pixel threshold map
    std::vector<OnlineWinInfo> windows;  // stage two: the valid inspection windows
    Spare spare;           // stays empty
    cv::Rect2f onlineValidRect;  // stage two: the registered overlap, online frame
    cv::Rect2f refValidRect;     // the same in the reference frame
};
