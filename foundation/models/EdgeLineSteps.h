#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/geometry/OptionalLine.h"

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <vector>

// Steps shared by the single- and double-edge line models.

// Appends the points to the contour as points without a direction; the
// contour's cached lengths stay as they are.
void appendEdgePoints(const std::vector<cv::Point2f>& pts, CEL& cel);

// One pass's line through data: least squares (cv::fitLine, L2) from
// leastSquaresFrom points on, else the line at the given angle (degrees)
// through the mean.
OptionalLine fitEdgeLine(const std::vector<cv::Point2f>& data, size_t leastSquaresFrom, float angle);

// The direction (-b, a) of line and its point at x = 1 (at y = 0 for a
// vertical line). An invalid line reads as zero coefficients.
void edgeLineFrame(const OptionalLine& line, cv::Point2f& dir, cv::Point2f& point);

// Whether dir runs the same way as travel (float dot product above 0).
bool runsAlong(const cv::Point2f& dir, const cv::Point2f& travel);

// Refills points, in the order of the contour, with every contour point
// whose distance to line is at most the quantile of the current points'
// distances, but at least floorDistance. Fewer than three points: unchanged.
void keepPointsNearLine(const OptionalLine& line, const CEL& cel, std::vector<cv::Point2f>& points,
                        double quantile, double floorDistance);

// Foot of the perpendicular from p on line; (0, 0) when there is none.
cv::Point2f perpendicularFoot(const OptionalLine& line, const cv::Point2f& p);
