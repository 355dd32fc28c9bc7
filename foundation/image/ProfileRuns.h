#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/hal/interface.h>

// Hysteresis thresholding of a 1-D profile: mask[i] = 1 where values[i] >= high,
// grown through neighbours whose values are >= low; 0 elsewhere. mask is
// resized to the profile's length. A value that is not a number never passes.
void hysteresisThreshold(const PoolVector<float>& values, float high, float low, PoolVector<uchar>& mask);

// The maximal runs of non-zero entries as {begin, end} index pairs, each
// widened by one element on either side where the mask allows (so widened
// runs may touch or overlap). runs is cleared first.
void maskToRuns(const PoolVector<uchar>& mask, PoolVector<PoolVector<int>>& runs);
