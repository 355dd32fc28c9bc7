/*
 * Supplies the steps of a repeated line fit: store the points, fit a line through the current
 * inliers, read its direction and a point on it, then choose the inliers anew by their distance to
 * it. The functions keep no state between calls; the caller owns the contour and the inlier list
 * and passes them in.
 */
#include "foundation/models/EdgeLineSteps.h"

#include "foundation/geometry/LineGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

void appendEdgePoints(const std::vector<cv::Point2f>& pts, CEL& cel) {
    cel.points.reserve(cel.points.size() + pts.size());
    for (const cv::Point2f& p : pts) cel.points.push_back(CELPoint(p));
}

OptionalLine fitEdgeLine(const std::vector<cv::Point2f>& data, size_t leastSquaresFrom, float angle) {
    if (data.size() >= leastSquaresFrom) return fitLine2D(data, cv::DIST_L2, 0.0, 0.01, 0.01);
    return fitLineAtAngle(data, angle);
}

void edgeLineFrame(const OptionalLine& line, cv::Point2f& dir, cv::Point2f& point) {
    Line coeff;
    line.get(coeff);
    const double a = coeff.a, b = coeff.b, c = coeff.c;
    dir = cv::Point2f(static_cast<float>(-b), static_cast<float>(a));
    if (b != 0.0) {
        // Solving a x + b y + c = 0 at x = 1 gives y = -(a + c) / b: with a = 1, b = 2, c = 3 the
        // point is (1, -2).
        point = cv::Point2f(1.0f, static_cast<float>(-(a + c) / b));
    } else {
        point = cv::Point2f(static_cast<float>(-c / a), 0.0f);
    }
}

bool runsAlong(const cv::Point2f& dir, const cv::Point2f& travel) {
    const float dot = dir.x * travel.x + dir.y * travel.y;
    return dot > 0.0f;
}

void keepPointsNearLine(const OptionalLine& line, const CEL& cel, std::vector<cv::Point2f>& points,
                        double quantile, double floorDistance) {
    const size_t count = points.size();
    if (count < 3) return;
    std::vector<double> diffs;
    diffs.reserve(count);
    for (const cv::Point2f& p : points) diffs.push_back(line.distance(p));
    std::sort(diffs.begin(), diffs.end());

    // A quantile near 1 would round to one past the last distance.
    double rank = std::round(static_cast<double>(count) * quantile);
    // With 10 points and quantile 0.8 the rank is 8, the ninth smallest distance; with 3 points
    // round(2.4) = 2 picks the largest, so none of those three is dropped.
    rank = std::min(std::max(rank, 0.0), static_cast<double>(count - 1));
    double threshold = diffs[static_cast<size_t>(rank)];
    // On a nearly perfect fit the quantile distance is close to 0; without the floor, points would
    // be dropped for rounding noise.
    if (threshold < floorDistance) threshold = floorDistance;

    // Drawing on every point ever given lets a rejected point come back.
    points.clear();
    for (const CELPoint& p : cel.points) {
        if (line.distance(p.pos) <= threshold) points.push_back(p.pos);
    }
}

cv::Point2f perpendicularFoot(const OptionalLine& line, const cv::Point2f& p) {
    cv::Point2f foot(0.0f, 0.0f);
    OptionalLine perpendicular;
    if (perpendicularLine(line, cv::Point2d(p.x, p.y), perpendicular)) intersectLines(line, perpendicular, foot);
    return foot;
}
