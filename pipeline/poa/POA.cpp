#include "pipeline/poa/POA.h"

#include <algorithm>
#include <cmath>

namespace {

using Contours = POA::Contours;

void sortKeys(Contours& cels) {
    for (CEL& cel : cels) std::sort(cel.keys.begin(), cel.keys.end());
}

// Unmatches the online contour with that id, when there is one.
void unmatchOnline(Contours& onlineCels, int id) {
    const int at = onlineCels.findIndex(id);
    if (at >= 0) onlineCels[at].matched = false;
}

// One invalidation pass: the first reference contour (per contour) with a
// key that reached no matched online contour loses its match, and so does
// every online contour its keys reached. Returns whether anything changed.
bool invalidationPass(Contours& refCels, Contours& onlineCels, CtrlPointMaps& maps) {
    bool changed = false;
    for (CEL& ref : refCels) {
        if (!ref.matched) continue;
        for (const CELIndex& key : ref.keys) {
            const CELsIndex on = maps.refToOnlineMap[CELsIndex(ref.id, key)];
            if (on.isValid() && onlineCels.getCEL(on.cel).matched) continue;
            ref.matched = false;
            for (const CELIndex& other : ref.keys) {
                const CELsIndex reached = maps.refToOnlineMap[CELsIndex(ref.id, other)];
                if (reached.isValid()) unmatchOnline(onlineCels, reached.cel);
            }
            changed = true;
            break;
        }
    }
    return changed;
}

}  // namespace

CELsIndex POA::findOnlinePosition(const Contours& onlineCels, const CELPoint& ctrlPoint, float refLength) const {
    return onlineCels.mostSimilar(ctrlPoint, refLength, params_.searchDistance);
}

void POA::matchControlPoints(Contours& refCels, Contours& onlineCels, CtrlPointMaps& maps) const {
    for (CEL& cel : onlineCels) cel.calcDirections();

    for (const auto& entry : maps.pointMap) {
        const CELsIndex& refIndex = entry.second;
        const CELPoint ctrlPoint = refCels.at(refIndex);
        const float refLength = refCels.getCEL(refIndex.cel).length;
        const CELsIndex onlineIndex = findOnlinePosition(onlineCels, ctrlPoint, refLength);
        maps.refToOnlineMap.emplace(refIndex, onlineIndex);
        if (!onlineIndex.isValid()) continue;

        // Coincident online positions are told apart by a small nudge along
        // the contour; the reference side keeps the position as found.
        CELsIndex key = onlineIndex;
        while (maps.onlineToRefMap.count(key) != 0) key.pos.t += 0.01f;
        maps.onlineToRefMap.emplace(key, refIndex);
        const int at = onlineCels.findIndex(key.cel);
        if (at < 0) continue;
        onlineCels[at].keys.push_back(key.pos);
        if (!refCels.getCEL(refIndex.cel).enabled) onlineCels[at].enabled = false;
    }

    sortKeys(onlineCels);
    sortKeys(refCels);
    for (CEL& cel : refCels) cel.matched = true;
    for (CEL& cel : onlineCels) cel.matched = !cel.keys.empty();

    while (invalidationPass(refCels, onlineCels, maps)) {
    }
}

float POA::fitLineFoot(cv::Point2f p0, cv::Point2f p1, cv::Point2f q, cv::Point2f& foot) const {
    const double a = p1.y - p0.y;
    const double b = p0.x - p1.x;
    const double den = a * a + b * b;
    cv::Point2d hit(p0.x, p0.y);
    if (den > 0.0) {
        // Foot of the perpendicular through q, stepped from p0 along the
        // segment so that a horizontal or vertical segment keeps its
        // constant coordinate exactly for the side tests below.
        const double u = (-b * (q.x - p0.x) + a * (q.y - p0.y)) / den;
        hit = cv::Point2d(p0.x - b * u, p0.y + a * u);
    }
    const bool outsideX = (hit.x < p0.x && hit.x < p1.x) || (hit.x > p0.x && hit.x > p1.x);
    const bool outsideY = (hit.y < p0.y && hit.y < p1.y) || (hit.y > p0.y && hit.y > p1.y);
    if (outsideX || outsideY) {
        const double d0 = cv::norm(cv::Point2d(q) - cv::Point2d(p0));
        const double d1 = cv::norm(cv::Point2d(q) - cv::Point2d(p1));
        foot = d0 < d1 ? p0 : p1;
        return static_cast<float>(std::min(d0, d1));
    }
    foot = cv::Point2f(static_cast<float>(hit.x), static_cast<float>(hit.y));
    return static_cast<float>(cv::norm(cv::Point2d(q) - hit));
}
