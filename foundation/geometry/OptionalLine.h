#pragma once

#include "foundation/geometry/Line.h"

#include <opencv2/core/types.hpp>

// A Line with a validity flag: the line code returns an invalid OptionalLine
// where no line exists instead of raising an error.
struct OptionalLine {
    bool valid;
    Line line;

    OptionalLine() : valid(false), line() {}
    // Implicit on purpose: every Line is a valid OptionalLine.
    OptionalLine(const Line& l) : valid(true), line(l) {}

    bool isValid() const { return valid; }

    // Copies the line into out and returns true when valid; otherwise leaves
    // out untouched and returns false.
    bool get(Line& out) const;

    // Distance of a point to the line, -1 when the line is invalid.
    double distance(double x, double y) const;
    double distance(const cv::Point2f& p) const;

    // Line::solve of the held coefficients; the flag is not looked at.
    bool solve(double& x, double& y, double v, int mode) const;
};
