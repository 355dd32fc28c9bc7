#pragma once

// A straight line in general form a*x + b*y + c = 0. The coefficients are kept
// as given (not normalised); norm caches sqrt(a*a + b*b) so that distances can
// divide by it. Where an orientation matters the line runs along (-b, a).
struct Line {
    double a;
    double b;
    double c;
    double norm;

    Line() : a(0.0), b(0.0), c(0.0), norm(0.0) {}
    Line(double a, double b, double c);

    // Unsigned distance of (x, y) to the line.
    double distance(double x, double y) const;

    // Solves the line for one coordinate. mode 0: x = v is given and y is
    // written; mode 1: y = v is given and x is written. On a line parallel to
    // the given coordinate's axis the call succeeds only when v lies on the
    // line, and the free coordinate is then set to 0. Any other mode fails.
    // On failure nothing is written.
    bool solve(double& x, double& y, double v, int mode) const;
};
