/*
 * Fits one line in three passes, the first two each choosing the inliers that the next one fits.
 * The contour holds everything given and the list only the current inliers, so both must be filled
 * before the first pass.
 */
#include "foundation/models/LineModel.h"

#include "foundation/models/EdgeLineSteps.h"
#include "foundation/geometry/LineGeometry.h"

namespace {

const size_t kLeastSquaresFrom = 15;
const double kMinRejectDistance = 0.03;
const double kInlierQuantile = 0.8;

}  // namespace

void LineModel::fit(const std::vector<cv::Point2f>& pts, float angle) {
    points.insert(points.end(), pts.begin(), pts.end());
    appendEdgePoints(pts, cel);
    fitOnce(angle, false);
    fitOnce(angle, false);
    fitOnce(angle, true);
}

void LineModel::fitOnce(float angle, bool last) {
    // No points, no line (the orientation below reads the first and last).
    if (points.empty()) {
        line = OptionalLine();
        return;
    }
    const std::vector<cv::Point2f> data = points;
    const OptionalLine fitted = fitEdgeLine(data, kLeastSquaresFrom, angle);
    cv::Point2f lineDir, linePoint;
    edgeLineFrame(fitted, lineDir, linePoint);
    const cv::Point2f travel = points.back() - points.front();
    // The fitted direction may point either way; this turns it to the order of the points, which
    // also settles the sign of signedDistance. A dot product of 0, as with a single point, takes
    // the negated direction.
    line = lineThroughPointDir(linePoint, runsAlong(lineDir, travel) ? lineDir : -lineDir);
    if (!last) rejectOutliers(line, cel, points, kInlierQuantile);
}

void LineModel::rejectOutliers(const OptionalLine& line, CEL cel, std::vector<cv::Point2f>& points,
                               double quantile) {
    keepPointsNearLine(line, cel, points, quantile, kMinRejectDistance);
}

// The leading :: reaches the free function, which the member of the same name would otherwise
// hide.
float LineModel::signedDistance(const cv::Point2f& p) const { return -::signedDistance(p, line); }

cv::Point2f LineModel::foot(const cv::Point2f& p) const { return perpendicularFoot(line, p); }
