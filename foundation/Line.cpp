#include "foundation/Line.h"

#include <cmath>

namespace {
const double kEps = 1e-5;
}

Line::Line(double a_, double b_, double c_) : a(a_), b(b_), c(c_), norm(std::sqrt(a_ * a_ + b_ * b_)) {}

double Line::distance(double x, double y) const { return std::abs(a * x + b * y + c) / norm; }

bool Line::solve(double& x, double& y, double v, int mode) const {
    if (mode == 1) {
        if (std::abs(a) < kEps) {
            // Horizontal: every x fits, but only if v lies on the line.
            if (std::abs(-c / b - v) < kEps) {
                y = v;
                x = 0.0;
                return true;
            }
            return false;
        }
        y = v;
        x = -(b * v + c) / a;
        return true;
    }
    if (mode == 0) {
        if (std::abs(b) < kEps) {
            if (std::abs(-c / a - v) < kEps) {
                x = v;
                y = 0.0;
                return true;
            }
            return false;
        }
        x = v;
        y = -(a * v + c) / b;
        return true;
    }
    // Mode 2 is refused, and so is any unknown mode: nothing was solved.
    return false;
}
