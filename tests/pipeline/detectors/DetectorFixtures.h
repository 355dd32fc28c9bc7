#pragma once

#include "foundation/contour/CELs.h"

#include <opencv2/core/types.hpp>

#include <cmath>
#include <vector>

namespace dettest {

using Contours = CELs<ClassPageThreadPool>;

inline CEL celOf(const std::vector<cv::Point2f>& pts) {
    CEL c;
    for (const cv::Point2f& p : pts) c.points.push_back(CELPoint(p));
    return c;
}

// A contour set with one contour per point list, ids 0, 1, ...
inline Contours contoursOf(const std::vector<std::vector<cv::Point2f>>& contours) {
    Contours set;
    for (const std::vector<cv::Point2f>& pts : contours) set.add(celOf(pts));
    return set;
}

// n points of a circle, angle decreasing (image frame), so that the chord
// normal (dir.y, -dir.x) faces the centre; `inward` false runs the other way.
inline std::vector<cv::Point2f> circlePoints(cv::Point2f c, float r, int n, bool inward = true) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < n; ++i) {
        const double a = (inward ? -1.0 : 1.0) * 2.0 * CV_PI * i / n;
        pts.emplace_back(static_cast<float>(c.x + r * std::cos(a)), static_cast<float>(c.y + r * std::sin(a)));
    }
    return pts;
}

// About one point per pixel of circumference.
inline int densePointCount(float r) { return static_cast<int>(std::lround(2.0 * CV_PI * r)); }

}  // namespace dettest
