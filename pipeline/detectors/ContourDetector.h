#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/memory/PoolAllocator.h"
#include "pipeline/detectors/DefectSegment.h"
#include "pipeline/detectors/MeasurePair.h"

#include <opencv2/core/types.hpp>

#include <vector>

// Compares one online contour with its reference contour (both window-local
// reference coordinates): aligns the online contour onto the reference,
// pairs every online point with its nearest reference position, removes the
// common offset of the signed distances and reports the runs that pass the
// hysteresis thresholds as nicks (online edge inside) and protrusions
// (online edge outside, on the right of the reference's travel). Holds only
// its parameters, so one object may serve several threads.
class ContourDetector {
public:
    struct Params {
        float nickThreshold = 2.0f;    // high threshold; the low one is half of it
        float protThreshold = 2.0f;    // high threshold; the low one is half of it
        float maxOffset = 1.0f;        // largest common offset removed from the distances
        float circleTolerance = 2.0f;  // handed to the circle-like alignment
    };

    explicit ContourDetector(const Params& params) : params_(params) {}

    // Works on private copies (the alignment moves only the online copy).
    // Clears nicks and prots, appends one {online, reference} point pair per
    // measured pair to measureLines; true when any segment was found.
    bool compare(CEL online, CEL reference, std::vector<DefectSegment>& nicks, std::vector<DefectSegment>& prots,
                 std::vector<std::vector<cv::Point2f>>& measureLines) const;

    // Moves the online points (not their tangents) onto the reference: a
    // translation, or the circle-like affine when the reference runs around
    // a centre.
    void align(CEL& online, const CEL& reference) const;

    // One pair per online vertex, with pairs added for the reference vertices
    // that no online vertex reached, in online order.
    static void measurePairs(const CEL& online, const CEL& reference, std::vector<MeasurePair>& out);
    static void measure(MeasurePair& out, const CEL& online, const CEL& reference, CELIndex onlineIndex,
                        CELIndex refIndex);
    // Drops the pairs whose reference position lies in a thin part of the reference.
    static void removeThinPairs(std::vector<MeasurePair>& pairs, const CEL& reference);

    void findDefects(const std::vector<MeasurePair>& pairs, std::vector<DefectSegment>& nicks,
                     std::vector<DefectSegment>& prots) const;
    // Three- and five-point moving means; the two end values are kept.
    static PoolVector<float> smooth(const PoolVector<float>& values);

    // Puts the reference's thin stretches, mapped onto the online contour by
    // the two-point transform of their ends, in place of the online stretches.
    void replaceThinParts(CEL& online, const CEL& reference) const;

    const Params& params() const { return params_; }

private:
    Params params_;
};
