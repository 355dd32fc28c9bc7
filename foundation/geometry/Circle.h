#pragma once

#include <opencv2/core/types.hpp>

// A circle by centre and radius. The zero circle (the default) also marks a
// failed fit.
struct Circle {
    cv::Point2f center;
    float radius;

    Circle() : center(0.f, 0.f), radius(0.f) {}
    Circle(const cv::Point2f& c, float r) : center(c), radius(r) {}
};
