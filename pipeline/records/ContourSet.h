#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

// One contour piece of a window in online-image coordinates, bounding the
// conductor piece (connected component of the binary crop) `id`.
struct ContourItem {
    int id = 0;
    PoolVector<cv::Point2f> points;
};

// The contour pieces of a window. `value` is true only when conductor covers
// the window with no edge inside it.
struct ContourSet {
    bool value = false;
    PoolVector<ContourItem> contours;
};
