#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/geometry/OptionalLine.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

#include <vector>

// Robust model of the two parallel edges of a conductor line. fit takes both
// point lists once and fits in three passes one common direction (least
// squares from 30 points of both edges on, else the given angle) from edge 0
// together with edge 1 shifted onto it by the difference of the means; each
// edge line passes through its own mean and runs from the first towards the
// last inlier of its list, the centre line lies midway. The first two passes
// each drop per edge the points beyond the 80th-percentile distance, drawing
// on all points given. Without points on either edge all lines stay invalid.
class DoubleLineModel {
public:
    CEL edge0;                         // every point of edge 0, without directions
    CEL edge1;                         // every point of edge 1
    std::vector<cv::Point2f> points0;  // current inliers of edge 0
    std::vector<cv::Point2f> points1;  // current inliers of edge 1
    OptionalLine line0;
    OptionalLine line1;
    OptionalLine centerLine;  // runs along the common fitted direction

    // Meant to be called once: the points are appended to those held.
    void fit(const std::vector<cv::Point2f>& pts0, const std::vector<cv::Point2f>& pts1, float angle);
    // One joint pass; drops outliers per edge unless last.
    void fitOnce(float angle, bool last);
    // Refills points with the cel points within the quantile distance of line
    // (at least 0.01).
    void rejectOutliers(const OptionalLine& line, CEL cel, std::vector<cv::Point2f>& points, double quantile);

    // Pairs the edge points across the line: for every point of either edge
    // the farthest crossing of the other edge's polyline with the
    // perpendicular to the centre line through it. pairs0[k] lies on edge 0
    // and pairs1[k] on edge 1; the pairs are ordered by their foot along the
    // centre line, towards growing x (growing y on a vertical line). Points
    // without a crossing are left out.
    void pairPoints(PoolVector<cv::Point2f>& pairs0, PoolVector<cv::Point2f>& pairs1) const;

    // Positive on the right of the edge line's direction of travel (y down).
    float signedDistance0(const cv::Point2f& p) const;
    float signedDistance1(const cv::Point2f& p) const;
    // Feet on the edge lines; (0, 0) when there is none.
    cv::Point2f foot0(const cv::Point2f& p) const;
    cv::Point2f foot1(const cv::Point2f& p) const;
    // Distance between the two edge lines, whatever their orientations.
    float width() const;

private:
    // Appends a pair for every point of `from` whose perpendicular to the
    // centre line crosses `to`, with the foot on the centre line.
    void pairFrom(const CEL& from, const CEL& to, const OptionalLine& toLine, PoolVector<cv::Point2f>& fromPairs,
                  PoolVector<cv::Point2f>& toPairs, std::vector<cv::Point2f>& feet) const;
};
