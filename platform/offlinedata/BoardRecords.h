#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The inspected area of one region: an 8-bit mask placed with its top-left
// corner at `origin` in the reference image.
struct BorderMask {
    cv::Point origin;
    cv::Mat mask;
};

// One repetition of a threshold record: a 2x3 CV_64F affine.
struct ThresholdPiece {
    cv::Mat transform;
};

// A repeated area described once: its threshold image placed at `loc` in the
// reference image, and one piece per repetition.
struct ThresholdRecord {
    cv::Point loc;
    cv::Mat image;
    std::vector<ThresholdPiece> pieces;
};
