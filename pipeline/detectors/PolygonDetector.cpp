/*
 * Compares the first online contour of a square or polygon feature with its reference contour and
 * reports the deviating stretches as nicks and protrusions. detect runs the comparison with the
 * lower of the normal and large thresholds, stores the measured pairs, then filters the stretches
 * by length over depth. keepDefect records the ones that remain.
 */
#include "pipeline/detectors/PolygonDetector.h"

#include "pipeline/detectors/ContourDetector.h"
#include "pipeline/detectors/SegmentStretch.h"
#include "pipeline/records/FeatureCodes.h"

#include <algorithm>
#include <utility>

namespace {

void keepDefect(PolygonDefect& defect, MeasurePoints& measure, FeatureDefects& defects) {
    // An empty stretch has no ends to read, but its record is still kept. The ends must be read
    // before the move below empties the defect.
    if (!defect.points.empty()) {
        measure.defectFirst.push_back(defect.points.front());
        measure.defectLast.push_back(defect.points.back());
    }
    defects.polygonDefects.push_back(std::move(defect));
}

}  // namespace

PolygonDetector::PolygonDetector(const DetectorSwitch& detectorSwitch, const Params& params)
    : switch_(detectorSwitch), params_(params) {}

bool PolygonDetector::accepts(int type, int subtype) const {
    const bool typeOk = type == feature::kPadType || type == feature::kConnectionType ||
                        type == feature::kJoinedPadType || type == feature::kPlaneType;
    return typeOk && (subtype == feature::kSquareSubtype || subtype == feature::kPolygonSubtype);
}

void PolygonDetector::converToDefect(PolygonDefect& out, const DefectSegment& segment, const CEL& online,
                                     const CEL& reference) {
    // Clears whatever the record held; type and mode are left to the caller.
    out = PolygonDefect();
    out.depth = segment.depth;
    SegmentStretch stretch(segment, online, reference);
    out.points = std::move(stretch.points);
    out.refPoints = std::move(stretch.refPoints);
    out.length = stretch.length;
    out.area = stretch.area;
}

bool PolygonDetector::detect(FeatureItem& item, FeatureDefects& defects, int mode) const {
    if (!switch_.anyEnabled() || item.onlineCels.empty() || item.refCels.empty()) return false;
    const CEL& online = item.onlineCels[0];
    const CEL& reference = item.refCels[0];

    ContourDetector::Params compareParams;
    // The lower value is needed so that the comparison finds both kinds: 2 and 5 give 2, and the
    // large limit is applied per segment later.
    compareParams.nickThreshold = std::min(params_.nick[0], params_.largeNick[0]);
    compareParams.protThreshold = std::min(params_.prot[0], params_.largeProt[0]);
    compareParams.maxOffset = params_.maxOffset;
    const ContourDetector contourDetector(compareParams);

    std::vector<DefectSegment> nickSegments;
    std::vector<DefectSegment> protSegments;
    std::vector<std::vector<cv::Point2f>> measureLines;
    contourDetector.compare(online, reference, nickSegments, protSegments, measureLines);

    MeasurePoints& measure = item.work.measurePoints;
    // Each line holds the online point, then its reference point. The pairs are stored even when
    // no defect is found.
    for (const std::vector<cv::Point2f>& line : measureLines) {
        measure.measureFirst.push_back(line[0]);
        measure.measureSecond.push_back(line[1]);
    }

    // A long shallow stretch is an edge drift rather than a defect. The ratio
    // of a zero-depth segment is infinite (dropped) or undefined (kept).
    for (const DefectSegment& segment : nickSegments) {
        PolygonDefect nick;
        converToDefect(nick, segment, online, reference);
        nick.type = defect::kPolygonNick;
        nick.mode = mode;
        // With offset 10 and a large limit of 5, length 40 at depth 2 has ratio 20 and is dropped;
        // length 120 at depth 6 has the same ratio but is deep enough to stay.
        if (nick.length / nick.depth > switch_.offset && !(nick.depth > params_.largeNick[0])) continue;
        keepDefect(nick, measure, defects);
    }
    for (const DefectSegment& segment : protSegments) {
        PolygonDefect prot;
        converToDefect(prot, segment, online, reference);
        prot.type = defect::kPolygonProtrusion;
        prot.mode = mode;
        // Unlike a nick, a long protrusion that is deep enough gets a type of its own.
        if (prot.length / prot.depth > switch_.offset) {
            if (!(prot.depth > params_.largeProt[0])) continue;
            prot.type = defect::kPolygonLongProtrusion;
        }
        keepDefect(prot, measure, defects);
    }
    return !defects.polygonDefects.empty();
}
