#pragma once

#include "foundation/geometry/Circle.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

// The circle through three points; the zero circle when p1 repeats p2 or p3
// or the points are collinear.
Circle circleFromThreePoints(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3);

// Consensus fit over the point triples (i, i + n/3, i + 2n/3): the circle with
// the most points within tolerance * radius of it (the earliest on ties).
// inliers receives one flag per point; the zero circle for fewer than 3 points.
Circle fitCircleConsensus(const PoolVector<cv::Point2f>& points, float tolerance, PoolVector<uchar>& inliers);

// Algebraic least-squares circle; the zero circle for fewer than 3 points.
Circle fitCircleLeastSquares(const PoolVector<cv::Point2f>& points);
