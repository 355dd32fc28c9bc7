#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

// Flat-kernel weighted mean shift: moves center to the weighted mean of the
// points within radius (inclusive) until it no longer moves, no weight is
// selected, or the pass limit is reached. Returns the selection flags of the
// last pass (1: the point was within radius). points and weights must be of
// equal length; otherwise nothing is selected and center stays.
PoolVector<uchar> weightedCenter(const PoolVector<cv::Point2f>& points, const PoolVector<float>& weights,
                                 cv::Point2f& center, float radius);

// Upper bound on the mean-shift passes of weightedCenter: in float arithmetic
// the centre can alternate between values without ever repeating exactly.
const int kWeightedCenterMaxPasses = 100;
