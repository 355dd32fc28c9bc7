/*
 * Builds the list of distance and angle measurements between two contours. Each online vertex is
 * first paired with its nearest reference position; reference vertices left without a partner are
 * then paired with an online position between their covered neighbours. These extra pairs are
 * merged in along the online contour, so that later steps can read the list as a profile. Pairs in
 * thin parts of the reference can be dropped afterwards without disturbing that order.
 */
#include "pipeline/detectors/ContourDetector.h"

#include "foundation/geometry/LineGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Callers use only the sign. The products are formed in double, where the product of two floats is
// exact, so nearly parallel vectors are less likely to get the wrong sign.
double cross(const cv::Point2f& a, const cv::Point2f& b) {
    return static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
}

// Which online vertices reached a reference vertex.
struct RefFlag {
    bool covered = false;
    int firstOnline = -1;
    int lastOnline = -1;
};

struct InsertedPair {
    int position = -1;  // online vertex the pair follows; -1 puts it in front
    MeasurePair pair;
};

// The nearest reference position within 3, else 15, else any distance.
CELIndex nearestRefPosition(const CEL& reference, const CELPoint& p) {
    for (float limit : {3.0f, 15.0f, FLT_MAX}) {
        const CELIndex found = reference.nearest(p, limit);
        if (found.isValid()) return found;
    }
    // Reached when even the unlimited search finds nothing; the caller then leaves that online
    // vertex without a pair.
    return CELIndex(-1, -1.0f);
}

PoolVector<RefFlag> coverage(const std::vector<MeasurePair>& pairs, int m) {
    PoolVector<RefFlag> flags(m);
    for (const MeasurePair& pair : pairs) {
        // A position counts for the closer end of its reference segment: index 4 with t 0.7 covers
        // vertex 5. The clamp below turns a result of 10 into 9 when there are ten vertices, so m
        // must be at least 1.
        int k = pair.refIndex.index + (pair.refIndex.t >= 0.5f ? 1 : 0);
        k = std::min(std::max(k, 0), m - 1);
        RefFlag& flag = flags[k];
        const int onl = pair.onlineIndex.index;
        flag.covered = true;
        flag.firstOnline = flag.firstOnline == -1 ? onl : std::min(flag.firstOnline, onl);
        flag.lastOnline = flag.lastOnline == -1 ? onl : std::max(flag.lastOnline, onl);
    }
    return flags;
}

// lastOnline of the nearest covered flag at or before j; -1 for none.
int coveredBefore(const PoolVector<RefFlag>& flags, int j) {
    // The search stops at the start of the contour and does not wrap round, even on a closed one;
    // coveredAfter stops at the end in the same way.
    for (int k = std::min(j, static_cast<int>(flags.size()) - 1); k >= 0; --k) {
        if (flags[k].covered) return flags[k].lastOnline;
    }
    return -1;
}

// firstOnline of the nearest covered flag at or after j; -1 for none.
int coveredAfter(const PoolVector<RefFlag>& flags, int j) {
    for (int k = std::max(j, 0); k < static_cast<int>(flags.size()); ++k) {
        if (flags[k].covered) return flags[k].firstOnline;
    }
    return -1;
}

// The position between online vertices seg0 and seg1 nearest to reference vertex j.
CELIndex onlineBetween(const CEL& online, int seg0, int seg1, const cv::Point2f& q) {
    const cv::Point2f a = online.points[seg0].pos;
    const cv::Point2f b = online.points[seg1].pos;
    cv::Point2f foot;
    pointSegmentDistance(a, b, q, foot);
    const float ab = pointNorm(b - a);
    const float t = ab > 0.f ? pointNorm(foot - a) / ab : 0.f;
    if (t >= 1.f) return CELIndex(seg0 + 1, 0.f);
    return CELIndex(seg0, t);
}

}  // namespace

// The signs follow from the reference tangent. With r at (0,0) heading along (1,0), an online
// point at (0,3) gives a cross product of -3 and distance +3, a protrusion; (0,-3) gives distance
// -3, a nick. An online tangent of (0,1) there makes the angle negative.
void ContourDetector::measure(MeasurePair& out, const CEL& online, const CEL& reference, CELIndex onlineIndex,
                              CELIndex refIndex) {
    out.refIndex = refIndex;
    out.onlineIndex = onlineIndex;
    const CELPoint r = reference.at(refIndex);
    const CELPoint o = online.at(onlineIndex);
    out.distance = pointNorm(r.pos - o.pos);
    // Rounding can carry the dot product of two unit tangents past 1.
    const float cosine = std::min(1.f, std::max(-1.f, r.dir.dot(o.dir)));
    out.angle = std::acos(cosine);
    if (cross(o.pos - r.pos, r.dir) > 0) out.distance = -out.distance;
    if (cross(r.dir, o.dir) > 0) out.angle = -out.angle;
}

void ContourDetector::measurePairs(const CEL& online, const CEL& reference, std::vector<MeasurePair>& out) {
    out.clear();
    const int n = static_cast<int>(online.points.size());
    const int m = static_cast<int>(reference.points.size());
    if (n == 0 || m == 0) return;

    for (int i = 0; i < n; ++i) {
        const CELIndex onlineIndex(i, 0.f);
        const CELIndex refIndex = nearestRefPosition(reference, online.at(onlineIndex));
        if (!refIndex.isValid()) continue;
        MeasurePair pair;
        measure(pair, online, reference, onlineIndex, refIndex);
        out.push_back(pair);
    }

    // Taken once, before pairs are added, so inserted pairs never count as coverage for other
    // reference vertices.
    const PoolVector<RefFlag> flags = coverage(out, m);
    std::vector<InsertedPair> inserted;
    for (int j = 0; j < m; ++j) {
        if (flags[j].covered) continue;
        int seg0 = coveredBefore(flags, j);
        int seg1 = coveredAfter(flags, j);
        // Neither neighbour exists only when no online vertex found a partner at all.
        if (seg0 < 0 && seg1 < 0) continue;
        const CELIndex refIndex(j, 0.f);
        InsertedPair record;
        if (seg0 < 0) {
            record.position = -1;
            // Reference vertices ahead of the first covered one share its online vertex, and their
            // pairs go to the front of the list.
            measure(record.pair, online, reference, CELIndex(seg1, 0.f), refIndex);
        } else if (seg1 < 0) {
            record.position = seg0;
            measure(record.pair, online, reference, CELIndex(seg0, 0.f), refIndex);
        } else {
            // The two neighbours come in falling order when the online contour runs against the
            // reference there; onlineBetween needs the lower vertex first.
            if (seg0 > seg1) std::swap(seg0, seg1);
            record.position = seg0;
            const CELIndex onlineIndex = onlineBetween(online, seg0, seg1, reference.points[j].pos);
            measure(record.pair, online, reference, onlineIndex, refIndex);
        }
        inserted.push_back(record);
    }
    if (inserted.empty()) return;

    // Pairs with the same position must stay in reference order, in which they were collected; a
    // plain sort could shuffle them.
    std::stable_sort(inserted.begin(), inserted.end(),
                     [](const InsertedPair& a, const InsertedPair& b) { return a.position < b.position; });
    std::vector<MeasurePair> merged;
    merged.reserve(out.size() + inserted.size());
    int last = -1;
    const int count = static_cast<int>(out.size());
    // Here last is the index of the last copied pair. Position 2 copies out[0] to out[2] before
    // the inserted pair, while position -1 copies nothing.
    for (const InsertedPair& record : inserted) {
        while (last < record.position && last + 1 < count) merged.push_back(out[++last]);
        merged.push_back(record.pair);
    }
    for (int k = last + 1; k < count; ++k) merged.push_back(out[k]);
    out.swap(merged);
}

void ContourDetector::removeThinPairs(std::vector<MeasurePair>& pairs, const CEL& reference) {
    const bool closed = reference.isClosed();
    const auto inThinPart = [&reference, closed](const MeasurePair& pair) {
        for (const FixedThinInfo& info : reference.fixedThinInfos) {
            // Both bounds belong to the thin part. On a closed reference with begin 40 and end 3,
            // positions 45 and 1 are dropped and 20 stays.
            if (info.begin <= pair.refIndex && pair.refIndex <= info.end) return true;
            // A thin part through the closing vertex of a closed contour.
            if (closed && info.end < info.begin && (info.begin <= pair.refIndex || pair.refIndex <= info.end)) {
                return true;
            }
        }
        return false;
    };
    // The remaining pairs keep their order but close up, so the pairs on either side of a removed
    // part become neighbours in the profile.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), inThinPart), pairs.end());
}
