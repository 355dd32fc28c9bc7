#include "foundation/geometry/Line.h"

#include <cmath>

namespace {

const double kEps = 1e-5;

// Solves otherCoef * other + givenCoef * v + c = 0 for other. When the line
// does not depend on other, it holds only if v lies on it, and other is then 0.
bool solveOther(double otherCoef, double givenCoef, double c, double v, double& other) {
    if (std::abs(otherCoef) < kEps) {
        if (!(std::abs(-c / givenCoef - v) < kEps)) return false;
        other = 0.0;
        return true;
    }
    other = -(givenCoef * v + c) / otherCoef;
    return true;
}

}  // namespace

Line::Line(double a_, double b_, double c_) : a(a_), b(b_), c(c_), norm(std::sqrt(a_ * a_ + b_ * b_)) {}

double Line::distance(double x, double y) const { return std::abs(a * x + b * y + c) / norm; }

bool Line::solve(double& x, double& y, double v, int mode) const {
    double other = 0.0;
    if (mode == 1) {
        if (!solveOther(a, b, c, v, other)) return false;
        y = v;
        x = other;
        return true;
    }
    if (mode == 0) {
        if (!solveOther(b, a, c, v, other)) return false;
        x = v;
        y = other;
        return true;
    }
    // Mode 2 is refused, and so is any unknown mode: nothing was solved.
    return false;
}
