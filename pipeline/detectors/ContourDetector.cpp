/*
 * Runs the comparison of an online contour with its reference: alignment, pairing, removal of
 * pairs in thin parts, then the search for defect runs. The pair list carries the data from step
 * to step, and its order matters because runs are sought along it. The reference bounds of the
 * segments are settled last, since the search leaves them in value order.
 */
#include "pipeline/detectors/ContourDetector.h"

#include "foundation/geometry/AffineTransformer.h"
#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"

#include <utility>

namespace {

// Segments come out with their reference bounds in value order. On a closed
// reference a stretch across the closing vertex then names the long
// complement; the shorter way round is the stretch that was measured.
void takeShorterStretch(std::vector<DefectSegment>& segments, const CEL& reference) {
    if (!reference.isClosed()) return;
    for (DefectSegment& seg : segments) {
        const float inside = reference.pathLength(seg.refBegin, seg.refEnd);
        const float across = reference.pathLength(seg.refEnd, seg.refBegin);
        // With 90 measured from refBegin to refEnd and 10 from refEnd on to refBegin, the bounds
        // are swapped and begin then lies after end. A negative length either way leaves the
        // segment as it is.
        if (inside >= 0.f && across >= 0.f && across < inside) std::swap(seg.refBegin, seg.refEnd);
    }
}

}  // namespace

bool ContourDetector::compare(CEL online, CEL reference, std::vector<DefectSegment>& nicks,
                              std::vector<DefectSegment>& prots,
                              std::vector<std::vector<cv::Point2f>>& measureLines) const {
    align(online, reference);
    std::vector<MeasurePair> pairs;
    measurePairs(online, reference, pairs);
    removeThinPairs(pairs, reference);
    // Lines are taken after the thin pairs are gone, so they show just the pairs that are judged,
    // whether or not they end up in a defect.
    for (const MeasurePair& pair : pairs) {
        measureLines.push_back({online.at(pair.onlineIndex).pos, reference.at(pair.refIndex).pos});
    }
    findDefects(pairs, nicks, prots);
    takeShorterStretch(nicks, reference);
    takeShorterStretch(prots, reference);
    return !nicks.empty() || !prots.empty();
}

void ContourDetector::align(CEL& online, const CEL& reference) const {
    MicroRegistrationMatcher::Params matcherParams;
    matcherParams.maxDist = 5.0f;
    matcherParams.circleTolerance = params_.circleTolerance;
    const MicroRegistrationMatcher matcher(matcherParams);

    CELs<ClassPageThreadPool> onlineSet;
    CELs<ClassPageThreadPool> refSet;
    onlineSet.add(online);
    refSet.add(reference);

    // The shape of the reference alone decides which kind of alignment is used.
    if (!matcher.isCircleLike(refSet)) {
        cv::Point2f offset(0.f, 0.f);
        matcher.estimateOffset(onlineSet, refSet, offset, false);
        for (CELPoint& p : online.points) p.pos += offset;
    } else {
        const AffineTransformer affine(matcher.estimateCircleLikeAffine(onlineSet, refSet, false));
        for (CELPoint& p : online.points) p.pos = affine.transform(p.pos);
    }
}
