/*
 * Reads and measures a contour polyline and computes its tangents. Stepping with next and previous
 * passes over the doubled vertex of a closed polyline. Lengths come from one measuring helper,
 * whose result calcLength stores and cachedLengths only hands out. offset moves points along the
 * stored tangents, so calcDirections has to run before it.
 */
#include "foundation/contour/CELBase.h"

#include "foundation/geometry/LineGeometry.h"

#include <algorithm>
#include <cmath>
#include <iostream>

CELPoint CELBase::at(CELIndex p) const {
    const int n = size();
    if (!p.isValid() || p.index > n - 1) {
        std::cout << "CELBase::at something error" << std::endl;
        CELPoint missing(cv::Point2f(-1.0f, -1.0f));
        return missing;
    }
    if (p.t == 0.0f) return points[p.index];
    // The last vertex has no following point, so a fraction there must not reach the interpolation
    // below.
    if (p.index == n - 1) return points[n - 1];

    const CELPoint& a = points[p.index];
    const CELPoint& b = points[p.index + 1];
    const float t = p.t;
    CELPoint result((1.0f - t) * a.pos + t * b.pos);
    result.dir = (1.0f - t) * a.dir + t * b.dir;
    return result;
}

CELIndex CELBase::next(CELIndex p) const {
    if (!p.isValid()) return CELIndex(-1, -1.0f);
    const int n = size();
    if (n < 2) return CELIndex(-1, 0.0f);
    if (p.index + 1 < n) return CELIndex(p.index + 1, 0.0f);
    // The last vertex is the same place as vertex 0, so the step leads to vertex 1.
    return isClosed() ? CELIndex(1, 0.0f) : CELIndex(-1, 0.0f);
}

CELIndex CELBase::previous(CELIndex p) const {
    const int n = size();
    if (!p.isValid() || n < 2) return CELIndex(-1, 0.0f);
    if (p.t > 0.0f) return CELIndex(p.index, 0.0f);
    if (p.index - 1 < 0) return isClosed() ? CELIndex(n - 2, 0.0f) : CELIndex(-1, 0.0f);
    return CELIndex(p.index - 1, 0.0f);
}

bool CELBase::isClosed() const { return points.size() >= 2 && points.front().pos == points.back().pos; }

namespace {

void measureLengths(const PoolVector<CELPoint>& points, float& totalLength, float& longestSegment) {
    totalLength = 0.0f;
    longestSegment = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const float l = pointNorm(points[i + 1].pos - points[i].pos);
        totalLength += l;
        longestSegment = std::max(longestSegment, l);
    }
}

}  // namespace

void CELBase::calcLength() { measureLengths(points, length, maxSegment); }

void CELBase::cachedLengths(float& totalLength, float& longestSegment) const {
    // A positive maxSegment marks the cache as filled. A polyline whose points all coincide keeps
    // it at 0 and is measured again on each call.
    if (maxSegment > 0.0f) {
        totalLength = length;
        longestSegment = maxSegment;
        return;
    }
    measureLengths(points, totalLength, longestSegment);
}

namespace {

// A zero vector divides by 1e-5 instead and stays zero.
cv::Point2f unitOrZero(const cv::Point2f& v) {
    float m = pointNorm(v);
    if (m == 0.0f) m = 1e-5f;
    return v / m;
}

// Tangent at c from its neighbours a and b, each pulled in to one pixel from
// c when its segment is longer than that.
cv::Point2f clippedTangent(cv::Point2f a, const cv::Point2f& c, cv::Point2f b, float la, float lb) {
    // Keeps a long segment from outweighing a short one: a neighbour 4 pixels away is moved to 1
    // pixel from c, while one at 0.5 pixels stays where it is.
    if (la > 1.0f) a = c + (a - c) / la;
    if (lb > 1.0f) b = c + (b - c) / lb;
    return unitOrZero(b - a);
}

}  // namespace

void CELBase::calcDirections() {
    const int n = size();
    const bool closed = isClosed();
    // A closed polyline of three points runs out and back, so its middle vertex has no usable
    // tangent; these short cases keep the directions they already have.
    if (n < 2 || (closed && n <= 3)) return;
    if (n == 2) {
        const cv::Point2f d = unitOrZero(points[1].pos - points[0].pos);
        points[0].dir = d;
        points[1].dir = d;
        return;
    }

    PoolVector<float> segLengths(n - 1);
    for (int i = 0; i + 1 < n; ++i) segLengths[i] = pointNorm(points[i + 1].pos - points[i].pos);

    for (int i = 1; i + 1 < n; ++i) {
        points[i].dir = clippedTangent(points[i - 1].pos, points[i].pos, points[i + 1].pos, segLengths[i - 1],
                                       segLengths[i]);
    }
    if (closed) {
        // Both copies of the closing vertex get the same tangent, so offset shifts them equally
        // and the polyline stays closed.
        const cv::Point2f d =
            clippedTangent(points[n - 2].pos, points[0].pos, points[1].pos, segLengths[n - 2], segLengths[0]);
        points[0].dir = d;
        points[n - 1].dir = d;
    } else {
        points[0].dir = unitOrZero(points[1].pos - points[0].pos);
        points[n - 1].dir = unitOrZero(points[n - 1].pos - points[n - 2].pos);
    }
}

void CELBase::offset(float d) {
    // With direction (1, 0) and d = 2 a point moves by (0, -2); a negative d goes to the other
    // side, and a point with a zero direction stays put.
    for (CELPoint& p : points) {
        p.pos.x += p.dir.y * d;
        p.pos.y -= p.dir.x * d;
    }
}

CELIndex CELBase::clampToLast(CELIndex p) const {
    if (p.index == size() - 1) p.t = 0.0f;
    return p;
}

float CELBase::segmentLength(int i) const {
    // Widening before the subtraction keeps float rounding out of the differences and squares;
    // only the finished length is narrowed.
    const double dx = static_cast<double>(points[i + 1].pos.x) - points[i].pos.x;
    const double dy = static_cast<double>(points[i + 1].pos.y) - points[i].pos.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
