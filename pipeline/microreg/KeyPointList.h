#pragma once

#include "foundation/contour/CELPoint.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

// The reference contour points whose tangent lies within a few degrees of one
// group direction, in the order they were met.
struct KeyPointList {
    cv::Point2f dir{0.f, 0.f};
    PoolVector<CELPoint> points;
};
