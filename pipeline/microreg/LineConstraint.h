#pragma once

#include <opencv2/core/types.hpp>

// One matched key point of the affine fit, in coordinates divided by 256:
// the reference point, the unit normal of its tangent and the distance to its
// online partner along that normal. A model M fits it when
// normal . (M(point) - point) equals offset.
struct LineConstraint {
    cv::Point2f point{0.f, 0.f};
    cv::Point2f normal{0.f, 0.f};
    float offset = 0.f;
};
