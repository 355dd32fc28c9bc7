#pragma once

#include "foundation/contour/CEL.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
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

// Exact distance from p to the segment ab, in double.
inline double segmentDistance(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& p) {
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a.x + t * ux - p.x, a.y + t * uy - p.y);
}

// Brute-force oracle of the nearest search: the first nearest vertex among
// those passing the tangent test, refined on its neighbouring segments.
struct NearestOracle {
    double vertexDist = DBL_MAX;
    double refinedDist = DBL_MAX;
};

inline NearestOracle bruteNearest(const CELBase& c, const CELPoint& q, float maxAngle) {
    NearestOracle o;
    const int n = static_cast<int>(c.points.size());
    int best = -1;
    for (int i = 0; i < n; ++i) {
        if (maxAngle > 0 && std::cos(maxAngle) > c.points[i].dir.dot(q.dir)) continue;
        const double d = dist(c.points[i].pos, q.pos);
        if (d < o.vertexDist) {
            o.vertexDist = d;
            best = i;
        }
    }
    if (best < 0) return o;
    o.refinedDist = o.vertexDist;
    const bool closed = c.isClosed();
    const int before = best > 0 ? best - 1 : (closed ? n - 2 : -1);
    const int after = best + 1 < n ? best + 1 : (closed ? 1 : -1);
    if (before >= 0) o.refinedDist = std::min(o.refinedDist, segmentDistance(c.points[before].pos, c.points[best].pos, q.pos));
    if (after >= 0) o.refinedDist = std::min(o.refinedDist, segmentDistance(c.points[best].pos, c.points[after].pos, q.pos));
    return o;
}

}  // namespace celtest
