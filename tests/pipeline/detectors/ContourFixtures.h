#pragma once

#include "foundation/contour/CEL.h"
#include "tests/pipeline/detectors/DetectorFixtures.h"

#include <opencv2/core/types.hpp>

#include <cmath>
#include <vector>

// Contours for the comparison detectors, with tangents and lengths computed.
namespace contourtest {

inline CEL makeCel(const std::vector<cv::Point2f>& pts) {
    CEL cel = dettest::celOf(pts);
    cel.calcDirections();
    cel.calcLength();
    return cel;
}

// A straight edge along +x at height y, one vertex per pixel; with y down,
// its right side (the side of positive distances) is +y.
inline std::vector<cv::Point2f> edgePoints(float x0, float x1, float y) {
    std::vector<cv::Point2f> pts;
    for (float x = x0; x <= x1 + 1e-3f; x += 1.f) pts.push_back({x, y});
    return pts;
}

inline CEL horizontalEdge(float x0, float x1, float y) { return makeCel(edgePoints(x0, x1, y)); }

// The edge with the vertices at x in [bumpX, bumpX + count) moved by d to
// its right (d > 0: outwards, a protrusion; d < 0: a nick).
inline CEL edgeWithBump(float x0, float x1, float y, float bumpX, int count, float d) {
    std::vector<cv::Point2f> pts = edgePoints(x0, x1, y);
    for (cv::Point2f& p : pts) {
        if (p.x >= bumpX - 1e-3f && p.x < bumpX + count - 1e-3f) p.y += d;
    }
    return makeCel(pts);
}

// A closed circle of n + 1 vertices starting at polar angle a0 (radians) and
// running with the angle decreasing, so that in the image frame (y down) its
// outside is on the right of the direction of travel. radiusAt gives the
// radius of each vertex by its polar angle.
template <class RadiusAt>
CEL closedCircle(cv::Point2f c, int n, double a0, RadiusAt radiusAt) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < n; ++i) {
        const double a = a0 - 2.0 * CV_PI * i / n;
        const double r = radiusAt(a);
        pts.emplace_back(static_cast<float>(c.x + r * std::cos(a)), static_cast<float>(c.y + r * std::sin(a)));
    }
    pts.push_back(pts.front());
    return makeCel(pts);
}

inline CEL closedCircle(cv::Point2f c, float r, int n, double a0 = 0.0) {
    return closedCircle(c, n, a0, [r](double) { return static_cast<double>(r); });
}

// Angle difference brought into (-pi, pi].
inline double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 2.0 * CV_PI);
    if (d > CV_PI) d -= 2.0 * CV_PI;
    if (d <= -CV_PI) d += 2.0 * CV_PI;
    return d;
}

}  // namespace contourtest
