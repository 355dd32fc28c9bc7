#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/geometry/OptionalLine.h"

#include <opencv2/core/types.hpp>

#include <vector>

// Robust model of one straight edge over contour points. fit takes the points
// once and fits in three passes: a least-squares line (15 points or more) or
// a line of the given angle through the mean (fewer), the first two passes
// each followed by dropping the points beyond the 80th-percentile distance.
// Every pass draws its inliers from all points given, so a point dropped once
// can come back. The line runs, along (-b, a), from the first towards the
// last inlier. Without points the line stays invalid.
class LineModel {
public:
    CEL cel;                          // every point given, without directions
    std::vector<cv::Point2f> points;  // the current inliers
    OptionalLine line;                // invalid until the first fit

    // Meant to be called once: the points are appended to those held.
    void fit(const std::vector<cv::Point2f>& pts, float angle);
    // One pass; drops outliers unless last.
    void fitOnce(float angle, bool last);
    // Refills points with the cel points within the quantile distance of line
    // (at least 0.03).
    void rejectOutliers(const OptionalLine& line, CEL cel, std::vector<cv::Point2f>& points, double quantile);

    // Positive on the right of the line's direction of travel (y down).
    float signedDistance(const cv::Point2f& p) const;
    // Foot of the perpendicular from p on the line; (0, 0) when there is none.
    cv::Point2f foot(const cv::Point2f& p) const;
};
