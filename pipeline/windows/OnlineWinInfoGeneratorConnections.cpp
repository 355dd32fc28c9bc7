/*
 * Lengthens the stretch of contour that each connection feature covers. The feature's two control
 * points are located as keys of the online contours, then the begin key is moved back and the end
 * key forward by params.connectionExtension, with the neighbouring key as limit. A feature without
 * exactly two points, or whose points are not both found on one contour, adds a line to diag and
 * moves nothing. Keys are changed in place, so a later feature starts from positions an earlier
 * one has moved.
 */
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include "pipeline/records/FeatureCodes.h"

namespace {

constexpr float kLimitGap = 0.001f;

// Where the two control points of a connection sit among the keys; a later
// match replaces an earlier one.
void findEnds(const LearnWindow& w, const CELs<ClassPageThreadPool>& cels, const LearnFeature& f, IdPair* begin,
              IdPair* end) {
    size_t n = 0;
    for (size_t c = 0; c < cels.size(); ++c) {
        for (size_t k = 0; k < cels[c].keys.size(); ++k) {
            // n runs on across the contours, so w.ctrlPoints must list its points in the same
            // contour-then-key order as cels.
            const PointKey& p = w.ctrlPoints[n++];
            if (p == f.ctrlPoints[0]) *begin = IdPair{static_cast<int>(c), static_cast<int>(k)};
            if (p == f.ctrlPoints[1]) *end = IdPair{static_cast<int>(c), static_cast<int>(k)};
        }
    }
}

}  // namespace

void OnlineWinInfoGenerator::extendConnections(const LearnWindow& w, CELs<ClassPageThreadPool>& cels,
                                               std::string* diag) const {
    const float ext = params.connectionExtension;
    for (const LearnFeature& f : w.features) {
        if (f.type != feature::kConnectionType) continue;
        if (f.ctrlPoints.size() != 2) {
            *diag += "error: connection control point size != 2\n";
            continue;
        }
        IdPair begin;
        IdPair end;
        findEnds(w, cels, f, &begin, &end);
        if (begin.cel < 0 || end.cel < 0 || begin.cel != end.cel) {
            *diag += "connection控制点不连通\n";
            continue;
        }
        CEL& a = cels[begin.cel];
        const int last = static_cast<int>(a.keys.size()) - 1;
        const bool closed = a.isClosed();
        // Each limit is compared with the start vertex of the segment that
        // holds the moved end, not with the end itself.
        if (closed || begin.key != 0) {
            CELIndex moved = a.retreat(a.keys[begin.key], ext);
            // On a closed contour the keys wrap: with keys 0 to 3, key 3 is the limit for key 0.
            CELIndex limit = a.keys[begin.key == 0 ? last : begin.key - 1];
            limit = a.advance(limit, kLimitGap);
            if (limit > CELIndex(moved.index, 0.0f)) moved = limit;
            a.keys[begin.key] = moved;
        }
        if (closed || end.key != last) {
            CELIndex moved = a.advance(a.keys[end.key], ext);
            CELIndex limit = a.keys[end.key == last ? 0 : end.key + 1];
            limit = a.retreat(limit, kLimitGap);
            if (limit < CELIndex(moved.index, 0.0f)) moved = limit;
            a.keys[end.key] = moved;
        }
    }
}
