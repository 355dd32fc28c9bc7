/*
 * Adds the validity check to a held Line: real distances are not negative, so -1 cannot be
 * mistaken for one, and get leaves its target alone on failure.
 */
#include "foundation/geometry/OptionalLine.h"

bool OptionalLine::get(Line& out) const {
    if (!valid) return false;
    out = line;
    return true;
}

double OptionalLine::distance(double x, double y) const {
    if (!valid) return -1.0;
    return line.distance(x, y);
}

double OptionalLine::distance(const cv::Point2f& p) const {
    return distance(static_cast<double>(p.x), static_cast<double>(p.y));
}

bool OptionalLine::solve(double& x, double& y, double v, int mode) const { return line.solve(x, y, v, mode); }
