#pragma once

#include "foundation/CEL.h"

#include <opencv2/core.hpp>

#include <initializer_list>
#include <random>

// Small contour builders shared by the contour-model tests.
namespace celtest {

inline CEL polyline(std::initializer_list<cv::Point2f> pts) {
    CEL c;
    for (const cv::Point2f& p : pts) c.points.push_back(CELPoint(p));
    return c;
}

// Vertices (x0 + i * step, y) for i = 0 .. count - 1, tangents along +x.
inline CEL straight(int count, float step = 1.0f, float x0 = 0.0f, float y = 0.0f) {
    CEL c;
    for (int i = 0; i < count; ++i) {
        CELPoint p(cv::Point2f(x0 + i * step, y));
        p.dir = cv::Point2f(1.0f, 0.0f);
        c.points.push_back(p);
    }
    return c;
}

// The closed square P0 (0, 0), P1 (s, 0), P2 (s, s), P3 (0, s), P0.
inline CEL square(float s = 10.0f) {
    return polyline({{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}});
}

// The same square with every side cut into `perSide` equal steps
// (4 * perSide + 1 points, closed).
inline CEL fineSquare(int perSide, float s) {
    CEL c;
    const cv::Point2f corners[5] = {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}};
    for (int side = 0; side < 4; ++side) {
        for (int k = 0; k < perSide; ++k) {
            const float f = static_cast<float>(k) / perSide;
            c.points.push_back(CELPoint(corners[side] + (corners[side + 1] - corners[side]) * f));
        }
    }
    c.points.push_back(CELPoint(corners[0]));
    return c;
}

// A random walk of `count` points with steps up to maxStep in a smoothly
// turning direction; closed by repeating the first point when asked.
inline CEL randomWalk(std::mt19937& rng, int count, float maxStep, bool closed, cv::Point2f start = {100, 100}) {
    std::uniform_real_distribution<float> step(0.2f * maxStep, maxStep);
    std::uniform_real_distribution<float> turn(-0.35f, 0.35f);
    CEL c;
    cv::Point2f p = start;
    float angle = 0.0f;
    for (int i = 0; i < count; ++i) {
        c.points.push_back(CELPoint(p));
        angle += turn(rng);
        const float s = step(rng);
        p += cv::Point2f(s * std::cos(angle), s * std::sin(angle));
    }
    if (closed) c.points.push_back(c.points.front());
    c.calcDirections();
    c.calcLength();
    return c;
}

inline double dist(const cv::Point2f& a, const cv::Point2f& b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

}  // namespace celtest
