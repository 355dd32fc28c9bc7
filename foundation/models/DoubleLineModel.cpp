#include "foundation/models/DoubleLineModel.h"

#include "foundation/models/EdgeLineSteps.h"
#include "foundation/geometry/LineGeometry.h"

#include <utility>

namespace {

const size_t kLeastSquaresFrom = 30;
const double kMinRejectDistance = 0.01;
const double kInlierQuantile = 0.8;

cv::Point2f meanOf(const std::vector<cv::Point2f>& pts) {
    cv::Point2f sum(0.0f, 0.0f);
    for (const cv::Point2f& p : pts) sum += p;
    const float n = static_cast<float>(pts.size());
    return cv::Point2f(sum.x / n, sum.y / n);
}

// The centre line's direction turned to point towards +x (towards +y when
// vertical): the order of x, then y, along the line.
cv::Point2d sortDirection(const OptionalLine& centerLine) {
    Line coeff;
    centerLine.get(coeff);
    cv::Point2d d(-coeff.b, coeff.a);
    if (d.x < 0.0 || (d.x == 0.0 && d.y < 0.0)) d = -d;
    return d;
}

}  // namespace

void DoubleLineModel::fit(const std::vector<cv::Point2f>& pts0, const std::vector<cv::Point2f>& pts1, float angle) {
    appendEdgePoints(pts0, edge0);
    points0.insert(points0.end(), pts0.begin(), pts0.end());
    appendEdgePoints(pts1, edge1);
    points1.insert(points1.end(), pts1.begin(), pts1.end());
    fitOnce(angle, false);
    fitOnce(angle, false);
    fitOnce(angle, true);
}

void DoubleLineModel::fitOnce(float angle, bool last) {
    // Both means and both orientations need points on each edge.
    if (points0.empty() || points1.empty()) {
        line0 = OptionalLine();
        line1 = OptionalLine();
        centerLine = OptionalLine();
        return;
    }
    const cv::Point2f diff = meanOf(points0) - meanOf(points1);
    std::vector<cv::Point2f> data = points0;
    data.reserve(points0.size() + points1.size());
    for (const cv::Point2f& p : points1) data.push_back(p + diff);

    // The fitted line passes through the mean of data, which is edge 0's.
    const OptionalLine fitted = fitEdgeLine(data, kLeastSquaresFrom, angle);
    cv::Point2f lineDir, linePoint;
    edgeLineFrame(fitted, lineDir, linePoint);

    if (runsAlong(lineDir, points0.back() - points0.front())) {
        line0 = fitted;
    } else {
        Line coeff;
        fitted.get(coeff);
        line0 = OptionalLine(Line(-coeff.a, -coeff.b, -coeff.c));
    }
    const bool along1 = runsAlong(lineDir, points1.back() - points1.front());
    line1 = lineThroughPointDir(linePoint - diff, along1 ? lineDir : -lineDir);
    centerLine = lineThroughPointDir(linePoint - diff / 2, lineDir);

    if (!last) {
        rejectOutliers(line0, edge0, points0, kInlierQuantile);
        rejectOutliers(line1, edge1, points1, kInlierQuantile);
    }
}

void DoubleLineModel::rejectOutliers(const OptionalLine& line, CEL cel, std::vector<cv::Point2f>& points,
                                     double quantile) {
    keepPointsNearLine(line, cel, points, quantile, kMinRejectDistance);
}

void DoubleLineModel::pairFrom(const CEL& from, const CEL& to, const OptionalLine& toLine,
                               PoolVector<cv::Point2f>& fromPairs, PoolVector<cv::Point2f>& toPairs,
                               std::vector<cv::Point2f>& feet) const {
    for (const CELPoint& s : from.points) {
        OptionalLine perpendicular;
        perpendicularLine(centerLine, cv::Point2d(s.pos.x, s.pos.y), perpendicular);
        cv::Point2f foot(0.0f, 0.0f);
        intersectLines(centerLine, perpendicular, foot);
        // Where the perpendicular crosses the other edge several times, the
        // crossing farthest from that edge's line stands for the edge.
        const CELIndex farthest = to.farthestCrossing(perpendicular, toLine);
        if (!farthest.isValid()) continue;
        fromPairs.push_back(s.pos);
        toPairs.push_back(to.at(farthest).pos);
        feet.push_back(foot);
    }
}

void DoubleLineModel::pairPoints(PoolVector<cv::Point2f>& pairs0, PoolVector<cv::Point2f>& pairs1) const {
    pairs0.clear();
    pairs1.clear();
    std::vector<cv::Point2f> feet;
    pairFrom(edge0, edge1, line1, pairs0, pairs1, feet);
    pairFrom(edge1, edge0, line0, pairs1, pairs0, feet);

    // Ordered by x, then y, along the line. The feet are compared by their
    // position along the line rather than by raw x: on a (nearly) vertical
    // line their x differ by rounding only and would scramble the order.
    const cv::Point2d d = sortDirection(centerLine);
    std::vector<double> along;
    along.reserve(feet.size());
    for (const cv::Point2f& f : feet) along.push_back(f.x * d.x + f.y * d.y);

    // Exchange sort: the order of pairs with equal feet is part of the result.
    const size_t count = along.size();
    for (size_t i = 0; i + 1 < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            if (!(along[i] > along[j])) continue;
            std::swap(along[i], along[j]);
            std::swap(pairs0[i], pairs0[j]);
            std::swap(pairs1[i], pairs1[j]);
        }
    }
}

float DoubleLineModel::signedDistance0(const cv::Point2f& p) const { return -signedDistance(p, line0); }

float DoubleLineModel::signedDistance1(const cv::Point2f& p) const { return -signedDistance(p, line1); }

cv::Point2f DoubleLineModel::foot0(const cv::Point2f& p) const { return perpendicularFoot(line0, p); }

cv::Point2f DoubleLineModel::foot1(const cv::Point2f& p) const { return perpendicularFoot(line1, p); }

float DoubleLineModel::width() const { return lineDistance(line0, line1); }
