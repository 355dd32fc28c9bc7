/*
 * Cuts the online and reference stretches of one segment out of their contours and derives the
 * reference length and the enclosed area from them.
 */
#include "pipeline/detectors/SegmentStretch.h"

#include <opencv2/imgproc.hpp>

namespace {

std::vector<cv::Point2f> positions(const CELBase& cel) {
    std::vector<cv::Point2f> out;
    out.reserve(cel.points.size());
    for (const CELPoint& p : cel.points) out.push_back(p.pos);
    return out;
}

}  // namespace

SegmentStretch::SegmentStretch(const DefectSegment& segment, const CEL& online, const CEL& reference) {
    points = positions(online.subCEL(segment.onlineBegin, segment.onlineEnd));
    CEL refStretch = reference.subCEL(segment.refBegin, segment.refEnd);
    refPoints = positions(refStretch);
    // The length must be computed for the cut stretch before it is read.
    refStretch.calcLength();
    length = refStretch.length;

    // The online stretch out and the reference stretch back.
    std::vector<cv::Point2f> polygon(points);
    // Reversing the reference makes the two stretches one closed ring; in the same order, the
    // outline would cross itself.
    polygon.insert(polygon.end(), refPoints.rbegin(), refPoints.rend());
    // Fewer than three points enclose nothing, and the area stays 0.
    if (polygon.size() >= 3) area = static_cast<float>(cv::contourArea(polygon));
}
