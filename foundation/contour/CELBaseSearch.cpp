#include "foundation/contour/CELBase.h"

#include "foundation/geometry/LineGeometry.h"

#include <cfloat>
#include <cmath>

namespace {

// How many vertices a walk can skip: floor(excess / maxSegment) as an int,
// clamped to `limit` (the excess may be huge or the step tiny).
int skipCount(float excess, float maxSegment, int limit) {
    if (!(maxSegment > 0.0f)) return 1;
    const float k = std::floor(excess / maxSegment);
    if (!(k < static_cast<float>(limit))) return limit;
    return k > 1.0f ? static_cast<int>(k) : 1;
}

// Distance from p to the segment from-to; t receives where its foot lies, as
// the fraction of the way from `from` to `to`.
float footOnSegment(const cv::Point2f& from, const cv::Point2f& to, const cv::Point2f& p, float& t) {
    cv::Point2f foot;
    const float d = pointSegmentDistance(from, to, p, foot);
    t = pointNorm(foot - from) / pointNorm(to - from);
    return d;
}

// The line through p and q running along q - p, with its coefficients in
// double: in float the constant term of a segment far from the origin loses
// enough digits to misplace the crossing of a nearly horizontal segment.
OptionalLine segmentLine(const cv::Point2f& p, const cv::Point2f& q) {
    const double px = p.x, py = p.y, qx = q.x, qy = q.y;
    return Line(qy - py, px - qx, qx * py - px * qy);
}

}  // namespace

CELIndex CELBase::nearest(const CELPoint& q, float maxDist) const { return nearest(q, maxDist, -1.0f); }

CELIndex CELBase::nearest(const CELPoint& q, float maxDist, float maxAngle) const {
    const int n = size();
    float totalLength = 0.0f;
    float maxSeg = 0.0f;
    cachedLengths(totalLength, maxSeg);

    const bool angleTest = maxAngle > 0.0f;
    const float minDot = std::cos(maxAngle);
    float best = FLT_MAX;
    CELIndex m(-1, 0.0f);
    for (int i = 0; i < n;) {
        const float d = pointNorm(points[i].pos - q.pos);
        if (d > maxDist + maxSeg) {
            // A vertex within maxDist lies at least (d - maxDist) / maxSeg segments further on.
            i += skipCount(d - maxDist, maxSeg, n);
            continue;
        }
        if (!(angleTest && minDot > points[i].dir.dot(q.dir)) && best > d) {
            best = d;
            m = CELIndex(i, 0.0f);
        }
        ++i;
    }
    if (!m.isValid()) return CELIndex(-1, -1.0f);

    // Refine on the two segments next to the chosen vertex; a tie goes to the following one.
    const cv::Point2f mPos = points[m.index].pos;
    CELIndex a = m;
    float distA = best;
    const CELIndex pre = previous(m);
    if (pre.isValid() && at(pre).pos != mPos) {
        a.index = pre.index;
        distA = footOnSegment(at(pre).pos, mPos, q.pos, a.t);
    }
    CELIndex b = m;
    float distB = best;
    const CELIndex nx = next(m);
    if (nx.isValid() && at(nx).pos != mPos) {
        // The segment after the last vertex of a closed polyline is segment 0.
        b.index = m.index == n - 1 ? 0 : m.index;
        distB = footOnSegment(mPos, at(nx).pos, q.pos, b.t);
    }
    return distB > distA ? a : b;
}

PoolVector<CELIndex> CELBase::intersections(const OptionalLine& line) const {
    PoolVector<CELIndex> result;
    const int n = size();
    Line coeff;
    if (n < 2 || !line.get(coeff)) return result;
    const float a = static_cast<float>(coeff.a);
    const float b = static_cast<float>(coeff.b);
    const float c = static_cast<float>(coeff.c);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || (a == 0.0f && b == 0.0f)) return result;
    // f / norm is the distance to the line, whether or not the line is normalised.
    const float norm = static_cast<float>(std::sqrt(coeff.a * coeff.a + coeff.b * coeff.b));

    float totalLength = 0.0f;
    float maxSeg = 0.0f;
    cachedLengths(totalLength, maxSeg);

    float prev = a * points[0].pos.x + b * points[0].pos.y + c;
    for (int i = 1; i < n;) {
        const cv::Point2f& p0 = points[i - 1].pos;
        const cv::Point2f& p1 = points[i].pos;
        const float f = a * p1.x + b * p1.y + c;
        if (f * prev > 0.0f) {
            prev = f;
            const float dist = f / norm;
            // Only the positive side skips.
            i += dist > maxSeg ? skipCount(dist, maxSeg, n) : 1;
            continue;
        }
        const float before = prev;
        prev = f;

        float t = 0.0f;
        cv::Point2f corner(0.0f, 0.0f);
        const float segLength = pointNorm(p1 - p0);
        if (segLength > 0.0f && intersectLines(segmentLine(p0, p1), line, corner)) {
            t = pointNorm(corner - p0) / segLength;
        } else if (before != f) {
            // Too close to parallel for the line crossing: interpolate the signed distances.
            t = before / (before - f);
        }
        CELIndex crossing(i - 1, t);
        if (crossing.t < 0.01f) crossing.t = 0.0f;
        if (crossing.t > 0.99f) crossing = CELIndex(i, 0.0f);
        result.push_back(crossing);
        ++i;
    }
    return result;
}

CELIndex CELBase::farthestCrossing(const OptionalLine& cut, const OptionalLine& ref) const {
    CELIndex farthest(-1, 0.0f);
    float best = -FLT_MAX;
    for (const CELIndex& x : intersections(cut)) {
        const float d = static_cast<float>(ref.distance(at(x).pos));
        if (d > best) {
            best = d;
            farthest = x;
        }
    }
    return farthest;
}
