/*
 * Checks round pads for wrong size, nicks and protrusions along one of two paths. detect picks the
 * path from the pad flags and the size on record: detectCircle measures against a fitted circle,
 * detectContour compares the first online contour with the first reference contour. Both look up
 * tolerances by expected diameter and append to the caller's record. On the circle path the fit
 * must come first, and points found on the mapped contours are carried back through the inverse
 * mapping.
 */
#include "pipeline/detectors/CirclePadDetector.h"

#include "foundation/geometry/AffineTransformer.h"
#include "foundation/models/CircleAffineModel.h"
#include "pipeline/detectors/CircleDefectDetector.h"
#include "pipeline/detectors/ContourDetector.h"
#include "pipeline/detectors/SegmentStretch.h"
#include "pipeline/detectors/SelectGroup.h"
#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/LearnWindow.h"

#include <algorithm>
#include <utility>

namespace {

using Contours = CELs<ClassPageThreadPool>;

// The rows of the four tables for one pad.
struct PadRows {
    SizeRangeRow6 nick;
    SizeRangeRow6 prot;
    SizeRangeRow3 minSize;
    SizeRangeRow3 maxSize;
};

PadRows selectRows(const CirclePadDetector::Params& params, float key) {
    return {selectGroup(params.nick_group, key), selectGroup(params.prot_group, key),
            selectGroup(params.min_size_group, key), selectGroup(params.max_size_group, key)};
}

// Needs item.info to be set. The size on record counts as a radius: size 40 with offset 2 gives
// 38, and the table key is then 76.
float expectedRadius(const FeatureItem& item, const DetectorSwitch& detectorSwitch) {
    return item.info->size - detectorSwitch.offset;
}

PoolVector<cv::Point2f> allPositions(const Contours& cels) {
    PoolVector<cv::Point2f> out;
    for (const CEL& cel : cels) {
        for (const CELPoint& p : cel.points) out.push_back(p.pos);
    }
    return out;
}

// The contours mapped through m; the tangents are left at zero.
Contours mappedContours(const Contours& cels, const cv::Matx23d& m) {
    const AffineTransformer t(m);
    Contours out;
    for (const CEL& cel : cels) {
        CEL mapped;
        for (const CELPoint& p : cel.points) mapped.points.push_back(CELPoint(t.transform(p.pos)));
        out.add(mapped);
    }
    return out;
}

}  // namespace

CirclePadDetector::CirclePadDetector(const DetectorSwitch& detectorSwitch, const Params& params)
    : switch_(detectorSwitch), params_(params) {}

bool CirclePadDetector::accepts(int type, int subtype) const {
    return (type == feature::kJoinedPadType || type == feature::kPadType) && subtype == feature::kCircleSubtype;
}

bool CirclePadDetector::detect(FeatureItem& item, FeatureDefects& defects, int mode) const {
    if (!switch_.anyEnabled() || item.info == nullptr) return false;
    const LearnFeature& info = *item.info;
    // all_of is true for an empty range, so a pad without flags would count as having them all
    // set.
    const bool allPadFlags =
        std::all_of(info.padFlags.begin(), info.padFlags.end(), [](int flag) { return flag != 0; });
    // The limits are exclusive and apply to the size before the offset comes off: with offset 1, a
    // size of 10.5 takes the circle path with radius 9.5, while exactly 10 or 100 takes the
    // contour path.
    if (allPadFlags && info.size > 10.f && info.size < 100.f) return detectCircle(item, defects, mode);
    return detectContour(item, defects, mode);
}

bool CirclePadDetector::detectCircle(FeatureItem& item, FeatureDefects& defects, int mode) const {
    const LearnFeature& info = *item.info;
    MatchRecord& match = item.work.match;
    const float e = expectedRadius(item, switch_);

    CircleDefectDetector circleDetector;
    circleDetector.fit(item.onlineCels, match, info.refCenter, e);
    // Reads the circle, so fit has to run before this.
    const cv::Matx23d fitMat = fitCircleAffine(allPositions(item.onlineCels), circleDetector.getCircle());
    match.affine = fitMat;
    const Contours adjusted = mappedContours(item.onlineCels, fitMat);

    const PadRows rows = selectRows(params_, 2.f * e);
    PadDefect sizeDefect;
    // The ratios become factors around 1: growth 0.1 and shrinking 0.1 are passed as 1.1 and 0.9.
    circleDetector.checkSize(sizeDefect, item.onlineCels, match, e, 1.f + rows.maxSize.ratio,
                             1.f - rows.minSize.ratio, 1e12f, 0.f);
    // A size defect counts only in mode 1, where it ends the check, so no nick or protrusion is
    // added for that pad. In other modes it is dropped and the contour check still runs.
    if (sizeDefect.type != defect::kNone && mode == 1) {
        sizeDefect.mode = mode;
        defects.padDefects.push_back(sizeDefect);
        return true;
    }

    // Only what the contour check adds is in the coordinates of the adjusted
    // contours; the size check measured the contours as they are.
    const size_t firstMapped = match.mappedPoints.size();
    // The record may already hold defects; the start index keeps their points out of the mapping
    // loop.
    const size_t firstDefect = defects.padDefects.size();
    std::vector<PadDefect> found;
    circleDetector.detectContourDefects(found, adjusted, match, e, info.circleFlags, rows.prot.ratio,
                                        rows.nick.ratio, rows.prot.limit, rows.nick.limit);
    for (PadDefect& d : found) {
        d.mode = mode;
        defects.padDefects.push_back(d);
    }

    const AffineTransformer back = AffineTransformer(fitMat).inv();
    for (size_t i = firstDefect; i < defects.padDefects.size(); ++i) {
        // Only positions are mapped back; the other fields stay as the contour check set them.
        PadDefect& d = defects.padDefects[i];
        d.points = back.transform(d.points);
        for (std::vector<cv::Point2f>& contour : d.contours) contour = back.transform(contour);
    }
    for (size_t i = firstMapped; i < match.mappedPoints.size(); ++i) {
        match.mappedPoints[i] = back.transform(match.mappedPoints[i]);
    }
    return !defects.padDefects.empty();
}

void CirclePadDetector::converToDefect(PadDefect& out, const DefectSegment& segment, const CEL& online,
                                       const CEL& reference) {
    // A blank record keeps nothing from an earlier use; type and mode are left to the caller.
    out = PadDefect();
    out.expectedDiameter = 0.f;
    out.measuredDiameter = 0.f;
    out.depth = segment.depth;
    SegmentStretch stretch(segment, online, reference);
    out.points = std::move(stretch.points);
    out.refPoints = std::move(stretch.refPoints);
    out.length = stretch.length;
    out.area = stretch.area;
}

bool CirclePadDetector::detectContour(FeatureItem& item, FeatureDefects& defects, int mode) const {
    // Set before the early return, so an item with no contour to compare carries the mark too.
    item.work.match.radius = -1.0f;  // no circle fitted
    if (item.onlineCels.empty() || item.refCels.empty()) return false;
    const CEL& cel = item.onlineCels[0];
    const CEL& reference = item.refCels[0];

    const PadRows rows = selectRows(params_, 2.f * expectedRadius(item, switch_));
    ContourDetector::Params compareParams;
    // This path uses only the absolute limits, not the ratios or the two size rows.
    compareParams.nickThreshold = rows.nick.limit;
    compareParams.protThreshold = rows.prot.limit;
    compareParams.maxOffset = 1.0f;
    const ContourDetector contourDetector(compareParams);

    std::vector<DefectSegment> nickSegments;
    std::vector<DefectSegment> protSegments;
    std::vector<std::vector<cv::Point2f>> measureLines;
    // compare takes both contours by value, so its alignment leaves cel and reference unmoved, and
    // the stretches below are cut from the contours as given.
    contourDetector.compare(cel, reference, nickSegments, protSegments, measureLines);

    for (const DefectSegment& segment : nickSegments) {
        PadDefect nick;
        converToDefect(nick, segment, cel, reference);
        nick.type = defect::kPadNick;
        nick.mode = mode;
        defects.padDefects.push_back(nick);
    }
    for (const DefectSegment& segment : protSegments) {
        PadDefect prot;
        converToDefect(prot, segment, cel, reference);
        prot.type = defect::kPadProtrusion;
        prot.mode = mode;
        defects.padDefects.push_back(prot);
    }
    return !defects.padDefects.empty();
}
