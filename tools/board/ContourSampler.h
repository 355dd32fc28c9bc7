#pragma once

#include "platform/offlinedata/RefCELs.h"
#include "tools/board/Outline.h"

#include <opencv2/core.hpp>

#include <vector>

namespace board {

// Resampling spacing of reference contours, as the contour model keeps them.
constexpr double kContourStep = 1.5;

// An outline as a closed reference contour: points every kContourStep along
// it from its start (the last step may be shorter), the first point repeated
// at the end, positions minus `origin`, tangents by the contour model's
// neighbour rule, length and longest segment. `keys` (arc lengths) become key
// positions; their points go to keyPoints (minus `origin` as well).
RefCEL sampleContour(const Outline& outline, const std::vector<double>& keys, cv::Point2d origin,
                     std::vector<cv::Point2f>& keyPoints);

// The points of an outline every kContourStep, closed, in reference pixels.
std::vector<cv::Point2f> samplePolygon(const Outline& outline);

}  // namespace board
