#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/geometry/Circle.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureWork.h"
#include "pipeline/detectors/FitMate.h"

#include <opencv2/core.hpp>

#include <vector>

// Checks a round pad against a circle: fits a circle to the pad's online
// contours from the expected centre and radius, reports a size defect
// (defect::kPadTooLarge, kPadTooSmall) and the runs of contour points outside
// or inside the circle beyond a hysteresis threshold (kPadProtrusion,
// kPadNick).
// Built on the stack per pad; fit sets the circle the checks measure against.
class CircleDefectDetector {
public:
    using Contours = CELs<ClassPageThreadPool>;

    CircleDefectDetector() = default;

    // Fits the circle and records the fit in match. When the fit finds
    // nothing (no samples, or no sample within reach of the expected centre,
    // as for a pad far off the expected size) the centre stays the expected
    // one, the radius is the mean distance of the samples from it, and
    // match.fitted is false.
    void fit(const Contours& cels, MatchRecord& match, cv::Point2f expectedCenter, float expectedRadius);

    // out := one sample per `step` points of every contour long enough.
    static void makeMates(const Contours& cels, std::vector<FitMate>& out);
    // One mean-shift refinement of circle's centre over the mates'
    // candidates, then the radius as the mean distance of the used mates.
    static void refineCenter(std::vector<FitMate>& mates, Circle& circle, float inlierRadius);
    // Mean distance from c of the used mates; 0 when none is used.
    static float meanRadius(const std::vector<FitMate>& mates, cv::Point2f c);

    // out.type := defect::kPadTooLarge when the fitted radius r > r0 *
    // upperRatio or > upperLimit, kPadTooSmall when r < r0 * lowerRatio or
    // < lowerLimit (too small wins), else kNone. A size defect carries every
    // contour and adds its points to match.mappedPoints.
    void checkSize(PadDefect& out, const Contours& cels, MatchRecord& match, float expectedRadius,
                   float upperRatio, float lowerRatio, float upperLimit, float lowerLimit) const;

    // Protrusion and nick runs of every contour not flagged 1 in circleFlags,
    // against the fitted circle; thresholds min(2 r * ratio, limit) with a
    // low threshold of half of it.
    void detectContourDefects(std::vector<PadDefect>& out, const Contours& cels, MatchRecord& match,
                              float expectedRadius, const std::vector<int>& circleFlags, float protRatio,
                              float nickRatio, float protLimit, float nickLimit) const;

    // (cx, cy, r) of the fitted circle.
    cv::Vec3f getCircle() const { return cv::Vec3f(circle_.center.x, circle_.center.y, circle_.radius); }

private:
    Circle circle_;
};
