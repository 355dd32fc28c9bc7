/*
 * Builds lines from points, directions and fits, then intersects and measures them. Coefficients
 * keep the scale of their input, so the determinant and product tests depend on that scale, while
 * the distance functions divide by the norm. The segment functions build on the line functions:
 * one crosses a unit line with its perpendicular to find the nearest point, the other passes a
 * proper crossing to intersectLines. Missing lines are reported through the validity flag or a
 * false return.
 */
#include "foundation/geometry/LineGeometry.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <initializer_list>

namespace {

const double kEps = 1e-5;

bool nearZero(double v) { return std::abs(v) < kEps; }

// One-degree window test of fitLineAtAngle, in float.
bool withinDegree(float angle, std::initializer_list<float> centres) {
    // The window is strict: 44.5 counts as 45, but 44 does not.
    for (float k : centres) {
        if (1.0f > std::abs(angle - k)) return true;
    }
    return false;
}

}  // namespace

float pointNorm(const cv::Point2f& v) {
    const float s = v.x * v.x + v.y * v.y;
    // The comparison is false for NaN, which therefore ends up as 0.
    return s >= 0.f ? std::sqrt(s) : 0.f;
}

// c is chosen so that (x0, y0) satisfies the equation: (1, 0, 0, 5) gives -y + 5 = 0, the
// horizontal line y = 5.
Line lineFromVec4d(const cv::Vec4d& v) { return Line(v[1], -v[0], v[0] * v[3] - v[1] * v[2]); }

OptionalLine fitLine2D(cv::InputArray points, int distType, double param, double reps, double aeps) {
    if (points.total() < 2) return OptionalLine();
    cv::Vec4d v;
    cv::fitLine(points, v, distType, param, reps, aeps);
    const double vx = v[0], vy = v[1], x0 = v[2], y0 = v[3];
    return OptionalLine(Line(vy, -vx, vx * y0 - vy * x0));
}

// Equal points give a zero direction and so an all-zero line that is still marked valid.
OptionalLine lineFromIntPoints(const cv::Point& p, const cv::Point& q) {
    const cv::Vec4d v(static_cast<double>(p.x - q.x), static_cast<double>(p.y - q.y), p.x, p.y);
    return OptionalLine(lineFromVec4d(v));
}

// The norm equals the distance between the points, so longer segments give larger coefficients.
// For (0,2) and (4,2) the result is -4y + 8 = 0.
OptionalLine lineThroughPoints(const cv::Point2f& p, const cv::Point2f& q) {
    const float a = q.y - p.y;
    const float b = p.x - q.x;
    const float c = q.x * p.y - p.x * q.y;
    return OptionalLine(Line(a, b, c));
}

// The direction is normalised first, which makes the coefficients independent of its length: (3,1)
// with direction (0,2) gives x - 3 = 0.
OptionalLine lineThroughPointDir(const cv::Point2f& p, const cv::Point2f& dir) {
    const double len = std::sqrt(static_cast<double>(dir.x) * dir.x + static_cast<double>(dir.y) * dir.y);
    const cv::Point2f n(static_cast<float>(dir.x / len), static_cast<float>(dir.y / len));
    const float c = n.x * p.y - n.y * p.x;
    return OptionalLine(Line(n.y, -n.x, c));
}

// The new normal (A, B) must have a zero dot product with (a, b). For x + 2y = 0 and p = (3,4)
// that gives A = 1, B = -0.5 and C = -1. All values are computed before out is written, so out may
// be the same object as line.
bool perpendicularLine(const OptionalLine& line, const cv::Point2d& p, OptionalLine& out) {
    if (!line.isValid()) return false;
    const Line& l = line.line;
    double A = 1.0, B = 0.0;
    if (nearZero(l.a)) {
        A = 1.0;
        B = 0.0;
    } else if (nearZero(l.b)) {
        A = 0.0;
        B = 1.0;
    } else {
        A = 1.0;
        B = -l.a / l.b;
    }
    const double C = -p.x * A - p.y * B;
    out = OptionalLine(Line(A, B, C));
    return true;
}

// Fixes the normal from the angle, then averages a*x + b*y over the points, so that c puts the
// line through their mean. At 45 degrees, (0,0) and (2,4) sum x - y to -2, so c is 1 and x - y + 1
// = 0 passes through (1,2).
OptionalLine fitLineAtAngle(const std::vector<cv::Point2f>& points, float angle) {
    if (points.empty()) return OptionalLine();
    const float n = static_cast<float>(points.size());
    float sum = 0.f;
    double a = 0.0, b = 0.0;
    if (withinDegree(angle, {0.f, 180.f, 360.f})) {
        for (const cv::Point2f& p : points) sum += p.y;
        a = 0.0;
        b = 1.0;
    } else if (withinDegree(angle, {90.f, 270.f})) {
        for (const cv::Point2f& p : points) sum += p.x;
        a = 1.0;
        b = 0.0;
    } else if (withinDegree(angle, {45.f, 225.f})) {
        for (const cv::Point2f& p : points) sum += p.x - p.y;
        a = 1.0;
        b = -1.0;
    } else if (withinDegree(angle, {135.f, 315.f})) {
        for (const cv::Point2f& p : points) sum += p.x + p.y;
        a = 1.0;
        b = 1.0;
    } else {
        // The windows above have already taken the angles around 90 and 270, where the tangent
        // would grow without bound.
        const float pi = 3.1415927f;
        const float k = -std::tan(angle / 180.f * pi);
        for (const cv::Point2f& p : points) sum += k * p.x + p.y;
        a = k;
        b = 1.0;
    }
    const float c = -sum / n;
    return OptionalLine(Line(a, b, c));
}

bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2d& corner) {
    if (!l1.isValid() || !l2.isValid()) return false;
    const double a1 = l1.line.a, b1 = l1.line.b, c1 = l1.line.c;
    const double a2 = l2.line.a, b2 = l2.line.b, c2 = l2.line.c;
    const double det = a1 * b2 - a2 * b1;
    // The determinant is the cross product of the raw normals, so short normals can count as
    // parallel at an angle where long ones do not.
    if (nearZero(det)) return false;
    double x = 0.0, y = 0.0;
    if ((nearZero(a1) && nearZero(a2)) || (nearZero(b1) && nearZero(b2))) {
        // Both nearly horizontal (or both nearly vertical), yet not parallel:
        // the single-line shortcuts below would divide by the near-zero
        // coefficient of the other line, so solve the pair directly.
        x = (b1 * c2 - b2 * c1) / det;
        y = (c1 * a2 - c2 * a1) / det;
    } else if (nearZero(a1)) {
        y = -c1 / b1;
        x = (b2 * c1 / b1 - c2) / a2;
    } else if (nearZero(a2)) {
        y = -c2 / b2;
        x = (b1 * c2 / b2 - c1) / a1;
    } else if (nearZero(b1)) {
        x = -c1 / a1;
        y = (a2 * c1 / a1 - c2) / b2;
    } else if (nearZero(b2)) {
        x = -c2 / a2;
        y = (a1 * c2 / a2 - c1) / b1;
    } else {
        // Cramer's rule gives y, and the first line then gives x; a1 is not near zero here. For x
        // + y - 3 = 0 and x - y - 1 = 0, det is -2, y is 1 and x is 2.
        y = (c1 * a2 - c2 * a1) / det;
        x = (-b1 * y - c1) / a1;
    }
    corner = cv::Point2d(x, y);
    return true;
}

bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2f& corner) {
    // Solving into a local point keeps corner untouched on failure.
    cv::Point2d p;
    if (!intersectLines(l1, l2, p)) return false;
    corner = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
    return true;
}

// The value is the sine of the angle between the lines times both norms, so eps must suit the
// scale of the coefficients; isPerpendicular does the same with the cosine.
bool isParallel(const OptionalLine& l1, const OptionalLine& l2, double eps) {
    if (!l1.isValid() || !l2.isValid()) return false;
    return std::abs(l1.line.a * l2.line.b - l2.line.a * l1.line.b) < eps;
}

bool isPerpendicular(const OptionalLine& l1, const OptionalLine& l2, double eps) {
    if (!l1.isValid() || !l2.isValid()) return false;
    return std::abs(l1.line.a * l2.line.a + l1.line.b * l2.line.b) < eps;
}

// The flag is not checked, so the line must have a nonzero norm. Reversing the normal flips the
// sign.
float signedDistance(const cv::Point2f& p, const OptionalLine& l) {
    const Line& line = l.line;
    return static_cast<float>((line.a * p.x + line.b * p.y + line.c) / line.norm);
}

float lineDistance(const OptionalLine& l1, const OptionalLine& l2) {
    const Line& u = l1.line;
    const Line& v = l2.line;
    // Opposite normals give the offsets opposite signs, so they are added instead: y - 2 = 0 and
    // -y + 5 = 0 give -2 + 5 = 3.
    const bool sameWay = u.a * v.a > 0.0 || u.b * v.b > 0.0;
    const double d = sameWay ? u.c / u.norm - v.c / v.norm : u.c / u.norm + v.c / v.norm;
    return static_cast<float>(std::abs(d));
}

float pointSegmentDistance(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& p, cv::Point2f& foot) {
    // A zero-length segment has no direction to normalise, so it is handled as a point.
    if (a == b) {
        foot = a;
        return pointNorm(p - a);
    }
    const cv::Point2f dir = b - a;
    const OptionalLine line = lineThroughPointDir(a, dir);
    const OptionalLine perpendicular = lineThroughPointDir(p, cv::Point2f(-dir.y, dir.x));
    const double a1 = line.line.a, b1 = line.line.b, c1 = line.line.c;
    const double a2 = perpendicular.line.a, b2 = perpendicular.line.b, c2 = perpendicular.line.c;
    // Both normals are unit length and at right angles, so this is about 1 and needs no zero test.
    const double det = a1 * b2 - a2 * b1;
    const cv::Point2f f(static_cast<float>((c2 * b1 - c1 * b2) / det), static_cast<float>((c1 * a2 - c2 * a1) / det));

    const float e = 0.001f;
    // The foot lies on the line through a and b, so being past both ends along one axis puts it
    // off the segment. With a = (0,0), b = (4,0) and p = (6,3) the foot is (6,0), and b is nearer.
    const bool outside = (f.x < a.x - e && f.x < b.x - e) || (f.y < a.y - e && f.y < b.y - e) ||
                         (f.x > a.x + e && f.x > b.x + e) || (f.y > a.y + e && f.y > b.y + e);
    if (outside) {
        const float da = pointNorm(p - a);
        const float db = pointNorm(p - b);
        if (db > da) {
            foot = a;
            return da;
        }
        foot = b;
        return db;
    }
    foot = f;
    return static_cast<float>(std::abs(line.distance(p)));
}

bool intersectSegmentLine(const OptionalLine& line, const cv::Point2f& a, const cv::Point2f& b, cv::Point2f& out) {
    const double e = static_cast<double>(1e-5f);
    const Line& l = line.line;
    const double da = a.x * l.a + a.y * l.b + l.c;
    const double db = b.x * l.a + b.y * l.b + l.c;
    if (da * db > e) return false;
    if (std::abs(da) < e) {
        // With both ends on the line there is no single crossing, so the middle of the segment
        // stands for it.
        out = std::abs(db) < e ? (a + b) * 0.5f : a;
        return true;
    }
    if (std::abs(db) < e) {
        out = b;
        return true;
    }
    return intersectLines(lineThroughPoints(a, b), line, out);
}

// The cross product is twice the triangle's area, so tol grows with the lengths involved: (0,0),
// (10,0), (20,1) gives 10. Doubling back also counts as collinear.
bool isCollinear(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c, float tol) {
    const cv::Point2f u = b - a;
    const cv::Point2f w = c - b;
    const float cross = u.x * w.y - u.y * w.x;
    return std::abs(cross) <= tol;
}
