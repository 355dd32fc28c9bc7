#pragma once

#include "foundation/contour/CELIndex.h"
#include "foundation/contour/CELPoint.h"
#include "foundation/geometry/OptionalLine.h"
#include "foundation/memory/PoolAllocator.h"

// A contour polyline: points in order, with a cached total length and longest
// segment. A polyline is closed when it has at least two points and the first
// and last positions are exactly equal; the closing vertex is stored twice.
//
// Positions are CELIndex values. The reshaping operations (smooth, toNormal,
// subdivide, offset) leave length, maxSegment and the directions stale;
// callers run calcDirections and calcLength afterwards. The queries never
// write the cache: when it is empty they measure the polyline afresh, so a
// contour can be queried from several threads at once.
class CELBase {
public:
    PoolVector<CELPoint> points;
    float length = 0.0f;
    float maxSegment = 0.0f;

    // The point at p, interpolated linearly (directions are not
    // renormalised). An invalid position or an index past the last vertex
    // prints "CELBase::at something error" and gives (-1, -1) with a zero
    // direction; {n - 1, t} for any t is the last point.
    CELPoint at(CELIndex p) const;
    // The vertex after the segment of p ({1, 0} after the last vertex of a
    // closed polyline); {-1, 0} when there is none, {-1, -1} for an invalid p.
    CELIndex next(CELIndex p) const;
    // The vertex at or before p ({n - 2, 0} before vertex 0 of a closed
    // polyline); {-1, 0} when there is none.
    CELIndex previous(CELIndex p) const;
    bool isClosed() const;

    void calcLength();
    void calcDirections();
    // Moves every point 3/8 of the way towards the chord between the points
    // three before and three after it (fewer than seven points: unchanged).
    void smooth();
    // Resamples at 1.5-pixel arc-length steps (the last step may be shorter)
    // and remaps every valid key in place onto the new numbering.
    void toNormal(PoolVector<CELIndex>& keys);
    // Cuts every segment into equal steps of at most 1.5 pixels.
    void subdivide();
    // Shifts every point by d along its normal (x += dir.y d, y -= dir.x d).
    void offset(float d);

    // Length along the polyline from `from` to `to` (around the closing
    // vertex on a closed polyline). -1 for an invalid position or one past
    // the end; on an open polyline a `to` before `from` gives the length up
    // to the end.
    float pathLength(CELIndex from, CELIndex to) const;
    // The position d pixels further along / back. Open polylines stop at their
    // ends, closed ones wrap. {-1, -1} for an invalid position or one past the
    // end; a polyline of fewer than two points gives p unchanged.
    CELIndex advance(CELIndex p, float d) const;
    CELIndex retreat(CELIndex p, float d) const;

    // The nearest position to q.pos, refined onto the two segments next to the
    // nearest vertex, among vertices within about maxDist whose tangent agrees
    // with q.dir within maxAngle radians (maxAngle <= 0: no tangent test).
    // {-1, -1} when no vertex qualifies.
    CELIndex nearest(const CELPoint& q, float maxDist, float maxAngle) const;
    CELIndex nearest(const CELPoint& q, float maxDist) const;
    // Where the polyline crosses the line, in polyline order; a vertex on the
    // line is listed twice. An invalid or degenerate line crosses nothing.
    PoolVector<CELIndex> intersections(const OptionalLine& line) const;
    // The crossing with cut that lies farthest from ref; {-1, 0} for none.
    CELIndex farthestCrossing(const OptionalLine& cut, const OptionalLine& ref) const;

    // The polyline taken as closed and re-based to begin at start; empty for
    // an invalid start or one past the end.
    CELBase startFrom(CELIndex start) const;
    // The stretch from begin to end (through the closing vertex of a closed
    // polyline when begin lies after end); empty when either position is
    // invalid or past the end, and for begin after end on an open polyline.
    CELBase range(CELIndex begin, CELIndex end) const;

    // The cached length and longest segment, or freshly measured ones when the
    // cache is empty (maxSegment <= 0). Nothing is stored.
    void cachedLengths(float& totalLength, float& longestSegment) const;

protected:
    int size() const { return static_cast<int>(points.size()); }
    // {n - 1, t} addresses the last vertex whatever t is.
    CELIndex clampToLast(CELIndex p) const;
    // The start startFrom re-bases at: fractions within 0.001 of a vertex
    // snapped to it. start must be valid and on the polyline.
    CELIndex snappedStart(CELIndex start) const;
    // The checks both walks start with: false, with cur the answer, when
    // there is nothing to walk; otherwise cur is the start.
    bool walkStart(CELIndex p, CELIndex& cur) const;
    // On a closed polyline, shortens a walk by whole laps; false when the
    // polyline has no length to walk along.
    bool boundToLaps(float& remaining) const;
    // Length of segment i computed in double, narrowed to float.
    float segmentLength(int i) const;
};
