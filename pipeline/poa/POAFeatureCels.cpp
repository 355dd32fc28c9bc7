/*
 * Cuts each feature's reference and online contour pieces at its control points and decides
 * whether the feature matched. A control point is resolved in two steps: pointMap gives its key
 * position on the reference contours, then refToOnlineMap gives the online position, so
 * matchControlPoints must have filled the maps before. A lone control point has its own path;
 * otherwise the points are taken in pairs. Contours and maps are only read, while pieces are added
 * to the output sets.
 */
#include "pipeline/poa/POA.h"

#include "platform/offlinedata/LearnWindow.h"

#include <cstdlib>
#include <iostream>
#include <iterator>

namespace {

using Contours = POA::Contours;
using OnlineMap = std::map<CELsIndex, CELsIndex>;

void reportMissingPoint() { std::cout << "没有这个点" << std::endl; }

// The online position found for a reference key; invalid when none was recorded.
CELsIndex onlineOf(const CtrlPointMaps& maps, const CELsIndex& ref) {
    const auto it = maps.refToOnlineMap.find(ref);
    return it == maps.refToOnlineMap.end() ? CELsIndex() : it->second;
}

// Whether `it` is the first / last entry of contour `cel` in the map; false for end.
bool firstOfCel(const OnlineMap& m, OnlineMap::const_iterator it, int cel) {
    if (it == m.end()) return false;
    // The begin test has to come first, as std::prev on the first entry is undefined. The
    // neighbour test relies on the map order keeping one contour's entries together.
    return it == m.begin() || std::prev(it)->first.cel != cel;
}
bool lastOfCel(const OnlineMap& m, OnlineMap::const_iterator it, int cel) {
    if (it == m.end()) return false;
    const auto after = std::next(it);
    return after == m.end() || after->first.cel != cel;
}

// Whether the two online positions are neighbouring keys of one contour,
// or the two ends of a closed contour's key list.
bool adjacent(const Contours& onlineCels, const OnlineMap& m, const CELsIndex& p0, const CELsIndex& p1) {
    const auto it0 = m.find(p0);
    const auto it1 = m.find(p1);
    const bool closed = onlineCels.getCEL(p0.cel).isClosed();
    // On a closed contour with online keys k0 to k3, k3 and k0 count as neighbours although they
    // sit at opposite ends of the list; k0 and k2 do not.
    if (closed && firstOfCel(m, it0, p0.cel) && lastOfCel(m, it1, p1.cel)) return true;
    if (closed && firstOfCel(m, it1, p1.cel) && lastOfCel(m, it0, p0.cel)) return true;
    if (it0 == m.end() || it1 == m.end()) return false;
    return std::next(it0) == it1 || std::next(it1) == it0;
}

}  // namespace

void POA::buildFeatureItems(const std::vector<LearnFeature>& features, const Contours& refCels,
                            const Contours& onlineCels, const CtrlPointMaps& maps,
                            PoolVector<FeatureItem>& items) const {
    items.resize(features.size());
    for (size_t i = 0; i < features.size(); ++i) {
        FeatureItem& item = items[i];
        // Points into the caller's vector, so features must outlive items and must not reallocate.
        item.info = &features[i];
        item.matched = buildFeatureCels(item.refCels, item.onlineCels, refCels, onlineCels, features[i].ctrlPoints,
                                        maps);
    }
}

bool POA::buildFeatureCels(Contours& refOut, Contours& onlineOut, const Contours& refCels,
                           const Contours& onlineCels, const std::vector<PointKey>& points,
                           const CtrlPointMaps& maps) const {
    if (points.size() == 1) return singlePointFeature(refOut, onlineOut, refCels, onlineCels, points[0], maps);
    bool matched = true;
    // Four points give the pairs (0, 1) and (2, 3); with three the last is left out, and with none
    // the result is true. A failed pair does not stop the loop, so later pairs are still cut.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        if (!pairFeature(refOut, onlineOut, refCels, onlineCels, points[i], points[i + 1], maps)) matched = false;
    }
    return matched;
}

bool POA::singlePointFeature(Contours& refOut, Contours& onlineOut, const Contours& refCels,
                             const Contours& onlineCels, const PointKey& point, const CtrlPointMaps& maps) const {
    const auto found = maps.pointMap.find(point);
    if (found == maps.pointMap.end()) {
        reportMissingPoint();
        return true;
    }
    bool matched = true;
    const CELsIndex refIndex = found->second;
    const CELsIndex onlineIndex = onlineOf(maps, refIndex);
    const CEL selected = onlineCels.subCEL(onlineIndex);
    if (selected.points.empty()) matched = false;
    // A pad contour is whole only when this is its one control point.
    if (onlineCels.getCEL(onlineIndex.cel).keys.size() != 1) matched = false;
    onlineOut.add(selected);
    refOut.add(refCels.subCEL(refIndex));
    return matched;
}

bool POA::pairFeature(Contours& refOut, Contours& onlineOut, const Contours& refCels, const Contours& onlineCels,
                      const PointKey& first, const PointKey& second, const CtrlPointMaps& maps) const {
    const auto f0 = maps.pointMap.find(first);
    const auto f1 = maps.pointMap.find(second);
    if (f0 == maps.pointMap.end() || f1 == maps.pointMap.end()) {
        reportMissingPoint();
        return true;
    }
    const CELsIndex p0Ref = f0->second, p1Ref = f1->second;
    const CELsIndex p0 = onlineOf(maps, p0Ref), p1 = onlineOf(maps, p1Ref);
    // Returns before either output is touched, so both sides are given a piece or neither is.
    if (!p0.isValid() || !p1.isValid()) return false;

    bool matched = adjacent(onlineCels, maps.onlineToRefMap, p0, p1);
    CEL selected = onlineCels.subCEL(p0, p1);
    if (selected.points.empty()) matched = false;
    const CEL selectedRef = refCels.subCEL(p0Ref, p1Ref);

    // Two positions close together on a closed contour: the stretch the
    // other way round may be the one the short reference piece meant.
    if (std::abs(p0.pos.index - p1.pos.index) < 2 && selected.points.size() > 10 && selectedRef.points.size() < 10) {
        // For example, positions 40 and 41 give a 200-point online piece against 6 reference
        // points: a reversed cut of 5 points replaces it, while an empty one or one of 10 or more
        // does not. The first cut was not empty here, so matched keeps its value.
        CEL reversed = onlineCels.subCEL(p1, p0);
        if (!reversed.points.empty() && reversed.points.size() < 10) selected = reversed;
    }
    refOut.add(selectedRef);
    onlineOut.add(selected);
    return matched;
}
