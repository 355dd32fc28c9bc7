#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>

// The binarisation parameter block as stage two stores it in its result: 80
// raw bytes, eight doubles at 0..56, windowSize at 64, padding at 68 and the
// erosion size's width and height at 72 and 76. It mirrors the fields and
// defaults of the binarisation algorithm's parameter block.
struct BinarizationParamsBlock {
    double lowThreshOffset = 20.0;
    double midThreshOffset = 15.0;
    double maxLowThresh = 80.0;
    double maxMidThresh = 120.0;
    double laminateLowGrayLevel = 25.0;
    double laminateHighGrayLevel = 90.0;
    double conductorGrayLevel = 150.0;
    double lamTailCount = 50.0;
    int windowSize = 256;
    int padding = 16;
    cv::Size erosionSize{5, 5};
};

static_assert(sizeof(BinarizationParamsBlock) == 80, "the binarisation block is 80 raw bytes");
static_assert(offsetof(BinarizationParamsBlock, lamTailCount) == 56 &&
                  offsetof(BinarizationParamsBlock, windowSize) == 64 &&
                  offsetof(BinarizationParamsBlock, padding) == 68 &&
                  offsetof(BinarizationParamsBlock, erosionSize) == 72,
              "binarisation block layout");
