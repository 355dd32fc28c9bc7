/*
 * Turns the signed distances of the measured pairs into nick and protrusion segments. The
 * distances and angles are smoothed only to estimate a common offset; the thresholds then work on
 * the raw distances minus that offset. Both kinds of defect take the same route through
 * hysteresis, widened runs and segments, with the differences negated for nicks. Runs are index
 * ranges into the pair list, so the pairs must keep their order.
 */
#include "pipeline/detectors/ContourDetector.h"

#include "foundation/image/ProfileRuns.h"

#include <algorithm>
#include <cmath>

namespace {

// The common offset of the distances: the robust mean of the smoothed
// distances that look like a plain edge shift (small and parallel); with no
// such sample, the one-sided distance nearest to 0.
float globalOffset(const PoolVector<float>& smoothDis, const PoolVector<float>& smoothAngle, float gate) {
    // The angle is in radians, so 0.1 is a little under 6 degrees. Both lists must be equally long
    // and not empty, because the fallback dereferences the extremes.
    PoolVector<float> samples;
    for (size_t i = 0; i < smoothDis.size(); ++i) {
        if (std::fabs(smoothDis[i]) < gate && std::fabs(smoothAngle[i]) < 0.1f) samples.push_back(smoothDis[i]);
    }
    float g = 0.f;
    if (samples.empty()) {
        const auto range = std::minmax_element(smoothDis.begin(), smoothDis.end());
        const float lo = *range.first;
        const float hi = *range.second;
        // Distances all on one side, say 3.5 to 5, give 3.5; a range that spans 0 leaves the
        // offset at 0.
        if (hi < 0.f) g = hi;
        if (lo > 0.f) g = lo;
        return g;
    }
    float sum = 0.f;
    for (float x : samples) sum += x;
    const float count = static_cast<float>(samples.size());
    const float mean = sum / count;
    float squares = 0.f;
    for (float x : samples) squares += (x - mean) * (x - mean);
    const float sd = std::sqrt(squares / count);
    float kept = 0.f;
    int keptCount = 0;
    for (float x : samples) {
        // Samples more than two standard deviations from the mean are left out of the second mean,
        // so a few outliers do not drag the offset along.
        if (std::fabs(x - mean) > 2.f * sd) continue;
        kept += x;
        ++keptCount;
    }
    return keptCount > 0 ? kept / static_cast<float>(keptCount) : mean;
}

// Runs widened once more on top of maskToRuns' own widening.
PoolVector<PoolVector<int>> widenedRuns(const PoolVector<uchar>& mask) {
    PoolVector<PoolVector<int>> runs;
    maskToRuns(mask, runs);
    const int last = static_cast<int>(mask.size()) - 1;
    for (PoolVector<int>& run : runs) {
        // Clamped to the mask, so both bounds stay valid pair indices: a run 0 to 4 of ten pairs
        // becomes 0 to 5.
        if (run[0] > 0) run[0] -= 1;
        if (run[1] < last) run[1] += 1;
    }
    return runs;
}

void appendSegments(const std::vector<MeasurePair>& pairs, const PoolVector<PoolVector<int>>& runs,
                    const PoolVector<float>& diffs, std::vector<DefectSegment>& out) {
    for (const PoolVector<int>& run : runs) {
        const MeasurePair& first = pairs[run[0]];
        const MeasurePair& last = pairs[run[1]];
        DefectSegment seg;
        seg.onlineBegin = first.onlineIndex;
        seg.onlineEnd = last.onlineIndex;
        if (seg.onlineBegin > seg.onlineEnd) std::swap(seg.onlineBegin, seg.onlineEnd);
        seg.refBegin = first.refIndex;
        seg.refEnd = last.refIndex;
        // Value order loses which way round a closed reference was travelled; compare restores it
        // afterwards from the path lengths.
        if (seg.refBegin > seg.refEnd) std::swap(seg.refBegin, seg.refEnd);
        // Both bounds are inclusive. Widening can bring in pairs with negative differences, and
        // the start value of 0 keeps them from lowering the depth.
        for (int i = run[0]; i <= run[1]; ++i) seg.depth = std::max(seg.depth, diffs[i]);
        out.push_back(seg);
    }
}

}  // namespace

// The values 0, 0, 6, 0, 0 become 0, 2, 1.2, 2, 0. With three values both three-point lines write
// the same middle element.
PoolVector<float> ContourDetector::smooth(const PoolVector<float>& v) {
    const size_t n = v.size();
    PoolVector<float> w(n);
    if (n == 0) return w;
    w[0] = v[0];
    w[n - 1] = v[n - 1];
    if (n > 2) {
        w[1] = (v[0] + v[1] + v[2]) / 3.f;
        w[n - 2] = (v[n - 3] + v[n - 2] + v[n - 1]) / 3.f;
    }
    if (n > 4) {
        for (size_t i = 2; i + 2 < n; ++i) w[i] = (v[i - 2] + v[i - 1] + v[i] + v[i + 1] + v[i + 2]) / 5.f;
    }
    return w;
}

void ContourDetector::findDefects(const std::vector<MeasurePair>& pairs, std::vector<DefectSegment>& nicks,
                                  std::vector<DefectSegment>& prots) const {
    nicks.clear();
    prots.clear();
    const size_t n = pairs.size();
    if (n == 0) return;

    PoolVector<float> dis(n);
    PoolVector<float> angles(n);
    for (size_t i = 0; i < n; ++i) {
        dis[i] = pairs[i].distance;
        angles[i] = pairs[i].angle;
    }
    // With the default parameters the gate is 1 + 2 = 3. A uniform shift of 3.5 finds no sample,
    // falls back to 3.5 and is limited to 1 below, so 2.5 remains and still exceeds the threshold
    // of 2.
    const float gate = params_.maxOffset + std::min(params_.nickThreshold, params_.protThreshold);
    float g = globalOffset(smooth(dis), smooth(angles), gate);
    g = std::min(std::max(g, -params_.maxOffset), params_.maxOffset);

    PoolVector<float> protDiffs(n);
    PoolVector<float> nickDiffs(n);
    for (size_t i = 0; i < n; ++i) {
        protDiffs[i] = dis[i] - g;
        nickDiffs[i] = g - dis[i];
    }
    // The end pairs may extend a run but not start one.
    const auto capEnd = [&](size_t i) {
        // Half the threshold is the low level of the hysteresis, too little to start a run. With
        // five pairs or fewer every pair is capped, so no segment can arise.
        nickDiffs[i] = std::min(nickDiffs[i], params_.nickThreshold / 2.f);
        protDiffs[i] = std::min(protDiffs[i], params_.protThreshold / 2.f);
    };
    for (size_t i = 0; i < 2 && i < n; ++i) capEnd(i);
    if (n >= 3) {
        for (size_t i = n - 3; i < n; ++i) capEnd(i);
    }

    PoolVector<uchar> isNick;
    PoolVector<uchar> isProt;
    hysteresisThreshold(nickDiffs, params_.nickThreshold, params_.nickThreshold / 2.f, isNick);
    hysteresisThreshold(protDiffs, params_.protThreshold, params_.protThreshold / 2.f, isProt);
    appendSegments(pairs, widenedRuns(isNick), nickDiffs, nicks);
    appendSegments(pairs, widenedRuns(isProt), protDiffs, prots);
}
