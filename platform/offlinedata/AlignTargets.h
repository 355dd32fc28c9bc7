#pragma once

#include <opencv2/core.hpp>

#include <vector>

// A board-corner target: template, its top-left corner in the reference
// image, and the corner it marks (1 top-left, 2 top-right, 3 bottom-right,
// 4 bottom-left).
struct CornerTarget {
    cv::Mat image;
    cv::Point loc;
    int corner = 0;
};

// An align target: 8-bit template, its top-left corner in the reference
// image, and the extent around it within which its pattern does not repeat.
struct AlignTarget {
    cv::Mat image;
    cv::Point loc;
    cv::Size uniqueSize;
};

// The align targets of a learn set; the list a target sits in is its type.
struct AlignTargetSet {
    std::vector<CornerTarget> cornerTargets;
    std::vector<CornerTarget> cornerTargets2;
    std::vector<AlignTarget> type0Targets;
    std::vector<AlignTarget> type2Targets;
    std::vector<AlignTarget> type1Targets;
};
