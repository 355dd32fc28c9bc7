#pragma once

#include "foundation/contour/CELPoint.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

#include <algorithm>
#include <vector>

// Whether inner lies inside outer, with a slack of 0.01 on every side.
bool isRectInside(const cv::Rect2f& inner, const cv::Rect2f& outer);

// Bounds of the points (width and height without +1). An empty list gives
// x = y = -FLT_MAX with infinite width and height.
cv::Rect2f boundingRect2f(const std::vector<cv::Point2f>& points);
cv::Rect2f boundingRect2f(const PoolVector<cv::Point2f>& points);

// Whether the two rectangles share a pixel; the float argument has no effect.
bool isOverlap(const cv::Rect& a, const cv::Rect& b, float);

// Whether p and q are closer than dist (strict).
bool isNear(const cv::Point2f& p, const cv::Point2f& q, float dist);

// Whether some point of a is near some point of b; false when either is empty.
bool hasNearPair(const PoolVector<CELPoint>& a, const PoolVector<CELPoint>& b, float dist);
bool hasNearPair(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b, float dist);

// Erases every later exact duplicate; first occurrences keep their order.
// Returns the same vector.
template <class Alloc>
std::vector<cv::Point2f, Alloc>& removeDuplicatePoints(std::vector<cv::Point2f, Alloc>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f value = points[i];
        points.erase(std::remove(points.begin() + i + 1, points.end(), value), points.end());
    }
    return points;
}

// Crossing point of the segments p1p2 and q1q2. Overlapping collinear
// segments give the midpoint of the overlap; false when they do not meet.
bool intersectSegments(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& q1, const cv::Point2f& q2,
                       cv::Point2f& out);

// Whether p lies in the closed axis-aligned box spanned by a and b.
bool isPointInBox(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b);
