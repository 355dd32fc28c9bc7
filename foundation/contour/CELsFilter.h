#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"

#include <opencv2/core.hpp>

// Keeps the contours that touch a mask.
class CELsFilter {
public:
    // A new set with, in input order, every contour that has a point whose
    // position plus offset lies on a non-zero pixel of the 8-bit mask; the
    // kept contours are renumbered 0, 1, 2, ...
    static CELs<ClassPageThreadPool> filter(const CELs<ClassPageThreadPool>& cels, const cv::Mat& mask,
                                            cv::Point2f offset);
};
