#pragma once

#include <opencv2/core.hpp>

#include <vector>

// One placement of a threshold record in the online image.
struct ThreshPiece {
    cv::Rect roi;       // bounds in the online image, clipped to the valid rectangle
    cv::Mat transform;  // 2x3 double: record-image point -> online point
};

// One threshold record prepared for smoothing. A non-empty onlineThresh
// marks a usable step.
struct ThreshStep {
    cv::Mat onlineThresh;  // zeros of the record's size; then the averaged online thresholds
    cv::Mat refThresh;     // the record's image: non-zero where it defines thresholds
    std::vector<ThreshPiece> pieces;
};
