/*
 * Answers geometric questions about rectangles, points and segments, keeping no state between
 * calls. Segment crossing rests on four cross products, which tell on which side of one segment
 * each end of the other lies. They are snapped to zero first, so that ends touching within
 * rounding still count as meeting. When all four vanish, the closed box test finds the ends of the
 * shared stretch instead.
 */
#include "foundation/geometry/GeometryUtils.h"

#include "foundation/geometry/LineGeometry.h"

#include <cfloat>
#include <cmath>

namespace {

// The corners start inverted so that the first point replaces both. With no points they stay
// inverted, and the rectangle constructor then reorders them, which is where the infinite size
// comes from.
template <class Points>
cv::Rect2f boundsOf(const Points& points) {
    cv::Point2f tl(FLT_MAX, FLT_MAX);
    cv::Point2f br(-FLT_MAX, -FLT_MAX);
    for (const cv::Point2f& p : points) {
        if (tl.x > p.x) tl.x = p.x;
        if (tl.y > p.y) tl.y = p.y;
        if (p.x > br.x) br.x = p.x;
        if (p.y > br.y) br.y = p.y;
    }
    return cv::Rect2f(tl, br);
}

// Widening before multiplying keeps each product of two floats exact.
double cross(const cv::Point2f& u, const cv::Point2f& w) {
    return static_cast<double>(u.x) * w.y - static_cast<double>(u.y) * w.x;
}

// Cross products this small count as zero.
double snap(double d) { return std::abs(d) < 0.001 ? 0.0 : d; }

bool lessByXThenY(const cv::Point2f& u, const cv::Point2f& w) { return u.x < w.x || (u.x == w.x && u.y < w.y); }

// Expects collinear segments. An end lying in the other segment's box bounds the overlap:
// (0,0)-(4,0) and (2,0)-(6,0) collect (4,0) and (2,0), giving (3,0). Segments sharing just one end
// collect it twice, so they still reach the required two.
bool overlapMidpoint(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& q1, const cv::Point2f& q2,
                     cv::Point2f& out) {
    std::vector<cv::Point2f> ends;
    if (isPointInBox(p1, q1, q2)) ends.push_back(p1);
    if (isPointInBox(p2, q1, q2)) ends.push_back(p2);
    if (isPointInBox(q1, p1, p2)) ends.push_back(q1);
    if (isPointInBox(q2, p1, p2)) ends.push_back(q2);
    if (ends.size() < 2) return false;
    // Up to four ends can be collected, so sorting puts the extremes at front and back; the y
    // tie-break orders vertical overlaps.
    std::sort(ends.begin(), ends.end(), lessByXThenY);
    out = (ends.front() + ends.back()) / 2.f;
    return true;
}

}  // namespace

bool isRectInside(const cv::Rect2f& inner, const cv::Rect2f& outer) {
    // Clipping leaves inner unchanged when it fits, so each side is compared before and after.
    const cv::Rect2f i = inner & outer;
    const float e = 0.01f;
    return std::abs(i.x - inner.x) <= e && std::abs(i.y - inner.y) <= e &&
           std::abs((i.x + i.width) - inner.x - inner.width) <= e &&
           std::abs((i.y + i.height) - inner.y - inner.height) <= e;
}

cv::Rect2f boundingRect2f(const std::vector<cv::Point2f>& points) { return boundsOf(points); }

cv::Rect2f boundingRect2f(const PoolVector<cv::Point2f>& points) { return boundsOf(points); }

bool isOverlap(const cv::Rect& a, const cv::Rect& b, float) { return !(a & b).empty(); }

bool isNear(const cv::Point2f& p, const cv::Point2f& q, float dist) { return dist > pointNorm(p - q); }

bool hasNearPair(const PoolVector<CELPoint>& a, const PoolVector<CELPoint>& b, float dist) {
    for (const CELPoint& p : a) {
        for (const CELPoint& q : b) {
            if (isNear(p.pos, q.pos, dist)) return true;
        }
    }
    return false;
}

bool hasNearPair(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b, float dist) {
    for (const cv::Point2f& p : a) {
        for (const cv::Point2f& q : b) {
            if (isNear(p, q, dist)) return true;
        }
    }
    return false;
}

bool intersectSegments(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& q1, const cv::Point2f& q2,
                       cv::Point2f& out) {
    double d1 = snap(cross(p2 - p1, q1 - p1));
    double d2 = snap(cross(p2 - p1, q2 - p1));
    double d3 = snap(cross(q2 - q1, p1 - q1));
    double d4 = snap(cross(q2 - q1, p2 - q1));
    // A positive product means both ends lie strictly on one side, so the segments cannot meet.
    if (d1 * d2 > 0.0 || d3 * d4 > 0.0) return false;
    d1 = std::abs(d1);
    d2 = std::abs(d2);
    d3 = std::abs(d3);
    d4 = std::abs(d4);
    if (d1 == 0.0 && d2 == 0.0 && d3 == 0.0 && d4 == 0.0) return overlapMidpoint(p1, p2, q1, q2, out);

    // d1 + d2 and d3 + d4 both equal |(p2 - p1) x (q2 - q1)| before snapping;
    // when snapping has zeroed the first pair, the second still holds the size.
    const double denominator = d1 + d2 > 0.0 ? d1 + d2 : d3 + d4;
    // The fraction of the way from p1 to p2. For (0,0)-(4,0) and (1,-1)-(1,3), d3 is 4 and the
    // denominator 4 + 12, so t is 0.25 and the crossing (1,0).
    const double t = d3 / denominator;
    out.x = static_cast<float>(p1.x * (1.0 - t)) + static_cast<float>(p2.x * t);
    out.y = static_cast<float>(p1.y * (1.0 - t)) + static_cast<float>(p2.y * t);
    return true;
}

// Rejects p only when both corners lie strictly on the same side of it, so the corners may come in
// either order.
bool isPointInBox(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b) {
    if (a.x > p.x && b.x > p.x) return false;
    if ((a.y > p.y && b.y > p.y) || (a.x < p.x && b.x < p.x) || (a.y < p.y && b.y < p.y)) return false;
    return true;
}
