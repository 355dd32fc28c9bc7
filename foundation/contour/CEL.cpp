/*
 * Carries a contour's keys and thin-part positions through a resampling, and answers
 * nearest-position queries that take the query's normal into account. The resampling gathers the
 * positions in one list, lets toNormal remap that list and writes it back. The query starts from
 * the plain nearest position and may move it towards a crossing of the normal.
 */
#include "foundation/contour/CEL.h"

#include "foundation/geometry/LineGeometry.h"

#include <utility>

void CEL::smooth() { CELBase::smooth(); }

void CEL::normalize() {
    PoolVector<CELIndex> all(keys.begin(), keys.end());
    all.reserve(keys.size() + 3 * fixedThinInfos.size());
    for (const FixedThinInfo& info : fixedThinInfos) {
        all.push_back(info.begin);
        all.push_back(info.middle);
        all.push_back(info.end);
    }
    toNormal(all);

    // Read back in the order they were gathered, so a position added to the list above needs its
    // counterpart here.
    size_t k = 0;
    for (CELIndex& key : keys) key = all[k++];
    for (FixedThinInfo& info : fixedThinInfos) {
        info.begin = all[k++];
        info.middle = all[k++];
        info.end = all[k++];
    }
}

CELIndex CEL::nearestAlongNormal(const CELPoint& q, float maxDist) const {
    const CELIndex nearestIndex = nearest(q, maxDist);
    if (!nearestIndex.isValid()) return nearestIndex;

    const OptionalLine dirLine = lineThroughPointDir(q.pos, cv::Point2f(-q.dir.y, q.dir.x));
    const PoolVector<CELIndex> crossings = intersections(dirLine);
    if (crossings.empty()) return nearestIndex;

    CELIndex nearestCrossing = crossings.front();
    float dx = pointNorm(at(nearestCrossing).pos - q.pos);
    for (size_t i = 1; i < crossings.size(); ++i) {
        const float d = pointNorm(at(crossings[i]).pos - q.pos);
        if (d < dx) {
            dx = d;
            nearestCrossing = crossings[i];
        }
    }
    if (maxDist < dx) return nearestIndex;

    const float dn = pointNorm(at(nearestIndex).pos - q.pos);
    CELIndex i0 = nearestIndex;
    CELIndex i1 = nearestCrossing;
    // With dn 2 and dx 3, w0 is 1.5 and w1 is 0.67, so the result lies 0.67 / 2.17, about 31%, of
    // the way from the nearest position to the crossing.
    float w0 = 3.0f / (dn + 1e-6f);
    float w1 = dn / (dx + 1e-6f);
    if (dn < 1.5f) return nearestIndex;
    if (w1 > 0.8f || dx - dn < 0.5f) return nearestCrossing;

    // Blend along the contour, the shorter way round on a closed contour.
    if (i0 > i1) {
        std::swap(i0, i1);
        std::swap(w0, w1);
    }
    float len = pathLength(i0, i1);
    if (isClosed()) {
        float totalLength = 0.0f;
        float maxSeg = 0.0f;
        cachedLengths(totalLength, maxSeg);
        const float other = totalLength - len;
        // The walk below goes forward, so the other way round has to start from the other end,
        // with the weights swapped along.
        if (len > other) {
            len = other;
            std::swap(i0, i1);
            std::swap(w0, w1);
        }
    }
    return advance(i0, len * w1 / (w0 + w1));
}
