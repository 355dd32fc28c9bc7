#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

struct WindowTransInfo;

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

    // Replaces out by one CEL per item, in item order, in the window-local
    // reference frame: id = position, sourceId = the item's conductor id,
    // directions zero, lengths not computed; tag = value.
    void toCELs(const WindowTransInfo& window, CELs<ClassPageThreadPool>& out) const;
};
