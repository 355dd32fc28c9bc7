/*
 * Rebuilds an online contour so that its thin stretches take the shape of the reference. For each
 * thin part the online positions nearest to its two ends are found, the reference stretch is
 * mapped between them, and the contour is put together again from online and mapped pieces. Parts
 * are handled one after another, each on the contour left by the one before.
 */
#include "pipeline/detectors/ContourDetector.h"

#include "foundation/geometry/AffineTransformer.h"

#include <cfloat>
#include <vector>

namespace {

// Appends the points of part, without its first point when skipFirst is set,
// mapped by the transform when one is given.
void appendPart(PoolVector<CELPoint>& out, const CELBase& part, bool skipFirst, const AffineTransformer* mapping) {
    for (size_t i = skipFirst ? 1 : 0; i < part.points.size(); ++i) {
        CELPoint p = part.points[i];
        if (mapping != nullptr) p.pos = mapping->transform(p.pos);
        out.push_back(p);
    }
}

}  // namespace

void ContourDetector::replaceThinParts(CEL& online, const CEL& reference) const {
    const int m = static_cast<int>(reference.points.size());
    for (const FixedThinInfo& info : reference.fixedThinInfos) {
        if (online.points.empty()) return;
        const int n = static_cast<int>(online.points.size());
        if (!info.begin.isValid() || !info.end.isValid()) continue;
        // A part that starts at the first or ends at the last reference vertex is left alone.
        if (info.begin == CELIndex(0, 0.f) || info.end == CELIndex(m - 1, 0.f)) continue;

        const CELPoint refFirst = reference.at(info.begin);
        const CELPoint refThird = reference.at(info.end);
        const CELIndex onlineFirst = online.nearest(refFirst, FLT_MAX);
        const CELIndex onlineThird = online.nearest(refThird, FLT_MAX);
        if (!onlineFirst.isValid() || !onlineThird.isValid()) continue;
        const AffineTransformer mapping({refFirst.pos, refThird.pos},
                                        {online.at(onlineFirst).pos, online.at(onlineThird).pos});

        PoolVector<CELPoint> replaced;
        if (info.begin < info.end) {
            appendPart(replaced, online.range(CELIndex(0, 0.f), onlineFirst), false, nullptr);
            // The mapped ends fall on the online positions found above. Skipping the first point
            // of each following piece keeps the joints from appearing twice.
            appendPart(replaced, reference.range(info.begin, info.end), true, &mapping);
            appendPart(replaced, online.range(onlineThird, CELIndex(n - 1, 0.f)), true, nullptr);
        } else if (info.end < info.begin && reference.isClosed()) {
            // The part runs through the closing vertex, so its tail opens the new contour, the
            // online middle follows and its head closes it.
            appendPart(replaced, reference.range(CELIndex(0, 0.f), info.end), false, &mapping);
            appendPart(replaced, online.range(onlineThird, onlineFirst), true, nullptr);
            appendPart(replaced, reference.range(info.begin, CELIndex(m - 1, 0.f)), true, &mapping);
        } else {
            continue;
        }
        online.points.swap(replaced);
        // The mapping moves positions only, so tangents and lengths must be renewed before the
        // next part searches this contour.
        online.calcDirections();
        online.calcLength();
    }
}
