#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <vector>

// Analytic contours for the micro-registration tests: outlines sampled at a
// chosen spacing and phase, optionally mapped through a point function, so
// that online and reference contours never share their sample positions.
namespace microtest {

using Contours = CELs<ClassPageThreadPool>;
using PointMap = std::function<cv::Point2d(cv::Point2d)>;

inline cv::Point2d identity(cv::Point2d p) { return p; }

inline PointMap affine(const cv::Matx23d& m) {
    return [m](cv::Point2d p) {
        return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
    };
}

inline PointMap shift(cv::Point2d d) {
    return [d](cv::Point2d p) { return p + d; };
}

// The rotation by `degrees` and scaling by `scale` about `centre`, then the shift.
inline cv::Matx23d similarity(double degrees, double scale, cv::Point2d shiftBy, cv::Point2d centre) {
    const double a = degrees * CV_PI / 180, c = scale * std::cos(a), s = scale * std::sin(a);
    return cv::Matx23d(c, -s, centre.x - c * centre.x + s * centre.y + shiftBy.x, s, c,
                       centre.y - s * centre.x - c * centre.y + shiftBy.y);
}

// A polyline through the vertices (closed when `closed`), sampled every
// `step` from arc length `phase`, each sample mapped by `map`; directions
// and length computed.
inline CEL sampled(const std::vector<cv::Point2d>& vertices, bool closed, const PointMap& map = identity,
                   double step = 1.5, double phase = 0.0) {
    std::vector<cv::Point2d> v = vertices;
    if (closed) v.push_back(vertices.front());
    std::vector<double> at(1, 0.0);
    for (size_t i = 1; i < v.size(); ++i) at.push_back(at.back() + cv::norm(v[i] - v[i - 1]));
    const double total = at.back();
    CEL c;
    size_t seg = 0;
    for (double s = phase; s < total; s += step) {
        while (seg + 2 < v.size() && at[seg + 1] < s) ++seg;
        const double f = (s - at[seg]) / (at[seg + 1] - at[seg]);
        c.points.push_back(CELPoint(cv::Point2f(map(v[seg] + (v[seg + 1] - v[seg]) * f))));
    }
    if (closed) {
        c.points.push_back(c.points.front());
    } else {
        c.points.push_back(CELPoint(cv::Point2f(map(v.back()))));
    }
    c.calcDirections();
    c.calcLength();
    return c;
}

// A circle traced clockwise on screen (y down) from angle `phase`.
inline CEL circle(cv::Point2d centre, double radius, const PointMap& map = identity, int count = 120,
                  double phase = 0.0) {
    CEL c;
    for (int i = 0; i < count; ++i) {
        const double a = phase + 2 * CV_PI * i / count;
        c.points.push_back(CELPoint(cv::Point2f(map(centre + radius * cv::Point2d(std::cos(a), std::sin(a))))));
    }
    c.points.push_back(c.points.front());
    c.calcDirections();
    c.calcLength();
    return c;
}

inline std::vector<cv::Point2d> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline std::vector<cv::Point2d> lShape(double x0, double y0, double size, double arm) {
    return {{x0, y0}, {x0 + arm, y0}, {x0 + arm, y0 + size - arm}, {x0 + size, y0 + size - arm},
            {x0 + size, y0 + size}, {x0, y0 + size}};
}

inline Contours setOf(std::vector<CEL> cels) {
    Contours out;
    for (const CEL& c : cels) out.add(c);
    return out;
}

// Several outlines spread over a 256-pixel window.
inline std::vector<std::vector<cv::Point2d>> windowLayout() {
    return {rectangle(30, 30, 110, 90), lShape(140, 30, 90, 30), rectangle(40, 140, 70, 230),
            rectangle(110, 150, 220, 200)};
}

inline Contours layoutContours(const PointMap& map = identity, double step = 1.5, double phase = 0.0) {
    std::vector<CEL> cels;
    for (const auto& poly : windowLayout()) cels.push_back(sampled(poly, true, map, step, phase));
    return setOf(cels);
}

// Straight conductor edges in four directions, none meeting another, spread
// over a 256-pixel window: an affine moves every edge along its own line, so
// each point-to-line constraint is exact and corners add no bias.
inline Contours segmentContours(const PointMap& map = identity, double step = 1.5, double phase = 0.0) {
    const std::vector<std::vector<cv::Point2d>> segments = {
        {{30, 30}, {120, 30}},   {{230, 40}, {140, 40}},   {{30, 60}, {30, 200}},   {{226, 200}, {226, 70}},
        {{60, 110}, {120, 170}}, {{200, 110}, {150, 160}}, {{60, 230}, {200, 230}}, {{128, 200}, {128, 90}},
        {{10, 245}, {10, 215}},  {{246, 10}, {246, 35}},   {{215, 12}, {245, 12}},  {{245, 248}, {205, 248}},
        {{12, 40}, {40, 12}},    {{215, 225}, {240, 200}}, {{90, 60}, {60, 90}},    {{180, 185}, {205, 210}}};
    std::vector<CEL> cels;
    for (const auto& s : segments) cels.push_back(sampled(s, false, map, step, phase));
    return setOf(cels);
}

inline cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) { return affine(m)(p); }

}  // namespace microtest
