/*
 * Builds a new polyline from this one, either re-based at a start position or limited to a
 * stretch. Both operations interpolate a point where a cut falls inside a segment, copy whole
 * vertices elsewhere and leave out the doubled closing vertex when they pass it. The results start
 * with an empty length cache.
 */
#include "foundation/contour/CELBase.h"

CELIndex CELBase::snappedStart(CELIndex start) const {
    CELIndex s = clampToLast(start);
    if (s.t < 0.001f) s.t = 0.0f;
    // {4, 0.9995} becomes {5, 0}, which avoids a tiny first segment in the re-based polyline.
    if (s.t > 0.999f) s = CELIndex(s.index + 1, 0.0f);
    return s;
}

CELBase CELBase::startFrom(CELIndex start) const {
    CELBase dst;
    const int n = size();
    if (!start.isValid() || start.index > n - 1) return dst;

    const CELIndex s = snappedStart(start);
    int index = s.index;
    if (s.t != 0.0f) {
        dst.points.push_back(at(s));
        index = s.index + 1;
    }
    dst.points.insert(dst.points.end(), points.begin() + index, points.end());
    // With five points and start {2, 0}, points 2, 3, 4 are followed by 1 and then 2 again, which
    // closes the result. A start at vertex 0 needs none of this.
    if (index != 0) {
        // Point 0 is skipped: it is the same place as the last point.
        if (index > 1) dst.points.insert(dst.points.end(), points.begin() + 1, points.begin() + index);
        if (dst.points.size() > 1) {
            const CELPoint first = dst.points.front();
            dst.points.push_back(first);
        }
    }
    return dst;
}

CELBase CELBase::range(CELIndex begin, CELIndex end) const {
    CELBase dst;
    const int n = size();
    if (!begin.isValid() || !end.isValid() || begin.index > n - 1 || end.index > n - 1) return dst;
    begin = clampToLast(begin);
    end = clampToLast(end);

    if (begin == end) {
        dst.points.push_back(at(begin));
        return dst;
    }
    const bool forward = begin < end;
    if (!forward && !isClosed()) return dst;

    int first = begin.index;
    if (begin.t > 0.0f) {
        dst.points.push_back(at(begin));
        first = begin.index + 1;
    }
    if (forward) {
        // When both ends lie in one segment, such as {2, 0.2} and {2, 0.7}, first is 3 and no
        // vertex is copied; the result is just the two interpolated points.
        if (first <= end.index) dst.points.insert(dst.points.end(), points.begin() + first, points.begin() + end.index + 1);
    } else {
        dst.points.insert(dst.points.end(), points.begin() + first, points.end());
        // Point 0 is skipped: it is the same place as the last point.
        if (end.index >= 1) dst.points.insert(dst.points.end(), points.begin() + 1, points.begin() + end.index + 1);
    }
    if (end.t > 0.0f) dst.points.push_back(at(end));
    return dst;
}
